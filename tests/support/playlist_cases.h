// Playlists as people have them, read the same way by the window and by pelorin-cli: a table of
// files of three tracks (album "B" by "A") with what each must give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playlist/playlist_encoding.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {

struct PlaylistCase {
  const char* label;
  std::string bytes;
  // Options of pelorin-cli for this file; the window has none, and skips such a case.
  std::vector<std::string> cliOptions{};
  // The three titles in UTF-8, and how the text was read; or, for a refused playlist, no
  // titles and the line and character named.
  std::vector<std::string> titles{};
  PlaylistSource source = PlaylistSource::kCp932;
  int refusedLine = 0;
  std::optional<std::uint32_t> refusedCharacter{};  // braces: cases may leave it out
};

// The line of track n's (from 0) Name Param in PlaylistBytes: header, album Name and Artist,
// then four lines per entry.
inline int NameLineOf(int track) {
  return 5 + 4 * track;
}

// A playlist of three entries with these title values, as bytes, written as they are.
inline std::string PlaylistBytes(const std::vector<std::string>& titleValues) {
  std::string text =
      "<Asx Version = \"3.0\">\r\n<Param Name = \"Name\" Value = \"B\"/>\r\n"
      "<Param Name = \"Artist\" Value = \"A\"/>\r\n";
  for (std::size_t i = 0; i < titleValues.size(); ++i) {
    text += "<Entry>\r\n<Param Name = \"Name\" Value = \"" + titleValues[i] + "\"/>\r\n";
    text += "<Param Name = \"OriginalIndex\" Value = \"" + std::to_string(i) + "\"/>\r\n";
    text += "</Entry>\r\n";
  }
  return text + "</Asx>\r\n";
}

inline std::vector<PlaylistCase> PlaylistCases() {
  const std::vector<std::string> japanese = {"夜明けの歌", "二曲目～", "ｶﾀｶﾅ"};
  const auto cp932 = [](std::vector<std::string> titles) {
    for (std::string& title : titles) {
      title = Cp932(title);
    }
    return titles;
  };
  std::string utf16;  // UTF-16LE of the Japanese playlist, BMP only
  for (const char c : std::string("\xFF\xFE")) {
    utf16 += c;
  }
  {
    const std::string utf8 = PlaylistBytes(japanese);
    for (std::size_t i = 0; i < utf8.size();) {
      const auto b = static_cast<unsigned char>(utf8[i]);
      const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
      unsigned cp = length == 1 ? b : b & (0xFF >> (length + 1));
      for (int k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      }
      i += static_cast<std::size_t>(length);
      utf16 += static_cast<char>(cp & 0xFF);
      utf16 += static_cast<char>(cp >> 8);
    }
  }
  // ﾐｱ in Shift-JIS is D0 B1, which is also the UTF-8 of the Cyrillic б: the rare text that the
  // rule takes for UTF-8, and that --playlist-encoding cp932 reads as it was meant.
  const std::string kanaThatIsUtf8 = "\xD0\xB1";
  return {
      {"shift_jis", PlaylistBytes(cp932(japanese)), {}, japanese},
      {"utf8_without_mark", PlaylistBytes(japanese), {}, japanese, PlaylistSource::kUtf8Unmarked},
      {"utf8_with_mark",
       "\xEF\xBB\xBF" + PlaylistBytes(japanese),
       {},
       japanese,
       PlaylistSource::kUtf8Marked},
      {"utf16_with_mark", utf16, {}, japanese, PlaylistSource::kUtf16Le},
      // Shift-JIS whose first double-byte texts are well-formed UTF-8 (ﾃｩ is C3 A9, é): only
      // the kanji of the last title shows that it is not.
      {"shift_jis_valid_utf8_until_its_last_title",
       PlaylistBytes({"\xC3\xA9", "\xC3\xA9 2", Cp932("夜")}),
       {},
       {"ﾃｩ", "ﾃｩ 2", "夜"}},
      // ﾀｯ and ﾁｬ are C0 AF and C1 AC: UTF-8 in form, but overlong, so never UTF-8.
      {"shift_jis_in_overlong_utf8_form",
       PlaylistBytes({"\xC0\xAF\xC1\xAC", "One", "Two"}),
       {},
       {"ﾀｯﾁｬ", "One", "Two"}},
      {"shift_jis_kana_that_is_utf8",
       PlaylistBytes({kanaThatIsUtf8, "One", "Two"}),
       {},
       {"б", "One", "Two"},
       PlaylistSource::kUtf8Unmarked},
      {"shift_jis_kana_that_is_utf8_told",
       PlaylistBytes({kanaThatIsUtf8, "One", "Two"}),
       {"--playlist-encoding", "cp932"},
       {"ﾐｱ", "One", "Two"}},
      {"references",
       PlaylistBytes(
           {"Tom &amp; Jerry", "&lt;Live&gt; &#65;&#x42;&apos;s", "&#x591C;" + Cp932("明け")}),
       {},
       {"Tom & Jerry", "<Live> AB's", "夜明け"}},
      {"quot_inside_a_title",
       PlaylistBytes({"Say &quot;Hi&quot; now", "&quot;" + Cp932("夜") + "&quot;", "x"}),
       {},
       {"Say \"Hi\" now", "\"夜\"", "x"}},
      {"what_is_no_reference_stays",
       PlaylistBytes({"&copy; &#0; &#xD800; & &amp", "a&b;c", "&#x110000;"}),
       {},
       {"&copy; &#0; &#xD800; & &amp", "a&b;c", "&#x110000;"}},
      {"references_in_utf8",
       PlaylistBytes({"夜 &amp; 朝", "二", "三"}),
       {},
       {"夜 & 朝", "二", "三"},
       PlaylistSource::kUtf8Unmarked},
      {"reference_to_a_character_shift_jis_lacks",
       PlaylistBytes({"One", "Two &#x1F3B5;", "Three"}),
       {},
       {},
       PlaylistSource::kCp932,
       NameLineOf(1),
       0x1F3B5},
      {"utf8_without_mark_with_a_character_shift_jis_lacks",
       PlaylistBytes({"夜", "Two \xC3\xA9", "Three"}),
       {},
       {},
       PlaylistSource::kCp932,
       NameLineOf(1),
       0xE9},
  };
}

}  // namespace pelorin::testing
