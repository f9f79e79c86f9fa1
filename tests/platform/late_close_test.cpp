// The old file a replace leaves without a name is freed by a thread of its own while the run goes
// on: never more descriptors waiting than the closer's bound, none left once it has drained, and
// a forked process (which has no such thread) closes its own at once.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_ops.h"
#include "platform/late_close.h"
#include "platform/staged_file.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using detail::LateCloser;
using pelorin::testing::Names;
using pelorin::testing::ReadFile;
using pelorin::testing::TempDir;
using pelorin::testing::WriteFile;

bool IsOpenFd(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

int OpenNull() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

// A close that holds the closer's thread until the test lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  int entered = 0;
};
Gate* gate = nullptr;

void HeldClose(int fd) {
  std::unique_lock<std::mutex> lock(gate->mutex);
  ++gate->entered;
  gate->opened.wait(lock, [] { return gate->open; });
  lock.unlock();
  LateCloser::CloseNow(fd);
}

class LateCloserTest : public ::testing::Test {
 protected:
  void SetUp() override { gate = &gate_; }
  void TearDown() override {
    Open();
    gate = nullptr;
  }
  // Lets the thread go at the end of a test, also one that ends early, before its closer waits
  // for it.
  struct OpenAtEnd {
    LateCloserTest* test;
    ~OpenAtEnd() { test->Open(); }
  };
  void Open() {
    {
      const std::lock_guard<std::mutex> lock(gate_.mutex);
      gate_.open = true;
    }
    gate_.opened.notify_all();
  }

 private:
  Gate gate_;
};

TEST_F(LateCloserTest, EveryDescriptorHandedOverIsClosedOnceDrained) {
  LateCloser closer(4);
  std::vector<int> fds;
  for (int i = 0; i < 20; ++i) {
    fds.push_back(OpenNull());
    closer.Close(fds.back());
  }
  closer.Drain();
  EXPECT_EQ(closer.Pending(), 0u);
  for (const int fd : fds) {
    EXPECT_FALSE(IsOpenFd(fd)) << "descriptor " << fd << " left open";
  }
  EXPECT_GT(closer.Deferred(), 0u) << "nothing was closed on the thread";
}

// However many are handed over while the thread is busy, at most the bound wait: the rest are
// closed at once by the caller.
TEST_F(LateCloserTest, NoMoreThanTheBoundWaitWhileTheThreadIsBusy) {
  constexpr std::size_t kBound = 3;
  LateCloser closer(kBound, HeldClose);
  const OpenAtEnd release{this};
  std::vector<int> fds;
  for (std::size_t i = 0; i < 12; ++i) {
    fds.push_back(OpenNull());
    closer.Close(fds.back());
    EXPECT_LE(closer.Pending(), kBound);
    // The thread holds the first ones; from the bound on, each is closed before Close returns.
    EXPECT_EQ(IsOpenFd(fds.back()), i < kBound) << "descriptor " << i;
  }
  EXPECT_EQ(closer.Pending(), kBound);
  EXPECT_EQ(closer.Deferred(), kBound);
  Open();
  closer.Drain();
  for (const int fd : fds) {
    EXPECT_FALSE(IsOpenFd(fd));
  }
}

// A fork has the closer's memory but not its thread: what it hands over is closed at once, and
// draining does not wait for the parent's descriptors.
TEST_F(LateCloserTest, AForkedProcessClosesAtOnce) {
  LateCloser closer(4, HeldClose);
  const OpenAtEnd release{this};
  const int parents = OpenNull();
  closer.Close(parents);
  ASSERT_EQ(closer.Pending(), 1u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    closer.Close(fd);
    const bool closed = !IsOpenFd(fd);
    closer.Drain();
    ::_exit(closed && closer.Pending() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(IsOpenFd(parents)) << "the parent's own is still the thread's to close";
  Open();
  closer.Drain();
  EXPECT_FALSE(IsOpenFd(parents));
}

// Descriptors of this process to files whose names are gone (the kernel's "(deleted)" link).
std::vector<std::string> OpenDeletedFilesUnder(const std::string& directory) {
  std::vector<std::string> found;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) {
    ADD_FAILURE() << "no /proc/self/fd";
    return found;
  }
  while (const struct dirent* entry = ::readdir(fds)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) {
      continue;
    }
    const std::string to(target, static_cast<std::size_t>(n));
    if (to.rfind(directory, 0) == 0 && to.find("(deleted)") != std::string::npos) {
      found.push_back(to);
    }
  }
  ::closedir(fds);
  return found;
}

// Every way a track replaces a file hands the old one to the closer; nothing else does, and once
// it has drained, no old file is held open.
TEST(UnnamedFileCloserTest, EachReplacedFileIsHandedOverAndNoneStaysOpen) {
  TempDir dir;
  LateCloser& closer = detail::UnnamedFileCloser();
  auto handed = [&closer, before = closer.Deferred()]() mutable {
    const std::uint64_t now = closer.Deferred();
    return now - std::exchange(before, now);
  };
  const auto stage = [&dir](const std::string& name, const TargetRule& rule) {
    StagedFile out = StagedFile::Create(dir.Win(name));
    EXPECT_TRUE(out.Write("new bytes", 9));
    EXPECT_TRUE(out.Commit(Durability::kDisk, {}, rule)) << out.ErrorCode().message();
  };

  stage("free.mp3", {});
  EXPECT_EQ(handed(), 0u) << "a free name replaces nothing";
  WriteFile(dir.Host("t.mp3"), std::string(1 << 20, 'o'));
  stage("t.mp3", {});
  EXPECT_EQ(handed(), 1u) << "a commit over a file";
  const std::optional<SeenFile> seen = SeenFileAt(dir.Win("t.mp3"));
  ASSERT_TRUE(seen);
  stage("t.mp3", TargetRule::Replacing(*seen));
  EXPECT_EQ(handed(), 1u) << "a planned replace";

  WriteFile(dir.Host("src.mp3"), "copied bytes");
  std::error_code ec;
  ASSERT_TRUE(
      CopyFile(dir.Win("src.mp3"), dir.Win("t.mp3"), false, Durability::kDisk, ec, nullptr));
  EXPECT_EQ(handed(), 1u) << "a copy over a file";
  SourceFile moved = SourceFile::Open(dir.Win("src.mp3"), true);
  ASSERT_TRUE(moved.IsOpen());
  ASSERT_EQ(moved.MoveTo(dir.Win("t.mp3"), Durability::kDisk), SourceFile::MoveResult::kMoved);
  EXPECT_EQ(handed(), 1u) << "a move over a file";

  closer.Drain();
  EXPECT_EQ(OpenDeletedFilesUnder(dir.Host()), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir.Host("t.mp3")), "copied bytes");
  EXPECT_EQ(Names(dir.Host()), (std::vector<std::string>{"free.mp3", "t.mp3"}));
}

}  // namespace
}  // namespace pelorin::platform
