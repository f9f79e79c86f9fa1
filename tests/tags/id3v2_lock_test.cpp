// Two programs sharing one settings file share its temporary file: the writer holds it locked
// from its creation until it has replaced the track, waits a while for another holder, and never
// writes into a file that another program holds or has put in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "convert/id3v2_writer.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using namespace std::string_literals;
using platform::File;
using platform::fault::Op;
using testing::ReadFile;
using testing::WriteFile;

// Another process that takes the temporary file as a writer does and keeps it until the test
// lets it go (Release), then renames it to `renameTo` if that is given, then closes it. It tells
// the test on a pipe when it has the lock ('L') and when it has let go ('R').
class Holder {
 public:
  explicit Holder(const std::string& path, const std::string& renameTo = "") {
    int up[2];
    int down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid_ = ::fork();
    if (pid_ < 0) {
      ADD_FAILURE() << "fork failed: " << std::strerror(errno);
      for (const int fd : {up[0], up[1], down[0], down[1]}) {
        ::close(fd);
      }
      return;
    }
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "held", 4) != 4 ||
          ::write(up[1], "L", 1) != 1) {
        ::_exit(1);
      }
      char go = 0;
      if (::read(down[0], &go, 1) != 1) {
        ::_exit(2);
      }
      if (!renameTo.empty() && ::rename(path.c_str(), renameTo.c_str()) != 0) {
        ::_exit(3);
      }
      ::close(fd);
      ::_exit(::write(up[1], "R", 1) == 1 ? 0 : 4);
    }
    ::close(up[1]);
    ::close(down[0]);
    up_ = up[0];
    down_ = down[1];
    char c = 0;
    EXPECT_EQ(::read(up_, &c, 1), 1);
    EXPECT_EQ(c, 'L');
  }
  ~Holder() {
    Release();
    if (pid_ < 0) {
      return;  // no child: the failed fork has failed the test
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(up_);
    ::close(down_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder failed";
  }
  // Tells the holder to let go and waits until it has.
  void Release() {
    if (pid_ < 0 || released_) {
      return;
    }
    released_ = true;
    char c = 0;
    EXPECT_EQ(::write(down_, "G", 1), 1);
    EXPECT_EQ(::read(up_, &c, 1), 1);
    EXPECT_EQ(c, 'R');
  }
  bool Released() const { return released_; }

 private:
  pid_t pid_ = -1;
  int up_ = -1;
  int down_ = -1;
  bool released_ = false;
};

// Lets the holder go the first time the writer is about to wait for it once more: the writer
// has found the file held, and its next try comes after the holder let go.
void ReleaseWhenWaitedFor(Holder& holder, int& waits) {
  platform::fault::SetHook([&holder, &waits](Op op) {
    if (op == Op::kLockWait && ++waits == 1) {
      holder.Release();
    }
    return false;
  });
}

class Id3v2LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mp3_ = testing::SampleMp3();
    WriteFile(dir_.Host("a.mp3"), mp3_);
    entry_.name = "Title";
  }
  void TearDown() override { platform::fault::ClearHook(); }

  int Write() { return WriteId3v2Tag(dir_.Win("a.mp3"), entry_, 0, dir_.Win("PELORIN.TMP")); }
  bool TempIsHeld() {
    const File probe = File::OpenExisting(dir_.Win("PELORIN.TMP"), File::Access::kRead);
    return testing::Exists(dir_.Host("PELORIN.TMP")) && !probe.IsOpen();
  }
  void ExpectTagged() {
    const std::string after = ReadFile(dir_.Host("a.mp3"));
    EXPECT_EQ(after.substr(0, 3), "ID3");
    EXPECT_EQ(after.substr(1034), mp3_);
  }

  testing::TempDir dir_;
  std::string mp3_;
  TrackInfo entry_;
};

TEST_F(Id3v2LockTest, WaitsForAnotherProcessToLetGo) {
  Holder holder(dir_.Host("PELORIN.TMP"));
  ASSERT_TRUE(TempIsHeld());
  int waits = 0;
  ReleaseWhenWaitedFor(holder, waits);
  ASSERT_EQ(Write(), 1);
  EXPECT_GE(waits, 1) << "the writer did not wait for the holder";
  EXPECT_TRUE(holder.Released()) << "the writer went on before the holder let go";
  ExpectTagged();
}

TEST_F(Id3v2LockTest, LeavesAFileThatTheHolderPutInPlace) {
  // The holder plays a run that finishes its own track while we wait: the file it held becomes
  // that track, which must keep the holder's bytes.
  Holder holder(dir_.Host("PELORIN.TMP"), dir_.Host("b.mp3"));
  int waits = 0;
  ReleaseWhenWaitedFor(holder, waits);
  ASSERT_EQ(Write(), 1);
  EXPECT_GE(waits, 1);
  EXPECT_TRUE(holder.Released());
  EXPECT_EQ(ReadFile(dir_.Host("b.mp3")), "held");
  ExpectTagged();
  EXPECT_FALSE(testing::Exists(dir_.Host("PELORIN.TMP")));
}

TEST_F(Id3v2LockTest, HeldPastTheWaitFailsAndLeavesBothFiles) {
  // Held until the writer has given up.
  Holder holder(dir_.Host("PELORIN.TMP"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Write(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kId3v2TempFileWait);
  EXPECT_EQ(ReadFile(dir_.Host("a.mp3")), mp3_);
  EXPECT_EQ(ReadFile(dir_.Host("PELORIN.TMP")), "held");
}

TEST_F(Id3v2LockTest, StaysLockedUntilItHasReplacedTheTrack) {
  bool heldAtRename = false;
  platform::fault::SetHook([&](Op op) {
    if (op == Op::kRename) {
      heldAtRename = TempIsHeld();
    }
    return false;
  });
  ASSERT_EQ(Write(), 1);
  EXPECT_TRUE(heldAtRename) << "another run could have emptied it before it replaced the track";
  ExpectTagged();
}

}  // namespace
}  // namespace pelorin
