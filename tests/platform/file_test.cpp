/*
 * Runs File against real files in a temporary directory: opening and exclusive holds, reads,
 * seeks, writes, closing, copying and the error each failure leaves. Files are prepared and read
 * back through host paths by helpers, while File gets the Win form of the same name, so the checks
 * do not rely on the class under test. FaultGuard makes one kind of operation fail until its scope
 * ends. A refused or failed call is often followed by a second look, at the bytes, the position or
 * the hold, because a failure must also leave things as they were.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "platform/fault_injection.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using pelorin::testing::ReadFile;
using pelorin::testing::SetReadOnly;
using pelorin::testing::WriteFile;

using pelorin::testing::FaultGuard;

// GoogleTest builds a new fixture for each test, so each has its own directory and can reuse names
// such as a.mp3 without meeting another test's files or holds.
class FileTest : public ::testing::Test {
 protected:
  // Host and Win name the same entry in dir_, Host for system calls and helpers, Win for File. A
  // test that mixes them up would prepare one path and open another.
  std::string Host(std::string_view name) const { return dir_.Host(name); }
  std::string Win(std::string_view name) const { return dir_.Win(name); }

  pelorin::testing::TempDir dir_;
};

// --- Exclusive access -------------------------------------------------------------------------

TEST_F(FileTest, ASecondOpenerIsRefusedUnlessBothRead) {
  using Access = File::Access;
  // The four rows are every ordered pair of the two modes. Order matters, since the one already
  // holding and the one arriving are different roles.
  const struct {
    Access first;
    Access second;
  } cases[] = {
      {Access::kRead, Access::kRead},
      {Access::kRead, Access::kReadWrite},
      {Access::kReadWrite, Access::kRead},
      {Access::kReadWrite, Access::kReadWrite},
  };
  WriteFile(Host("a.mp3"), "data");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.first) << "/" << static_cast<int>(c.second));
    File first = File::OpenExisting(Win("a.mp3"), c.first);
    ASSERT_TRUE(first.IsOpen());
    // Readers share the file; a writer excludes everyone and is excluded by everyone.
    const bool shared = c.first == Access::kRead && c.second == Access::kRead;
    // The second File is a temporary that dies with this statement, so a hold it gained is gone
    // before the next open.
    EXPECT_EQ(File::OpenExisting(Win("a.mp3"), c.second).IsOpen(), shared);
    ASSERT_TRUE(first.Close());
    // The same open succeeds once the first is closed, which shows that the refusal came from the
    // hold and not from the path or the mode.
    EXPECT_TRUE(File::OpenExisting(Win("a.mp3"), c.second).IsOpen());
  }
}

// The hold has to be gained before the file is emptied. An open that truncates first would still
// report failure here, but the bytes would be lost. A reader's hold is enough to refuse it.
TEST_F(FileTest, CreateAlwaysOnAHeldFileFailsWithoutTruncatingIt) {
  WriteFile(Host("a.mp3"), "precious bytes");
  File holder = File::OpenExisting(Win("a.mp3"), File::Access::kRead);
  ASSERT_TRUE(holder.IsOpen());

  EXPECT_FALSE(File::CreateAlways(Win("a.mp3")).IsOpen());
  EXPECT_EQ(ReadFile(Host("a.mp3")), "precious bytes");

  // A file that CreateAlways holds is just as exclusive.
  holder.Close();
  File created = File::CreateAlways(Win("a.mp3"));
  ASSERT_TRUE(created.IsOpen());
  EXPECT_FALSE(File::OpenExisting(Win("a.mp3"), File::Access::kRead).IsOpen());
  EXPECT_FALSE(File::CreateAlways(Win("a.mp3")).IsOpen());
}

TEST_F(FileTest, CreateAlwaysCreatesOrEmpties) {
  File fresh = File::CreateAlways(Win("new.mp3"));
  ASSERT_TRUE(fresh.IsOpen());
  EXPECT_EQ(fresh.Write("12345", 5), 5u);
  EXPECT_TRUE(fresh.Close());
  EXPECT_EQ(ReadFile(Host("new.mp3")), "12345");

  File again = File::CreateAlways(Win("new.mp3"));
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(again.Size(), 0u);
  // Two bytes over the former five tell emptying from overwriting: without the truncation the file
  // would end as "ab345".
  EXPECT_EQ(again.Write("ab", 2), 2u);
  EXPECT_TRUE(again.Close());
  EXPECT_EQ(ReadFile(Host("new.mp3")), "ab");

  EXPECT_FALSE(File::CreateAlways(Win("missing-dir/new.mp3")).IsOpen());
  EXPECT_FALSE(File::CreateAlways("C:\\new.mp3").IsOpen());
}

TEST_F(FileTest, MovingAFileMovesItsHold) {
  WriteFile(Host("a"), "a");
  WriteFile(Host("b"), "b");
  File file = File::OpenExisting(Win("a"), File::Access::kReadWrite);
  ASSERT_TRUE(file.IsOpen());
  // The source must give up its descriptor; if both objects kept it, the second destructor would
  // close a number that may belong to another file by then.
  File moved(std::move(file));
  EXPECT_FALSE(file.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state
  EXPECT_FALSE(File::OpenExisting(Win("a"), File::Access::kRead).IsOpen());

  // Assigning another file lets go of the first.
  moved = File::OpenExisting(Win("b"), File::Access::kReadWrite);
  // The right-hand side is opened before the assignment runs, so both files are briefly held.
  // Afterwards one probe shows that a is free and the other that b is held.
  ASSERT_TRUE(moved.IsOpen());
  EXPECT_TRUE(File::OpenExisting(Win("a"), File::Access::kRead).IsOpen());
  EXPECT_FALSE(File::OpenExisting(Win("b"), File::Access::kRead).IsOpen());
}

// --- Read-only --------------------------------------------------------------------------------

TEST_F(FileTest, AReadOnlyFileOpensOnlyForReading) {
  WriteFile(Host("ro.mp3"), "keep me");
  SetReadOnly(Host("ro.mp3"), true);

  EXPECT_FALSE(File::OpenExisting(Win("ro.mp3"), File::Access::kReadWrite).IsOpen());
  EXPECT_FALSE(File::CreateAlways(Win("ro.mp3")).IsOpen());
  EXPECT_EQ(ReadFile(Host("ro.mp3")), "keep me");

  File reader = File::OpenExisting(Win("ro.mp3"), File::Access::kRead);
  ASSERT_TRUE(reader.IsOpen());
  // Writing through a handle opened for reading fails and changes nothing.
  EXPECT_LT(reader.Write("xx", 2), 2u);
  reader.Close();
  EXPECT_EQ(ReadFile(Host("ro.mp3")), "keep me");
}

// --- What OpenExisting refuses ----------------------------------------------------------------

TEST_F(FileTest, OpenExistingRefusesWhatIsNotARegularFile) {
  pelorin::testing::MakeDirs(Host("dir"));
  ASSERT_EQ(::mkfifo(Host("fifo").c_str(), 0644), 0);

  // Each open is wrapped in a callable so that it can run on another thread, where a blocked one
  // can be noticed and released.
  struct Case {
    const char* name;
    std::function<bool()> opens;
  };
  const Case cases[] = {
      {"missing, read",
       [&] { return File::OpenExisting(Win("none"), File::Access::kRead).IsOpen(); }},
      {"dir, read", [&] { return File::OpenExisting(Win("dir"), File::Access::kRead).IsOpen(); }},
      {"dir, write",
       [&] { return File::OpenExisting(Win("dir"), File::Access::kReadWrite).IsOpen(); }},
      {"dir, create", [&] { return File::CreateAlways(Win("dir")).IsOpen(); }},
      {"fifo, read", [&] { return File::OpenExisting(Win("fifo"), File::Access::kRead).IsOpen(); }},
      {"fifo, write",
       [&] { return File::OpenExisting(Win("fifo"), File::Access::kReadWrite).IsOpen(); }},
      {"fifo, create", [&] { return File::CreateAlways(Win("fifo")).IsOpen(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A FIFO without a writer would block a plain open forever. "Forever" cannot be seen in a
    // finite time, so this one wait has a bound: it never decides a pass (a right open returns
    // at once, however loaded the machine), it only turns the fault into a failure, and lets the
    // blocked open go, instead of a hang.
    std::future<bool> opened = std::async(std::launch::async, c.opens);
    if (opened.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      ADD_FAILURE() << "the open blocked";
      // Opened for both reading and writing, the FIFO gains a reader and a writer at once, so the
      // stuck open is released whichever end it waits for. O_NONBLOCK keeps this open from
      // blocking too.
      const int unblock = ::open(Host("fifo").c_str(), O_RDWR | O_NONBLOCK);
      // The descriptor stays open until the stuck thread is through. Without the release, the
      // future's destructor would wait for that thread and hang the test anyway.
      opened.wait();
      ::close(unblock);
    }
    EXPECT_FALSE(opened.get());
  }
}

// --- Read -------------------------------------------------------------------------------------

TEST_F(FileTest, AReadErrorIsNotTheEndOfTheFile) {
  WriteFile(Host("a.mp3"), "0123456789");
  File file = File::OpenExisting(Win("a.mp3"), File::Access::kRead);
  ASSERT_TRUE(file.IsOpen());
  char buffer[16] = {};
  {
    FaultGuard failReads(fault::Op::kRead);
    EXPECT_EQ(file.Read(buffer, 4), -1);
  }
  // The failed read consumed nothing, so this one still starts at byte 0. It takes 4 of the 10
  // bytes and leaves 6 for the next.
  EXPECT_EQ(file.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Short only at the end, then 0 (the end), which is not -1 (an error).
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);

  File closed;
  EXPECT_EQ(closed.Read(buffer, 1), -1);
}

// --- SetFilePointer ---------------------------------------------------------------------------

TEST_F(FileTest, SetFilePointerMovesOrFailsWithoutMoving) {
  constexpr std::uint32_t kInvalid = kInvalidSetFilePointer;
  EXPECT_EQ(kInvalid, 0xFFFFFFFFu);
  // Every row starts from position 4 in a 10-byte file. For example, -4 from the current position
  // gives 0, while -5 would give -1, so it fails and the position stays 4.
  const struct {
    std::int32_t distance;
    int method;
    std::uint32_t result;
    std::uint32_t positionAfter;
  } cases[] = {
      {0, kFileBegin, 0, 0},         {7, kFileBegin, 7, 7},
      {3, kFileCurrent, 7, 7},       {-4, kFileCurrent, 0, 0},
      {0, kFileCurrent, 4, 4},       {-2, kFileEnd, 8, 8},
      {0, kFileEnd, 10, 10},         {-10, kFileEnd, 0, 0},
      {5, kFileEnd, 15, 15},  // past the end is allowed, as on Windows
      {-1, kFileBegin, kInvalid, 4}, {-5, kFileCurrent, kInvalid, 4},
      {-11, kFileEnd, kInvalid, 4},  {0, 3, kInvalid, 4},  // no such origin
  };
  WriteFile(Host("a.mp3"), "0123456789");
  File file = File::OpenExisting(Win("a.mp3"), File::Access::kRead);
  ASSERT_TRUE(file.IsOpen());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.distance << " from " << c.method);
    // Puts the position back to 4, because the row before has moved it by its seek and perhaps by
    // a one-byte read. Rows therefore don't depend on their order.
    ASSERT_EQ(file.SetFilePointer(4, kFileBegin), 4u);
    EXPECT_EQ(file.SetFilePointer(c.distance, c.method), c.result);
    // A move by 0 from the current position changes nothing and returns where the file stands.
    EXPECT_EQ(file.SetFilePointer(0, kFileCurrent), c.positionAfter);
    if (c.positionAfter < 10) {
      // The next read starts at the position reported.
      char byte = 0;
      ASSERT_EQ(file.Read(&byte, 1), 1);
      // The byte at position p is the digit p, so position 7 must read '7', and a failed seek must
      // read '4'.
      EXPECT_EQ(byte, static_cast<char>('0' + c.positionAfter));
    }
  }
}

// A signed distance reaches 0x7FFFFFFF at most, so two steps are needed to get to 0xFFFFFFFE.
// Seeking past the end is allowed, so ten bytes of file are enough.
TEST_F(FileTest, SetFilePointerBeyond32BitsFailsWithoutMoving) {
  WriteFile(Host("a.mp3"), "0123456789");
  File file = File::OpenExisting(Win("a.mp3"), File::Access::kRead);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(file.SetFilePointer(0x7FFFFFFF, kFileBegin), 0x7FFFFFFFu);
  ASSERT_EQ(file.SetFilePointer(0x7FFFFFFF, kFileCurrent), 0xFFFFFFFEu);
  // 0xFFFFFFFF is the failure value itself, so the last position a 32-bit answer can name is
  // one short of it.
  EXPECT_EQ(file.SetFilePointer(1, kFileCurrent), kInvalidSetFilePointer);
  EXPECT_EQ(file.SetFilePointer(0, kFileCurrent), 0xFFFFFFFEu);
}

// --- Write, Flush, Close ----------------------------------------------------------------------

TEST_F(FileTest, AFailingWriteIsShortAndTheFileCarriesOn) {
  File file = File::CreateAlways(Win("a.mp3"));
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(file.Write("abc", 3), 3u);
  {
    FaultGuard failWrites(fault::Op::kWrite);
    EXPECT_LT(file.Write("defg", 4), 4u);
  }
  // This write must land at position 3, right after "abc". The failed one may report any short
  // count, but the size of 6 leaves no room for a byte of "defg" or a gap.
  EXPECT_EQ(file.Write("xyz", 3), 3u);
  EXPECT_EQ(file.Size(), 6u);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(Host("a.mp3")), "abcxyz");

  File closed;
  // Write returns a count, so a closed file gives 0, where Read gives -1.
  EXPECT_EQ(closed.Write("a", 1), 0u);
}

TEST_F(FileTest, FlushReportsAFailure) {
  File file = File::CreateAlways(Win("a.mp3"));
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(file.Write("abc", 3), 3u);
  EXPECT_TRUE(file.Flush());
  // Declared after the file, the guard is destroyed first, so the file's own closing is not under
  // the fault.
  FaultGuard failFlush(fault::Op::kFlush);
  EXPECT_FALSE(file.Flush());
}

TEST_F(FileTest, CloseTwiceIsHarmlessAndReleasesTheFile) {
  WriteFile(Host("a.mp3"), "abc");
  File file = File::OpenExisting(Win("a.mp3"), File::Access::kReadWrite);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  // The second close has nothing to close; in particular not a descriptor reused since.
  File other = File::OpenExisting(Win("a.mp3"), File::Access::kRead);
  // The system hands out the lowest free descriptor, so this file may well have the number just
  // released. A second close that still remembered it would close this file instead.
  ASSERT_TRUE(other.IsOpen());
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(other.IsOpen());
  // The refusal shows that the other file's hold survived the second close, and the read below
  // that its descriptor did.
  EXPECT_FALSE(File::OpenExisting(Win("a.mp3"), File::Access::kReadWrite).IsOpen());
  char buffer[4] = {};
  EXPECT_EQ(other.Read(buffer, sizeof buffer), 3);
}

TEST_F(FileTest, AFailedCloseStillLetsGoOfTheFile) {
  WriteFile(Host("a.mp3"), "abc");
  File file = File::OpenExisting(Win("a.mp3"), File::Access::kReadWrite);
  ASSERT_TRUE(file.IsOpen());
  {
    FaultGuard failClose(fault::Op::kClose);
    EXPECT_FALSE(file.Close());
  }
  EXPECT_FALSE(file.IsOpen());
  // The file was held for writing, which shuts out even a reader, so this open would fail if the
  // hold had outlived the failed close.
  EXPECT_TRUE(File::OpenExisting(Win("a.mp3"), File::Access::kRead).IsOpen());
}

// --- CopyRestTo -------------------------------------------------------------------------------

TEST_F(FileTest, CopyRestToAppendsFromThePosition) {
  WriteFile(Host("in"), "HEADER-audio bytes");
  File in = File::OpenExisting(Win("in"), File::Access::kRead);
  File out = File::CreateAlways(Win("out"));
  ASSERT_TRUE(in.IsOpen() && out.IsOpen());
  ASSERT_EQ(out.Write("TAG:", 4), 4u);
  // "HEADER-" is 7 bytes long, so the copy starts at the 'a' of "audio" and goes in after the 4
  // bytes of "TAG:".
  ASSERT_EQ(in.SetFilePointer(7, kFileBegin), 7u);
  EXPECT_TRUE(in.CopyRestTo(out));
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(ReadFile(Host("out")), "TAG:audio bytes");
  in.Close();

  for (const fault::Op op : {fault::Op::kRead, fault::Op::kWrite}) {
    SCOPED_TRACE(static_cast<int>(op));
    File source = File::OpenExisting(Win("in"), File::Access::kRead);
    File target = File::CreateAlways(Win("out2"));
    ASSERT_TRUE(source.IsOpen() && target.IsOpen());
    // Set only after both files are open, so the copy is what meets the fault. A failure on either
    // side, reading or writing, must give false.
    FaultGuard fail(op);
    EXPECT_FALSE(source.CopyRestTo(target));
  }
}

// Each failure keeps the reason of the call that failed, whatever ran after it.
TEST(FileError, IsTakenAtTheFailingCall) {
  pelorin::testing::TempDir dir;
  // A File that failed to open still carries the reason, which is why Error can be asked of the
  // temporary.
  EXPECT_EQ(File::OpenExisting(dir.Win("missing.mp3"), File::Access::kRead).Error(),
            std::errc::no_such_file_or_directory);
  pelorin::testing::WriteFile(dir.Host("a.mp3"), "abc");
  pelorin::testing::SetReadOnly(dir.Host("a.mp3"), true);
  EXPECT_EQ(File::OpenExisting(dir.Win("a.mp3"), File::Access::kReadWrite).Error(),
            std::errc::permission_denied);
  // With write permission back, the next refusal can only come from the holder, so busy and
  // permission denied are told apart.
  pelorin::testing::SetReadOnly(dir.Host("a.mp3"), false);
  {
    File holder = File::OpenExisting(dir.Win("a.mp3"), File::Access::kRead);
    ASSERT_TRUE(holder.IsOpen());
    EXPECT_EQ(File::OpenExisting(dir.Win("a.mp3"), File::Access::kReadWrite).Error(),
              std::errc::device_or_resource_busy);
  }
  File file = File::OpenExisting(dir.Win("a.mp3"), File::Access::kReadWrite);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_FALSE(file.Error());
  {
    pelorin::testing::FaultGuard failWrite(fault::Op::kWrite);
    EXPECT_EQ(file.Write("x", 1), 0u);
  }
  errno = ENOENT;  // a later call's errno changes nothing
  // The reason must have been stored when the write failed. Looked up in errno only now, it would
  // be "no such file".
  EXPECT_EQ(file.Error(), std::errc::io_error);
  // 7 is not a known origin, so the seek fails, and its reason replaces the one left by the write.
  EXPECT_EQ(file.SetFilePointer(0, 7), kInvalidSetFilePointer);
  EXPECT_EQ(file.Error(), std::errc::invalid_argument);
}

}  // namespace
}  // namespace pelorin::platform
