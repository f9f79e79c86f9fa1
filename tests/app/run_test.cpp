// The conversion run from the window: the status line painted while the run's worker goes on,
// the Execute button, the question and the error box, and the album on disk.
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "convert/messages.h"
#include "platform/fault_injection.h"
#include "tests/app/step_latch.h"
#include "tests/app/window_fixture.h"

namespace pelorin::testing {
namespace {

// Every text the status line was painted with, in order, repeats left out.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QLabel* label) : m_label(label) { label->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const std::string text = m_label->text().toStdString();
      if (texts.empty() || texts.back() != text) {
        texts.push_back(text);
      }
    }
    return false;
  }
  std::vector<std::string> texts;

 private:
  QLabel* m_label;
};

// True when `painted` shows texts of `sequence` only, in its order, and ends with its last one:
// the window may paint a text late or not at all, but never out of order.
bool PaintedInOrder(const std::vector<std::string>& painted,
                    const std::vector<std::string>& sequence) {
  std::size_t next = 0;
  for (const std::string& text : painted) {
    while (next < sequence.size() && sequence[next] != text) {
      ++next;
    }
    if (next == sequence.size()) {
      return false;
    }
  }
  return !painted.empty() && painted.back() == sequence.back();
}

class RunTest : public WindowTest {
 public:
  // Settings with the output directory out/ (first-run values otherwise), a playlist of two
  // tracks and their two files, all in a started window.
  void StartWithAlbum(bool outputDirectory = true) {
    SettingsStore settings;
    settings.m_szIniPath = dir.Win("pelorin.INI");
    settings.SetDefaultSettings();
    if (outputDirectory) {
      settings.m_szOutDir = dir.Win("out");
      MakeFile("out/");
    }
    settings.SaveSettings();
    Start();
    const std::string asx = Cp932(
        "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"夜明け\"/>\n"
        "<Param Name = \"Artist\" Value = \"歌手\"/>\n"
        "<Entry>\n<Param Name = \"Name\" Value = \"第二曲\"/>\n"
        "<Param Name = \"OriginalIndex\" Value = \"1\"/>\n</Entry>\n"
        "<Entry>\n<Param Name = \"Name\" Value = \"第一曲\"/>\n"
        "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n</Asx>\n");
    Drop(ids::kAsxList, {MakeFile("rip/album.asx", asx)});
    Drop(ids::kMp3List, {MakeFile("rip/t1.mp3", SampleMp3()), MakeFile("rip/t2.mp3", SampleMp3())});
    paints = std::make_unique<PaintLog>(static_cast<QLabel*>(Item(ids::kStatus)));
    services.onBox = [this] {
      return StatusShown() + (Item(ids::kExecute)->isEnabled() ? " / on" : " / off");
    };
  }

  // `n` tracks in the existing folder out/ (no question), named "@tr - @nm".
  void StartWithTracks(int n) {
    SettingsStore settings;
    settings.m_szIniPath = dir.Win("pelorin.INI");
    settings.SetDefaultSettings();
    settings.m_szOutDir = dir.Win("out");
    settings.m_bMakeDir = 0;
    MakeFile("out/");
    settings.SaveSettings();
    Start();
    std::string asx = "<Asx Version = \"3.0\">\n";
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
      asx += "<Entry>\n<Param Name = \"Name\" Value = \"t" + std::to_string(i) +
             "\"/>\n<Param Name = \"OriginalIndex\" Value = \"" + std::to_string(i) +
             "\"/>\n</Entry>\n";
      files.push_back(MakeFile("rip/" + std::to_string(i) + ".mp3", SampleMp3()));
    }
    Drop(ids::kAsxList, {MakeFile("rip/album.asx", asx + "</Asx>\n")});
    Drop(ids::kMp3List, files);
  }

  // The files in out/, by name.
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Host("out"))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<PaintLog> paints;
};

struct StartCase {
  const char* name;
  std::function<void(RunTest&)> start;
};

const StartCase kStarts[] = {
    {"button 1006", [](RunTest& t) { t.ClickButton(ids::kExecute); }},
    {"command 32777", [](RunTest& t) { t.dlg->GetMenuCommand(ids::kCmdConvert)->trigger(); }},
};

TEST_F(RunTest, AFullConversionFromTheWindow) {
  for (const StartCase& c : kStarts) {
    SCOPED_TRACE(c.name);
    StartWithAlbum();
    services.boxes.clear();
    c.start(*this);
    ASSERT_TRUE(WaitForRun());

    // The question came while the line showed the run under way and the button was off.
    ASSERT_EQ(services.boxes.size(), 1u);
    const ScriptedServices::Box& question = services.boxes[0];
    EXPECT_EQ(question.request.buttons, ui::BoxButtons::kYesNo);
    EXPECT_EQ(question.request.icon, ui::BoxIcon::kQuestion);
    EXPECT_EQ(question.request.text, "ﾃﾞｨﾚｸﾄﾘが存在しません。作成します。");
    EXPECT_EQ(question.seen, "変換中… / off");
    EXPECT_TRUE(
        PaintedInOrder(paints->texts, {"変換中…", "変換中… 0/2", "変換中… 1/2", "変換正常終了"}))
        << ::testing::PrintToString(paints->texts);
    EXPECT_EQ(StatusShown(), "変換正常終了");
    EXPECT_TRUE(Item(ids::kExecute)->isEnabled());

    // Row i goes with the i-th entry of the file: "@tr - @nm" from its original position.
    const std::string album = dir.Host("out/歌手/夜明け/");
    for (const auto& [name, title] :
         {std::pair{"02 - 第二曲.mp3", "第二曲"}, std::pair{"01 - 第一曲.mp3", "第一曲"}}) {
      ASSERT_TRUE(Exists(album + name)) << name;
      TagLib::MPEG::File file((album + name).c_str());
      ASSERT_TRUE(file.hasID3v2Tag()) << name;
      ASSERT_TRUE(file.hasID3v1Tag()) << name;
      EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(false), Cp932(title));
    }
    EXPECT_TRUE(Exists(dir.Host("rip/t1.mp3"))) << "a copy run keeps its sources";
    std::filesystem::remove_all(dir.Host("out"));
  }
}

TEST_F(RunTest, AnsweringNoStopsTheRunBeforeAnyDirectory) {
  StartWithAlbum();
  services.answerYes = false;
  ClickButton(ids::kExecute);
  ASSERT_TRUE(WaitForRun());
  ASSERT_EQ(services.boxes.size(), 2u);
  EXPECT_EQ(services.boxes[1].request.text, "ディリクトリを作成しませんでした");
  EXPECT_EQ(services.boxes[1].seen, "変換エラー / on");
  EXPECT_FALSE(Exists(dir.Host("out/歌手")));
}

struct RefusalCase {
  const char* name;
  std::function<void(RunTest&)> setUp;
  std::string message;
  std::vector<std::string> painted;
};

TEST_F(RunTest, ARefusedRunShowsItsBoxAfterTheStatusChanged) {
  const RefusalCase cases[] = {
      {"no lists",
       [](RunTest& t) {
         t.Drop(ids::kAsxList, {t.MakeFile("empty.txt", "")});
         t.services.shift = false;
         t.dlg->m_mp3List.DeleteAllItems();
       },
       "ASXファイルかMP3ファイルリストが設定されていません",
       {"変換エラー"}},
      {"counts differ",
       [](RunTest& t) {
         t.services.shift = true;
         t.Drop(ids::kMp3List, {t.MakeFile("rip/t3.mp3", SampleMp3())});
       },
       "ASXファイル内容とMP3ファイルリストの数が合っていません",
       {"変換エラー"}},
      {"no output directory",
       [](RunTest& t) { t.dlg->m_szOutDir.clear(); },
       "出力ディレクトリが指定されていません",
       {"変換中…", "変換エラー"}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithAlbum();
    c.setUp(*this);
    services.boxes.clear();
    paints->texts.clear();
    ClickButton(ids::kExecute);
    ASSERT_TRUE(WaitForRun());
    ASSERT_EQ(services.boxes.size(), 1u);
    const ScriptedServices::Box& box = services.boxes[0];
    EXPECT_EQ(box.request.text, c.message);
    EXPECT_EQ(box.request.icon, ui::BoxIcon::kExclamation);
    EXPECT_EQ(box.request.buttons, ui::BoxButtons::kOk);
    EXPECT_EQ(box.seen, "変換エラー / on");
    EXPECT_TRUE(PaintedInOrder(paints->texts, c.painted))
        << ::testing::PrintToString(paints->texts);
  }
}

TEST_F(RunTest, TheErrorBoxCarriesTheRunsDetail) {
  StartWithAlbum();
  // A source that is gone by the time the run starts.
  std::filesystem::remove(dir.Host("rip/t2.mp3"));
  ClickButton(ids::kExecute);
  ASSERT_TRUE(WaitForRun());
  ASSERT_FALSE(services.boxes.empty());
  const ui::MessageBoxRequest& box = services.boxes.back().request;
  EXPECT_EQ(box.text, "ファイルのコピーに失敗しました");
  EXPECT_NE(box.detail.find(dir.Host("rip/t2.mp3")), std::string::npos) << box.detail;
  EXPECT_EQ(StatusShown(), "変換エラー");
}

// What the window offers while a run is under way: only what changes neither the lists nor the
// settings.
struct Offered {
  bool settingsButton, settingsCommand, mp3Command, asxCommand, moveButtons, execute, drops;
  bool operator==(const Offered&) const = default;
};

Offered OfferedBy(RunTest& t) {
  bool drops = true;
  for (const int list : {ids::kAsxList, ids::kMp3List}) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(t.dir.Host("rip/0.mp3")))});
    QWidget* viewport = t.View(list)->viewport();
    QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    drops = drops && enter.isAccepted();
  }
  const std::vector<bool> buttons = t.Buttons();
  return {t.Item(ids::kSettings)->isEnabled(),
          t.dlg->GetMenuCommand(ids::kCmdSettings)->isEnabled(),
          t.dlg->GetMenuCommand(ids::kCmdSelectMp3)->isEnabled(),
          t.dlg->GetMenuCommand(ids::kCmdSelectAsx)->isEnabled(),
          buttons[0] || buttons[1] || buttons[2],
          t.Item(ids::kExecute)->isEnabled(),
          drops};
}

struct StopCase {
  const char* name;
  std::function<void(RunTest&)> stop;
  bool windowEnds;
  int result = 0;  // the window's, when it ends
};

// The steps run off the window's thread: between two file operations of a track the window
// handles its events (a timer fires), the status line counts the tracks done, and Escape or the
// close box stops the run once the track under way is whole. No box is shown for it; the close
// box (and Exit) then ends the window.
TEST_F(RunTest, TheWindowLivesDuringARunAndEscapeOrTheCloseBoxStopItAfterTheTrackUnderWay) {
  const StopCase cases[] = {
      {"Escape", [](RunTest& t) { QTest::keyClick(t.dlg.get(), Qt::Key_Escape); }, false},
      {"close box", [](RunTest& t) { t.dlg->close(); }, true, ui::kIdCancel},
      // Exit ends the window as the close box does, with its own result.
      {"command 32775", [](RunTest& t) { t.dlg->GetMenuCommand(ids::kCmdExit)->trigger(); }, true,
       ui::kIdOk},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.Host("out"));
    StartWithTracks(4);
    ClickRow(ids::kMp3List, 1);  // up, down and delete on before the run
    services.boxes.clear();
    const Offered before = OfferedBy(*this);
    StepLatch latch;
    ClickButton(ids::kExecute);
    ASSERT_TRUE(dlg->IsRunUnderWay()) << "the run held the window's thread to its end";

    // The status line at each step of the run, repeats left out.
    std::vector<std::string> statuses;
    bool stopped = false;
    bool livedWhileHeld = false;
    std::optional<Offered> during;
    while (latch.WaitForStep(*dlg)) {
      const std::string status = StatusShown();
      if (statuses.empty() || statuses.back() != status) {
        statuses.push_back(status);
        if (status == "変換中… 0/4") {
          // The worker waits in a step of the track while the window goes on.
          livedWhileHeld = TimerFires();
          during = OfferedBy(*this);
          // A command that comes all the same changes nothing.
          for (const int id : {ids::kDeleteFile, ids::kCmdSelectMp3, ids::kMoveUp}) {
            dlg->OnCommand(id);
          }
          EXPECT_EQ(dlg->m_mp3List.GetItemCount(), 4);
          EXPECT_TRUE(services.fileRequests.empty());
        }
        if (status == "変換中… 1/4" && !stopped) {
          stopped = true;
          c.stop(*this);
          EXPECT_TRUE(dlg->IsRunUnderWay()) << "the track under way was cut short";
          EXPECT_TRUE(dlg->isVisible()) << "the window went before the run stopped";
        }
      }
      latch.ReleaseStep();
    }
    ASSERT_TRUE(WaitForRun());
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(livedWhileHeld);
    // Steps before the first track (the journal's) see "変換中…"; then the tracks done of four,
    // and the stop.
    if (!statuses.empty() && statuses.front() == "変換中…") {
      statuses.erase(statuses.begin());
    }
    // From the stop until the track under way is whole, "中止中…"; at the end "変換エラー".
    EXPECT_EQ(statuses, (std::vector<std::string>{"変換中… 0/4", "変換中… 1/4", "中止中…"}));
    EXPECT_EQ(StatusShown(), "変換エラー");
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front().request.text;
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(*during, (Offered{false, false, false, false, false, false, false}));
    // Two whole tracks, tagged, and nothing else: no part of a third.
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{"01 - t0.mp3", "02 - t1.mp3"}));
    for (const std::string& name : OutFiles()) {
      TagLib::MPEG::File file(dir.Host("out/" + name).c_str());
      EXPECT_TRUE(file.isValid() && file.hasID3v2Tag() && file.hasID3v1Tag()) << name;
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ReadFile(dir.Host("rip/" + std::to_string(i) + ".mp3")), SampleMp3());
    }
    EXPECT_EQ(dlg->isVisible(), !c.windowEnds);
    if (c.windowEnds) {
      EXPECT_EQ(dlg->result(), c.result);
      continue;
    }
    EXPECT_EQ(OfferedBy(*this), before) << "the controls did not come back after the run";
  }
}

}  // namespace
}  // namespace pelorin::testing
