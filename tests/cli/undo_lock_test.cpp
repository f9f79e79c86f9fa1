// An undo and a run in one directory at once never interleave: the undo takes the lock a run
// takes on its directory, so whichever comes second is refused at once, with the message a
// second run gets, and changes nothing. The first stands still at each of its steps in turn (a
// stopped child, never a timed race) while the second comes in, so every moment is met.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/album.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 2;
constexpr std::size_t kTrackSize = 48 << 10;
constexpr const char* kBusy = "ほかの Pelorin がこのディレクトリに書き込み中です";

// Every file under `root` with its bytes; directories as "/" entries, so that an empty folder
// made or removed shows too.
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  if (!fs::exists(root, ec)) {
    return tree;
  }
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(e.path(), root).string();
    tree[relative] = e.is_directory() ? "/" : ReadFile(e.path().string());
  }
  return tree;
}

// The paths whose bytes differ between two trees, or that only one holds.
std::vector<std::string> Differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : before) {
    const auto now = after.find(path);
    if (now == after.end() || now->second != bytes) {
      paths.push_back(path);
    }
  }
  for (const auto& [path, bytes] : after) {
    if (before.count(path) == 0) {
      paths.push_back(path);
    }
  }
  return paths;
}

// Album a (moved first into a/out/A/B, which exists), and album b: the same titles, other audio,
// to be moved into the same folder. The trash, the journals and the locks are the test's own.
class UndoLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home_.Host().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.Host(".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", home_.Host(".local/state").c_str(), 1);
    MakeDirs(home_.Host("run"));
    ::setenv("XDG_RUNTIME_DIR", home_.Host("run").c_str(), 1);
  }

  struct Round {
    TempDir a;
    TempDir b;
    std::vector<std::string> filesA;
    std::vector<std::string> filesB;
    std::vector<std::string> audioA;
    std::vector<std::string> audioB;
  };

  // Fresh albums, no trash and no journal yet, so that every round makes the steps counted.
  std::unique_ptr<Round> MakeRound() const {
    fs::remove_all(home_.Host(".local"));
    auto round = std::make_unique<Round>();
    round->filesA = MakeAlbum(round->a, kTracks, kTrackSize);
    round->filesB = MakeAlbum(round->b, kTracks, kTrackSize);
    for (const std::string& file : round->filesB) {
      WriteFile(file, ReadFile(file) + " of album b");
    }
    for (const std::string& file : round->filesA) {
      round->audioA.push_back(ReadFile(file));
    }
    for (const std::string& file : round->filesB) {
      round->audioB.push_back(ReadFile(file));
    }
    MakeDirs(round->a.Host("out/A/B"));
    return round;
  }

  static std::vector<std::string> ArgsA(const Round& round) {
    return AlbumRunArgs(round.a.Host("pelorin.INI"), round.a, round.filesA, true);
  }
  static std::vector<std::string> ArgsB(const Round& round) {
    std::vector<std::string> args =
        AlbumRunArgs(round.b.Host("pelorin.INI"), round.b, round.filesB, true);
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--out") {
        args[i + 1] = round.a.Host("out");
      }
    }
    return args;
  }
  static std::function<int()> Body(const std::vector<std::string>& args) {
    return [args] { return cli::Main(args); };
  }
  static std::vector<std::string> UndoArgs(const Round& round, const std::string& id = "") {
    std::vector<std::string> args = {"--settings", round.a.Host("pelorin.INI"), "--undo"};
    if (!id.empty()) {
      args.push_back(id);
    }
    return args;
  }
  // The newest journaled run's ID.
  static std::string NewestRun(const Round& round) {
    const CliResult runs = RunCli({"--settings", round.a.Host("pelorin.INI"), "--runs"});
    EXPECT_EQ(runs.exitCode, 0) << runs.err;
    return runs.out.substr(0, runs.out.find('\t'));
  }

  // Everything the two albums and the trash hold now.
  std::map<std::string, std::string> Everything(const Round& round) const {
    std::map<std::string, std::string> all;
    for (const auto& [prefix, root] :
         {std::pair{"a:", round.a.Host()}, std::pair{"b:", round.b.Host()},
          std::pair{"trash:", home_.Host(".local/share/Trash")}}) {
      for (auto& [path, bytes] : TreeOf(root)) {
        if (path.find("pelorin.INI") == std::string::npos && path.rfind("err", 0) != 0) {
          all[prefix + path] = std::move(bytes);
        }
      }
    }
    return all;
  }

  // Both albums back where they began: every source whole at its path, the album folder empty.
  void ExpectAsBefore(const Round& round) const {
    for (std::size_t i = 0; i < round.filesA.size(); ++i) {
      EXPECT_TRUE(Exists(round.filesA[i]) && ReadFile(round.filesA[i]) == round.audioA[i])
          << "album a track " << i + 1 << " not back";
    }
    for (std::size_t i = 0; i < round.filesB.size(); ++i) {
      EXPECT_TRUE(Exists(round.filesB[i]) && ReadFile(round.filesB[i]) == round.audioB[i])
          << "album b track " << i + 1 << " not back";
    }
    EXPECT_EQ(Names(round.a.Host("out/A/B")), std::vector<std::string>{});
  }

  TempDir home_;
};

// The undo of album a's move stopped before each of its steps: album b's move into the same
// folder is refused at once (exit 16, the busy message) and touches nothing; the undo then ends
// with everything back.
TEST_F(UndoLockTest, AnUndoUnderWayRefusesARunIntoItsDirectory) {
  int steps = 0;
  {
    const std::unique_ptr<Round> probe = MakeRound();
    ASSERT_EQ(RunInChild(Body(ArgsA(*probe)), {}, 0).exitCode, 0);
    steps = CountSteps(Body(UndoArgs(*probe)), DurableSteps());
  }
  ASSERT_GT(steps, 2 * kTracks);
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("the undo stopped before step " + std::to_string(k) + " of " +
                 std::to_string(steps));
    const std::unique_ptr<Round> round = MakeRound();
    ASSERT_EQ(RunInChild(Body(ArgsA(*round)), {}, 0).exitCode, 0);
    const std::string undoErr = round->a.Host("err-undo");
    PausedChild undo(Body(UndoArgs(*round)), DurableSteps(), k, undoErr);
    ASSERT_TRUE(undo.WaitPaused());
    const std::map<std::string, std::string> before = Everything(*round);
    const std::string runErr = round->a.Host("err-run");
    const ChildEnd run = RunInChild(Body(ArgsB(*round)), {}, 0, runErr);
    EXPECT_EQ(run.exitCode, 16) << ReadFile(runErr);
    EXPECT_NE(ReadFile(runErr).find(kBusy), std::string::npos) << ReadFile(runErr);
    EXPECT_EQ(Differences(before, Everything(*round)), std::vector<std::string>{})
        << "the refused run changed these";
    const ChildEnd end = undo.Finish();
    ASSERT_FALSE(end.killed);
    EXPECT_EQ(end.exitCode, 0) << ReadFile(undoErr);
    ExpectAsBefore(*round);
    if (HasFailure()) {
      break;  // one moment told in full says more than every later one
    }
  }
}

// Album b's move into album a's folder stopped before each of its steps: an undo of album a's
// run either comes before the move has the folder (and is done whole) or is refused at once (exit
// 4, the busy message) with nothing changed and its run still to undo. Afterwards the two runs
// are undone newest first and both albums are back.
TEST_F(UndoLockTest, ARunUnderWayRefusesAnUndoOfItsDirectory) {
  int steps = 0;
  {
    const std::unique_ptr<Round> probe = MakeRound();
    ASSERT_EQ(RunInChild(Body(ArgsA(*probe)), {}, 0).exitCode, 0);
    steps = CountSteps(Body(ArgsB(*probe)), DurableSteps());
  }
  ASSERT_GT(steps, 2 * kTracks);
  std::set<int> undoEnds;
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("the run stopped before step " + std::to_string(k) + " of " +
                 std::to_string(steps));
    const std::unique_ptr<Round> round = MakeRound();
    ASSERT_EQ(RunInChild(Body(ArgsA(*round)), {}, 0).exitCode, 0);
    const std::string first = NewestRun(*round);
    ASSERT_FALSE(first.empty());
    const std::string runErr = round->a.Host("err-run");
    PausedChild run(Body(ArgsB(*round)), DurableSteps(), k, runErr);
    ASSERT_TRUE(run.WaitPaused());
    const std::map<std::string, std::string> before = Everything(*round);
    const std::string undoErr = round->a.Host("err-undo");
    const ChildEnd undo = RunInChild(Body(UndoArgs(*round, first)), {}, 0, undoErr);
    ASSERT_FALSE(undo.killed);
    undoEnds.insert(undo.exitCode);
    if (undo.exitCode == 4) {
      EXPECT_NE(ReadFile(undoErr).find(kBusy), std::string::npos) << ReadFile(undoErr);
      EXPECT_EQ(Differences(before, Everything(*round)), std::vector<std::string>{})
          << "the refused undo changed these";
    } else {
      EXPECT_EQ(undo.exitCode, 0) << ReadFile(undoErr);
    }
    const ChildEnd end = run.Finish();
    ASSERT_FALSE(end.killed);
    EXPECT_EQ(end.exitCode, 0) << ReadFile(runErr);
    // Newest first: album b's run, then album a's where it is still to undo.
    const CliResult second = RunCli(UndoArgs(*round));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    const CliResult last = RunCli(UndoArgs(*round));
    EXPECT_EQ(last.exitCode, undo.exitCode == 4 ? 0 : 1) << last.err;
    ExpectAsBefore(*round);
    if (HasFailure()) {
      break;
    }
  }
  EXPECT_NE(undoEnds.count(4), 0u) << "the undo never met the run holding the folder";
}

}  // namespace
}  // namespace pelorin::testing
