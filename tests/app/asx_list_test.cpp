// The playlist list: rows by original position with "Non" gaps, loaded by a drop or by the
// file dialog; a file that cannot be read empties it.
#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "tests/app/window_fixture.h"

namespace pelorin::testing {
namespace {

// One <Entry> of a test playlist. The order of entries in the vector is their order in the file;
// index is written as OriginalIndex and may repeat, leave gaps or be negative.
struct Entry {
  const char* name;
  int index;
  const char* album = nullptr;  // null: no Album Param
};

// A playlist in CP932 with the album's name and artist and these entries, in file order.
std::string Playlist(const std::vector<Entry>& entries) {
  std::string text =
      "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"夜明け\"/>\n"
      "<Param Name = \"Artist\" Value = \"歌手\"/>\n";
  for (const Entry& e : entries) {
    text += "<Entry>\n<Param Name = \"Name\" Value = \"" + std::string(e.name) + "\"/>\n";
    text +=
        "<Param Name = \"Artist\" Value = \"ア\"/>\n<Param Name = \"Style\" Value = \"Pop\"/>\n";
    if (e.album != nullptr) {
      text += "<Param Name = \"Album\" Value = \"" + std::string(e.album) + "\"/>\n";
    }
    text += "<Param Name = \"OriginalIndex\" Value = \"" + std::to_string(e.index) + "\"/>\n";
    text += "</Entry>\n";
  }
  // The literals are UTF-8 in this source, so the finished text is converted as a whole.
  return Cp932(text + "</Asx>\n");
}

class AsxListTest : public WindowTest {
 protected:
  // Column 0 of every row, as shown.
  std::vector<std::string> Titles() const {
    // Goes by the rows on screen, gaps included, and not by m_nCount, which counts entries.
    std::vector<std::string> titles;
    for (int row = 0; row < dlg->m_asxList.GetItemCount(); ++row) {
      titles.push_back(Shown(ids::kAsxList, row, 0));
    }
    return titles;
  }
};

TEST_F(AsxListTest, ColumnsAndTheirWidths) {
  Start();
  const ui::ReportView* view = View(ids::kAsxList);
  ASSERT_EQ(view->columnCount(), 4);
  const char* titles[] = {"曲名", "アーティスト名", "アルバム名", "ジャンル"};
  const int widths[] = {200, 120, 120, 80};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(view->headerItem()->text(i).toStdString(), titles[i]);
    EXPECT_EQ(dlg->m_asxList.GetColumnWidth(i), widths[i]);
  }
  ASSERT_EQ(View(ids::kMp3List)->columnCount(), 1);
  EXPECT_EQ(View(ids::kMp3List)->headerItem()->text(0).toStdString(), "ファイル名");
  EXPECT_EQ(dlg->m_mp3List.GetColumnWidth(0), 500);
}

TEST_F(AsxListTest, ADroppedPlaylistShowsOneRowPerOriginalPosition) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> rows;
  };
  // Rows run from 0 to the highest index, and an index without an entry becomes a "Non" row. With
  // indexes 0 and 2 there are three rows, the middle one "Non"; with index 1 twice there are two
  // rows, the first "Non" and the second from the earlier entry.
  const Case cases[] = {
      {"in order", {{"一", 0}, {"二", 1}, {"三", 2}}, {"一", "二", "三"}},
      {"by index, not file order", {{"三", 2}, {"一", 0}, {"二", 1}}, {"一", "二", "三"}},
      {"a gap is Non", {{"一", 0}, {"三", 2}}, {"一", "Non", "三"}},
      {"the earlier of two with one index", {{"前", 1}, {"後", 1}}, {"Non", "前"}},
      {"only negative indexes: no rows", {{"負", -1}, {"負", -3}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Drop(ids::kAsxList, {MakeFile("album.asx", Playlist(c.entries))});
    EXPECT_EQ(Titles(), c.rows);
    // m_nCount is the number of entries read, whatever the rows come to: the gap case has 2
    // entries in 3 rows, and the negative case has 2 entries and no row.
    EXPECT_EQ(dlg->m_asxList.m_nCount, static_cast<int>(c.entries.size()));
  }
}

TEST_F(AsxListTest, CellsShowTheEntryAndNonRowsShowNonInEveryColumn) {
  Start();
  // Indexes 0 and 2 leave row 1 as the gap, and the second entry has no album, so a missing entry
  // and a missing field can be told apart.
  Drop(ids::kAsxList, {MakeFile("album.asx", Playlist({{"曲", 0, "盤"}, {"無", 2}}))});
  ASSERT_EQ(dlg->m_asxList.GetItemCount(), 3);
  const std::vector<std::string> first = {Shown(ids::kAsxList, 0, 0), Shown(ids::kAsxList, 0, 1),
                                          Shown(ids::kAsxList, 0, 2), Shown(ids::kAsxList, 0, 3)};
  EXPECT_EQ(first, (std::vector<std::string>{"曲", "ア", "盤", "Pop"}));
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(Shown(ids::kAsxList, 1, column), "Non");
  }
  EXPECT_EQ(Shown(ids::kAsxList, 2, 2), "") << "no Album Param: an empty cell";
  // The row keeps the playlist's bytes; only the screen sees them converted.
  EXPECT_EQ(dlg->m_asxList.GetItemText(0, 0), Cp932("曲"));
}

TEST_F(AsxListTest, ASecondDropOfAFileWithoutAHeaderEmptiesTheList) {
  Start();
  Drop(ids::kAsxList, {MakeFile("album.asx", Playlist({{"一", 0}, {"二", 1}}))});
  ASSERT_EQ(dlg->m_asxList.GetItemCount(), 2);
  // The unreadable text replaces the loaded playlist: rows, count and header name all go, and no
  // message box comes up.
  Drop(ids::kAsxList, {MakeFile("notes.txt", "no playlist here\n")});
  EXPECT_EQ(dlg->m_asxList.GetItemCount(), 0);
  EXPECT_EQ(dlg->m_asxList.m_nCount, 0);
  EXPECT_FALSE(dlg->m_asxList.m_pszHeaderName.has_value());
  EXPECT_TRUE(services.boxes.empty());
}

// A playlist saved as UTF-8 loads as its Shift-JIS form; one with a character Shift-JIS lacks
// empties the list and says which line.
TEST_F(AsxListTest, UnicodePlaylists) {
  Start();
  // Playlist() returns CP932, so it is turned back into UTF-8 here; the byte order mark is put in
  // front when the file is made.
  const std::string utf8 = *platform::Cp932ToUtf8(Playlist({{"一", 0}, {"二", 1}}));
  Drop(ids::kAsxList, {MakeFile("utf8.asx", "\xEF\xBB\xBF" + utf8)});
  ASSERT_EQ(dlg->m_asxList.GetItemCount(), 2);
  // Whatever the file's encoding, the list holds CP932 bytes.
  EXPECT_EQ(dlg->m_asxList.GetItemText(1, 0), Cp932("二"));
  EXPECT_TRUE(services.boxes.empty());

  std::string emoji = utf8;
  // The first "二" in the text is the second entry's title. It gives way to U+1F3B5, a character
  // CP932 has no code for.
  emoji.replace(emoji.find("二"), std::string("二").size(), "\xF0\x9F\x8E\xB5");
  const std::string path = MakeFile("emoji.asx", "\xEF\xBB\xBF" + emoji);
  Drop(ids::kAsxList, {path});
  EXPECT_EQ(dlg->m_asxList.GetItemCount(), 0);
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].request.icon, ui::BoxIcon::kExclamation);
  EXPECT_EQ(services.boxes[0].request.detail, path + ": 11 行目: 「\xF0\x9F\x8E\xB5」(U+1F3B5)");
}

TEST_F(AsxListTest, OnlyTheFirstDroppedItemIsLoadedAndShiftPlaysNoPart) {
  Start();
  Drop(ids::kAsxList, {MakeFile("old.asx", Playlist({{"古", 0}, {"古", 1}, {"古", 2}}))});
  // Shift is held for both drops below, and the playlist is still replaced, not added to: the
  // three old rows give way to the single row of a.asx.
  services.shift = true;
  Drop(ids::kAsxList, {MakeFile("a.asx", Playlist({{"A", 0}})),
                       MakeFile("b.asx", Playlist({{"B", 0}, {"B", 1}})), MakeFile("c/")});
  EXPECT_EQ(Titles(), std::vector<std::string>{"A"});
  // A folder first: it cannot be read, so the list ends up empty.
  Drop(ids::kAsxList, {MakeFile("c/"), MakeFile("b.asx", Playlist({{"B", 0}}))});
  EXPECT_EQ(Titles(), std::vector<std::string>{});
}

TEST_F(AsxListTest, TheFileDialogLoadsItsFileAndCancelKeepsThePlaylist) {
  Start();
  // The answer is queued before the command is triggered, because the command asks for it while it
  // runs. The entries are out of order in the file, so the rows also show that this way of loading
  // sorts by index as a drop does.
  services.fileAnswers.push_back(
      std::vector<std::string>{MakeFile("album.asx", Playlist({{"二", 1}, {"一", 0}}))});
  dlg->GetMenuCommand(ids::kCmdSelectAsx)->trigger();
  ASSERT_EQ(services.fileRequests.size(), 1u);
  EXPECT_EQ(services.fileRequests[0].filter, "ASX Files (*.ASX)|*.asx||");
  EXPECT_FALSE(services.fileRequests[0].multiSelect);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"一", "二"}));

  // An empty answer stands for Cancel: the rows loaded before must still be there.
  services.fileAnswers.push_back(std::nullopt);
  dlg->GetMenuCommand(ids::kCmdSelectAsx)->trigger();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"一", "二"}));
  EXPECT_TRUE(Rows(dlg->m_mp3List).empty()) << "loading a playlist leaves the files alone";
  EXPECT_EQ(StatusShown(), "");
}

TEST_F(AsxListTest, APlaylistPathThatCannotBeNamedIsRefusedAndTheOldOneStays) {
  Start();
  Drop(ids::kAsxList, {MakeFile("album.asx", Playlist({{"一", 0}}))});
  // The name holds é, which CP932 cannot express, so the path has no Windows form. The content
  // itself would load, with two rows, so a wrongly accepted file would show in Titles().
  const std::string bad = MakeFile("caf\xC3\xA9.asx", Playlist({{"X", 0}, {"Y", 1}}));
  Drop(ids::kAsxList, {bad});
  // The same path comes in once by drop and once through the file dialog, hence the two boxes
  // expected below, both naming the file.
  services.fileAnswers.push_back(std::vector<std::string>{bad});
  dlg->GetMenuCommand(ids::kCmdSelectAsx)->trigger();
  EXPECT_EQ(Titles(), std::vector<std::string>{"一"});
  ASSERT_EQ(services.boxes.size(), 2u);
  for (const ScriptedServices::Box& box : services.boxes) {
    EXPECT_NE(box.request.text.find(bad), std::string::npos);
    EXPECT_EQ(box.request.icon, ui::BoxIcon::kExclamation);
  }
}

}  // namespace
}  // namespace pelorin::testing
