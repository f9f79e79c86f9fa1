// Playlists saved by today's tools: UTF-8 or UTF-16 with a byte-order mark, or UTF-8 without
// one. Their texts are converted to CP932 here, at the reader's edge, so that the rest of the
// program sees the same bytes as from a Shift-JIS playlist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelorin {

enum class PlaylistEncoding {
  // A byte-order mark decides; without one the text is UTF-8 when it is valid UTF-8 and holds
  // at least one multi-byte sequence (a Shift-JIS text with any double-byte or half-width kana
  // character almost never is), else CP932, read as it is.
  kAuto,
  kUtf8,   // UTF-8, with or without a mark
  kCp932,  // a mark decides; without one the file is CP932, never taken for UTF-8
};

// How the text of a playlist was read.
enum class PlaylistSource {
  kCp932,         // as it is
  kUtf8Marked,    // UTF-8 with its byte-order mark
  kUtf8Unmarked,  // UTF-8 without a mark, found so by the rule of kAuto
  kUtf8Told,      // UTF-8 without a mark, as the caller said
  kUtf16Le,
  kUtf16Be,
};

// The file is CP932 and too large to be looked at whole: read it as it is.
struct AsItIs {};
// The whole text in CP932, line ends and all.
struct Converted {
  std::string cp932;
  PlaylistSource source = PlaylistSource::kCp932;
};
// A line that CP932 cannot spell (or that is not valid in its encoding): the playlist is
// refused, and the user is told which line and, where there is one, which character.
struct Unconvertible {
  int line = 0;  // from 1
  std::optional<std::uint32_t> character;
};
// The file could not be opened or read.
struct Unreadable {};

using PlaylistText = std::variant<AsItIs, Converted, Unconvertible, Unreadable>;

// Playlists are read whole: a playlist is small, and one this large is none. A marked one this
// large is refused; an unmarked one is read as CP932, line by line, as it always was.
inline constexpr std::size_t kMaxConvertedPlaylist = 8u << 20;

PlaylistText ReadPlaylistText(std::string_view path, PlaylistEncoding encoding);

// True for UTF-8 text that is valid throughout (no overlong form, surrogate or cut-off
// sequence) and holds at least one character beyond ASCII: the rule of kAuto.
bool LooksLikeUtf8(std::string_view text);

}  // namespace pelorin
