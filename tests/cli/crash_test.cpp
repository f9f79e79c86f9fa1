// pelorin-cli killed at a spread of moments: every track must survive whole, at its source or
// at its destination.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "convert/id3v2_writer.h"
#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

constexpr int kTracks = 6;
constexpr std::size_t kTrackSize = 6 << 20;
constexpr int kKills = 8;
// When the machine's pace changed and no kill landed inside the run, up to this many more are
// made, between the first ones.
constexpr int kExtraKills = 8;

class CrashTest : public ::testing::TestWithParam<bool> {};

TEST_P(CrashTest, KilledRunLosesNoTrack) {
  const bool move = GetParam();
  std::chrono::steady_clock::duration fullRun;
  {
    TempDir probe;
    const std::vector<std::string> files = MakeAlbum(probe, kTracks, kTrackSize);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli(AlbumRunArgs(probe.Host("pelorin.INI"), probe, files, move)).exitCode, 0);
    fullRun = std::chrono::steady_clock::now() - start;
  }
  int midRun = 0;  // kills that left some tracks done and some not: the moments that matter
  for (int k = 1; k <= kKills || (midRun == 0 && k <= kKills + kExtraKills); ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    TempDir dir;
    const std::vector<std::string> files = MakeAlbum(dir, kTracks, kTrackSize);
    std::vector<std::string> originals;
    for (const std::string& file : files) {
      originals.push_back(ReadFile(file));
    }
    const pid_t pid = StartCli(AlbumRunArgs(dir.Host("pelorin.INI"), dir, files, move));
    ASSERT_GT(pid, 0);
    // 1/9 .. 8/9 of the run, then the points halfway between them.
    const auto moment = k <= kKills ? fullRun * k / (kKills + 1)
                                    : fullRun * (2 * (k - kKills) - 1) / (2 * (kKills + 1));
    std::this_thread::sleep_for(moment);
    SignalChild(pid, SIGKILL);
    WaitForCli(pid);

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
  EXPECT_GT(midRun, 0) << "no kill landed inside the run";
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Move") : std::string("Copy");
                         });

}  // namespace
}  // namespace pelorin::testing
