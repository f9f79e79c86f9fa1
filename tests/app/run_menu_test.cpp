// What the window offers around a run and an undo: the preview and the undo are off while a run
// is under way (and their commands do nothing), 実行 comes back after an undo, and the undo takes
// back the newest run made with this window's settings file, not a newer one of another file
// whose journals lie in the same folder.
#include <QAction>
#include <QApplication>
#include <filesystem>

#include "tests/app/step_latch.h"
#include "tests/app/window_fixture.h"
#include "tests/support/file_tree.h"

namespace pelorin::testing {
namespace {

class RunMenuTest : public WindowTest {
 public:
  // The window of the executable `module` (settings `module`.INI), with the album `album` of
  // two tracks from `folder` in its lists.
  void StartWith(const std::string& module, const std::string& album, const std::string& folder,
                 bool move) {
    WriteSettings(module + ".INI", move);
    Start(module);
    DropAlbum(album, folder);
  }
  void RunAlbum() {
    services.answerYes = true;
    ClickButton(ids::kExecute);
    ASSERT_TRUE(WaitForRun());
    std::string boxes;  // what the run said, for a failure
    for (const ScriptedServices::Box& box : services.boxes) {
      boxes += box.request.text + " / " + box.request.detail + "\n";
    }
    ASSERT_EQ(StatusShown(), "変換正常終了") << boxes;
  }
  void Undo() {
    services.answerYes = true;
    dlg->GetMenuCommand(ids::kCmdUndo)->trigger();
    ASSERT_TRUE(WaitForRun());
  }
  bool Offers(int command) const { return dlg->GetMenuCommand(command)->isEnabled(); }
};

TEST_F(RunMenuTest, ThePreviewAndTheUndoAreOffWhileARunIsUnderWay) {
  StartWith("pelorin", "夜明け", "rip", false);
  RunAlbum();  // something to undo
  std::filesystem::remove_all(dir.Host("out/歌手"));
  ASSERT_TRUE(Offers(ids::kCmdPreview));
  ASSERT_TRUE(Offers(ids::kCmdUndo));
  services.boxes.clear();
  StepLatch latch;
  ClickButton(ids::kExecute);
  int steps = 0;
  while (latch.WaitForStep(*dlg)) {
    ++steps;
    EXPECT_FALSE(Offers(ids::kCmdPreview)) << "at step " << steps;
    EXPECT_FALSE(Offers(ids::kCmdUndo)) << "at step " << steps;
    if (steps == 1) {
      // Commands that come all the same open nothing: no preview, no question.
      const std::size_t boxes = services.boxes.size();
      dlg->OnCommand(ids::kCmdPreview);
      dlg->OnCommand(ids::kCmdUndo);
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      EXPECT_EQ(services.boxes.size(), boxes);
    }
    latch.ReleaseStep();
  }
  ASSERT_TRUE(WaitForRun());
  EXPECT_GT(steps, 0) << "the run made no step to look at";
  EXPECT_EQ(StatusShown(), "変換正常終了");
  EXPECT_TRUE(Offers(ids::kCmdPreview));
  EXPECT_TRUE(Offers(ids::kCmdUndo));
}

TEST_F(RunMenuTest, ExecuteIsOffDuringAnUndoAndOnAgainAfterIt) {
  StartWith("pelorin", "夜明け", "rip", true);
  RunAlbum();
  ASSERT_TRUE(Item(ids::kExecute)->isEnabled());
  StepLatch latch;
  services.answerYes = true;
  dlg->GetMenuCommand(ids::kCmdUndo)->trigger();
  int steps = 0;
  while (latch.WaitForStep(*dlg)) {
    ++steps;
    EXPECT_FALSE(Item(ids::kExecute)->isEnabled()) << "at step " << steps;
    latch.ReleaseStep();
  }
  ASSERT_TRUE(WaitForRun());
  EXPECT_GT(steps, 0) << "the undo made no step to look at";
  EXPECT_EQ(StatusShown(), "元に戻しました (2 曲)");
  EXPECT_TRUE(Item(ids::kExecute)->isEnabled()) << "実行 stayed off after the undo";
  EXPECT_TRUE(Exists(dir.Host("rip/t1.mp3")));
}

TEST_F(RunMenuTest, TheUndoTakesTheNewestRunOfThisSettingsFile) {
  // This window's run first, then a newer one from another settings file in the same folder,
  // whose journals go to the same runs/ folder beside it.
  StartWith("pelorin", "夜明け", "rip", false);
  RunAlbum();
  std::unique_ptr<CPelorinDlg> mine = std::move(dlg);
  StartWith("other", "黄昏", "rip2", false);
  RunAlbum();
  dlg->close();
  dlg = std::move(mine);
  ASSERT_EQ(Names(dir.Host("runs")).size(), 2u);
  const auto theirs = FileTree(dir.Host("out/歌手/黄昏"));
  ASSERT_FALSE(theirs.empty());

  services.boxes.clear();
  Undo();
  ASSERT_FALSE(services.boxes.empty());
  EXPECT_EQ(services.boxes[0].request.text, "アルバム「夜明け」の 2 曲のコピーを元に戻しますか?");
  EXPECT_EQ(StatusShown(), "元に戻しました (2 曲)");
  EXPECT_FALSE(Exists(dir.Host("out/歌手/夜明け")));
  EXPECT_EQ(FileTree(dir.Host("out/歌手/黄昏")), theirs);  // the other file's run untouched
  // And nothing more of this file's: the other one's run is not offered.
  services.boxes.clear();
  Undo();
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_EQ(StatusShown(), "元に戻す実行はありません");
}

}  // namespace
}  // namespace pelorin::testing
