// The MP3 file list: what enables its three buttons, drops and the file dialog (Shift to
// append), the three button actions, and paths the program cannot name.
#include <gtest/gtest.h>

#include <functional>

#include "tests/app/window_fixture.h"

namespace pelorin::testing {
namespace {

using Buttons3 = std::vector<bool>;
// The order is Up, Down, Delete, the same as in every expected value compared with Buttons().
const Buttons3 kAllOff = {false, false, false};

// Starts the window with a known number of rows and reads the list back in short forms. Both
// readers ask the dialog's own list control, m_mp3List, for its rows, not the view drawn on the
// screen.
class Mp3ListTest : public WindowTest {
 public:
  // Rows "1.mp3" ... in a started window, by host path.
  std::vector<std::string> StartWithRows(int count) {
    Start();
    std::vector<std::string> paths;
    for (int i = 1; i <= count; ++i) {
      paths.push_back(MakeFile("rip/" + std::to_string(i) + ".mp3"));
    }
    // With a count of 0 nothing is dropped at all, so the list stays as Start() left it; the test
    // of refused paths begins that way.
    if (count > 0) {
      Drop(ids::kMp3List, paths);
    }
    return paths;
  }

  // The rows as the names after the folder ("1.mp3" ...).
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const std::string& row : Rows(dlg->m_mp3List)) {
      // Rows are held as Windows paths, so a row ending in "\rip\2.mp3" gives "2.mp3"; a row with
      // no backslash would come back whole, since npos + 1 is 0. The search goes byte by byte, and
      // some CP932 characters have the backslash's byte as their second one, so use this with
      // ASCII file names.
      names.push_back(row.substr(row.rfind('\\') + 1));
    }
    return names;
  }

  // Selection and mark are separate states of the list control, which is why the tests check this
  // beside GetSelectionMark().
  std::vector<int> SelectedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < dlg->m_mp3List.GetItemCount(); ++row) {
      if (dlg->m_mp3List.GetItemSelected(row)) {
        rows.push_back(row);
      }
    }
    return rows;
  }
};

TEST_F(Mp3ListTest, ButtonsStayOffAfterFilesAreAddedUntilAClickOrAKeyRelease) {
  struct Case {
    const char* name;
    std::function<void(Mp3ListTest&)> act;
    Buttons3 after;
  };
  // Both actions run on three rows. The click marks the middle one, which can go either way, so
  // all three buttons come on; the key lands on row 0, where Up has nowhere to go.
  const Case cases[] = {
      {"click on row 1", [](Mp3ListTest& t) { t.ClickRow(ids::kMp3List, 1); }, {true, true, true}},
      // Down with no row current selects the first.
      {"key release",
       [](Mp3ListTest& t) { t.PressKey(ids::kMp3List, Qt::Key_Down); },
       {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new start, because the buttons that the case before turned on would spoil
    // the check that follows.
    Start();
    EXPECT_EQ(Buttons(), kAllOff) << "at start";
    Drop(ids::kMp3List, {MakeFile("rip/1.mp3"), MakeFile("rip/2.mp3"), MakeFile("rip/3.mp3")});
    EXPECT_EQ(Buttons(), kAllOff) << "after the drop";
    c.act(*this);
    EXPECT_NE(dlg->m_mp3List.GetSelectionMark(), -1);
    EXPECT_EQ(Buttons(), c.after);
  }
}

// Up needs a row above the mark, Down needs one below it, and Delete needs only the mark. A single
// row therefore enables Delete alone, and of three rows only the middle one enables everything.
TEST_F(Mp3ListTest, ButtonsFollowTheRowCountAndTheMark) {
  struct Case {
    int rows;
    int clicked;
    Buttons3 want;  // up, down, delete
  };
  const Case cases[] = {
      {1, 0, {false, false, true}},
      {3, 0, {false, true, true}},
      {3, 1, {true, true, true}},
      {3, 2, {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, click on " + std::to_string(c.clicked));
    StartWithRows(c.rows);
    ClickRow(ids::kMp3List, c.clicked);
    EXPECT_EQ(dlg->m_mp3List.GetSelectionMark(), c.clicked);
    EXPECT_EQ(Buttons(), c.want);
  }
}

TEST_F(Mp3ListTest, ShiftDropAppendsAndAPlainDropReplaces) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    bool shift;
    std::vector<std::string> dropped;
    std::vector<std::string> after;
  };
  // In the first case a.mp3 is already listed, so only c.mp3 is added and the old rows keep their
  // places. A plain drop takes the order of the drop, so b, a replaces a, b even though the paths
  // are the same.
  const Case cases[] = {
      {"Shift appends", {"a.mp3", "b.mp3"}, true, {"c.mp3", "a.mp3"}, {"a.mp3", "b.mp3", "c.mp3"}},
      {"plain replaces", {"a.mp3", "b.mp3"}, false, {"c.mp3"}, {"c.mp3"}},
      {"plain replaces equal paths too",
       {"a.mp3", "b.mp3"},
       false,
       {"b.mp3", "a.mp3"},
       {"b.mp3", "a.mp3"}},
      {"copies of one path once", {}, false, {"c.mp3", "c.mp3", "c.mp3"}, {"c.mp3"}},
      {"letter case makes another path", {"a.mp3"}, true, {"A.mp3"}, {"a.mp3", "A.mp3"}},
      {"files of any other type too",
       {},
       false,
       {"cover.jpg", "notes.txt"},
       {"cover.jpg", "notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    // Makes the file and gives its host path. A name repeated in a case gives the same path again,
    // which is what makes it a duplicate for the list.
    const auto host = [&](const std::string& name) { return MakeFile("rip/" + name); };
    std::vector<std::string> before;
    for (const std::string& name : c.before) {
      before.push_back(host(name));
    }
    // The case before may have left Shift held; the starting rows are to come from a plain drop.
    services.shift = false;
    if (!before.empty()) {
      Drop(ids::kMp3List, before);
    }
    std::vector<std::string> dropped;
    for (const std::string& name : c.dropped) {
      dropped.push_back(host(name));
    }
    services.shift = c.shift;
    Drop(ids::kMp3List, dropped);
    std::vector<std::string> want;
    for (const std::string& name : c.after) {
      want.push_back(dir.Win("rip/" + name));
    }
    EXPECT_EQ(Rows(dlg->m_mp3List), want);
    // Leaving out a path that is already listed is no refusal, so no box may come up.
    EXPECT_TRUE(services.boxes.empty());
  }
}

TEST_F(Mp3ListTest, RowsShowTheirPathsAsTheDesktopNamesThem) {
  Start();
  // The character ソ ends in the backslash's byte in CP932, so code that took that byte for a
  // separator would split this name.
  const std::string path = MakeFile("リッピング/ソース.mp3");
  Drop(ids::kMp3List, {path});
  EXPECT_EQ(Rows(dlg->m_mp3List), std::vector<std::string>{dir.Win("リッピング/ソース.mp3")});
  EXPECT_EQ(Shown(ids::kMp3List, 0, 0), path);
}

// Each case clicks a row and then one button, with no click on the list in between. The button's
// own action must therefore move the row, carry mark and selection along, and set the buttons
// anew.
TEST_F(Mp3ListTest, UpDownAndDeleteByTheirSteps) {
  struct Case {
    const char* name;
    int rows;
    int mark;
    int button;
    std::vector<std::string> order;
    int markAfter;
    std::vector<int> selected;
    Buttons3 buttons;
  };
  // The mark follows the moved row. After a delete it keeps its index unless that was the last
  // one: deleting row 2 of three leaves rows 0 and 1, so the mark falls back to 1, and deleting
  // the only row leaves -1.
  const Case cases[] = {
      {"second of three up",
       3,
       1,
       ids::kMoveUp,
       {"2.mp3", "1.mp3", "3.mp3"},
       0,
       {0},
       {false, true, true}},
      {"first of three down",
       3,
       0,
       ids::kMoveDown,
       {"2.mp3", "1.mp3", "3.mp3"},
       1,
       {1},
       {true, true, true}},
      {"second of three down",
       3,
       1,
       ids::kMoveDown,
       {"1.mp3", "3.mp3", "2.mp3"},
       2,
       {2},
       {true, false, true}},
      {"last of three up",
       3,
       2,
       ids::kMoveUp,
       {"1.mp3", "3.mp3", "2.mp3"},
       1,
       {1},
       {true, true, true}},
      // The row that takes the deleted one's place carries the mark on.
      {"delete the middle row",
       3,
       1,
       ids::kDeleteFile,
       {"1.mp3", "3.mp3"},
       1,
       {1},
       {true, false, true}},
      {"delete the last row",
       3,
       2,
       ids::kDeleteFile,
       {"1.mp3", "2.mp3"},
       1,
       {1},
       {true, false, true}},
      {"delete the only row", 1, 0, ids::kDeleteFile, {}, -1, {}, kAllOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithRows(c.rows);
    ClickRow(ids::kMp3List, c.mark);
    ClickButton(c.button);
    EXPECT_EQ(Names(), c.order);
    EXPECT_EQ(dlg->m_mp3List.GetSelectionMark(), c.markAfter);
    EXPECT_EQ(SelectedRows(), c.selected);
    EXPECT_EQ(Buttons(), c.buttons);
  }
}

TEST_F(Mp3ListTest, RepeatedMovesCarryARowToTheTopAndBottom) {
  StartWithRows(4);
  ClickRow(ids::kMp3List, 2);
  // From 1 2 3 4 with "3.mp3" marked, the first click gives 1 3 2 4 and the second 3 1 2 4. The
  // row isn't clicked again, so this works only if the mark travels with it.
  ClickButton(ids::kMoveUp);
  ClickButton(ids::kMoveUp);
  EXPECT_EQ(Names(), (std::vector<std::string>{"3.mp3", "1.mp3", "2.mp3", "4.mp3"}));
  EXPECT_FALSE(Item(ids::kMoveUp)->isEnabled());
  // Three steps down from the top: 1 3 2 4, then 1 2 3 4, then 1 2 4 3.
  for (int i = 0; i < 3; ++i) {
    ClickButton(ids::kMoveDown);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"1.mp3", "2.mp3", "4.mp3", "3.mp3"}));
  EXPECT_EQ(Buttons(), (Buttons3{true, false, true}));
}

TEST_F(Mp3ListTest, WithoutAMarkTheButtonsChangeNoRowAndTurnOff) {
  // A plain drop clears the rows and the mark but leaves the buttons as they were.
  for (const int button : {ids::kMoveUp, ids::kMoveDown, ids::kDeleteFile}) {
    SCOPED_TRACE(button);
    StartWithRows(3);
    // The middle of three rows turns on all three buttons, so each of them can still be clicked
    // after the drop.
    ClickRow(ids::kMp3List, 1);
    services.shift = false;
    Drop(ids::kMp3List, {MakeFile("new/a.mp3"), MakeFile("new/b.mp3")});
    // Without these two conditions the click below would test an ordinary move or delete, or a
    // disabled button.
    ASSERT_EQ(dlg->m_mp3List.GetSelectionMark(), -1);
    ASSERT_EQ(Buttons(), (Buttons3{true, true, true}));
    ClickButton(button);
    EXPECT_EQ(Rows(dlg->m_mp3List),
              (std::vector<std::string>{dir.Win("new/a.mp3"), dir.Win("new/b.mp3")}));
    EXPECT_EQ(Buttons(), kAllOff);
  }
}

// Shift is set differently before and after the dialog in the first two cases, so reading it at
// the wrong moment would swap append and replace.
TEST_F(Mp3ListTest, TheFileDialogAddsItsFilesAndReadsShiftAfterItCloses) {
  struct Case {
    const char* name;
    bool shiftBefore;
    bool shiftAfter;
    bool cancel;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"Shift after the dialog appends", false, true, false, {"1.mp3", "x.mp3", "y.mp3"}},
      {"no Shift after the dialog replaces", true, false, false, {"x.mp3", "y.mp3"}},
      {"cancel changes nothing", false, false, true, {"1.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithRows(1);
    // Requests pile up across the cases; clearing them lets the count below stand for this case
    // alone.
    services.fileRequests.clear();
    services.shift = c.shiftBefore;
    services.shiftAfterDialog = c.shiftAfter;
    if (c.cancel) {
      // An empty optional is the answer of a cancelled dialog; a list of paths is that of an
      // accepted one.
      services.fileAnswers.push_back(std::nullopt);
    } else {
      services.fileAnswers.push_back(
          std::vector<std::string>{MakeFile("rip/x.mp3"), MakeFile("rip/y.mp3")});
    }
    dlg->GetMenuCommand(ids::kCmdSelectMp3)->trigger();
    ASSERT_EQ(services.fileRequests.size(), 1u);
    EXPECT_EQ(services.fileRequests[0].filter, "MP3 Files (*.MP3)|*.mp3||");
    EXPECT_TRUE(services.fileRequests[0].multiSelect);
    EXPECT_EQ(Names(), c.after);
  }
}

TEST_F(Mp3ListTest, APathThatCannotBeNamedIsRefusedAndTheOthersAreAdded) {
  struct Case {
    const char* name;
    std::string bad;  // relative to the directory
  };
  // The last name is 254 bytes long, which a file name may be on Linux. With "rip/" it makes 258,
  // and the directory in front takes the whole path over 259.
  const Case cases[] = {
      {"a character CP932 cannot spell", "rip/caf\xC3\xA9.mp3"},
      {"an emoji", "rip/\xF0\x9F\x8E\xB5.mp3"},
      {"a backslash in a name", "rip/a\\b.mp3"},
      {"longer than 259 bytes", "rip/" + std::string(250, 'L') + ".mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithRows(0);
    services.boxes.clear();
    // The path is only spelled out, without the MakeFile its neighbours get: the name alone must
    // be enough for the refusal.
    const std::string bad = dir.Host(c.bad);
    // The bad path stands between two good ones, to show that the drop goes on after it and the
    // rows close up in order.
    Drop(ids::kMp3List, {MakeFile("rip/1.mp3"), bad, MakeFile("rip/2.mp3")});
    EXPECT_EQ(Names(), (std::vector<std::string>{"1.mp3", "2.mp3"}));
    ASSERT_EQ(services.boxes.size(), 1u);
    const ui::MessageBoxRequest& box = services.boxes[0].request;
    EXPECT_EQ(box.icon, ui::BoxIcon::kExclamation);
    EXPECT_EQ(box.buttons, ui::BoxButtons::kOk);
    // The box must give the host path as it was dropped, including characters that a row could not
    // hold.
    EXPECT_NE(box.text.find(bad), std::string::npos) << box.text;
  }
}

}  // namespace
}  // namespace pelorin::testing
