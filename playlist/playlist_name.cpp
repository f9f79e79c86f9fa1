/*
 * Compares the last four bytes of a path with the extension, folding only ASCII capitals.
 */
#include "playlist/playlist_name.h"

#include <cstddef>

namespace pelorin {

bool IsPlaylistName(std::string_view path) {
  constexpr std::string_view kExtension = ".asx";
  // A shorter path would make the subtraction below wrap around.
  if (path.size() < kExtension.size()) {
    return false;
  }
  const std::string_view tail = path.substr(path.size() - kExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kExtension[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace pelorin
