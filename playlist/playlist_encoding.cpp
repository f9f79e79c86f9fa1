#include "playlist/playlist_encoding.h"

#include <optional>

#include "platform/code_page.h"
#include "platform/file.h"

namespace pelorin {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

enum class Source { kCp932, kUtf8, kUtf16Le, kUtf16Be };

// Every line of a UTF-8 text in CP932, or the number of the first line that has no CP932 form.
std::variant<std::string, int> ToCp932ByLine(std::string_view utf8) {
  std::string cp932;
  cp932.reserve(utf8.size());
  int number = 1;
  while (!utf8.empty()) {
    const std::size_t end = std::min(utf8.find('\n'), utf8.size());
    const std::optional<std::string> line = platform::Utf8ToCp932(utf8.substr(0, end));
    if (!line) {
      return number;
    }
    cp932 += *line;
    if (end < utf8.size()) {
      cp932 += '\n';
    }
    utf8.remove_prefix(std::min(end + 1, utf8.size()));
    ++number;
  }
  return cp932;
}

// The line on which a UTF-16 text stops being valid: its UTF-16 units are counted up to there.
int LineOfBadUtf16(std::string_view utf16, bool bigEndian) {
  int line = 1;
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const unsigned unit = bigEndian ? (static_cast<unsigned char>(utf16[i]) << 8) |
                                          static_cast<unsigned char>(utf16[i + 1])
                                    : (static_cast<unsigned char>(utf16[i + 1]) << 8) |
                                          static_cast<unsigned char>(utf16[i]);
    if (unit == '\n') {
      ++line;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      break;  // a surrogate: where iconv may have stopped
    }
  }
  return line;
}

}  // namespace

PlaylistText ReadPlaylistText(std::string_view path, PlaylistEncoding encoding) {
  platform::File file = platform::File::OpenExisting(path, platform::File::Access::kRead);
  if (!file.IsOpen()) {
    return Unreadable{};
  }
  char head[3] = {};
  const std::int64_t got = file.Read(head, sizeof head);
  if (got < 0) {
    return Unreadable{};
  }
  const std::string_view start(head, static_cast<std::size_t>(got));
  Source source = encoding == PlaylistEncoding::kUtf8 ? Source::kUtf8 : Source::kCp932;
  std::size_t skip = 0;
  if (start.starts_with(kUtf8Mark)) {
    source = Source::kUtf8;
    skip = kUtf8Mark.size();
  } else if (start.starts_with(kUtf16LeMark)) {
    source = Source::kUtf16Le;
    skip = kUtf16LeMark.size();
  } else if (start.starts_with(kUtf16BeMark)) {
    source = Source::kUtf16Be;
    skip = kUtf16BeMark.size();
  }
  if (source == Source::kCp932) {
    return AsItIs{};
  }

  std::string bytes(start.substr(std::min(skip, start.size())));
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const std::int64_t n = file.Read(chunk.data(), chunk.size());
    if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > kMaxConvertedPlaylist) {
      return Unreadable{};
    }
    bytes.append(chunk, 0, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < chunk.size()) {
      break;
    }
  }
  std::string utf8;
  if (source == Source::kUtf8) {
    utf8 = std::move(bytes);
  } else {
    const bool bigEndian = source == Source::kUtf16Be;
    std::optional<std::string> decoded = platform::Utf16ToUtf8(bytes, bigEndian);
    if (!decoded) {
      return Unconvertible{LineOfBadUtf16(bytes, bigEndian)};
    }
    utf8 = std::move(*decoded);
  }
  // The reader stops at the first Ctrl-Z; what follows it is no part of the playlist.
  utf8.resize(std::min(utf8.find('\x1A'), utf8.size()));
  std::variant<std::string, int> cp932 = ToCp932ByLine(utf8);
  if (const int* line = std::get_if<int>(&cp932)) {
    return Unconvertible{*line};
  }
  return Converted{std::move(std::get<std::string>(cp932))};
}

}  // namespace pelorin
