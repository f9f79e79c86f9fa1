/*
 * Checks how a pattern holding tokens such as @nm or @tr becomes text for one table entry, or for
 * the album when the index is -1. Whole patterns go through ExpandPattern against one fixed table,
 * while the smaller tests call FindToken and GetTokenText directly for token matching, index
 * limits and the track number format. Each test builds its own table, so nothing carries over
 * between cases.
 */
#include "convert/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace {

struct ExpandCase {
  const char* label;
  std::string pattern;
  int index;
  std::string expected;
};

class ExpandPatternTest : public ::testing::TestWithParam<ExpandCase> {
 protected:
  // The entry fields run name, artist, album, style, originalIndex. The track number comes from
  // originalIndex plus one, not from the position: entry 1 holds 11 and gives "12". The nullopt
  // texts of that entry expand to nothing.
  static PlaylistTable Table() {
    PlaylistTable table;
    table.m_nCount = 4;
    table.m_pszHeaderName = "B";
    table.m_pszHeaderArtist = "A";
    table.m_pszHeaderStyle = "S";
    table.m_entries[0] = {"X", "R", "L", "G", 0};
    table.m_entries[1] = {"Y", std::nullopt, std::nullopt, std::nullopt, 11};
    table.m_entries[2] = {"title @ar", "R2", "L2", "G2", 99};
    table.m_entries[3] = {"N", "R3", "L3", "G3", -2};
    return table;
  }
};

TEST_P(ExpandPatternTest, GivesTheExpectedBytes) {
  const ExpandCase& c = GetParam();
  const PlaylistTable table = Table();
  // The old text shows that the output is replaced rather than appended to, even by an empty
  // pattern.
  std::string output = "stale";
  ExpandPattern(c.pattern, output, c.index, table);
  EXPECT_EQ(output, c.expected);
}

// An '@' that starts no token is copied and the scan moves on one byte, so "@@nm" gives '@' and
// then the name.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ExpandPatternTest,
    ::testing::Values(
        ExpandCase{"album_directory", "@ar\\@nm", -1, "A\\B"},
        ExpandCase{"album_style", "@st", -1, "S"},
        ExpandCase{"album_has_no_album_or_track", "[@al][@tr]", -1, "[][]"},
        ExpandCase{"track_first", "@tr - @nm", 0, "01 - X"},
        ExpandCase{"track_twelve", "@tr - @nm", 1, "12 - Y"},
        ExpandCase{"track_hundred", "@tr", 2, "100"}, ExpandCase{"negative_track", "@tr", 3, "-1"},
        ExpandCase{"every_token", "@nm|@ar|@st|@al|@tr", 0, "X|R|G|L|01"},
        ExpandCase{"upper_case_and_unknown_stay", "@NM @Tr @xy a@b", 0, "@NM @Tr @xy a@b"},
        ExpandCase{"trailing_at", "x@", 0, "x@"},
        ExpandCase{"trailing_half_token", "x@n", 0, "x@n"},
        ExpandCase{"double_at", "@@nm", 0, "@X"}, ExpandCase{"twice", "@nm@nm", 0, "XX"},
        ExpandCase{"no_separator_needed", "@nmx", 0, "Xx"},
        ExpandCase{"absent_artist", "@ar - @nm", 1, " - Y"}, ExpandCase{"empty", "", 0, ""},
        // 0x83 0x40 is the katakana small a; its trail byte is an '@' all the same.
        ExpandCase{"trail_byte_at", "\x83\x40nm", 0, "\x83X"},
        ExpandCase{"inserted_text_not_rescanned", "@nm", 2, "title @ar"},
        // A slot that never held an entry: empty texts, track 01.
        ExpandCase{"empty_slot", "@nm@ar@st@al-@tr", 5, "-01"}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.label); });

TEST(FindTokenTest, RecognisesTheFiveTokensInOrder) {
  EXPECT_EQ(FindToken("nm"), kTokenName);
  EXPECT_EQ(FindToken("ar - x"), kTokenArtist);
  EXPECT_EQ(FindToken("st"), kTokenStyle);
  EXPECT_EQ(FindToken("al"), kTokenAlbum);
  EXPECT_EQ(FindToken("tr"), kTokenTrack);
  EXPECT_EQ(FindToken("n"), -1);
  EXPECT_EQ(FindToken(""), -1);
  EXPECT_EQ(FindToken("Nm"), -1);
}

TEST(GetTokenTextTest, LongTextsAreNotCut) {
  PlaylistTable table;
  table.m_nCount = 1;
  table.m_entries[0].name = std::string(255, 'n');
  std::string output;
  GetTokenText(output, kTokenName, 0, table);
  EXPECT_EQ(output, std::string(255, 'n'));
}

TEST(GetTokenTextTest, IndexesOutsideTheTableGiveEmptyTexts) {
  PlaylistTable table;
  // Slot 31 is the last one in range. Index -1 is not among the bad ones below, as it stands for
  // the album.
  table.m_entries[31].name = "last";
  std::string output = "stale";
  GetTokenText(output, kTokenName, 31, table);
  EXPECT_EQ(output, "last");
  for (int index : {32, -2, 1000}) {
    GetTokenText(output, kTokenName, index, table);
    EXPECT_EQ(output, "") << index;
    GetTokenText(output, kTokenTrack, index, table);
    EXPECT_EQ(output, "") << index;
  }
}

TEST(GetTokenTextTest, TrackNumberFormat) {
  // The number is originalIndex plus one, padded with a zero to two characters: 8 gives "09", 99
  // gives "100", and -2 gives "-1", where the sign already fills the width.
  const std::pair<int, const char*> cases[] = {{0, "01"},   {8, "09"},  {9, "10"},  {98, "99"},
                                               {99, "100"}, {-1, "00"}, {-2, "-1"}, {-11, "-10"}};
  for (const auto& [originalIndex, expected] : cases) {
    PlaylistTable table;
    table.m_entries[0].originalIndex = originalIndex;
    std::string output;
    GetTokenText(output, kTokenTrack, 0, table);
    EXPECT_EQ(output, expected) << originalIndex;
  }
}

}  // namespace
}  // namespace pelorin
