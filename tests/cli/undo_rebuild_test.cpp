// A moved source is rebuilt only where no file is, through the folder the undo looked at: a file
// that takes the name meanwhile stays and the copy with it, and a symbolic link put in place of
// the folder leads the rebuilt file nowhere. Each is done at the exact moment: the undo stopped
// right before it gives the rebuilt file its name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/private_home.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

class UndoRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = MakeAlbum(dir_, 1, 64 << 10);
    original_ = ReadFile(files_[0]);
    ASSERT_EQ(RunCli(AlbumRunArgs(Settings(), dir_, files_, true)).exitCode, 0);
    copy_ = dir_.Host("out/A/B/01 - Song 1.mp3");
    copyBytes_ = ReadFile(copy_);
  }
  std::string Settings() const { return dir_.Host("pelorin.INI"); }
  // The undo, stopped right before the rebuilt source gets its name.
  std::unique_ptr<PausedChild> PausedUndo() {
    const std::vector<std::string> args = {"--settings", Settings(), "--undo"};
    auto child = std::make_unique<PausedChild>([args] { return cli::Main(args); },
                                               StepKinds{platform::fault::Op::kRename}, 1,
                                               dir_.Host("undo.txt"));
    EXPECT_TRUE(child->WaitPaused());
    return child;
  }

  PrivateHome home_;
  TempDir dir_;
  std::vector<std::string> files_;
  std::string original_;
  std::string copy_;
  std::string copyBytes_;
};

TEST_F(UndoRebuildTest, AFileThatTookTheSourcesNameMeanwhileStaysAndSoDoesTheCopy) {
  std::unique_ptr<PausedChild> undo = PausedUndo();
  ASSERT_FALSE(Exists(files_[0]));
  WriteFile(files_[0], "a file that took the name");
  const ChildEnd end = undo->Finish();
  EXPECT_EQ(end.exitCode, 4) << ReadFile(dir_.Host("undo.txt"));
  EXPECT_EQ(ReadFile(files_[0]), "a file that took the name");
  EXPECT_EQ(ReadFile(copy_), copyBytes_);  // the only copy of the audio stays
}

TEST_F(UndoRebuildTest, ALinkPutInPlaceOfTheSourcesFolderLeadsTheRebuiltFileNowhere) {
  std::unique_ptr<PausedChild> undo = PausedUndo();
  fs::rename(dir_.Host("rip"), dir_.Host("rip-moved"));
  MakeDirs(dir_.Host("elsewhere"));
  fs::create_directory_symlink(dir_.Host("elsewhere"), dir_.Host("rip"));
  const ChildEnd end = undo->Finish();
  EXPECT_FALSE(end.killed);
  // The source came back in the folder that was looked at, and nothing went through the link.
  EXPECT_TRUE(Names(dir_.Host("elsewhere")).empty());
  EXPECT_EQ(ReadFile(dir_.Host("rip-moved/t1.mp3")), original_);
}

}  // namespace
}  // namespace pelorin::testing
