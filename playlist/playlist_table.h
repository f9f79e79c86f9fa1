// The playlist as read from an ASX file: up to 32 entries in file order and the album-level
// name, artist and style. The list window derives from this table; the conversion run reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_encoding.h"

namespace pelorin {

// One playlist entry. Texts are CP932 bytes without NUL; an absent text (no Param) reads like
// an empty one everywhere. (The braces let designated initializers leave fields out without a
// -Wmissing-field-initializers warning.)
struct TrackInfo {
  std::optional<std::string> name{};
  std::optional<std::string> artist{};
  std::optional<std::string> album{};
  std::optional<std::string> style{};
  std::int32_t originalIndex = 0;
};

// The text of a field, empty when absent.
inline std::string_view TextOf(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

class PlaylistTable {
 public:
  static constexpr int kMaxEntries = 32;
  // The reader's line buffer: a playlist line holds at most 255 bytes.
  static constexpr std::size_t kLineBufferSize = 256;

  // Results of ParseAsxFile.
  static constexpr int kParsed = 0;
  static constexpr int kOpenFailed = 1;
  static constexpr int kNoHeader = 2;
  // A playlist in UTF-8 or UTF-16 with a line that CP932 cannot spell, or a value whose
  // character reference names a character CP932 lacks; UnconvertibleLine() says which line,
  // UnconvertibleCharacter() which character.
  static constexpr int kNotCp932 = 3;

  // Empties the table: header texts and every slot's texts absent, m_nCount 0. The slots'
  // originalIndex values are left as they are.
  void FreeEntries();

  // Reads the playlist at `path` (Windows form) into the empty table: kParsed, kOpenFailed,
  // kNoHeader or kNotCp932; after a failure the table is unchanged. A playlist in UTF-8 or
  // UTF-16 (see PlaylistEncoding) is converted to CP932 first.
  int ParseAsxFile(std::string_view path, PlaylistEncoding encoding = PlaylistEncoding::kAuto);
  // The line (from 1) that made the last ParseAsxFile give kNotCp932, and the character that
  // CP932 lacks (none when the bytes were not valid in their encoding).
  int UnconvertibleLine() const { return m_nBadLine; }
  std::optional<std::uint32_t> UnconvertibleCharacter() const { return m_badCharacter; }
  // How the last playlist that ParseAsxFile read was encoded.
  PlaylistSource ReadAs() const { return m_source; }

  // Reads the first Param of a NUL-terminated line into `record`: the field number (Artist 0,
  // Album 1, Style 2, Name 3, OriginalIndex 4) or -1. Writes NUL bytes into `line`. The value's
  // character references are decoded; when one names a character CP932 cannot hold, the result
  // is -1, nothing is stored and `unspellable` (when given) gets that character.
  static int ParseParamLine(char* line, TrackInfo& record, std::uint32_t* unspellable = nullptr);
  static int IsAsxHeader(const char* line);
  static int IsEntryStart(const char* line);
  static int IsEntryEnd(const char* line);

  // The rows of the playlist list: row r shows slot ViewRows()[r], or a "Non" row where the
  // value is -1. There are (largest stored originalIndex) + 1 rows, none when that is negative;
  // as stored indexes are below 32, at most 32.
  std::vector<int> ViewRows() const;

  std::int32_t m_nCount = 0;
  std::optional<std::string> m_pszHeaderName;
  std::optional<std::string> m_pszHeaderArtist;
  std::optional<std::string> m_pszHeaderStyle;
  std::array<TrackInfo, kMaxEntries> m_entries{};

 private:
  int m_nBadLine = 0;
  std::optional<std::uint32_t> m_badCharacter;
  PlaylistSource m_source = PlaylistSource::kCp932;
};

}  // namespace pelorin
