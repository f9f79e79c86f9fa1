/*
 * Rebuilds the path from the root one element at a time, resolving links in the prefix before the
 * next element is applied to it.
 */
#include "platform/command_line_path.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace pelorin::platform {

std::string ResolveCommandLinePath(const std::string& hostPath) {
  if (hostPath.empty()) {
    return hostPath;
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(hostPath, error);
  std::vector<std::string> elements;
  for (const std::filesystem::path& element : absolute.relative_path()) {
    elements.push_back(element.string());
  }
  std::string resolved = "/";
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const std::string& element = elements[k];
    if (element.empty() || element == ".") {
      continue;
    }
    if (element == "..") {
      // Links before this point were already followed, so cutting the text is enough: "/a/b"
      // becomes "/a", "/a" becomes "/", and "/" stays.
      const std::size_t slash = resolved.find_last_of('/');
      resolved.resize(slash == 0 ? 1 : slash);
      continue;
    }
    std::string next = resolved == "/" ? "/" + element : resolved + "/" + element;
    // A trailing slash yields an empty last element, so in "link/" the link is not last and is
    // followed.
    const bool last = k + 1 == elements.size();
    if (!last) {
      if (std::unique_ptr<char, decltype(&::free)> real(::realpath(next.c_str(), nullptr), &::free);
          real != nullptr) {
        next = real.get();
      }
    }
    resolved = std::move(next);
  }
  return resolved;
}

}  // namespace pelorin::platform
