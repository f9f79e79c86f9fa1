// The table of playlists as people have them, dropped onto the window's playlist list: the
// rows show the titles, the status line says when a playlist was read as UTF-8 or UTF-16, and a
// refused one names its line and character in the box.
#include <gtest/gtest.h>

#include "playlist/character_references.h"
#include "tests/app/window_fixture.h"
#include "tests/support/playlist_cases.h"

namespace pelorin::testing {
namespace {

// What the status line says after a playlist read so.
std::string NoteFor(PlaylistSource source) {
  switch (source) {
    case PlaylistSource::kCp932:
      return "";
    case PlaylistSource::kUtf8Unmarked:
      return "プレイリストを UTF-8 (BOM なし) として読み込みました";
    case PlaylistSource::kUtf8Marked:
    case PlaylistSource::kUtf8Told:
      return "プレイリストを UTF-8 として読み込みました";
    case PlaylistSource::kUtf16Le:
    case PlaylistSource::kUtf16Be:
      return "プレイリストを UTF-16 として読み込みました";
  }
  return "?";
}

class PlaylistReadTest : public WindowTest {};

TEST_F(PlaylistReadTest, EachDroppedPlaylistShowsItsTitlesOrIsRefusedNamingLineAndCharacter) {
  Start();
  for (const PlaylistCase& c : PlaylistCases()) {
    if (!c.cliOptions.empty()) {
      continue;  // the window has no options
    }
    SCOPED_TRACE(c.label);
    services.boxes.clear();
    const std::string path = MakeFile(std::string(c.label) + ".asx", c.bytes);
    Drop(ids::kAsxList, {path});
    if (c.titles.empty()) {
      EXPECT_EQ(dlg->m_asxList.GetItemCount(), 0);
      ASSERT_EQ(services.boxes.size(), 1u);
      EXPECT_EQ(services.boxes[0].request.detail, path + ": " + std::to_string(c.refusedLine) +
                                                      " 行目: 「" +
                                                      CodePointToUtf8(*c.refusedCharacter) + "」(" +
                                                      CodePointName(*c.refusedCharacter) + ")");
      EXPECT_EQ(StatusShown(), "");
      continue;
    }
    EXPECT_TRUE(services.boxes.empty());
    ASSERT_EQ(dlg->m_asxList.GetItemCount(), static_cast<int>(c.titles.size()));
    for (std::size_t i = 0; i < c.titles.size(); ++i) {
      EXPECT_EQ(Shown(ids::kAsxList, static_cast<int>(i), 0), c.titles[i]) << i;
      EXPECT_EQ(dlg->m_asxList.GetItemText(static_cast<int>(i), 0), Cp932(c.titles[i])) << i;
    }
    EXPECT_EQ(StatusShown(), NoteFor(c.source));
  }
}

// The note is the status line's until something else is said: a Shift-JIS playlist takes it
// away, and it never takes away what a run said.
TEST_F(PlaylistReadTest, TheNoteLastsUntilTheNextLoad) {
  Start();
  const std::vector<std::string> titles = {"夜", "朝", "昼"};
  const std::string utf8 = MakeFile("utf8.asx", PlaylistBytes(titles));
  std::vector<std::string> sjisTitles;
  for (const std::string& title : titles) {
    sjisTitles.push_back(Cp932(title));
  }
  const std::string sjis = MakeFile("sjis.asx", PlaylistBytes(sjisTitles));
  Drop(ids::kAsxList, {utf8});
  EXPECT_EQ(StatusShown(), NoteFor(PlaylistSource::kUtf8Unmarked));
  Drop(ids::kAsxList, {sjis});
  EXPECT_EQ(StatusShown(), "");

  dlg->m_strStatus = Cp932("変換正常終了");
  dlg->UpdateData(false);
  Drop(ids::kAsxList, {sjis});
  EXPECT_EQ(StatusShown(), "変換正常終了");
  Drop(ids::kAsxList, {utf8});
  EXPECT_EQ(StatusShown(), NoteFor(PlaylistSource::kUtf8Unmarked));
}

}  // namespace
}  // namespace pelorin::testing
