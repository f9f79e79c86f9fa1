// A move that keeps its tagged sources by second names in the runs folder changes each source's
// change time when it makes the name. Where the file system has no read leases (NFS, some FUSE
// drivers), a source changed within the last seconds counts as still being written: the run's
// own second name must not make every long-finished rip look like one, or no tagged move could
// be made on a home folder of such a file system.
//
// The sources need change times long past, which only the file system's own tool can give
// them: an ext4 image made from a folder, its files' change times set by debugfs, mounted
// through a loop device (root only; skipped otherwise, with the reason).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cli/cli_run.h"
#include "platform/fault_injection.h"
#include "tests/cli/cli_process.h"
#include "tests/support/album.h"
#include "tests/support/stick_image.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fault = platform::fault;

constexpr int kTracks = 3;

// A source kept by a second name: the audio between an old ID3v2.3 tag and an ID3v1 block.
std::string Tagged(const std::string& audio, int track) {
  return WithOldTags(audio, track, 1024);
}

class KeptLinkLeaseTest : public ::testing::Test {
 protected:
  void TearDown() override {
    fault::ClearHook();
    fault::ClearClock();
    if (mounted_) {
      ::umount2(Mounted().c_str(), MNT_DETACH);
    }
  }
  std::string Mounted() const { return dir_.Host("disk"); }

  // The album in an ext4 image, its sources last changed years ago; empty, or why not here.
  std::string MountOldAlbum(std::vector<std::string>& sources) {
    if (::geteuid() != 0) {
      return "only root mounts a loop device";
    }
    for (const char* tool : {"mkfs.ext4", "debugfs", "mount"}) {
      if (FindTool(tool).empty()) {
        return std::string(tool) + " is not installed";
      }
    }
    const std::vector<std::string> made = MakeAlbum(src_, kTracks, 64 << 10);
    for (std::size_t i = 0; i < made.size(); ++i) {
      WriteFile(made[i], Tagged(ReadFile(made[i]), static_cast<int>(i)));
    }
    const std::string image = dir_.Host("disk.img");
    std::string out;
    if (RunTool({"mkfs.ext4", "-q", "-F", "-d", src_.Host(), image, "16M"}, &out) != 0) {
      return "mkfs.ext4 -d failed: " + out;
    }
    for (int i = 1; i <= kTracks; ++i) {
      const std::string file = "/rip/t" + std::to_string(i) + ".mp3";
      for (const char* field : {"ctime", "mtime"}) {
        if (RunTool({"debugfs", "-w", "-R",
                     "set_inode_field " + file + " " + field + " 20200101000000", image},
                    &out) != 0) {
          return "debugfs failed: " + out;
        }
      }
    }
    MakeDirs(Mounted());
    if (RunTool({"mount", "-o", "loop", image, Mounted()}, &out) != 0) {
      return "cannot mount a loop device here: " + out;
    }
    mounted_ = true;
    for (int i = 1; i <= kTracks; ++i) {
      sources.push_back(Mounted() + "/rip/t" + std::to_string(i) + ".mp3");
    }
    return {};
  }

  TempDir src_;
  TempDir dir_;
  bool mounted_ = false;
};

// Sources ripped long ago, on one file system with the runs folder and without leases: the
// move keeps them by second names and moves every one.
TEST_F(KeptLinkLeaseTest, WithoutLeasesTheRunsOwnSecondNameIsNoSignOfAWriter) {
  std::vector<std::string> sources;
  if (const std::string why = MountOldAlbum(sources); !why.empty()) {
    GTEST_SKIP() << why;
  }
  struct stat st {};
  ASSERT_EQ(::stat(sources[0].c_str(), &st), 0);
  ASSERT_LT(st.st_ctim.tv_sec, 1600000000) << "debugfs did not set the change time";
  const std::string home = Mounted() + "/home";
  MakeDirs(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
  std::vector<std::string> originals;
  for (const std::string& source : sources) {
    originals.push_back(ReadFile(source));
  }
  fault::SetHook([](fault::Op op) { return op == fault::Op::kLease; });
  std::vector<std::string> args = {
      "--settings", dir_.Host("pelorin.INI"),    "--out", Mounted() + "/out", "--yes", "--quiet",
      "--move",     Mounted() + "/rip/album.asx"};
  args.insert(args.end(), sources.begin(), sources.end());
  EXPECT_EQ(cli::Main(args), 0);
  fault::ClearHook();

  const std::string runs = home + "/.local/state/pelorin/runs";
  const std::vector<std::string> names = Exists(runs) ? Names(runs) : std::vector<std::string>{};
  EXPECT_EQ(
      std::count_if(names.begin(), names.end(),
                    [](const std::string& n) { return n.find(".kept.") != std::string::npos; }),
      kTracks)
      << "the sources were not kept by second names";
  for (const std::string& source : sources) {
    EXPECT_FALSE(Exists(source)) << source << " was not moved";
  }
  // And the undo gives every source back whole.
  EXPECT_EQ(cli::Main({"--settings", dir_.Host("pelorin.INI"), "--undo"}), 0);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    EXPECT_TRUE(Exists(sources[i]) && ReadFile(sources[i]) == originals[i])
        << sources[i] << " not back whole";
  }
}

}  // namespace
}  // namespace pelorin::testing
