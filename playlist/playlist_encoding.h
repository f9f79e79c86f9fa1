// Playlists saved by today's tools: UTF-8 or UTF-16 with a byte-order mark. Their texts are
// converted to CP932 here, at the reader's edge, so that the rest of the program sees the same
// bytes as from a Shift-JIS playlist.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace pelorin {

enum class PlaylistEncoding {
  kAuto,  // a byte-order mark decides; without one the file is CP932, read as it is
  kUtf8,  // UTF-8, with or without a mark
};

// The file is CP932 already: read it as it is.
struct AsItIs {};
// The whole text in CP932, line ends and all.
struct Converted {
  std::string cp932;
};
// A line that CP932 cannot spell (or that is not valid in its encoding): the playlist is
// refused, and the user is told which line.
struct Unconvertible {
  int line = 0;  // from 1
};
// The file could not be opened or read.
struct Unreadable {};

using PlaylistText = std::variant<AsItIs, Converted, Unconvertible, Unreadable>;

// Converted files are read whole: a playlist is small, and one this large is none.
inline constexpr std::size_t kMaxConvertedPlaylist = 8u << 20;

PlaylistText ReadPlaylistText(std::string_view path, PlaylistEncoding encoding);

}  // namespace pelorin
