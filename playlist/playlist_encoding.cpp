#include "playlist/playlist_encoding.h"

#include <algorithm>
#include <optional>

#include "platform/code_page.h"
#include "platform/file.h"

namespace pelorin {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// The first character of a UTF-8 line that CP932 cannot spell; nothing when the line is not
// valid UTF-8 there (the bytes, not a character, are at fault).
std::optional<std::uint32_t> FirstUnspellable(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const auto decoded = platform::DecodeUtf8At(utf8, at);
    if (!decoded) {
      return std::nullopt;
    }
    if (!platform::Utf8ToCp932(utf8.substr(at, decoded->second))) {
      return decoded->first;
    }
    at += decoded->second;
  }
  return std::nullopt;
}

// Every line of a UTF-8 text in CP932, or the first line that has no CP932 form.
std::variant<std::string, Unconvertible> ToCp932ByLine(std::string_view utf8) {
  std::string cp932;
  cp932.reserve(utf8.size());
  int number = 1;
  while (!utf8.empty()) {
    const std::size_t end = std::min(utf8.find('\n'), utf8.size());
    const std::optional<std::string> line = platform::Utf8ToCp932(utf8.substr(0, end));
    if (!line) {
      return Unconvertible{number, FirstUnspellable(utf8.substr(0, end))};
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

enum class Rest { kWhole, kTooLarge, kFailed };

// The rest of the file, appended to `bytes`; stops once the whole would be larger than
// kMaxConvertedPlaylist.
Rest ReadRest(platform::File& file, std::string& bytes) {
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const std::int64_t n = file.Read(chunk.data(), chunk.size());
    if (n < 0) {
      return Rest::kFailed;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxConvertedPlaylist) {
      return Rest::kTooLarge;
    }
    bytes.append(chunk, 0, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < chunk.size()) {
      return Rest::kWhole;
    }
  }
}

// The reader stops at the first Ctrl-Z; what follows it is no part of the playlist.
void CutAtEndMarker(std::string& text) {
  text.resize(std::min(text.find('\x1A'), text.size()));
}

PlaylistText FromUtf8(std::string utf8, PlaylistSource source) {
  CutAtEndMarker(utf8);
  std::variant<std::string, Unconvertible> cp932 = ToCp932ByLine(utf8);
  if (auto* bad = std::get_if<Unconvertible>(&cp932)) {
    return *bad;
  }
  return Converted{std::move(std::get<std::string>(cp932)), source};
}

}  // namespace

bool LooksLikeUtf8(std::string_view text) {
  bool multiByte = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = platform::DecodeUtf8At(text, at);
    if (!decoded) {
      return false;
    }
    multiByte = multiByte || decoded->second > 1;
    at += decoded->second;
  }
  return multiByte;
}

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
  for (const auto& [mark, source] : {std::pair{kUtf8Mark, PlaylistSource::kUtf8Marked},
                                     std::pair{kUtf16LeMark, PlaylistSource::kUtf16Le},
                                     std::pair{kUtf16BeMark, PlaylistSource::kUtf16Be}}) {
    if (!start.starts_with(mark)) {
      continue;
    }
    std::string bytes(start.substr(mark.size()));
    if (ReadRest(file, bytes) != Rest::kWhole) {
      return Unreadable{};
    }
    if (source == PlaylistSource::kUtf8Marked) {
      return FromUtf8(std::move(bytes), source);
    }
    const bool bigEndian = source == PlaylistSource::kUtf16Be;
    std::optional<std::string> decoded = platform::Utf16ToUtf8(bytes, bigEndian);
    if (!decoded) {
      return Unconvertible{LineOfBadUtf16(bytes, bigEndian), std::nullopt};
    }
    return FromUtf8(std::move(*decoded), source);
  }

  std::string bytes(start);
  switch (ReadRest(file, bytes)) {
    case Rest::kWhole:
      break;
    case Rest::kTooLarge:
      if (encoding != PlaylistEncoding::kUtf8) {
        return AsItIs{};  // too large to look at: CP932, as every unmarked playlist once was
      }
      return Unreadable{};
    case Rest::kFailed:
      return Unreadable{};
  }
  if (encoding == PlaylistEncoding::kUtf8) {
    return FromUtf8(std::move(bytes), PlaylistSource::kUtf8Told);
  }
  // The bytes the reader will see decide, so only those before the end marker count.
  const std::string_view text(bytes.data(), std::min(bytes.find('\x1A'), bytes.size()));
  if (encoding == PlaylistEncoding::kAuto && LooksLikeUtf8(text)) {
    return FromUtf8(std::move(bytes), PlaylistSource::kUtf8Unmarked);
  }
  // The bytes already read are the playlist: the file is not opened a second time, so what
  // was looked at is what is read.
  return Converted{std::move(bytes), PlaylistSource::kCp932};
}

}  // namespace pelorin
