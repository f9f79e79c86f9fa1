#include "playlist/playlist_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "playlist/playlist_table.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using testing::Cp932;

// A playlist with Japanese texts at both levels, a long-vowel mark and a wave dash (the two
// characters whose Unicode forms differ between converters), in UTF-8.
const std::string kPlaylist =
    "<Asx Version = \"3.0\">\r\n"
    "<Param Name = \"Name\" Value = \"夜明けのアルバム\"/>\r\n"
    "<Param Name = \"Artist\" Value = \"ソニー歌手\"/>\r\n"
    "<Entry>\r\n<Param Name = \"Name\" Value = \"表の曲～ﾊﾝｶｸ\"/>\r\n"
    "<Param Name = \"OriginalIndex\" Value = \"1\"/>\r\n</Entry>\r\n"
    "<Entry>\r\n<Param Name = \"Name\" Value = \"二曲目\"/>\r\n"
    "<Param Name = \"Album\" Value = \"能\"/>\r\n"
    "<Param Name = \"OriginalIndex\" Value = \"0\"/>\r\n</Entry>\r\n</Asx>\r\n";

// UTF-8 to UTF-16 code units, little- or big-endian bytes.
std::string Utf16(std::string_view utf8, bool bigEndian) {
  std::string out;
  auto unit = [&](unsigned u) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    unsigned cp = length == 1 ? b : b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 | (cp >> 10));
      unit(0xDC00 | (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

class PlaylistEncodingTest : public ::testing::Test {
 protected:
  int Parse(const std::string& bytes, PlaylistEncoding encoding = PlaylistEncoding::kAuto) {
    testing::WriteFile(dir.Host("list.asx"), bytes);
    table = PlaylistTable();
    return table.ParseAsxFile(dir.Win("list.asx"), encoding);
  }

  testing::TempDir dir;
  PlaylistTable table;
};

void ExpectSameTable(const PlaylistTable& a, const PlaylistTable& b) {
  EXPECT_EQ(a.m_nCount, b.m_nCount);
  EXPECT_EQ(a.m_pszHeaderName, b.m_pszHeaderName);
  EXPECT_EQ(a.m_pszHeaderArtist, b.m_pszHeaderArtist);
  EXPECT_EQ(a.m_pszHeaderStyle, b.m_pszHeaderStyle);
  for (std::size_t i = 0; i < PlaylistTable::kMaxEntries; ++i) {
    EXPECT_EQ(a.m_entries[i].name, b.m_entries[i].name) << i;
    EXPECT_EQ(a.m_entries[i].artist, b.m_entries[i].artist) << i;
    EXPECT_EQ(a.m_entries[i].album, b.m_entries[i].album) << i;
    EXPECT_EQ(a.m_entries[i].style, b.m_entries[i].style) << i;
    EXPECT_EQ(a.m_entries[i].originalIndex, b.m_entries[i].originalIndex) << i;
  }
}

// Every way of saving the same playlist gives the table of its Shift-JIS form, byte for byte.
TEST_F(PlaylistEncodingTest, MarkedPlaylistsReadAsTheirShiftJisForm) {
  ASSERT_EQ(Parse(Cp932(kPlaylist)), PlaylistTable::kParsed);
  const PlaylistTable reference = table;
  ASSERT_EQ(reference.m_entries[0].name, Cp932("表の曲～ﾊﾝｶｸ"));
  const struct {
    const char* label;
    std::string bytes;
    PlaylistEncoding encoding;
  } cases[] = {
      {"utf8_with_mark", "\xEF\xBB\xBF" + kPlaylist, PlaylistEncoding::kAuto},
      {"utf16le_with_mark", "\xFF\xFE" + Utf16(kPlaylist, false), PlaylistEncoding::kAuto},
      {"utf16be_with_mark", "\xFE\xFF" + Utf16(kPlaylist, true), PlaylistEncoding::kAuto},
      {"utf8_told", kPlaylist, PlaylistEncoding::kUtf8},
      {"utf8_told_and_marked", "\xEF\xBB\xBF" + kPlaylist, PlaylistEncoding::kUtf8},
      {"shift_jis_unchanged", Cp932(kPlaylist), PlaylistEncoding::kAuto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(Parse(c.bytes, c.encoding), PlaylistTable::kParsed);
    ExpectSameTable(table, reference);
  }
}

TEST_F(PlaylistEncodingTest, ATextShiftJisCannotHoldRefusesThePlaylistNamingItsLine) {
  std::string withEmoji = kPlaylist;
  withEmoji.replace(withEmoji.find("二曲目"), std::string("二曲目").size(), "曲\xF0\x9F\x8E\xB5");
  std::string badUtf8 = kPlaylist;
  badUtf8.replace(badUtf8.find("能"), std::string("能").size(), "\xE8\x83");
  std::string loneSurrogate = Utf16(kPlaylist, false);
  loneSurrogate.replace(loneSurrogate.find(Utf16("能", false)), 2, "\x00\xD8", 2);
  const struct {
    const char* label;
    std::string bytes;
    int line;
  } cases[] = {
      {"emoji_utf8", "\xEF\xBB\xBF" + withEmoji, 9},
      {"emoji_utf16", "\xFE\xFF" + Utf16(withEmoji, true), 9},
      {"broken_utf8", "\xEF\xBB\xBF" + badUtf8, 10},
      {"lone_surrogate", "\xFF\xFE" + loneSurrogate, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    table = PlaylistTable();
    table.m_nCount = 1;
    table.m_entries[0].name = "kept";
    testing::WriteFile(dir.Host("list.asx"), c.bytes);
    EXPECT_EQ(table.ParseAsxFile(dir.Win("list.asx")), PlaylistTable::kNotCp932);
    EXPECT_EQ(table.UnconvertibleLine(), c.line);
    EXPECT_EQ(table.m_nCount, 1);  // the table is as it was
    EXPECT_EQ(table.m_entries[0].name, "kept");
  }
}

// Without a mark, bytes that are valid UTF-8 are taken as UTF-8, unless told they are CP932.
TEST_F(PlaylistEncodingTest, UnmarkedUtf8IsReadAsUtf8UnlessToldItIsShiftJis) {
  ASSERT_EQ(Parse(kPlaylist), PlaylistTable::kParsed);
  EXPECT_EQ(table.m_pszHeaderArtist, Cp932("ソニー歌手"));
  EXPECT_EQ(table.ReadAs(), PlaylistSource::kUtf8Unmarked);
  ASSERT_EQ(Parse(kPlaylist, PlaylistEncoding::kUtf8), PlaylistTable::kParsed);
  EXPECT_EQ(table.m_pszHeaderArtist, Cp932("ソニー歌手"));
  EXPECT_EQ(table.ReadAs(), PlaylistSource::kUtf8Told);
  ASSERT_EQ(Parse(kPlaylist, PlaylistEncoding::kCp932), PlaylistTable::kParsed);
  EXPECT_EQ(table.m_pszHeaderArtist, "ソニー歌手");  // the UTF-8 bytes, untouched
  EXPECT_EQ(table.ReadAs(), PlaylistSource::kCp932);
}

TEST_F(PlaylistEncodingTest, OversizedConvertedPlaylistIsNotRead) {
  std::string big = "\xEF\xBB\xBF" + kPlaylist;
  big.resize(kMaxConvertedPlaylist + 16, ' ');
  EXPECT_EQ(Parse(big), PlaylistTable::kOpenFailed);
}

}  // namespace
}  // namespace pelorin
