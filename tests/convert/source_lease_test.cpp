// A moved source that another program is still writing is never deleted: held open for writing
// before the track, it is not touched at all; opened for writing during the copy, it stays with
// everything its writer added; where no lease can be had, a recent change or a change during
// the copy keeps it the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/detail_text.h"
#include "convert/track_writer.h"
#include "platform/fault_injection.h"
#include "platform/messages.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using platform::Durability;
using platform::fault::Op;
using testing::Exists;
using testing::Names;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr long long kSecond = 1'000'000'000;

struct Path {
  const char* name;
  bool onePass;
  bool tags;  // without tags a move on one file system is a rename, with no copy
};

constexpr Path kPaths[] = {
    {"one pass, tagged", true, true},
    {"one pass, a rename", true, false},
    {"steps, tagged", false, true},
    {"steps, untagged", false, false},
};

class SourceLeaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(dir_.Host("rip"));
    testing::MakeDirs(dir_.Host("out"));
    for (int k = 0; k < 40; ++k) {
      source_ += testing::SampleMp3();
    }
    WriteFile(Source(), source_);
    job_.source = dir_.Win("rip/src.mp3");
    job_.destination = dir_.Win("out/t.mp3");
    job_.entry.name = "Title";
    job_.move = true;
    job_.durability = Durability::kDisk;
    job_.id3v2TempPath = dir_.Win("pelorin.TMP");
  }
  void TearDown() override {
    platform::fault::ClearHook();
    platform::fault::ClearClock();
  }
  std::string Source() const { return dir_.Host("rip/src.mp3"); }
  void Use(const Path& path) {
    job_.tag = job_.tagV11 = job_.tagV20 = path.tags ? 1 : 0;
    onePass_ = path.onePass;
  }
  TrackWriteStatus Write() {
    return onePass_ ? WriteTrack(job_, detail_) : WriteTrackInSteps(job_, detail_);
  }
  // A writer as an encoder opens it, never blocking on our lease.
  int OpenWriter() const {
    return ::open(Source().c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  }
  // The clock, this long after the source's change time.
  void ClockAfterChange(long long ns) {
    struct stat st {};
    ASSERT_EQ(::stat(Source().c_str(), &st), 0);
    const long long at = st.st_ctim.tv_sec * kSecond + st.st_ctim.tv_nsec + ns;
    platform::fault::SetClock([at] {
      return std::timespec{static_cast<time_t>(at / kSecond), static_cast<long>(at % kSecond)};
    });
  }
  std::string BeingWritten() const {
    return detail_text::PathReason(job_.source,
                                   detail_text::Ours(platform::messages::kBeingWritten));
  }

  TempDir dir_;
  std::string source_;
  TrackJob job_;
  bool onePass_ = true;
  std::string detail_;
};

TEST_F(SourceLeaseTest, ASourceHeldOpenForWritingIsNotTouched) {
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    Use(path);
    const int writer = OpenWriter();
    ASSERT_GE(writer, 0);
    EXPECT_EQ(Write(), TrackWriteStatus::kMoveFailed);
    ::close(writer);
    EXPECT_EQ(detail_, BeingWritten());
    EXPECT_EQ(ReadFile(Source()), source_);
    EXPECT_TRUE(Names(dir_.Host("out")).empty()) << "a copy was made of a file being written";
  }
}

// The writer comes while the copy is being made: the lease breaks and is given back at once (the
// writer's second open goes through), what it writes goes into the source, and the source stays.
TEST_F(SourceLeaseTest, AWriterDuringTheCopyKeepsTheSource) {
  for (const Path& path : kPaths) {
    if (!path.tags) {
      continue;  // a rename makes no copy: the writer's file simply has its new name
    }
    SCOPED_TRACE(path.name);
    Use(path);
    std::vector<int> opens;
    platform::fault::SetHook([&](Op op) {
      if (op == Op::kDuringCopy && opens.empty()) {
        const int first = OpenWriter();
        opens.push_back(first < 0 ? errno : 0);
        const int second = first >= 0 ? first : OpenWriter();
        opens.push_back(second < 0 ? errno : 0);
        if (second >= 0) {
          EXPECT_EQ(::write(second, "more", 4), 4);
          ::close(second);
        }
      }
      return false;
    });
    EXPECT_EQ(Write(), TrackWriteStatus::kMoveFailed);
    platform::fault::ClearHook();
    ASSERT_EQ(opens.size(), 2u) << "the copy never asked the seam";
    EXPECT_EQ(opens[0], EWOULDBLOCK) << "the source was not under a lease";
    EXPECT_EQ(opens[1], 0) << "the broken lease held the writer back";
    EXPECT_EQ(detail_, BeingWritten());
    EXPECT_EQ(ReadFile(Source()), source_ + "more");
    // The lease is gone with the track.
    const int after = OpenWriter();
    EXPECT_GE(after, 0);
    ::close(after);
    std::filesystem::remove(dir_.Host("out/t.mp3"));
    WriteFile(Source(), source_);
  }
}

// Without leases (FUSE on some kernels, NFS), a source changed within two seconds is refused
// before anything, and one older than that is moved.
TEST_F(SourceLeaseTest, WithoutLeasesARecentChangeKeepsTheSource) {
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    Use(path);
    platform::fault::SetHook([](Op op) { return op == Op::kLease; });
    ClockAfterChange(kSecond);
    EXPECT_EQ(Write(), TrackWriteStatus::kMoveFailed);
    EXPECT_EQ(detail_, BeingWritten());
    EXPECT_EQ(ReadFile(Source()), source_);
    EXPECT_TRUE(Names(dir_.Host("out")).empty());
    ClockAfterChange(3 * kSecond);
    EXPECT_EQ(Write(), TrackWriteStatus::kDone) << detail_;
    EXPECT_FALSE(Exists(Source()));
    EXPECT_EQ(Names(dir_.Host("out")), std::vector<std::string>{"t.mp3"});
    std::filesystem::remove(dir_.Host("out/t.mp3"));
    WriteFile(Source(), source_);
  }
}

// Without leases, a writer during the copy is seen by the second look at the source's size and
// times, right before the delete.
TEST_F(SourceLeaseTest, WithoutLeasesAChangeDuringTheCopyKeepsTheSource) {
  for (const Path& path : kPaths) {
    if (!path.tags) {
      continue;
    }
    SCOPED_TRACE(path.name);
    Use(path);
    ClockAfterChange(3 * kSecond);
    bool wrote = false;
    platform::fault::SetHook([&](Op op) {
      if (op == Op::kDuringCopy && !wrote) {
        const int writer = OpenWriter();
        EXPECT_GE(writer, 0) << "a lease was held after all";
        wrote = writer >= 0 && ::write(writer, "more", 4) == 4;
        ::close(writer);
      }
      return op == Op::kLease;
    });
    EXPECT_EQ(Write(), TrackWriteStatus::kMoveFailed);
    platform::fault::ClearHook();
    EXPECT_TRUE(wrote);
    EXPECT_EQ(ReadFile(Source()), source_ + "more");
    std::filesystem::remove(dir_.Host("out/t.mp3"));
    WriteFile(Source(), source_);
  }
}

}  // namespace
}  // namespace pelorin
