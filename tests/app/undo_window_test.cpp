// The window's preview of a run (it lists every track, what goes to the trash, or the refusal,
// and changes nothing) and its undo from the menu (a question whose No changes nothing, a Yes
// that takes the run back, a track left named in a box).
#include <QApplication>
#include <QLabel>
#include <filesystem>
#include <map>

#include "app/preview_dlg.h"
#include "convert/messages.h"
#include "platform/fault_injection.h"
#include "tests/app/window_fixture.h"
#include "tests/support/file_tree.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

// Every file under `root`, relative, with its bytes; the journals apart.
std::map<std::string, std::string> Tree(const std::string& root) {
  return FileTree(root, {"runs"});
}

class UndoWindowTest : public WindowTest {
 public:
  // out/ exists; the album goes into out/歌手/夜明け/, "01 - 第一曲.mp3" and "02 - 第二曲.mp3".
  void StartWithAlbum(bool move) {
    WriteSettings("pelorin.INI", move);
    Start();
    DropAlbum();
  }

  struct Preview {
    std::string summary;
    std::string detail;
    std::vector<std::vector<std::string>> rows;  // UTF-8 as shown
    bool opened = false;
  };

  // 出力先の確認 from the menu; what its dialog showed, then closed. The plan is made on a
  // worker: the dialog comes up once it is made, inside the wait for the worker's end.
  Preview OpenPreview() {
    Preview seen;
    seen.opened = WithPreview([&](CPreviewDlg& preview) {
      seen.summary =
          static_cast<QLabel*>(preview.GetDlgItem(ids::kPreviewSummary))->text().toStdString();
      seen.detail =
          static_cast<QLabel*>(preview.GetDlgItem(ids::kPreviewDetail))->text().toStdString();
      for (int row = 0; row < preview.m_list.GetItemCount(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < 3; ++column) {
          cells.push_back(Utf8Of(preview.m_list.GetItemText(row, column)));
        }
        seen.rows.push_back(cells);
      }
    });
    return seen;
  }

  // 元に戻す from the menu, and its worker waited for.
  void Undo() {
    dlg->GetMenuCommand(ids::kCmdUndo)->trigger();
    EXPECT_TRUE(WaitForRun());
  }
  void RunAlbum() {
    services.answerYes = true;
    ClickButton(ids::kExecute);
    ASSERT_TRUE(WaitForRun());
    ASSERT_EQ(StatusShown(), "変換正常終了");
  }
  std::string Album(const std::string& name = "") const {
    return dir.Host("out/歌手/夜明け/" + name);
  }
};

TEST_F(UndoWindowTest, TheMenuEndsWithThePreviewAndTheUndoAfterASeparator) {
  StartWithAlbum(false);
  ASSERT_NE(dlg->GetMenuCommand(ids::kCmdPreview), nullptr);
  ASSERT_NE(dlg->GetMenuCommand(ids::kCmdUndo), nullptr);
  EXPECT_EQ(dlg->GetMenuCommand(ids::kCmdPreview)->text().toStdString(), "出力先の確認(&P)...");
  EXPECT_EQ(dlg->GetMenuCommand(ids::kCmdUndo)->text().toStdString(), "元に戻す(&U)");
}

TEST_F(UndoWindowTest, ThePreviewListsEveryTrackAndWhatGoesToTheTrashAndChangesNothing) {
  StartWithAlbum(true);
  // The album folder is there already with another recording of track 1 and, for track 2, the
  // same audio under other tags.
  MakeFile("out/歌手/夜明け/");
  MakeFile("out/歌手/夜明け/01 - 第一曲.mp3", "ID3\x03" + std::string(6, '\0') + "other audio");
  MakeFile("out/歌手/夜明け/02 - 第二曲.mp3", AlbumTrack(2) + "TAG" + std::string(125, 'x'));
  const auto before = Tree(dir.Host());
  const Preview seen = OpenPreview();
  ASSERT_TRUE(seen.opened);
  EXPECT_EQ(seen.summary, "出力ディレクトリ: " + Album());
  ASSERT_EQ(seen.rows.size(), 2u);
  EXPECT_EQ(seen.rows[0], (std::vector<std::string>{dir.Host("rip/t1.mp3"),
                                                    Album("01 - 第一曲.mp3"), "ごみ箱へ移す"}));
  EXPECT_EQ(seen.rows[1],
            (std::vector<std::string>{dir.Host("rip/t2.mp3"), Album("02 - 第二曲.mp3"),
                                      "置き換え (同じ音声)"}));
  EXPECT_NE(seen.detail.find("2 曲を移動します"), std::string::npos) << seen.detail;
  EXPECT_NE(seen.detail.find("1 個のファイルをごみ箱に移します"), std::string::npos);
  EXPECT_EQ(Tree(dir.Host()), before);  // nothing changed, nothing asked
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_FALSE(Exists(dir.Host("runs")));
}

TEST_F(UndoWindowTest, ThePreviewNamesTheDirectoryToCreateOrTheRefusal) {
  StartWithAlbum(false);
  Preview seen = OpenPreview();
  EXPECT_EQ(seen.summary, "作成するディレクトリ: " + Album());
  EXPECT_FALSE(Exists(dir.Host("out/歌手")));
  // A source gone since it was listed: the run would refuse before anything, and says why.
  fs::remove(dir.Host("rip/t2.mp3"));
  const auto before = Tree(dir.Host());
  seen = OpenPreview();
  ASSERT_TRUE(seen.opened);
  EXPECT_EQ(seen.summary, "ファイルのコピーに失敗しました");
  EXPECT_TRUE(seen.rows.empty());
  EXPECT_NE(seen.detail.find("2 曲目: "), std::string::npos) << seen.detail;
  EXPECT_NE(seen.detail.find(dir.Host("rip/t2.mp3")), std::string::npos) << seen.detail;
  EXPECT_EQ(Tree(dir.Host()), before);
}

TEST_F(UndoWindowTest, UndoAsksWithNoAsDefaultAndNoChangesNothingAndYesRestores) {
  StartWithAlbum(true);
  const auto before = Tree(dir.Host());
  RunAlbum();
  ASSERT_TRUE(Exists(Album("01 - 第一曲.mp3")));
  ASSERT_FALSE(Exists(dir.Host("rip/t1.mp3")));
  const auto afterRun = Tree(dir.Host());

  services.boxes.clear();
  services.answerYes = false;
  Undo();
  ASSERT_EQ(services.boxes.size(), 1u);
  const ui::MessageBoxRequest& question = services.boxes[0].request;
  EXPECT_EQ(question.buttons, ui::BoxButtons::kYesNo);
  EXPECT_EQ(question.icon, ui::BoxIcon::kQuestion);
  EXPECT_TRUE(question.defaultNo);
  EXPECT_EQ(question.text, "アルバム「夜明け」の 2 曲の移動を元に戻しますか?");
  // Beside it, the plan the Yes does: each step, last track first, with what allows it.
  const std::string rebuild2 = "作り直す: " + dir.Host("rip/t2.mp3");
  const std::string remove1 = "削除: " + Album("01 - 第一曲.mp3");
  EXPECT_NE(question.detail.find(rebuild2), std::string::npos) << question.detail;
  EXPECT_LT(question.detail.find(rebuild2), question.detail.find(remove1)) << question.detail;
  EXPECT_NE(question.detail.find("ディレクトリを削除: " + dir.Host("out/歌手")), std::string::npos)
      << question.detail;
  EXPECT_EQ(Tree(dir.Host()), afterRun);

  services.boxes.clear();
  services.answerYes = true;
  Undo();
  ASSERT_EQ(services.boxes.size(), 1u);  // the question alone: nothing left
  EXPECT_EQ(StatusShown(), "元に戻しました (2 曲)");
  EXPECT_EQ(Tree(dir.Host()), before);  // sources back byte for byte, the folders gone

  // Nothing more to undo: the line says so, no question.
  services.boxes.clear();
  Undo();
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_EQ(StatusShown(), "元に戻す実行はありません");
}

TEST_F(UndoWindowTest, ATrackChangedSinceTheRunIsLeftAndNamedInAnExclamationBox) {
  StartWithAlbum(false);
  RunAlbum();
  const std::string edited = Album("02 - 第二曲.mp3");
  WriteFile(edited, ReadFile(edited) + "edited");
  services.boxes.clear();
  services.answerYes = true;
  Undo();
  ASSERT_EQ(services.boxes.size(), 2u);
  const ui::MessageBoxRequest& box = services.boxes[1].request;
  EXPECT_EQ(box.icon, ui::BoxIcon::kExclamation);
  EXPECT_NE(box.text.find("2 曲のうち 1 曲"), std::string::npos) << box.text;
  EXPECT_NE(box.detail.find("2 曲目: " + edited), std::string::npos) << box.detail;
  EXPECT_EQ(StatusShown(), "一部を元に戻せません (1 曲)");
  EXPECT_TRUE(Exists(edited));
  EXPECT_FALSE(Exists(Album("01 - 第一曲.mp3")));
  EXPECT_TRUE(Exists(dir.Host("rip/t1.mp3")));
}

// Where no journal can be written (beside the portable copy's settings, nor in the state
// folder), 実行 shows a box that says so and runs nothing.
TEST_F(UndoWindowTest, ARunWhoseJournalCannotBeWrittenIsNotBegun) {
  StartWithAlbum(false);
  WriteFile(dir.Host("runs"), "not a folder");
  WriteFile(dir.Host("blocker"), "not a folder either");
  const char* old = std::getenv("XDG_STATE_HOME");
  const std::string before = old != nullptr ? old : "";
  ::setenv("XDG_STATE_HOME", dir.Host("blocker/state").c_str(), 1);
  services.boxes.clear();
  services.answerYes = true;
  ClickButton(ids::kExecute);
  WaitForRun();
  ::setenv("XDG_STATE_HOME", before.c_str(), 1);
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].request.icon, ui::BoxIcon::kExclamation);
  EXPECT_NE(services.boxes[0].request.text.find("実行の記録を書けない"), std::string::npos)
      << services.boxes[0].request.text;
  EXPECT_NE(services.boxes[0].request.text.find("--no-journal"), std::string::npos);
  EXPECT_NE(services.boxes[0].request.detail.find(dir.Host("blocker")), std::string::npos)
      << services.boxes[0].request.detail;
  EXPECT_FALSE(Exists(Album()));
  EXPECT_TRUE(Exists(dir.Host("rip/t1.mp3")));
}

// A run that failed after its first track: the question and the result count the track it did.
TEST_F(UndoWindowTest, TheQuestionAndTheResultCountTheTracksTheRunDid) {
  StartWithAlbum(false);
  const std::string first = Album("01 - 第一曲.mp3");
  platform::fault::SetHook(
      [&](platform::fault::Op op) { return op == platform::fault::Op::kWrite && Exists(first); });
  services.answerYes = true;
  ClickButton(ids::kExecute);
  ASSERT_TRUE(WaitForRun());
  platform::fault::ClearHook();
  ASSERT_EQ(StatusShown(), "変換エラー");
  ASSERT_TRUE(Exists(first));

  services.boxes.clear();
  services.answerYes = false;
  Undo();
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].request.text,
            "アルバム「夜明け」の 2 曲中 1 曲のコピーを元に戻しますか?");
  services.answerYes = true;
  Undo();
  EXPECT_EQ(StatusShown(), "元に戻しました (1 曲)");
  EXPECT_FALSE(Exists(first));
}

}  // namespace
}  // namespace pelorin::testing
