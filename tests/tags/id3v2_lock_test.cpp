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

// Another process that takes the temporary file as a writer does, keeps it a while, and tells
// the test on a pipe when it has the lock ('L') and when it has let go ('R').
class Holder {
 public:
  // Holds `path` (host) for `hold`, then renames it to `renameTo` if that is given, then lets go.
  Holder(const std::string& path, std::chrono::milliseconds hold,
         const std::string& renameTo = "") {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    if (pid_ < 0) {
      ADD_FAILURE() << "fork failed: " << std::strerror(errno);
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid_ == 0) {
      ::close(fds[0]);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "held", 4) != 4 ||
          ::write(fds[1], "L", 1) != 1) {
        ::_exit(1);
      }
      ::usleep(static_cast<useconds_t>(hold.count() * 1000));
      if (!renameTo.empty() && ::rename(path.c_str(), renameTo.c_str()) != 0) {
        ::_exit(2);
      }
      ::close(fd);
      ::_exit(::write(fds[1], "R", 1) == 1 ? 0 : 3);
    }
    ::close(fds[1]);
    pipe_ = fds[0];
    char c = 0;
    EXPECT_EQ(::read(pipe_, &c, 1), 1);
    EXPECT_EQ(c, 'L');
  }
  ~Holder() {
    if (pid_ < 0) {
      return;  // no child: the failed fork has failed the test
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(pipe_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder failed";
  }
  // True once the holder has let go (without waiting for it).
  bool Released() {
    if (pid_ < 0) {
      return true;
    }
    ::fcntl(pipe_, F_SETFL, O_NONBLOCK);
    char c = 0;
    return ::read(pipe_, &c, 1) == 1 && c == 'R';
  }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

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
  Holder holder(dir_.Host("PELORIN.TMP"), std::chrono::milliseconds(400));
  ASSERT_TRUE(TempIsHeld());
  ASSERT_EQ(Write(), 1);
  EXPECT_TRUE(holder.Released()) << "the writer went on before the holder let go";
  ExpectTagged();
}

TEST_F(Id3v2LockTest, LeavesAFileThatTheHolderPutInPlace) {
  // The holder plays a run that finishes its own track while we wait: the file it held becomes
  // that track, which must keep the holder's bytes.
  Holder holder(dir_.Host("PELORIN.TMP"), std::chrono::milliseconds(300), dir_.Host("b.mp3"));
  ASSERT_EQ(Write(), 1);
  EXPECT_TRUE(holder.Released());
  EXPECT_EQ(ReadFile(dir_.Host("b.mp3")), "held");
  ExpectTagged();
  EXPECT_FALSE(testing::Exists(dir_.Host("PELORIN.TMP")));
}

TEST_F(Id3v2LockTest, HeldPastTheWaitFailsAndLeavesBothFiles) {
  Holder holder(dir_.Host("PELORIN.TMP"), kId3v2TempFileWait + std::chrono::milliseconds(1500));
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
