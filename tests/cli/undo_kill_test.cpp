// Runs and undos killed at every step: a move killed before any of its renames, removals and
// flushes is undone whole by the next undo, and an undo killed at any of its own steps is
// finished by the next one. The kill comes from the fault seam (tests/support/step_kill.h), so
// each moment is covered on every run whatever the machine's pace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/file_tree.h"
#include "tests/support/private_home.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 3;
constexpr std::size_t kTrackSize = 256 << 10;

// No stray file in the workspace: only the album's sources and its playlist, each whole.
void ExpectOnlySources(const std::map<std::string, std::string>& now,
                       const std::map<std::string, std::string>& before) {
  EXPECT_EQ(now.size(), before.size());
  for (const auto& [name, bytes] : before) {
    const auto it = now.find(name);
    EXPECT_TRUE(it != now.end() && it->second == bytes) << name << " not back whole";
  }
  for (const auto& [name, bytes] : now) {
    EXPECT_TRUE(before.count(name) != 0) << "stray " << name;
  }
}

class UndoKillTest : public ::testing::Test {
 protected:
  std::string Settings() const { return dir_.Host("pelorin.INI"); }
  std::vector<std::string> UndoArgs() const { return {"--settings", Settings(), "--undo"}; }
  CliResult Undo() const { return RunCli(UndoArgs()); }
  std::map<std::string, std::string> Workspace() const {
    return FileTree(dir_.Host(), {"runs", "pelorin.INI"});
  }
  // A fresh album in rip/, nothing in out/.
  std::vector<std::string> FreshAlbum() {
    fs::remove_all(dir_.Host("rip"));
    fs::remove_all(dir_.Host("out"));
    return MakeAlbum(dir_, kTracks, kTrackSize);
  }
  std::function<int()> MoveRun(const std::vector<std::string>& files) const {
    return [args = AlbumRunArgs(Settings(), dir_, files, true)] { return cli::Main(args); };
  }

  PrivateHome home_;  // nothing of these tests reaches the real trash or state folder
  TempDir dir_;
};

// Each test kills at every step in turn. (The first run of a settings file makes its journals'
// folder, so the count is not known before.)

TEST_F(UndoKillTest, AMoveKilledAtEveryStepIsUndoneWhole) {
  int rebuilt = 0;  // kills after some source had moved: the undo had sources to rebuild
  const int kills = KillAtEveryStep([&](int k) {
    const std::vector<std::string> files = FreshAlbum();
    const auto before = Workspace();
    const ChildEnd end = RunInChild(MoveRun(files), DurableSteps(), k);
    const CliResult undo = Undo();
    if (!end.killed) {
      EXPECT_EQ(end.exitCode, 0);
      EXPECT_EQ(undo.exitCode, 0) << undo.err;
    } else {
      // A run killed before its journal was written has nothing to undo, and touched nothing.
      EXPECT_TRUE(undo.exitCode == 0 || undo.exitCode == 1) << undo.err;
      rebuilt += undo.out.find("rebuild\t") != std::string::npos ? 1 : 0;
    }
    ExpectOnlySources(Workspace(), before);
    return end;
  });
  EXPECT_GT(kills, kTracks) << "a whole move made too few steps to kill between";
  EXPECT_GT(rebuilt, 0) << "no kill landed while sources were moved";
}

TEST_F(UndoKillTest, AnUndoKilledAtEveryStepIsFinishedByTheNext) {
  const auto undo = [args = UndoArgs()] { return cli::Main(args); };
  int finished = 0;  // kills that left part of the undo to the next one
  const int kills = KillAtEveryStep([&](int k) {
    const std::vector<std::string> files = FreshAlbum();
    const auto before = Workspace();
    const CliResult run = RunCli(AlbumRunArgs(Settings(), dir_, files, true));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (run.exitCode != 0) {
      return ChildEnd{false, run.exitCode};  // nothing to undo: the walk ends here, failed
    }
    const ChildEnd end = RunInChild(undo, DurableSteps(), k);
    if (!end.killed) {
      EXPECT_EQ(end.exitCode, 0);
    } else {
      const CliResult again = Undo();
      EXPECT_TRUE(again.exitCode == 0 || again.exitCode == 1) << again.err;
      finished += again.exitCode == 0 && again.out.find("remove\t") != std::string::npos ? 1 : 0;
    }
    ExpectOnlySources(Workspace(), before);
    EXPECT_EQ(Undo().exitCode, 1);  // nothing left of it
    return end;
  });
  // At least a removal of each copy.
  EXPECT_GE(kills, kTracks) << "a whole undo made too few steps to kill between";
  EXPECT_GT(finished, 0) << "no kill landed inside the undo";
}

}  // namespace
}  // namespace pelorin::testing
