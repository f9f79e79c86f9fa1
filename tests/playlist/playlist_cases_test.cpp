// The table of playlists as people have them, read by the reader itself: the titles each gives,
// how it was read, or the line and character of its refusal.
#include <gtest/gtest.h>

#include "playlist/playlist_table.h"
#include "tests/support/playlist_cases.h"

namespace pelorin::testing {
namespace {

PlaylistEncoding EncodingOf(const std::vector<std::string>& cliOptions) {
  for (std::size_t i = 0; i + 1 < cliOptions.size(); ++i) {
    if (cliOptions[i] == "--playlist-encoding") {
      return cliOptions[i + 1] == "cp932" ? PlaylistEncoding::kCp932 : PlaylistEncoding::kUtf8;
    }
  }
  return PlaylistEncoding::kAuto;
}

TEST(PlaylistCasesTest, EachPlaylistGivesItsTitlesOrIsRefusedNamingLineAndCharacter) {
  TempDir dir;
  for (const PlaylistCase& c : PlaylistCases()) {
    SCOPED_TRACE(c.label);
    WriteFile(dir.Host("album.asx"), c.bytes);
    PlaylistTable table;
    table.m_nCount = 1;
    table.m_entries[0].name = "kept";
    const int result = table.ParseAsxFile(dir.Win("album.asx"), EncodingOf(c.cliOptions));
    if (c.titles.empty()) {
      ASSERT_EQ(result, PlaylistTable::kNotCp932);
      EXPECT_EQ(table.UnconvertibleLine(), c.refusedLine);
      EXPECT_EQ(table.UnconvertibleCharacter(), c.refusedCharacter);
      EXPECT_EQ(table.m_nCount, 1);  // a refused playlist leaves the table as it was
      EXPECT_EQ(table.m_entries[0].name, "kept");
      continue;
    }
    ASSERT_EQ(result, PlaylistTable::kParsed);
    EXPECT_EQ(table.ReadAs(), c.source);
    ASSERT_EQ(table.m_nCount, static_cast<int>(c.titles.size()));
    for (std::size_t i = 0; i < c.titles.size(); ++i) {
      EXPECT_EQ(table.m_entries[i].name, Cp932(c.titles[i])) << i;
    }
    EXPECT_EQ(table.m_pszHeaderName, "B");
    EXPECT_EQ(table.m_pszHeaderArtist, "A");
  }
}

}  // namespace
}  // namespace pelorin::testing
