// Folders dropped onto the MP3 list, Shift read from the drop itself, the menu's keys, and
// where the focus goes when the button that had it turns off.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QTest>

#include "platform/system_error.h"
#include "tests/app/window_fixture.h"
#include "ui/dropped_folders.h"

namespace pelorin::testing {
namespace {

class DropsKeysTest : public WindowTest {
 public:
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const std::string& row : Rows(dlg->m_mp3List)) {
      // The part after the last backslash. A row without one is kept whole, since npos + 1 wraps
      // round to 0.
      names.push_back(Utf8Of(row.substr(row.rfind('\\') + 1)));
    }
    return names;
  }
};

TEST(NaturalOrderTest, NamesSortAsAFileManagerShowsThem) {
  struct Case {
    const char* a;
    const char* b;
  };
  // a before b, and never b before a.
  const Case cases[] = {
      {"2.mp3", "10.mp3"},     {"track 9.mp3", "Track 10.mp3"}, {"Track 9.mp3", "track 10.mp3"},
      {"a.mp3", "B.mp3"},      {"1-2.mp3", "1-10.mp3"},         {"01 序曲.mp3", "2 朝の歌.mp3"},
      {"９.mp3", "１０.mp3"},  // full-width digits are digits too
      {"abc.mp3", "abcd.mp3"}, {"x2y.mp3", "x02z.mp3"},
  };
  // Runs of digits count by value: in "x2y" and "x02z" both numbers are 2, so y against z decides,
  // where a plain comparison would put '0' before '2'. The '-' in "1-10" is no minus sign, or -10
  // would come before -2.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_TRUE(ui::NaturalLess(QString::fromUtf8(c.a), QString::fromUtf8(c.b)));
    EXPECT_FALSE(ui::NaturalLess(QString::fromUtf8(c.b), QString::fromUtf8(c.a)));
  }
  // Names that differ only in case or leading zeros still have one order.
  EXPECT_NE(ui::NaturalLess(QStringLiteral("A.mp3"), QStringLiteral("a.mp3")),
            ui::NaturalLess(QStringLiteral("a.mp3"), QStringLiteral("A.mp3")));
  // Unequal answers mean that exactly one direction is true; which one is left open. A tie would
  // give false both ways and leave the order of two such files undecided.
  EXPECT_NE(ui::NaturalLess(QStringLiteral("01.mp3"), QStringLiteral("1.mp3")),
            ui::NaturalLess(QStringLiteral("1.mp3"), QStringLiteral("01.mp3")));
}

TEST_F(DropsKeysTest, ADroppedFolderAddsItsOwnMp3FilesInNameOrder) {
  Start();
  // The last five must stay out: another type, .mp3 in mid-name, a hidden file, a file one folder
  // down, and a folder whose own name ends in .mp3. The others mix the extension's case.
  for (const char* name : {"10 b.mp3", "2 a.MP3", "1.Mp3", "Track 9.mp3", "track 10.mp3",
                           "cover.jpg", "notes.mp3.txt", ".01.mp3", "sub/3.mp3", "dir.mp3/x"}) {
    MakeFile(std::string("rip/") + name);
  }
  const std::string single = MakeFile("other/extra.mp3");
  // The folder's files take the folder's place in the drop, so extra.mp3 comes last although it
  // would sort before both tracks by name.
  Drop(ids::kMp3List, {MakeFile("rip/"), single});
  EXPECT_EQ(Names(), (std::vector<std::string>{"1.Mp3", "2 a.MP3", "10 b.mp3", "Track 9.mp3",
                                               "track 10.mp3", "extra.mp3"}));
  // Names() drops the folder part, so one row is checked in full, in its Windows form.
  EXPECT_EQ(Rows(dlg->m_mp3List)[0], dir.Win("rip/1.Mp3"));
  EXPECT_TRUE(services.boxes.empty());
}

TEST_F(DropsKeysTest, AFolderWithoutMp3FilesChangesNoRowAndSaysSo) {
  Start();
  Drop(ids::kMp3List, {MakeFile("rip/1.mp3"), MakeFile("rip/2.mp3")});
  MakeFile("pictures/cover.jpg");
  // An MP3 file one level further down does not count: the folder still has none of its own.
  MakeFile("pictures/deeper/3.mp3");
  const std::string folder = MakeFile("pictures/");
  Drop(ids::kMp3List, {folder});
  // The two rows of the first drop survive; a folder that yields nothing must not empty the list.
  EXPECT_EQ(Names(), (std::vector<std::string>{"1.mp3", "2.mp3"}));
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].request.icon, ui::BoxIcon::kExclamation);
  EXPECT_NE(services.boxes[0].request.text.find(folder), std::string::npos)
      << services.boxes[0].request.text;
}

// Each case starts with 1.mp3 in the list and drops new.mp3, so the rows afterwards tell appending
// from replacing.
TEST_F(DropsKeysTest, ShiftComesFromTheDropEventNotFromTheKeyboard) {
  struct Case {
    const char* name;
    Qt::KeyboardModifiers dropped;
    bool keyboard;  // what asking the keyboard would say
    std::vector<std::string> after;
  };
  const Case cases[] = {
      // Wayland: the keyboard is another program's during the drag.
      {"Shift in the drop, none on the keyboard: appended",
       Qt::ShiftModifier,
       false,
       {"1.mp3", "new.mp3"}},
      {"no Shift in the drop, Shift on the keyboard: replaced", Qt::NoModifier, true, {"new.mp3"}},
      {"Shift with Control in the drop: appended",
       Qt::ShiftModifier | Qt::ControlModifier,
       false,
       {"1.mp3", "new.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    DropWith(ids::kMp3List, {MakeFile("rip/1.mp3")}, Qt::NoModifier);
    // The scripted keyboard is set to disagree with the drop event, so code that asked the
    // keyboard would give the wrong rows in each case.
    services.shift = c.keyboard;
    DropWith(ids::kMp3List, {MakeFile("rip/new.mp3")}, c.dropped);
    EXPECT_EQ(Names(), c.after);
  }
}

TEST_F(DropsKeysTest, TheMenuShowsItsKeysAndTheKeysWorkInTheWindow) {
  Start();
  // The help command opens this file, so it has to exist before F1 is pressed below.
  MakeFile("readme.txt", "help");
  struct Case {
    int command;
    QKeySequence key;
  };
  const Case cases[] = {
      {ids::kCmdSelectMp3, QKeySequence(Qt::CTRL | Qt::Key_O)},
      {ids::kCmdSelectAsx, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
      {ids::kCmdHelp, QKeySequence(Qt::Key_F1)},
      {ids::kCmdExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dlg->GetMenuCommand(c.command)->shortcut(), c.key) << c.command;
  }
  // The menu's text is the template's, the key shown beside it by the menu itself.
  EXPECT_EQ(dlg->GetMenuCommand(ids::kCmdSelectMp3)->text().toStdString(), "MP3ファイル名指定(&M)");

  QTest::keyClick(dlg.get(), Qt::Key_O, Qt::ControlModifier);
  // The count is asserted before indexing, and its growth by one per key shows that a press ran
  // one command.
  ASSERT_EQ(services.fileRequests.size(), 1u);
  EXPECT_EQ(services.fileRequests[0].filter, "MP3 Files (*.MP3)|*.mp3||");
  QTest::keyClick(dlg.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(services.fileRequests.size(), 2u);
  // The ASX filter tells the two shortcuts apart: Ctrl+Shift+O must not be taken for Ctrl+O.
  EXPECT_EQ(services.fileRequests[1].filter, "ASX Files (*.ASX)|*.asx||");
  QTest::keyClick(dlg.get(), Qt::Key_F1);
  EXPECT_EQ(services.opened, std::vector<std::string>{dir.Host("readme.txt")});
  // The window must still be open here, or the check after Ctrl+Q would prove nothing about that
  // key.
  ASSERT_TRUE(dlg->isVisible());
  QTest::keyClick(dlg.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), ui::kIdOk);
}

TEST_F(DropsKeysTest, TheFocusGoesBackToTheListWhenItsButtonTurnsOff) {
  struct Case {
    const char* name;
    int row;
    int button;
  };
  // With two rows a single move reaches the end of the list, where the button has nothing left to
  // do. Both cases turn 1, 2 into 2, 1.
  const Case cases[] = {
      {"down to the bottom", 0, ids::kMoveDown},
      {"up to the top", 1, ids::kMoveUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Drop(ids::kMp3List, {MakeFile("rip/1.mp3"), MakeFile("rip/2.mp3")});
    ClickRow(ids::kMp3List, c.row);
    auto* button = static_cast<QPushButton*>(Item(c.button));
    // The button needs the focus first: Space presses it from the keyboard, and the test is about
    // where that focus goes once the button is disabled.
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(Names(), (std::vector<std::string>{"2.mp3", "1.mp3"}));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), Item(ids::kMp3List));
    // One Space more removes nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(dlg->m_mp3List.GetItemCount(), 2);
  }
}

}  // namespace
}  // namespace pelorin::testing

namespace pelorin::testing {
namespace {

TEST_F(DropsKeysTest, ARowShowsItsWholePathOnThePointer) {
  Start();
  const std::string path = MakeFile("リッピング/とても長い曲名の夏の終わりのハーモニー.mp3");
  Drop(ids::kMp3List, {path});
  // The tooltip gives the host path in UTF-8, not the Windows form that the row holds.
  EXPECT_EQ(View(ids::kMp3List)->topLevelItem(0)->toolTip(0).toStdString(), path);
}

}  // namespace
}  // namespace pelorin::testing

namespace pelorin::testing {
namespace {

// A folder this user cannot read is named with the system's reason, and the other items of the
// drop go on. Run as an ordinary user (root reads every folder).
TEST(DroppedFoldersTest, AFolderThatCannotBeReadIsNamedWithTheReason) {
  TempDir dir;
  const std::string open = dir.Host("open");
  const std::string shut = dir.Host("open/shut");
  MakeDirs(shut);
  WriteFile(shut + "/1.mp3", "");
  WriteFile(open + "/2.mp3", "");
  // The folders above must be open to other users, because under root the listing runs as another
  // user, who has to get as far as the shut folder to be refused there.
  ASSERT_EQ(::chmod(dir.Host().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shut.c_str(), 0700), 0);
  // Packs the result into one string, the file count and then each unreadable line, all ended by
  // '|', so that it can also travel through a pipe from a child process.
  const auto expand = [&] {
    const ui::DroppedFiles dropped = ui::ExpandDroppedFolders({shut, open + "/2.mp3"});
    std::string said = std::to_string(dropped.files.size()) + "|";
    for (const std::string& line : dropped.unreadable) {
      said += line + "|";
    }
    return said;
  };
  std::string said;
  if (::geteuid() != 0) {
    // Mode 0 keeps even the owner out. The mode is put back right after the listing.
    ASSERT_EQ(::chmod(shut.c_str(), 0), 0);
    said = expand();
    ::chmod(shut.c_str(), 0700);
  } else {
    // Root passes permission checks, so a child gives up its rights and does the listing. Its
    // memory is its own, hence the pipe for the answer.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(out[0]);
      // Groups go first and the user last: once the user ID has changed, the process may no longer
      // change its groups. Mode 0700 then shuts the child out of root's folder.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0) {
        ::_exit(3);
      }
      const std::string text = expand();
      const bool written =
          ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::_exit(written ? 0 : 4);
    }
    ::close(out[1]);
    char buffer[4096];
    // Reads until the child has closed its end, which needs the parent's own write end closed
    // first.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
      said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 3 means the child could not change its user or groups, 4 that its text was not
    // written whole.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  // The file of the same drop is kept; the folder is named with the reason from the listing.
  EXPECT_EQ(said.substr(0, 2), "1|") << said;
  // The colon after the path ties the match to the line about this folder, with the reason behind
  // it.
  EXPECT_NE(said.find(shut + ": "), std::string::npos) << said;
  EXPECT_NE(said.find(Utf8Of(platform::SystemReason(EACCES))), std::string::npos) << said;
}

}  // namespace
}  // namespace pelorin::testing
