// An album run again over its own copies, killed at every step: each copy is replaced by its new
// one or left as it was, never lost or cut, and what a kill leaves of ours beside it is only what
// the next run tidies away.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

constexpr int kTracks = 4;
constexpr std::size_t kTrackSize = 256 << 10;

std::string CopyName(int i) {
  const std::string n = std::to_string(i + 1);
  return "0" + n + " - Song " + n + ".mp3";
}

std::set<std::string> NamesIn(const std::string& host) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(host)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

ino_t InodeOf(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::function<int()> RunOf(const TempDir& dir, const std::vector<std::string>& files) {
  // Each album journals into a folder of its own, so that every run makes the same steps.
  return
      [args = AlbumRunArgs(dir.Host("pelorin.INI"), dir, files, false), state = dir.Host("state")] {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        return cli::Main(args);
      };
}

TEST(RerunKillTest, ARunOverItsOwnCopiesKilledAtAnyStepLosesNoCopy) {
  const auto albumWithCopies = [](const TempDir& dir) {
    const std::vector<std::string> files = MakeAlbum(dir, kTracks, kTrackSize);
    const ChildEnd first = RunInChild(RunOf(dir, files), DurableSteps(), 0);
    EXPECT_FALSE(first.killed);
    EXPECT_EQ(first.exitCode, 0);
    return files;
  };
  int steps = 0;
  {
    TempDir probe;
    steps = CountSteps(RunOf(probe, albumWithCopies(probe)), DurableSteps());
  }
  ASSERT_GT(steps, kTracks) << "a whole run made too few steps to kill between";
  std::set<std::string> expected;
  for (int i = 0; i < kTracks; ++i) {
    expected.insert(CopyName(i));
  }
  int midRun = 0;  // kills that left some copies replaced and others not: the moments that matter
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k) + " of " + std::to_string(steps));
    TempDir dir;
    const std::vector<std::string> files = albumWithCopies(dir);
    const std::string out = dir.Host("out/A/B");
    std::vector<std::string> originals;
    std::vector<ino_t> before;
    for (int i = 0; i < kTracks; ++i) {
      originals.push_back(ReadFile(files[static_cast<std::size_t>(i)]));
      before.push_back(InodeOf(out + "/" + CopyName(i)));
    }
    ASSERT_TRUE(RunInChild(RunOf(dir, files), DurableSteps(), k).killed);

    int replaced = 0;
    for (int i = 0; i < kTracks; ++i) {
      const auto at = static_cast<std::size_t>(i);
      EXPECT_EQ(ReadFile(files[at]), originals[at]) << "source " << i + 1 << " changed";
      const std::string copy = out + "/" + CopyName(i);
      EXPECT_TRUE(Exists(copy) && HoldsWhole(ReadFile(copy), originals[at]))
          << "copy " << i + 1 << " lost or cut";
      replaced += InodeOf(copy) != before[at] ? 1 : 0;
    }
    midRun += (replaced > 0 && replaced < kTracks) ? 1 : 0;
    // Beside the copies, at most a hidden file of ours (named before it took a copy's place),
    // which the next run removes.
    for (const std::string& name : NamesIn(out)) {
      EXPECT_TRUE(expected.count(name) == 1 || name.rfind(".pelorin-partial-", 0) == 0) << name;
    }
    EXPECT_FALSE(Exists(dir.Host("pelorin.TMP")));
    const ChildEnd again = RunInChild(RunOf(dir, files), DurableSteps(), 0);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(NamesIn(out), expected);
  }
  EXPECT_GT(midRun, 0) << "no kill left some copies replaced and others not";
}

}  // namespace
}  // namespace pelorin::testing
