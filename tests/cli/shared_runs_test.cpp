// pelorin-cli runs that meet: two at once on one settings file, and a run told to stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "convert/id3v2_writer.h"
#include "tests/cli/cli_process.h"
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

// Ctrl-C or SIGTERM at any moment: the track under way is finished, the run stops before the
// next one and says how far it got, and nothing half done is left anywhere.
TEST(SharedRunsTest, StopSignalEndsTheRunBetweenTracks) {
  constexpr int kTracks = 6;
  constexpr std::size_t kSize = 4 << 20;
  std::chrono::steady_clock::duration fullRun;
  {
    TempDir probe;
    const std::vector<std::string> files = MakeAlbum(probe, kTracks, kSize);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli(AlbumRunArgs(probe.Host("pelorin.INI"), probe, files, true)).exitCode, 0);
    fullRun = std::chrono::steady_clock::now() - start;
  }
  int midRun = 0;
  for (int k = 1; k <= 8; ++k) {
    const int signal = k % 2 == 0 ? SIGINT : SIGTERM;
    SCOPED_TRACE("signal " + std::to_string(signal) + " at " + std::to_string(k) + "/9");
    TempDir dir;
    const std::vector<std::string> files = MakeAlbum(dir, kTracks, kSize);
    const std::vector<std::string> originals = Contents(files);
    const std::string errPath = dir.Host("err.txt");
    const pid_t pid =
        StartCliWithErrors(AlbumRunArgs(dir.Host("pelorin.INI"), dir, files, true), errPath);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(fullRun * k / 9);
    SignalChild(pid, signal);
    const int exit = WaitForCli(pid);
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
    if (exit == 0) {
      EXPECT_EQ(done, kTracks);  // the signal came after the last track
      continue;
    }
    if (exit == kKilledBySignal + signal) {
      EXPECT_EQ(done, 0);  // the signal came before the program could catch it: nothing begun
      continue;
    }
    EXPECT_EQ(exit, 128 + signal);
    const std::string err = ReadFile(errPath);
    EXPECT_NE(err.find("stopped: " + std::to_string(done) + " of 6 tracks done"), std::string::npos)
        << err;
    midRun += done > 0 && done < kTracks ? 1 : 0;
  }
  EXPECT_GT(midRun, 0) << "no signal landed inside the run";
}

}  // namespace
}  // namespace pelorin::testing
