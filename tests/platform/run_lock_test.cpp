// One run at a time into one directory: the lock lives outside the user's music, names the
// directory by device and inode, refuses a second holder at once and goes with its process.
#include "platform/run_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win_path.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using pelorin::testing::MakeDirs;
using pelorin::testing::Names;
using pelorin::testing::TempDir;
using State = DirectoryLock::State;

// Each test keeps its locks in a runtime folder of its own.
class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
      saved_ = old;
    }
    MakeDirs(runtime_.Host("run"));
    ::chmod(runtime_.Host("run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.Host("run").c_str(), 1);
    MakeDirs(music_.Host("album"));
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  TempDir runtime_;
  TempDir music_;
  std::optional<std::string> saved_;
};

TEST_F(RunLockTest, ASecondRunIsRefusedUntilTheFirstLetsGo) {
  {
    const DirectoryLock first = DirectoryLock::Take(music_.Win("album"));
    ASSERT_EQ(first.state(), State::kOurs) << first.Reason().message();
    EXPECT_EQ(DirectoryLock::Take(music_.Win("album")).state(), State::kBusy);
    // Another directory is free.
    MakeDirs(music_.Host("other"));
    EXPECT_EQ(DirectoryLock::Take(music_.Win("other")).state(), State::kOurs);
  }
  EXPECT_EQ(DirectoryLock::Take(music_.Win("album")).state(), State::kOurs);
}

TEST_F(RunLockTest, TheLockLivesOutsideTheMusicAndNamesTheDirectoryItself) {
  std::filesystem::create_directory_symlink(music_.Host("album"), music_.Host("link"));
  const DirectoryLock first = DirectoryLock::Take(music_.Win("album"));
  ASSERT_EQ(first.state(), State::kOurs);
  EXPECT_EQ(first.LockFile().rfind(runtime_.Host("run/pelorin/"), 0), 0u) << first.LockFile();
  EXPECT_TRUE(Names(music_.Host("album")).empty());
  // The same directory by another name shares its lock.
  EXPECT_EQ(DirectoryLock::Take(music_.Win("link")).state(), State::kBusy);
}

// However the holder ends (here killed), the kernel drops its lock.
TEST_F(RunLockTest, TheLockGoesWithItsProcess) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const DirectoryLock held = DirectoryLock::Take(music_.Win("album"));
    const char state = held.state() == State::kOurs ? 'y' : 'n';
    const ssize_t written = ::write(ready[1], &state, 1);
    (void)written;
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(state, 'y');
  EXPECT_EQ(DirectoryLock::Take(music_.Win("album")).state(), State::kBusy);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(DirectoryLock::Take(music_.Win("album")).state(), State::kOurs);
}

// A lock folder that others may write is not trusted (someone could hold our locks, or swap the
// files); the run then goes on without one, its steps still checked one by one.
TEST_F(RunLockTest, AFolderOthersMayWriteIsNotUsed) {
  MakeDirs(runtime_.Host("run/pelorin"));
  ::chmod(runtime_.Host("run/pelorin").c_str(), 0777);
  const DirectoryLock lock = DirectoryLock::Take(music_.Win("album"));
  EXPECT_EQ(lock.state(), State::kNotHeld);
  EXPECT_EQ(lock.Reason(), std::errc::permission_denied);
}

TEST_F(RunLockTest, WithoutARuntimeFolderTheUsersCacheServes) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string cache = runtime_.Host("cache");
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  EXPECT_EQ(LockDirectory(), cache + "/pelorin/locks");
  const DirectoryLock lock = DirectoryLock::Take(music_.Win("album"));
  EXPECT_EQ(lock.state(), State::kOurs);
  struct stat st {};
  ASSERT_EQ(::stat((cache + "/pelorin/locks").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the lock folder is not private";
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace pelorin::platform
