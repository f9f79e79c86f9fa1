// The undo as pelorin-cli shows and does it: backwards, the last track first, each moved source
// rebuilt before its copy goes; and a file put back from the trash only where its name is free,
// never over a file that took the name meanwhile.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/private_home.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

class UndoOrderTest : public ::testing::Test {
 protected:
  std::string Settings() const { return dir_.Host("pelorin.INI"); }
  std::vector<std::string> UndoArgs(bool dryRun = false) const {
    std::vector<std::string> args = {"--settings", Settings()};
    if (dryRun) {
      args.push_back("--dry-run");
    }
    args.push_back("--undo");
    return args;
  }
  std::string Copy(int track) const {
    const std::string n = std::to_string(track);
    return dir_.Host("out/A/B/0" + n + " - Song " + n + ".mp3");
  }

  PrivateHome home_;  // nothing of these tests reaches the real trash or state folder
  TempDir dir_;
};

TEST_F(UndoOrderTest, AMoveIsUndoneLastTrackFirstEachSourceRebuiltBeforeItsCopyGoes) {
  const std::vector<std::string> files = MakeAlbum(dir_, 3, 64 << 10);
  ASSERT_EQ(RunCli(AlbumRunArgs(Settings(), dir_, files, true)).exitCode, 0);
  const CliResult dry = RunCli(UndoArgs(true));
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  std::vector<std::string> expected;
  for (const int track : {3, 2, 1}) {
    const std::string source = files[static_cast<std::size_t>(track - 1)];
    expected.push_back("would rebuild\t" + source + "\t" + Copy(track));
    expected.push_back("would remove\t" + Copy(track));
  }
  // Then the folders the run made, innermost first: the dry run shows all the undo would do.
  for (const char* folder : {"out/A/B", "out/A", "out"}) {
    expected.push_back("would remove directory\t" + dir_.Host(folder));
  }
  EXPECT_EQ(Lines(dry.out), expected);
  for (const std::string& file : files) {
    EXPECT_FALSE(Exists(file)) << "the dry run changed " << file;
  }
  // The undo itself does the same, in the same order.
  const CliResult undo = RunCli(UndoArgs());
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  std::vector<std::string> done = Lines(undo.out);
  ASSERT_GE(done.size(), expected.size()) << undo.out;
  done.resize(expected.size());
  for (std::string& line : expected) {
    line.erase(0, std::string("would ").size());
  }
  EXPECT_EQ(done, expected);
}

// The undo of a run that sent a file to the trash is stopped just before it puts that file back,
// and another file takes the name then: the file stays in the trash, the newcomer stays, and
// the track is named as left.
TEST_F(UndoOrderTest, ARestoreOntoATakenNameFailsAndKeepsBoth) {
  const std::vector<std::string> first = MakeAlbum(dir_, 1, 64 << 10);
  ASSERT_EQ(RunCli(AlbumRunArgs(Settings(), dir_, first, false)).exitCode, 0);
  const std::string firstCopy = ReadFile(Copy(1));
  const std::vector<std::string> second = MakeAlbum(dir_, 1, 80 << 10);  // other audio
  ASSERT_EQ(RunCli(AlbumRunArgs(Settings(), dir_, second, false)).exitCode, 0);
  const std::string trash = home_.Host(".local/share/Trash");
  ASSERT_EQ(Names(trash + "/files"), std::vector<std::string>{"01 - Song 1.mp3"});

  // The restore is the undo's one rename: stopped there, the copy is gone and the name free.
  const std::vector<std::string> args = UndoArgs();
  const std::string output = dir_.Host("undo.txt");
  PausedChild undo([&args] { return cli::Main(args); }, {platform::fault::Op::kRename}, 1, output);
  ASSERT_TRUE(undo.WaitPaused());
  ASSERT_FALSE(Exists(Copy(1))) << "the copy was still there when the trashed file came back";
  WriteFile(Copy(1), "a file that took the name");
  const ChildEnd end = undo.Finish();
  ASSERT_FALSE(end.killed);
  EXPECT_EQ(end.exitCode, 4) << ReadFile(output);
  EXPECT_NE(ReadFile(output).find("left: track 1: "), std::string::npos) << ReadFile(output);
  EXPECT_EQ(ReadFile(Copy(1)), "a file that took the name");
  ASSERT_EQ(Names(trash + "/files"), std::vector<std::string>{"01 - Song 1.mp3"});
  EXPECT_EQ(ReadFile(trash + "/files/01 - Song 1.mp3"), firstCopy);
  EXPECT_EQ(Names(trash + "/info"), std::vector<std::string>{"01 - Song 1.mp3.trashinfo"});
}

}  // namespace
}  // namespace pelorin::testing
