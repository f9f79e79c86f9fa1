// The undo of a move that only changed the letter case of its sources' names on a stick (FAT
// through fusefat, exFAT through exfat-fuse, NTFS through ntfs-3g): each source comes back under
// its own spelling, byte for byte, and the copy under the new spelling goes, though the two names
// are one on the stick. A run killed before each of its renames, removals and flushes in turn
// (its file perhaps at the temporary name of ours between the two renames) is undone as exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/step_kill.h"
#include "tests/support/stick_image.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

constexpr int kTracks = 2;

// The bytes of a track: a real MP3, numbered so that every track differs.
std::string Audio(int n) {
  std::string bytes;
  while (bytes.size() < (8u << 10)) {
    bytes += SampleMp3();
  }
  return bytes + "track " + std::to_string(n);
}

// Every file in `directory` (one level: the tests put nothing deeper), by name, told by what it
// holds: "track N" for exactly a source's bytes, else its size.
std::map<std::string, std::string> FilesIn(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const std::string& name : Names(directory)) {
    const std::string bytes = ReadFile(directory + "/" + name);
    std::string what = std::to_string(bytes.size()) + " other bytes";
    for (int i = 1; i <= kTracks; ++i) {
      if (bytes == Audio(i)) {
        what = "track " + std::to_string(i);
      }
    }
    files[name] = what;
  }
  return files;
}

// Long before the run, so that a driver that gives a renamed file the time of the rename
// (fusefat) always shows it.
void SetOld(const std::string& path) {
  const struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << path;
}

class UndoLetterCaseTest : public ::testing::TestWithParam<StickType> {
 protected:
  void SetUp() override {
    const std::string reason = stick_.Mount(GetParam(), dir_.Host());
    if (!reason.empty()) {
      GTEST_SKIP() << "no " << StickTypeName(GetParam()) << " stick here: " << reason;
    }
    ::setenv("HOME", dir_.Host("home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir_.Host("home/share").c_str(), 1);
    MakeDirs(dir_.Host("home/run"));
    ::setenv("XDG_RUNTIME_DIR", dir_.Host("home/run").c_str(), 1);
    WriteFile(dir_.Host("album.asx"),
              "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"B\"/>\n"
              "<Param Name = \"Artist\" Value = \"A\"/>\n"
              "<Entry>\n<Param Name = \"Name\" Value = \"SONG1\"/>\n"
              "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n"
              "<Entry>\n<Param Name = \"Name\" Value = \"SONG2\"/>\n"
              "<Param Name = \"OriginalIndex\" Value = \"1\"/>\n</Entry>\n</Asx>\n");
  }

  // A folder of its own on the stick with song1.mp3 and song2.mp3, a settings file and a journal
  // folder of its own (so that every run makes the same steps), and the sources' host paths.
  std::vector<std::string> Prepare(const std::string& label) {
    in_ = stick_.MountPoint() + "/" + label;
    state_ = dir_.Host(label + "/state");
    settings_ = dir_.Host(label + "/pelorin.INI");
    MakeDirs(dir_.Host(label));
    MakeDirs(in_);
    std::vector<std::string> files;
    for (int i = 1; i <= kTracks; ++i) {
      files.push_back(in_ + "/song" + std::to_string(i) + ".mp3");
      WriteFile(files.back(), Audio(i));
      SetOld(files.back());
    }
    return files;
  }
  std::map<std::string, std::string> Originals() const {
    return {{"song1.mp3", "track 1"}, {"song2.mp3", "track 2"}};
  }

  // The move of song1.mp3, song2.mp3 to SONG1.mp3, SONG2.mp3 in the same folder.
  std::function<int()> Move(bool tag, const std::vector<std::string>& files,
                            bool move = true) const {
    std::vector<std::string> args = {"--settings",
                                     settings_,
                                     "--out",
                                     in_,
                                     "--yes",
                                     "--quiet",
                                     move ? "--move" : "--copy",
                                     tag ? "--tag" : "--no-tag",
                                     "--no-makedir",
                                     "--rename",
                                     "--file-pattern",
                                     "@nm",
                                     dir_.Host("album.asx")};
    args.insert(args.end(), files.begin(), files.end());
    return [args, state = state_] {
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      return cli::Main(args);
    };
  }
  std::function<int()> UndoBody() const {
    return [args = std::vector<std::string>{"--settings", settings_, "--undo"}, state = state_] {
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      return cli::Main(args);
    };
  }
  CliResult Undo() const {
    ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
    return RunCli({"--settings", settings_, "--undo"});
  }

  TempDir dir_;
  StickImage stick_;
  std::string in_;
  std::string state_;
  std::string settings_;
};

TEST_P(UndoLetterCaseTest, TheSourcesComeBackUnderTheirOwnSpelling) {
  for (const bool tag : {false, true}) {
    SCOPED_TRACE(tag ? "with tags" : "--no-tag");
    const std::vector<std::string> files = Prepare(tag ? "t" : "n");
    ASSERT_EQ(RunInChild(Move(tag, files), {}, 0).exitCode, 0);
    ASSERT_EQ(Names(in_), (std::vector<std::string>{"SONG1.mp3", "SONG2.mp3"}));
    const CliResult undo = Undo();
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(FilesIn(in_), Originals()) << undo.err;
    const CliResult again = Undo();
    EXPECT_EQ(again.exitCode, 1) << again.err;
  }
}

TEST_P(UndoLetterCaseTest, ARunKilledAtAnyStepIsUndoneExactly) {
  for (const bool tag : {false, true}) {
    SCOPED_TRACE(tag ? "with tags" : "--no-tag");
    int round = 0;
    const std::string kind = tag ? "t" : "n";
    std::vector<std::string> files = Prepare(kind + "0");
    const int steps = CountSteps(Move(tag, files), DurableSteps());
    ASSERT_GT(steps, kTracks);
    for (int k = 1; k <= steps; ++k) {
      SCOPED_TRACE("killed before step " + std::to_string(k) + " of " + std::to_string(steps));
      files = Prepare(kind + std::to_string(++round));
      ASSERT_TRUE(RunInChild(Move(tag, files), DurableSteps(), k).killed);
      const CliResult undo = Undo();
      // Killed before its journal was whole, the run did nothing to undo.
      EXPECT_TRUE(undo.exitCode == 0 || undo.exitCode == 1) << undo.err;
      EXPECT_EQ(FilesIn(in_), Originals()) << undo.out << undo.err;
      if (HasFailure()) {
        break;  // one moment told in full says more than every later one
      }
    }
  }
}

// The undo itself killed before each of its renames, removals and flushes in turn (its rebuilt
// file perhaps at a temporary name of ours): the next undo finishes it, exactly.
TEST_P(UndoLetterCaseTest, AnUndoKilledAtAnyStepIsFinishedByTheNext) {
  for (const bool tag : {false, true}) {
    SCOPED_TRACE(tag ? "with tags" : "--no-tag");
    int round = 0;
    const std::string kind = tag ? "ut" : "un";
    std::vector<std::string> files = Prepare(kind + "0");
    ASSERT_EQ(RunInChild(Move(tag, files), {}, 0).exitCode, 0);
    const int steps = CountSteps(UndoBody(), DurableSteps());
    ASSERT_GT(steps, kTracks);
    for (int k = 1; k <= steps; ++k) {
      SCOPED_TRACE("the undo killed before step " + std::to_string(k) + " of " +
                   std::to_string(steps));
      files = Prepare(kind + std::to_string(++round));
      ASSERT_EQ(RunInChild(Move(tag, files), {}, 0).exitCode, 0);
      ASSERT_TRUE(RunInChild(UndoBody(), DurableSteps(), k).killed);
      const CliResult undo = Undo();
      EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
      EXPECT_EQ(FilesIn(in_), Originals()) << undo.out << undo.err;
      if (HasFailure()) {
        break;
      }
    }
  }
}

// A copy whose destination "SONG1.mp3" finds the user's "song1.mp3" (other audio) on the stick:
// that file goes to the trash, and the undo, also when killed before any of its steps and
// asked again, puts it back under its own spelling, not the run's.
TEST_P(UndoLetterCaseTest, AFileTrashedUnderAnotherSpellingComesBackUnderIt) {
  int round = 0;
  const auto prepare = [&] {
    Prepare("x" + std::to_string(++round));
    for (const std::string& name : Names(in_)) {
      std::filesystem::remove(in_ + "/" + name);
    }
    WriteFile(in_ + "/song1.mp3", Audio(2));  // the user's own
    SetOld(in_ + "/song1.mp3");
    MakeDirs(dir_.Host("rip"));
    WriteFile(dir_.Host("rip/t1.mp3"), Audio(1));
    WriteFile(dir_.Host("rip/t2.mp3"), Audio(1) + " and more");
    return std::vector<std::string>{dir_.Host("rip/t1.mp3"), dir_.Host("rip/t2.mp3")};
  };
  const std::map<std::string, std::string> before = {{"song1.mp3", "track 2"}};
  const std::string trash = stick_.MountPoint() + "/.Trash-0/files";
  int steps = 0;
  {
    const std::vector<std::string> files = prepare();
    ASSERT_EQ(RunInChild(Move(true, files, false), {}, 0).exitCode, 0);
    ASSERT_EQ(Names(in_), (std::vector<std::string>{"SONG1.mp3", "SONG2.mp3"}));
    ASSERT_EQ(Names(trash).size(), 1u);
    const CliResult undo = Undo();
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(FilesIn(in_), before) << undo.out << undo.err;
    EXPECT_EQ(Names(trash), std::vector<std::string>{});
    const std::vector<std::string> again = prepare();
    ASSERT_EQ(RunInChild(Move(true, again, false), {}, 0).exitCode, 0);
    steps = CountSteps(UndoBody(), DurableSteps());
  }
  ASSERT_GT(steps, 1);
  for (int k = 1; k <= steps && !HasFailure(); ++k) {
    SCOPED_TRACE("the undo killed before step " + std::to_string(k) + " of " +
                 std::to_string(steps));
    const std::vector<std::string> files = prepare();
    ASSERT_EQ(RunInChild(Move(true, files, false), {}, 0).exitCode, 0);
    ASSERT_TRUE(RunInChild(UndoBody(), DurableSteps(), k).killed);
    const CliResult undo = Undo();
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(FilesIn(in_), before) << undo.out << undo.err;
    EXPECT_EQ(Names(trash), std::vector<std::string>{});
  }
}

// A copy with tags whose destination "SONG1.mp3" finds the user's "song1.mp3" of the same audio
// (the album filed again to re-tag it): the run gives that file the new spelling and replaces
// it. The undo gives it back byte for byte under its own spelling, also after the run was killed
// before any of its steps (the file perhaps at a temporary name of ours), and also when the
// undo itself is killed at any step and asked again.
TEST_P(UndoLetterCaseTest, AFileRespelledAndReplacedComesBackUnderItsOwnSpelling) {
  int round = 0;
  const auto prepare = [&] {
    Prepare("r" + std::to_string(++round));
    for (const std::string& name : Names(in_)) {
      std::filesystem::remove(in_ + "/" + name);
    }
    WriteFile(in_ + "/song1.mp3", Audio(1));  // the user's, filed earlier without tags
    SetOld(in_ + "/song1.mp3");
    MakeDirs(dir_.Host("rip"));
    WriteFile(dir_.Host("rip/t1.mp3"), Audio(1));
    WriteFile(dir_.Host("rip/t2.mp3"), Audio(1) + " and more");
    return std::vector<std::string>{dir_.Host("rip/t1.mp3"), dir_.Host("rip/t2.mp3")};
  };
  const std::map<std::string, std::string> before = {{"song1.mp3", "track 1"}};
  int runSteps = 0;
  int undoSteps = 0;
  {
    const std::vector<std::string> files = prepare();
    runSteps = CountSteps(Move(true, files, false), DurableSteps());
    const std::vector<std::string> again = prepare();
    ASSERT_EQ(RunInChild(Move(true, again, false), {}, 0).exitCode, 0);
    ASSERT_EQ(Names(in_), (std::vector<std::string>{"SONG1.mp3", "SONG2.mp3"}));
    const CliResult undo = Undo();
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(FilesIn(in_), before) << undo.out << undo.err;
    const std::vector<std::string> third = prepare();
    ASSERT_EQ(RunInChild(Move(true, third, false), {}, 0).exitCode, 0);
    undoSteps = CountSteps(UndoBody(), DurableSteps());
  }
  ASSERT_GT(runSteps, 2);
  ASSERT_GT(undoSteps, 2);
  for (int k = 1; k <= runSteps && !HasFailure(); ++k) {
    SCOPED_TRACE("the run killed before step " + std::to_string(k) + " of " +
                 std::to_string(runSteps));
    const std::vector<std::string> files = prepare();
    ASSERT_TRUE(RunInChild(Move(true, files, false), DurableSteps(), k).killed);
    const CliResult undo = Undo();
    EXPECT_TRUE(undo.exitCode == 0 || undo.exitCode == 1) << undo.out << undo.err;
    EXPECT_EQ(FilesIn(in_), before) << undo.out << undo.err;
  }
  for (int k = 1; k <= undoSteps && !HasFailure(); ++k) {
    SCOPED_TRACE("the undo killed before step " + std::to_string(k) + " of " +
                 std::to_string(undoSteps));
    const std::vector<std::string> files = prepare();
    ASSERT_EQ(RunInChild(Move(true, files, false), {}, 0).exitCode, 0);
    ASSERT_TRUE(RunInChild(UndoBody(), DurableSteps(), k).killed);
    const CliResult undo = Undo();
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(FilesIn(in_), before) << undo.out << undo.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Sticks, UndoLetterCaseTest,
                         ::testing::Values(StickType::kFat, StickType::kExfat, StickType::kNtfs),
                         [](const ::testing::TestParamInfo<StickType>& info) {
                           return std::string(StickTypeName(info.param));
                         });

}  // namespace
}  // namespace pelorin::testing
