// A disk that fills up during a track leaves nothing of ours: the new file goes, whether it was
// unnamed or a hidden sibling (a stick), in one pass or in steps. A hidden file whose unlink is
// refused (ntfs-3g refuses it on a full disk) is emptied first, so its space comes back, and
// the user is told its name and why it stayed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/detail_text.h"
#include "convert/track_writer.h"
#include "platform/code_page.h"
#include "platform/fault_injection.h"
#include "platform/messages.h"
#include "platform/win_path.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using platform::Durability;
using platform::fault::Op;
using testing::Names;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Way {
  const char* name;
  bool onePass;
  bool hidden;  // no unnamed files: a hidden sibling, as on a stick
  bool move;
};

constexpr Way kWays[] = {
    {"one pass, unnamed", true, false, false},      {"one pass, hidden", true, true, false},
    {"one pass, hidden, moving", true, true, true}, {"steps", false, false, false},
    {"steps, moving", false, false, true},
};

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(dir_.Host("rip"));
    while (source_.size() < (1 << 20)) {
      source_ += testing::SampleMp3();
    }
    WriteFile(dir_.Host("rip/src.mp3"), source_);
    job_.source = dir_.Win("rip/src.mp3");
    job_.entry.name = "Title";
    job_.tag = job_.tagV11 = job_.tagV20 = 1;
    job_.id3v2TempPath = dir_.Win("pelorin.TMP");
  }
  void TearDown() override {
    platform::fault::ClearHook();
    if (mounted_) {
      ::umount2(dir_.Host("stick").c_str(), MNT_DETACH);
    }
  }
  // A small tmpfs for the output: a real full disk. False (the test skips) where none can be had.
  bool MountSmallDisk() {
    testing::MakeDirs(dir_.Host("stick"));
    if (::geteuid() != 0 ||
        ::mount("tmpfs", dir_.Host("stick").c_str(), "tmpfs", 0, "size=256k") != 0) {
      return false;
    }
    mounted_ = true;
    testing::MakeDirs(dir_.Host("stick/out"));
    return true;
  }
  TrackWriteStatus Write(const Way& way, const std::vector<Op>& failing = {}) {
    job_.move = way.move;
    job_.durability = way.move ? Durability::kDisk : Durability::kCache;
    platform::fault::SetHook([hidden = way.hidden, failing](Op op) {
      return (hidden && op == Op::kUnnamedFile) ||
             std::find(failing.begin(), failing.end(), op) != failing.end();
    });
    const TrackWriteStatus status =
        way.onePass ? WriteTrack(job_, detail_) : WriteTrackInSteps(job_, detail_);
    platform::fault::ClearHook();
    return status;
  }
  std::string DetailUtf8() const { return platform::Cp932ToUtf8(detail_).value_or(""); }

  TempDir dir_;
  std::string source_;
  TrackJob job_;
  std::string detail_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, AFullDiskLeavesNoPartialFile) {
  if (!MountSmallDisk()) {
    GTEST_SKIP() << "a small tmpfs needs root";
  }
  job_.destination = dir_.Win("stick/out/t.mp3");
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    EXPECT_EQ(Write(way), TrackWriteStatus::kCopyFailed);
    EXPECT_NE(DetailUtf8().find(platform::messages::kDiskFull), std::string::npos) << DetailUtf8();
    EXPECT_TRUE(Names(dir_.Host("stick/out")).empty());
    EXPECT_EQ(ReadFile(dir_.Host("rip/src.mp3")), source_);
  }
}

// The unlink of the hidden file is refused, as ntfs-3g refuses it on a full disk: the file is
// left empty, and its name and the reason follow the failure's own detail.
TEST_F(FullDiskTest, AHiddenFileThatCannotBeRemovedIsEmptiedAndNamed) {
  testing::MakeDirs(dir_.Host("out"));
  job_.destination = dir_.Win("out/t.mp3");
  for (const Way& way : kWays) {
    if (way.onePass && !way.hidden) {
      continue;  // an unnamed file has no name to remove
    }
    SCOPED_TRACE(way.name);
    {
      testing::FileSizeLimit full(300 << 10);
      EXPECT_EQ(Write(way, {Op::kUnlink}), TrackWriteStatus::kCopyFailed);
    }
    const std::vector<std::string> left = Names(dir_.Host("out"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".pelorin-partial-", 0), 0u) << left[0];
    struct stat st {};
    ASSERT_EQ(::stat(dir_.Host("out/" + left[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the partial file still holds its bytes";
    const std::string named = detail_text::PathReason(
        *platform::FromHostPath(dir_.Host("out/" + left[0])),
        detail_text::Ours(platform::messages::kPartialLeft) + platform::SystemReason(EIO));
    EXPECT_NE(detail_.find(named), std::string::npos) << DetailUtf8();
    // The failure itself comes first, with its own reason.
    EXPECT_EQ(detail_.rfind(detail_text::PathError(job_.destination, EFBIG), 0), 0u)
        << DetailUtf8();
    EXPECT_EQ(ReadFile(dir_.Host("rip/src.mp3")), source_);
    std::filesystem::remove(dir_.Host("out/" + left[0]));
  }
}

}  // namespace
}  // namespace pelorin
