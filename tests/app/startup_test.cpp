// Start-up and shut-down of the main window: the settings file before the window shows, the
// window's frame, Help, About, and the ways the window ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/about_dlg.h"
#include "platform/fault_injection.h"
#include "tests/app/window_fixture.h"

namespace pelorin::testing {
namespace {

// Notes, when the window shows, whether the settings file is there.
class ShowWatcher : public QObject {
 public:
  explicit ShowWatcher(std::function<void()> onShow) : m_onShow(std::move(onShow)) {}
  // Runs before the window handles the event, so the callback sees the state just ahead of
  // showing. The callback runs again at each further Show.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      m_onShow();
    }
    // False passes the event on, so the watched window still gets its Show and behaves as it would
    // unwatched.
    return false;
  }

 private:
  std::function<void()> m_onShow;
};

// Runs the window modally; `whileShown` runs inside its loop and ends it.
int RunModal(CPelorinDlg& window, const std::function<void()>& whileShown) {
  // A zero timer fires only when an event loop runs, so the callback waits for the loop that
  // DoModal starts. It has to end the window, or DoModal does not return. With the window as
  // context, the call is dropped if the window is destroyed first.
  QTimer::singleShot(0, &window, whileShown);
  return window.DoModal();
}

TEST_F(WindowTest, FirstStartWritesTheSettingsFileBeforeTheWindowShows) {
  const std::string ini = dir.Host("pelorin.INI");
  CPelorinDlg window(dir.Win("pelorin"));
  // If no Show arrives, this text stays and each search below fails, so a window that was not
  // shown cannot pass.
  std::string atShow = "not shown";
  ShowWatcher watcher([&] { atShow = ReadFile(ini); });
  window.installEventFilter(&watcher);
  EXPECT_EQ(RunModal(window, [&] { window.OnCommand(ids::kCmdExit); }), ui::kIdOk);
  // These are substring checks: "OUTDIR=" matches whatever value follows it. Item numbers are two
  // hexadecimal digits, so ITEM0E is index 14, the last of fifteen entries.
  for (const char* line : {"MOVE=0", "TAG=1", "MAKEDIR=1", "OUTDIR=", "DIRINDEX=1", "FILEINDEX=8",
                           "ITEM0E=@st\\@nm\\@ar", "ITEM08=@tr - @nm"}) {
    EXPECT_NE(atShow.find(line), std::string::npos) << line << " in\n" << atShow;
  }
  EXPECT_TRUE(services.boxes.empty());
}

// A first start whose settings file cannot be written says so, naming the file and the reason,
// and the window works on with the first-run values; the sheet's OK then writes the file.
TEST_F(WindowTest, AFirstStartThatCannotWriteTheFileShowsABoxAndTheWindowWorksOn) {
  // Only the rename step fails; other file operations run normally. The hook is set before the
  // window is constructed so that it covers the whole start-up.
  platform::fault::SetHook(
      [](platform::fault::Op op) { return op == platform::fault::Op::kRename; });
  CPelorinDlg window(dir.Win("pelorin"));
  bool shown = false;
  ShowWatcher watcher([&] { shown = true; });
  window.installEventFilter(&watcher);
  EXPECT_EQ(RunModal(window,
                     [&] {
                       // By the time the loop runs, the start-up write has already failed. Lifting
                       // the fault before Exit means that a write at exit would succeed, so the
                       // missing file checked at the end shows that Exit writes none.
                       platform::fault::ClearHook();
                       window.OnCommand(ids::kCmdExit);
                     }),
            ui::kIdOk);
  // Clears the hook again for the case where DoModal returns without running the callback;
  // otherwise the fault would carry over into later tests.
  platform::fault::ClearHook();
  EXPECT_TRUE(shown);
  ASSERT_EQ(services.boxes.size(), 1u);
  const ui::MessageBoxRequest& box = services.boxes[0].request;
  EXPECT_EQ(box.icon, ui::BoxIcon::kExclamation);
  EXPECT_NE(box.text.find(dir.Host("pelorin.INI")), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("入出力エラー"), std::string::npos) << box.text;
  EXPECT_EQ(window.m_nDirCount, 15);
  EXPECT_EQ(window.m_nFileIndex, 8);
  EXPECT_FALSE(Exists(dir.Host("pelorin.INI")));
}

TEST_F(WindowTest, AnExistingSettingsFileIsLoadedAndLeftAsItIs) {
  // Several values differ from those of a first start, such as TAG=0 against 1 and DIRINDEX=-1
  // against 1, so falling back to defaults would show up.
  const std::string text =
      "[Setting]\nMOVE=0\nTAG=0\nTAGV11=1\nTAGV20=1\nMAKEDIR=0\nCHGFILE=1\n"
      "OUTDIR=Z:\\music\nDIRINDEX=-1\nFILEINDEX=2\n[DirList]\nCNT=1\nITEM00=@nm\n"
      "[FileList]\nCNT=3\nITEM00=a\nITEM01=b\nITEM02=c\n";
  const std::string ini = MakeFile("pelorin.INI", text);
  Start();
  EXPECT_EQ(dlg->m_bTag, 0);
  EXPECT_EQ(dlg->m_szOutDir, "Z:\\music");
  EXPECT_EQ(dlg->m_nDirIndex, -1);
  EXPECT_EQ(dlg->m_nFileCount, 3);
  // The whole text is compared, so even a rewrite with equal values but other formatting or key
  // order would fail.
  EXPECT_EQ(ReadFile(ini), text);
}

// setUp runs first in each case, because the module path it returns decides both the window's
// argument and the folder watched for changes.
struct BrokenStartCase {
  const char* name;
  std::function<std::string(WindowTest&)> setUp;  // gives the module's relative path
  const char* named;                              // in the box's text
};

TEST_F(WindowTest, SettingsThatCannotBeUsedEndTheProgramWithABoxAndWriteNothing) {
  const BrokenStartCase cases[] = {
      {"the settings file is a folder",
       [](WindowTest& t) {
         // The trailing slash makes a folder with the settings file's name, so no file can be
         // opened or written there.
         t.MakeFile("a/pelorin.INI/");
         return std::string("a/pelorin");
       },
       "pelorin.INI"},
      {"the program's path is too long for a settings file beside it",
       [](WindowTest& t) {
         // The program's own path fits in 259 bytes; with ".INI" in place of nothing it
         // would not.
         const std::size_t room = 258 - 2 - t.dir.Host("b//pelorin").size();
         // The padding makes the length independent of the temporary folder. If Host("b//pelorin")
         // has 40 characters, room is 258 - 2 - 40 = 216 and the full host path has 40 + 216 =
         // 256. Adding ".INI" gives 260, one more than 259. The base path must be under 256
         // characters for room to stay positive.
         const std::string deep = "b/" + std::string(room, 'x') + "/";
         t.MakeFile(deep);
         return deep + "pelorin";
       },
       "長すぎる"},
  };
  for (const BrokenStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    services.boxes.clear();
    const std::string module = c.setUp(*this);
    const std::string folder = dir.Host(module.substr(0, module.rfind('/')));
    // Taken after setUp and before the window exists, so a difference can only come from the
    // window. It lists paths, not contents, and so catches files created, removed or renamed.
    const std::vector<std::string> before = [&] {
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(e.path().string());
      }
      return names;
    }();
    CPelorinDlg window(dir.Win(module));
    bool shown = false;
    ShowWatcher watcher([&] { shown = true; });
    window.installEventFilter(&watcher);
    // Called directly, without a timer to end the loop: DoModal must return by itself, before
    // showing anything.
    EXPECT_EQ(window.DoModal(), ui::kIdCancel);
    EXPECT_FALSE(shown);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].request.icon, ui::BoxIcon::kExclamation);
    EXPECT_NE(services.boxes[0].request.text.find(c.named), std::string::npos)
        << services.boxes[0].request.text;
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      after.push_back(e.path().string());
    }
    EXPECT_EQ(after, before);
  }
}

TEST_F(WindowTest, TheWindowCanBeMinimizedButNotMaximizedOrResized) {
  Start();
  const Qt::WindowFlags flags = dlg->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  // Equal minimum and maximum sizes are what stop the user from resizing the frame.
  EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
  EXPECT_EQ(dlg->windowTitle().toStdString(), "PELORIN");
  EXPECT_FALSE(dlg->windowIcon().isNull());
  // An icon object can be non-null and still yield no picture, so one is actually rendered.
  EXPECT_FALSE(dlg->windowIcon().pixmap(32, 32).isNull());
}

struct EndCase {
  const char* name;
  std::function<void(CPelorinDlg&)> end;
  int result;
};

TEST_F(WindowTest, ExitEscapeAndTheCloseBoxEndTheWindow) {
  const EndCase cases[] = {
      {"Exit", [](CPelorinDlg& w) { w.GetMenuCommand(ids::kCmdExit)->trigger(); }, ui::kIdOk},
      {"Escape", [](CPelorinDlg& w) { QTest::keyClick(&w, Qt::Key_Escape); }, ui::kIdCancel},
      {"close box", [](CPelorinDlg& w) { w.close(); }, ui::kIdCancel},
  };
  for (const EndCase& c : cases) {
    // Each case needs a fresh window, since the previous one has ended. The first case also leaves
    // a settings file that the later ones load.
    CPelorinDlg window(dir.Win("pelorin"));
    EXPECT_EQ(RunModal(window, [&] { c.end(window); }), c.result) << c.name;
    EXPECT_FALSE(window.isVisible()) << c.name;
  }
}

struct HelpCase {
  const char* name;
  const char* module;
  const char* readme;  // where a readme.txt is put, or null
  const char* opened;  // what the desktop is asked to open, or null
};

// The settings path is cut at the last dot: "p4/my.tools/pelorin" becomes "p4/my.INI", whose
// folder is p4. A readme in p4/my.tools is therefore not found, while one directly in p3 is found
// for the p3 case.
TEST_F(WindowTest, HelpOpensTheReadmeBesideTheSettingsFile) {
  const HelpCase cases[] = {
      {"beside the program", "p1/pelorin", "p1/readme.txt", "p1/readme.txt"},
      {"missing: nothing happens", "p2/pelorin", nullptr, nullptr},
      // A '.' in a folder name cuts the settings file's path there, and Help follows it.
      {"dot in a folder", "p3/my.tools/pelorin", "p3/readme.txt", "p3/readme.txt"},
      {"dot in a folder, readme beside the program", "p4/my.tools/pelorin",
       "p4/my.tools/readme.txt", nullptr},
      // An installed program's help lies among the installed documents.
      {"installed documents", "p5/bin/pelorin", "p5/share/doc/pelorin/readme.txt",
       "p5/bin/../share/doc/pelorin/readme.txt"},
  };
  // An installed program's settings go to the config folder: this test's own.
  const std::string config = MakeFile("config/");
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv call below may invalidate the pointer from getenv.
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The + 1 keeps the slash, so "p1/pelorin" gives "p1/" and MakeFile creates a folder, not a
    // file.
    MakeFile(std::string(c.module).substr(0, std::string(c.module).rfind('/') + 1));
    if (c.readme != nullptr) {
      MakeFile(c.readme, "help");
    }
    services.opened.clear();
    services.boxes.clear();
    Start(c.module);
    dlg->GetMenuCommand(ids::kCmdHelp)->trigger();
    if (c.opened != nullptr) {
      EXPECT_EQ(services.opened, std::vector<std::string>{dir.Host(c.opened)});
    } else {
      EXPECT_TRUE(services.opened.empty());
    }
    EXPECT_TRUE(services.boxes.empty());
  }
  // Written by the installed "p5/bin" case, which keeps its settings here and not beside the
  // program.
  EXPECT_TRUE(Exists(config + "/pelorin/pelorin.INI"));
  // The environment belongs to the whole process, so it is put back for later tests. A variable
  // that was unset is removed again, not left as an empty string.
  if (previous != nullptr) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(WindowTest, AboutShowsTheVersionModallyAndClosesWithOk) {
  Start();
  std::string caption;
  std::vector<std::string> texts;
  bool modal = false;
  // Queued before the trigger below, because that call blocks in the box's own loop until the box
  // closes. The callback runs inside that loop, reads the box and then clicks OK to let the
  // trigger return.
  QTimer::singleShot(0, dlg.get(), [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    // The main window must not count as the box, so the active modal widget has to be a different
    // one.
    modal = box != dlg.get() && box->isModal();
    caption = box->windowTitle().toStdString();
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      texts.push_back(label->text().toStdString());
    }
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("OK")) {
        QTest::mouseClick(button, Qt::LeftButton);
      }
    }
  });
  dlg->GetMenuCommand(ids::kCmdAbout)->trigger();
  EXPECT_TRUE(modal);
  EXPECT_EQ(caption, "Velmaraのﾊﾞｰｼﾞｮﾝ情報");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Pelorin Version 1.01"), texts.end());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace pelorin::testing
