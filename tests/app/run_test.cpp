// The conversion run from the window: the status line painted while the run's worker goes on,
// the Execute button, the question and the error box, and the album on disk.
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <filesystem>
#include <functional>

#include "convert/messages.h"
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

}  // namespace
}  // namespace pelorin::testing
