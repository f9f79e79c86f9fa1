// A tagged move from the computer's disk onto a stick keeps its sources by second names in the
// runs folder (on the sources' file system), and gives their audio back once each source is
// gone. Killed before any step of it, on each stick through its own driver, the undo gives
// every source back byte for byte and leaves nothing of the run on the stick.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/album.h"
#include "tests/support/file_tree.h"
#include "tests/support/step_kill.h"
#include "tests/support/stick_image.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 2;

// A source kept by a second name: the audio between an old ID3v2.3 tag and an ID3v1 block.
std::string Tagged(const std::string& audio, int track) {
  return WithOldTags(audio, track, 2048);
}

class KeptLinkStickTest : public ::testing::TestWithParam<StickType> {
 protected:
  void SetUp() override {
    ::setenv("HOME", home_.Host().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.Host(".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", home_.Host(".local/state").c_str(), 1);
    const std::string reason = stick_.Mount(GetParam(), dir_.Host());
    if (!reason.empty()) {
      GTEST_SKIP() << "no " << StickTypeName(GetParam()) << " stick here: " << reason;
    }
  }
  std::string RunsDir() const { return home_.Host(".local/state/pelorin/runs"); }
  std::vector<std::string> FreshAlbum() {
    fs::remove_all(src_.Host("rip"));
    fs::remove_all(stick_.MountPoint() + "/out");
    std::vector<std::string> files = MakeAlbum(src_, kTracks, 128 << 10);
    for (std::size_t i = 0; i < files.size(); ++i) {
      WriteFile(files[i], Tagged(ReadFile(files[i]), static_cast<int>(i)));
    }
    return files;
  }
  std::vector<std::string> Args(const std::vector<std::string>& files) const {
    std::vector<std::string> args = {"--settings", src_.Host("pelorin.INI"),
                                     "--out",      stick_.MountPoint() + "/out",
                                     "--yes",      "--quiet",
                                     "--move",     src_.Host("rip/album.asx")};
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }
  bool AnySecondName() const {
    if (!Exists(RunsDir())) {
      return false;
    }
    for (const std::string& name : Names(RunsDir())) {
      if (name.find(".kept.") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  TempDir home_;
  TempDir src_;
  TempDir dir_;
  StickImage stick_;
};

TEST_P(KeptLinkStickTest, AMoveOntoTheStickKilledAtEveryStepIsUndoneWhole) {
  int rebuilt = 0;
  const int kills = KillAtEveryStep([&](int k) {
    const std::vector<std::string> files = FreshAlbum();
    const std::map<std::string, std::string> sources = FileTree(src_.Host("rip"));
    const std::map<std::string, std::string> stick = FileTree(stick_.MountPoint());
    const ChildEnd end =
        RunInChild([args = Args(files)] { return cli::Main(args); }, DurableSteps(), k);
    const CliResult undo = RunCli({"--settings", src_.Host("pelorin.INI"), "--undo"});
    EXPECT_TRUE(undo.exitCode == 0 || (end.killed && undo.exitCode == 1)) << undo.err;
    EXPECT_EQ(FileTree(src_.Host("rip")), sources) << undo.out << undo.err;
    EXPECT_EQ(FileTree(stick_.MountPoint()), stick)
        << NamesUnder(stick_.MountPoint()) << "run " << (end.killed ? "killed" : "whole")
        << "; undo exit " << undo.exitCode << ":\n"
        << undo.out << undo.err;
    rebuilt += undo.out.find("rebuild\t") != std::string::npos ? 1 : 0;
    if (!end.killed) {
      EXPECT_EQ(end.exitCode, 0);
    }
    return end;
  });
  EXPECT_GT(kills, kTracks) << "a whole move made too few steps to kill between";
  EXPECT_GT(rebuilt, 0) << "no kill landed while sources were moved";
  EXPECT_TRUE(AnySecondName()) << "no source was kept by a second name";
}

INSTANTIATE_TEST_SUITE_P(Sticks, KeptLinkStickTest,
                         ::testing::Values(StickType::kFat, StickType::kExfat, StickType::kNtfs),
                         [](const ::testing::TestParamInfo<StickType>& info) {
                           return std::string(StickTypeName(info.param));
                         });

}  // namespace
}  // namespace pelorin::testing
