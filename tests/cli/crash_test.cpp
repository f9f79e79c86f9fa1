// pelorin-cli killed at every step of a run: every track must survive whole, at its source or
// at its destination.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>

#include "cli/cli_run.h"
#include "convert/id3v2_writer.h"
#include "tests/cli/cli_process.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

constexpr int kTracks = 4;
constexpr std::size_t kTrackSize = 256 << 10;

class CrashTest : public ::testing::TestWithParam<bool> {};

// pelorin-cli's run, killed just before each of its renames, removals and flushes in turn.
TEST_P(CrashTest, KilledRunLosesNoTrack) {
  const bool move = GetParam();
  const auto runIn = [move](const TempDir& dir, const std::vector<std::string>& files) {
    // Each run journals into a folder of its own, so that every run makes the same steps.
    return [args = AlbumRunArgs(dir.Host("pelorin.INI"), dir, files, move),
            state = dir.Host("state")] {
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      return cli::Main(args);
    };
  };
  int steps = 0;
  {
    TempDir probe;
    steps = CountSteps(runIn(probe, MakeAlbum(probe, kTracks, kTrackSize)), DurableSteps());
  }
  ASSERT_GT(steps, kTracks) << "a whole run made too few steps to kill between";
  int midRun = 0;  // kills that left some tracks done and some not: the moments that matter
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k) + " of " + std::to_string(steps));
    TempDir dir;
    const std::vector<std::string> files = MakeAlbum(dir, kTracks, kTrackSize);
    std::vector<std::string> originals;
    for (const std::string& file : files) {
      originals.push_back(ReadFile(file));
    }
    ASSERT_TRUE(RunInChild(runIn(dir, files), DurableSteps(), k).killed);

    int done = 0;
    std::set<std::string> finished;
    for (int i = 0; i < kTracks; ++i) {
      const std::string n = std::to_string(i + 1);
      const std::string name = "0" + n + " - Song " + n + ".mp3";
      const std::string copy = dir.Host("out/A/B/" + name);
      const bool sourceWhole =
          Exists(files[static_cast<std::size_t>(i)]) &&
          ReadFile(files[static_cast<std::size_t>(i)]) == originals[static_cast<std::size_t>(i)];
      const bool copyWhole =
          Exists(copy) && HoldsWhole(ReadFile(copy), originals[static_cast<std::size_t>(i)]);
      if (move) {
        EXPECT_TRUE(sourceWhole || copyWhole) << "track " << n << " lost";
      } else {
        EXPECT_TRUE(sourceWhole) << "source " << n << " damaged";
      }
      // A copy that is there at all is whole: never a half-written file under its name.
      if (Exists(copy)) {
        EXPECT_TRUE(copyWhole) << "copy " << n << " damaged";
      }
      done += copyWhole ? 1 : 0;
      if (copyWhole) {
        finished.insert(name);
      }
    }
    // Each track is written unnamed and named only once whole: nothing else is left, neither in
    // the output directory nor beside the settings file.
    std::set<std::string> names;
    if (Exists(dir.Host("out/A/B"))) {
      for (const auto& e : std::filesystem::directory_iterator(dir.Host("out/A/B"))) {
        names.insert(e.path().filename().string());
      }
    }
    EXPECT_EQ(names, finished);
    EXPECT_FALSE(Exists(dir.Host("pelorin.TMP")));
    midRun += (done > 0 && done < kTracks) ? 1 : 0;
  }
  EXPECT_GT(midRun, 0) << "no kill left some tracks done and others not";
}

// The harness the kill and race tests stand on: a run stopped at a step holds still while the
// test looks, then goes on to the same end as a run never stopped.
TEST(StepPauseTest, ARunPausedAtAStepFinishesWhenLetGo) {
  TempDir dir;
  const std::vector<std::string> files = MakeAlbum(dir, 2, 64 << 10);
  const std::vector<std::string> args = AlbumRunArgs(dir.Host("pelorin.INI"), dir, files, true);
  PausedChild child([&args] { return cli::Main(args); }, {platform::fault::Op::kUnlink}, 1);
  ASSERT_TRUE(child.WaitPaused());
  // Stopped before the first source is removed: both sources are still there.
  EXPECT_TRUE(Exists(files[0]));
  EXPECT_TRUE(Exists(files[1]));
  const ChildEnd end = child.Finish();
  EXPECT_FALSE(end.killed);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_FALSE(Exists(files[0]));
  EXPECT_TRUE(Exists(dir.Host("out/A/B/02 - Song 2.mp3")));
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Move") : std::string("Copy");
                         });

}  // namespace
}  // namespace pelorin::testing
