// pelorin-cli runs that meet: two at once on one settings file, and a run told to stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "cli/cli_run.h"
#include "convert/id3v2_writer.h"
#include "tests/cli/cli_process.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

std::vector<std::string> Contents(const std::vector<std::string>& files) {
  std::vector<std::string> contents;
  for (const std::string& file : files) {
    contents.push_back(ReadFile(file));
  }
  return contents;
}

std::string CopyOf(const TempDir& dir, int track) {
  const std::string n = std::to_string(track + 1);
  return dir.Host("out/A/B/0" + n + " - Song " + n + ".mp3");
}

// Names in `directory` that are no finished track: what an interrupted step would leave.
std::vector<std::string> Leftovers(const std::string& directory) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(directory)) {
    return names;
  }
  for (const auto& e : std::filesystem::directory_iterator(directory)) {
    const std::string name = e.path().filename().string();
    if (name.front() == '.' || e.path().extension() == ".TMP") {
      names.push_back(name);
    }
  }
  return names;
}

// Two move runs at once on one settings file: the temporary file of the ID3v2 writer, the
// settings file and nothing else is shared. Every track ends whole at its source or at its
// destination, with its own bytes, and no name comes from a settings file read half way.
TEST(SharedRunsTest, TwoMoveRunsOnOneSettingsFileLoseNothing) {
  constexpr int kRounds = 12;
  constexpr int kTracks = 8;
  TempDir shared;
  const std::string settings = shared.Host("pelorin.INI");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir first;
    TempDir second;
    const std::vector<std::string> firstFiles = MakeAlbum(first, kTracks, 64 << 10);
    const std::vector<std::string> secondFiles = MakeAlbum(second, kTracks, 64 << 10);
    for (const std::string& file : secondFiles) {
      WriteFile(file, ReadFile(file) + "second");  // the two albums' audio differs
    }
    const std::vector<std::string> firstAudio = Contents(firstFiles);
    const std::vector<std::string> secondAudio = Contents(secondFiles);
    const pid_t a = StartCli(AlbumRunArgs(settings, first, firstFiles, true));
    const pid_t b = StartCli(AlbumRunArgs(settings, second, secondFiles, true));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const int exitA = WaitForCli(a);
    const int exitB = WaitForCli(b);
    // A run may stop with a message (the temporary file held past the wait); it may not lose.
    EXPECT_TRUE(exitA == 0 || exitA == 18) << exitA;
    EXPECT_TRUE(exitB == 0 || exitB == 18) << exitB;
    for (const auto& [dir, files, audio] : {std::tuple{&first, &firstFiles, &firstAudio},
                                            std::tuple{&second, &secondFiles, &secondAudio}}) {
      for (int i = 0; i < kTracks; ++i) {
        const std::string& source = (*files)[static_cast<std::size_t>(i)];
        const std::string& original = (*audio)[static_cast<std::size_t>(i)];
        const bool atSource = Exists(source) && ReadFile(source) == original;
        const bool atCopy =
            Exists(CopyOf(*dir, i)) && HoldsWhole(ReadFile(CopyOf(*dir, i)), original);
        EXPECT_TRUE(atSource || atCopy) << "track " << i + 1 << " lost";
      }
      EXPECT_FALSE(std::filesystem::exists(dir->Host("out/Not Data")));
    }
  }
}

// Ctrl-C or SIGTERM at every step of a move: the track under way is finished, the run stops
// before the next one and says how far it got, and nothing half done is left anywhere. The
// signal comes while the run is stopped just before that step (tests/support/step_kill.h).
TEST(SharedRunsTest, StopSignalEndsTheRunBetweenTracks) {
  constexpr int kTracks = 3;
  constexpr std::size_t kSize = 256 << 10;
  const auto runIn = [](const TempDir& dir, const std::vector<std::string>& files) {
    // Each run journals into a folder of its own, so that every run makes the same steps.
    return [args = AlbumRunArgs(dir.Host("pelorin.INI"), dir, files, true),
            state = dir.Host("state")] {
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      cli::CatchStopSignals();
      return cli::Main(args);
    };
  };
  int steps = 0;
  {
    TempDir probe;
    steps = CountSteps(runIn(probe, MakeAlbum(probe, kTracks, kSize)), DurableSteps());
  }
  ASSERT_GT(steps, kTracks);
  int midRun = 0;
  int lastDone = 0;
  for (int k = 1; k <= steps; ++k) {
    const int signal = k % 2 == 0 ? SIGINT : SIGTERM;
    SCOPED_TRACE("signal " + std::to_string(signal) + " before step " + std::to_string(k) + " of " +
                 std::to_string(steps));
    TempDir dir;
    const std::vector<std::string> files = MakeAlbum(dir, kTracks, kSize);
    const std::vector<std::string> originals = Contents(files);
    const std::string errPath = dir.Host("err.txt");
    PausedChild child(runIn(dir, files), DurableSteps(), k, errPath);
    ASSERT_TRUE(child.WaitPaused());
    ASSERT_TRUE(child.Signal(signal));
    const ChildEnd end = child.Finish();
    ASSERT_FALSE(end.killed);
    int done = 0;
    for (int i = 0; i < kTracks; ++i) {
      const bool atSource =
          Exists(files[static_cast<std::size_t>(i)]) &&
          ReadFile(files[static_cast<std::size_t>(i)]) == originals[static_cast<std::size_t>(i)];
      const bool atCopy =
          Exists(CopyOf(dir, i)) &&
          HoldsWhole(ReadFile(CopyOf(dir, i)), originals[static_cast<std::size_t>(i)]);
      EXPECT_NE(atSource, atCopy) << "track " << i + 1 << " is at neither place, or at both";
      done += atCopy ? 1 : 0;
    }
    EXPECT_EQ(Leftovers(dir.Host("out/A/B")), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(dir.Host()), std::vector<std::string>{});
    // A later signal never leaves fewer tracks done.
    EXPECT_GE(done, lastDone);
    lastDone = done;
    if (end.exitCode == 0) {
      EXPECT_EQ(done, kTracks);  // the signal came during the last track
      continue;
    }
    EXPECT_EQ(end.exitCode, 128 + signal);
    EXPECT_LT(done, kTracks);
    const std::string err = ReadFile(errPath);
    EXPECT_NE(err.find("stopped: " + std::to_string(done) + " of " + std::to_string(kTracks) +
                       " tracks done"),
              std::string::npos)
        << err;
    midRun += done > 0 && done < kTracks ? 1 : 0;
  }
  EXPECT_GT(midRun, 0) << "no signal landed inside the run";
}

}  // namespace
}  // namespace pelorin::testing
