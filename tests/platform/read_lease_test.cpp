// The read lease on a source to be moved: refused while another program has the file open for
// writing, broken (and given back at once) when one opens it so, and, where no lease can be had,
// the rule that a file changed within two seconds is being written.
#include "platform/read_lease.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fault_injection.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using pelorin::testing::TempDir;
using pelorin::testing::WriteFile;
using State = ReadLease::State;

class ReadLeaseTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_.Host("src.mp3"), "audio"); }
  void TearDown() override {
    fault::ClearHook();
    fault::ClearClock();
  }
  // A writer as an encoder would open it; never blocking on our lease.
  int OpenWriter() const {
    return ::open(dir_.Host("src.mp3").c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  }
  std::timespec ChangeTime() const {
    struct stat st {};
    EXPECT_EQ(::stat(dir_.Host("src.mp3").c_str(), &st), 0);
    return st.st_ctim;
  }
  TempDir dir_;
};

TEST_F(ReadLeaseTest, AFileNobodyWritesIsHeld) {
  const ReadLease lease = ReadLease::Take(dir_.Win("src.mp3"));
  EXPECT_EQ(lease.Check(), State::kHeld);
  EXPECT_FALSE(lease.MustKeep());
}

TEST_F(ReadLeaseTest, AFileOpenForWritingIsRefused) {
  const int writer = OpenWriter();
  ASSERT_GE(writer, 0);
  const ReadLease lease = ReadLease::Take(dir_.Win("src.mp3"));
  EXPECT_EQ(lease.Check(), State::kBeingWritten);
  EXPECT_TRUE(lease.MustKeep());
  ::close(writer);
}

// A writer that comes while the lease is held breaks it; the lease goes back at once, so the
// writer's next open does not wait, and the lease reads broken from then on.
TEST_F(ReadLeaseTest, AWriterBreaksTheLeaseAndDoesNotWait) {
  const ReadLease lease = ReadLease::Take(dir_.Win("src.mp3"));
  ASSERT_EQ(lease.Check(), State::kHeld);
  const int first = OpenWriter();
  EXPECT_LT(first, 0) << "the lease did not hold the writer back";
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(lease.Check(), State::kBeingWritten);
  EXPECT_TRUE(lease.MustKeep());
  const int second = OpenWriter();
  EXPECT_GE(second, 0) << "the broken lease was not given back";
  if (second >= 0) {
    ::close(second);
  }
  if (first >= 0) {
    ::close(first);
  }
}

TEST_F(ReadLeaseTest, AReleasedLeaseLetsAWriterIn) {
  {
    const ReadLease lease = ReadLease::Take(dir_.Win("src.mp3"));
    ASSERT_EQ(lease.Check(), State::kHeld);
  }
  const int writer = OpenWriter();
  EXPECT_GE(writer, 0);
  if (writer >= 0) {
    ::close(writer);
  }
}

TEST_F(ReadLeaseTest, AMissingFileIsNotOpened) {
  EXPECT_EQ(ReadLease::Take(dir_.Win("gone.mp3")).Check(), State::kNotOpened);
  EXPECT_FALSE(ReadLease::Take(dir_.Win("gone.mp3")).MustKeep());
}

// Where the file system gives no lease (FUSE on some kernels, NFS), the change time stands in: a
// file changed within two seconds of the clock is being written, one older than that is not.
TEST_F(ReadLeaseTest, WithoutLeasesARecentChangeCountsAsWriting) {
  const std::timespec changed = ChangeTime();
  struct Row {
    const char* name;
    long long afterNs;  // the clock, this long after the file's change
    bool keep;
  };
  constexpr long long kSecond = 1'000'000'000;
  const Row rows[] = {
      {"just changed", 0, true},
      {"1.9 s ago", kSecond * 19 / 10, true},
      {"2.1 s ago", kSecond * 21 / 10, false},
      {"an hour ago", kSecond * 3600, false},
      {"in the clock's future", -kSecond * 5, true},
  };
  fault::SetHook([](fault::Op op) { return op == fault::Op::kLease; });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fault::SetClock([changed, after = row.afterNs] {
      const long long ns = changed.tv_sec * kSecond + changed.tv_nsec + after;
      return std::timespec{static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)};
    });
    const ReadLease lease = ReadLease::Take(dir_.Win("src.mp3"));
    EXPECT_EQ(lease.Check(), State::kUnavailable);
    EXPECT_EQ(lease.RecentlyChanged(), row.keep);
    EXPECT_EQ(lease.MustKeep(), row.keep);
  }
}

TEST(ChangedRecentlyTest, TwoSecondsIsTheLine) {
  const std::timespec changed{1000, 500'000'000};
  EXPECT_TRUE(ChangedRecently(changed, {1000, 500'000'000}));
  EXPECT_TRUE(ChangedRecently(changed, {1002, 499'999'999}));
  EXPECT_FALSE(ChangedRecently(changed, {1002, 500'000'000}));
  EXPECT_TRUE(ChangedRecently(changed, {999, 0}));
}

}  // namespace
}  // namespace pelorin::platform
