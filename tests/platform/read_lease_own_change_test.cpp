// Where no lease can be had, a file whose last change is the run's own (the second name the
// journal gave it) is judged by the change before; any change since is a writer's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fault_injection.h"
#include "platform/read_lease.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using pelorin::testing::TempDir;
using pelorin::testing::WriteFile;

constexpr long long kSecond = 1'000'000'000;

std::timespec Shifted(const std::timespec& at, long long ns) {
  const long long total = at.tv_sec * kSecond + at.tv_nsec + ns;
  return {static_cast<time_t>(total / kSecond), static_cast<long>(total % kSecond)};
}

TEST(ReadLeaseOwnChangeTest, OnlyTheRunsOwnLastChangeIsJudgedByTheOneBefore) {
  TempDir dir;
  WriteFile(dir.Host("src.mp3"), "audio");
  struct stat st {};
  ASSERT_EQ(::stat(dir.Host("src.mp3").c_str(), &st), 0);
  const std::timespec now = st.st_ctim;
  fault::SetHook([](fault::Op op) { return op == fault::Op::kLease; });
  fault::SetClock([now] { return Shifted(now, kSecond / 2); });
  struct Row {
    const char* name;
    bool ownIsLast;       // the file's change time is the one the run's own change gave it
    long long beforeAgo;  // the change before the run's own, this long before the file's
    bool keep;
  };
  const Row rows[] = {
      {"our change last, the one before an hour ago", true, kSecond * 3600, false},
      {"our change last, the one before just now", true, kSecond / 4, true},
      {"changed again after ours", false, kSecond * 3600, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OwnChange own{Shifted(now, -row.beforeAgo), row.ownIsLast ? now : Shifted(now, -1)};
    const ReadLease lease = ReadLease::Take(dir.Win("src.mp3"), &own);
    EXPECT_EQ(lease.Check(), ReadLease::State::kUnavailable);
    EXPECT_EQ(lease.MustKeep(), row.keep);
  }
  // Without a change of ours, the file's own change time decides: half a second ago.
  EXPECT_TRUE(ReadLease::Take(dir.Win("src.mp3")).MustKeep());
  fault::ClearHook();
  fault::ClearClock();
}

}  // namespace
}  // namespace pelorin::platform
