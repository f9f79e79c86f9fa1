/*
 * Stages new files beside their targets, commits them and then looks at the directory from
 * outside, to prove that a target holds either its old bytes or the whole new file. The source
 * side is tested the same way: opening with and without exclusive hold, moving, deleting and
 * noticing changes. Most cases run twice, once with an unnamed temporary file and once with a
 * named sibling, which a fault hook forces by failing Op::kUnnamedFile. The hook outlives the
 * statement that sets it, so it is cleared by a fixture, a guard or by hand before later steps
 * count on working calls.
 */
#include "platform/staged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/win_path.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using fault::Op;
using pelorin::testing::Exists;
using pelorin::testing::FaultGuard;
using pelorin::testing::Names;
using pelorin::testing::ReadFile;
using pelorin::testing::WriteFile;

// Follows links, since it uses stat and not lstat. A failed stat marks the test as failed but does
// not stop it, and the inode returned is then 0.
ino_t InodeOf(const std::string& hostPath) {
  struct stat st {};
  EXPECT_EQ(::stat(hostPath.c_str(), &st), 0) << hostPath;
  return st.st_ino;
}

// Gives each test a fresh directory with one 20-byte source, so an offset into it can be read off
// its text: byte 4 is '4' and byte 10 is 'a'.
class StagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_.Host("src.mp3"), "0123456789abcdefghij"); }
  // A failed ASSERT leaves a test early, so the hook is cleared here and not at the end of the
  // test bodies, or the next test would run with its faults.
  void TearDown() override { fault::ClearHook(); }
  std::string Host(std::string_view name = "") const { return dir_.Host(name); }
  std::string Win(std::string_view name = "") const { return dir_.Win(name); }

  // Stages "<head>" + src[4..14) + "<tail>" for `target`, committed or not.
  bool Stage(const std::string& target, bool commit, bool* unnamed = nullptr) {
    SourceFile source = SourceFile::Open(Win("src.mp3"), false);
    EXPECT_TRUE(source.IsOpen());
    StagedFile out = StagedFile::Create(Win(target));
    // Returns false without a failure of its own; the caller's ASSERT on the result is what
    // reports it.
    if (!out.IsOpen()) {
      return false;
    }
    if (unnamed != nullptr) {
      *unnamed = out.IsUnnamed();
    }
    // Ten bytes from offset 4 are "456789abcd", so the whole file reads "<head>456789abcd<tail>".
    // The attributes come last because a later write would move the modification time on again.
    const bool written = out.Write("<head>", 6) && out.AppendFrom(source, 4, 10) &&
                         out.Write("<tail>", 6) && out.TakeAttributesOf(source, true);
    // Without a commit, `out` is destroyed on return, so the caller sees the directory as the
    // destructor leaves it.
    return written && (!commit || out.Commit(Durability::kCache));
  }

  pelorin::testing::TempDir dir_;
};

TEST_F(StagedFileTest, NoNameUntilCommittedThenTheWholeFile) {
  bool unnamed = false;
  {
    SourceFile source = SourceFile::Open(Win("src.mp3"), false);
    StagedFile out = StagedFile::Create(Win("new.mp3"));
    ASSERT_TRUE(out.IsOpen());
    unnamed = out.IsUnnamed();
    ASSERT_TRUE(out.Write("<head>", 6));
    ASSERT_TRUE(out.AppendFrom(source, 4, 10));
    // Checked while `out` is open with 16 bytes written: a listing made after the commit could not
    // show that the name was missing until then.
    EXPECT_EQ(Names(Host()), std::vector<std::string>{"src.mp3"})
        << "a half-written file has a name";
    ASSERT_TRUE(out.Commit(Durability::kDisk));
  }
  // Fails, and does not skip, where the file system has no O_TMPFILE, because the empty listing
  // above is promised only for an unnamed file.
  EXPECT_TRUE(unnamed) << "this test's file system offers O_TMPFILE";
  EXPECT_EQ(ReadFile(Host("new.mp3")), "<head>456789abcd");
}

TEST_F(StagedFileTest, UncommittedFileLeavesNothing) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    if (named) {
      // Stays set until TearDown, so the unnamed pass has to come first in the loop.
      fault::SetHook([](Op op) { return op == Op::kUnnamedFile; });
    }
    ASSERT_TRUE(Stage("new.mp3", false));
    // A named sibling did exist during the second pass, so this also proves that the destructor of
    // an uncommitted file removes it.
    EXPECT_EQ(Names(Host()), std::vector<std::string>{"src.mp3"});
  }
}

TEST_F(StagedFileTest, ReplacesAnExistingFileAndKeepsTheSourcesAttributes) {
  WriteFile(Host("old.mp3"), "old bytes");
  // Under the usual umask neither a new file nor the old target has mode 0640, so finding it on
  // the result means it came from the source.
  ASSERT_EQ(::chmod(Host("src.mp3").c_str(), 0640), 0);
  ASSERT_TRUE(Stage("old.mp3", true));
  EXPECT_EQ(ReadFile(Host("old.mp3")), "<head>456789abcd<tail>");
  EXPECT_EQ(Names(Host()), (std::vector<std::string>{"old.mp3", "src.mp3"}));
  struct stat src {};
  struct stat out {};
  ASSERT_EQ(::stat(Host("src.mp3").c_str(), &src), 0);
  ASSERT_EQ(::stat(Host("old.mp3").c_str(), &out), 0);
  EXPECT_EQ(out.st_mode & 07777, 0640u);
  EXPECT_EQ(out.st_mtim.tv_sec, src.st_mtim.tv_sec);
  // Nanoseconds are compared too: both files are written within moments, so equal seconds alone
  // could be chance.
  EXPECT_EQ(out.st_mtim.tv_nsec, src.st_mtim.tv_nsec);
}

TEST_F(StagedFileTest, NamedSiblingWhereNoUnnamedFileIsOffered) {
  fault::SetHook([](Op op) { return op == Op::kUnnamedFile; });
  WriteFile(Host("old.mp3"), "old bytes");
  // One name is free and one is taken, so the sibling is placed both ways: under a new name and
  // over an old file.
  for (const char* target : {"new.mp3", "old.mp3"}) {
    SCOPED_TRACE(target);
    // Starts as true so that the false expected below can come only from Stage having asked the
    // file.
    bool unnamed = true;
    ASSERT_TRUE(Stage(target, true, &unnamed));
    EXPECT_FALSE(unnamed);
    EXPECT_EQ(ReadFile(Host(target)), "<head>456789abcd<tail>");
  }
  EXPECT_EQ(Names(Host()), (std::vector<std::string>{"new.mp3", "old.mp3", "src.mp3"}));
}

TEST_F(StagedFileTest, ATargetThatMayNotBeReplacedStaysAsItWas) {
  WriteFile(Host("ro.mp3"), "read-only");
  pelorin::testing::SetReadOnly(Host("ro.mp3"), true);
  WriteFile(Host("held.mp3"), "held");
  // Has to stay open through the loop: its hold is what makes the commit onto held.mp3 fail.
  const File holder = File::OpenExisting(Win("held.mp3"), File::Access::kRead);
  ASSERT_TRUE(holder.IsOpen());
  pelorin::testing::MakeDirs(Host("dir.mp3"));
  for (const char* target : {"ro.mp3", "held.mp3", "dir.mp3"}) {
    SCOPED_TRACE(target);
    SourceFile source = SourceFile::Open(Win("src.mp3"), false);
    StagedFile out = StagedFile::Create(Win(target));
    // Writing works for all three targets because the bytes go to the temporary file; the refusal
    // is expected from Commit.
    ASSERT_TRUE(out.Write("new", 3));
    EXPECT_FALSE(out.Commit(Durability::kCache));
    EXPECT_TRUE(out.ErrorCode());
  }
  EXPECT_EQ(ReadFile(Host("ro.mp3")), "read-only");
  EXPECT_EQ(ReadFile(Host("held.mp3")), "held");
  // Three refused commits, and no temporary file is left beside the targets.
  EXPECT_EQ(Names(Host()), (std::vector<std::string>{"dir.mp3", "held.mp3", "ro.mp3", "src.mp3"}));
}

TEST_F(StagedFileTest, AFailingCommitLeavesTheOldFileAndNoOther) {
  WriteFile(Host("old.mp3"), "old bytes");
  for (const bool named : {false, true}) {
    // Each step fails in turn for both kinds of temporary file and both targets, 12 commits in
    // all. Commit is asked for kDisk because with kCache the flush would not be a step of it.
    for (const Op op : {Op::kFlush, Op::kClose, Op::kRename}) {
      SCOPED_TRACE(std::string(named ? "named " : "unnamed ") + std::to_string(int(op)));
      fault::SetHook([=](Op asked) { return asked == op || (named && asked == Op::kUnnamedFile); });
      for (const char* target : {"old.mp3", "new.mp3"}) {
        // Destroyed at the end of each pass, while the hook is still set, so the clean-up has to
        // work even as the chosen step goes on failing.
        StagedFile out = StagedFile::Create(Win(target));
        ASSERT_TRUE(out.Write("new", 3));
        EXPECT_FALSE(out.Commit(Durability::kDisk));
      }
      fault::ClearHook();
      EXPECT_EQ(ReadFile(Host("old.mp3")), "old bytes");
      EXPECT_EQ(Names(Host()), (std::vector<std::string>{"old.mp3", "src.mp3"}));
    }
  }
}

TEST_F(StagedFileTest, AppendFromFailsWhenTheSourceEndsSooner) {
  SourceFile source = SourceFile::Open(Win("src.mp3"), false);
  StagedFile out = StagedFile::Create(Win("new.mp3"));
  // Offset 10 plus 10 bytes ends exactly at the source's 20 bytes and is allowed; 15 plus 10 would
  // need 25, and a short copy counts as a failure.
  EXPECT_TRUE(out.AppendFrom(source, 10, 10));
  EXPECT_FALSE(out.AppendFrom(source, 15, 10));
}

TEST_F(StagedFileTest, FullDiskFailsTheWriteWithItsReason) {
  // A file size limit stands in for the full disk, hence file_too_large below and not a lack of
  // space. The 6 bytes of the head fit within 8; the 20 that follow do not.
  pelorin::testing::FileSizeLimit limit(8);
  SourceFile source = SourceFile::Open(Win("src.mp3"), false);
  StagedFile out = StagedFile::Create(Win("new.mp3"));
  ASSERT_TRUE(out.Write("<head>", 6));
  EXPECT_FALSE(out.AppendFrom(source, 0, 20));
  EXPECT_EQ(out.ErrorCode(), std::errc::file_too_large);
}

TEST(SourceFileTest, ExclusiveOnlyWhenNoOtherOpenerHoldsIt) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host("a.mp3"), "abc");
  const int reader = ::open(dir.Host("a.mp3").c_str(), O_RDONLY);
  // flock belongs to the open file description, so this lock counts against the opens below
  // although they are made by the same process.
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  // The temporary is closed at the end of its statement, so in the next line the reader alone
  // stands in the way.
  EXPECT_TRUE(SourceFile::Open(dir.Win("a.mp3"), false).IsOpen());
  EXPECT_FALSE(SourceFile::Open(dir.Win("a.mp3"), true).IsOpen());
  ::close(reader);
  SourceFile mover = SourceFile::Open(dir.Win("a.mp3"), true);
  ASSERT_TRUE(mover.IsOpen());
  EXPECT_FALSE(SourceFile::Open(dir.Win("a.mp3"), false).IsOpen());
  EXPECT_FALSE(SourceFile::Open(dir.Win("missing.mp3"), false).IsOpen());
  EXPECT_FALSE(SourceFile::Open(dir.Win(""), false).IsOpen());  // a directory
}

TEST(SourceFileTest, MoveIsARenameAndDeleteOnlyItsOwnName) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host("a.mp3"), "abc");
  WriteFile(dir.Host("b.mp3"), "old");
  const ino_t inode = InodeOf(dir.Host("a.mp3"));
  SourceFile a = SourceFile::Open(dir.Win("a.mp3"), true);
  EXPECT_EQ(a.MoveTo(dir.Win("b.mp3"), Durability::kDisk), SourceFile::MoveResult::kMoved);
  EXPECT_FALSE(Exists(dir.Host("a.mp3")));
  // The same inode under the new name shows a rename; a copy would have made a new one.
  EXPECT_EQ(InodeOf(dir.Host("b.mp3")), inode);

  SourceFile b = SourceFile::Open(dir.Win("b.mp3"), true);
  // `a` is still in scope and had this same inode open exclusively, so a finished move must have
  // given up its hold.
  ASSERT_TRUE(b.IsOpen());
  // Another file has taken the name meanwhile: it is not ours to delete.
  ASSERT_EQ(::rename(dir.Host("b.mp3").c_str(), dir.Host("c.mp3").c_str()), 0);
  WriteFile(dir.Host("b.mp3"), "someone else's");
  // `b` still refers to the file now called c.mp3, so Delete has to compare what the name holds at
  // this moment before it removes it.
  EXPECT_FALSE(b.Delete());
  EXPECT_EQ(ReadFile(dir.Host("b.mp3")), "someone else's");
}

TEST(SourceFileTest, MoveAcrossFileSystemsChangesNothing) {
  pelorin::testing::TempDir dir;
  std::string other = "/dev/shm/pelorin-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so `other` is the real directory from here on.
  if (::mkdtemp(other.data()) == nullptr) {
    GTEST_SKIP() << "no /dev/shm";
  }
  WriteFile(dir.Host("a.mp3"), "abc");
  SourceFile a = SourceFile::Open(dir.Win("a.mp3"), true);
  const SourceFile::MoveResult result =
      a.MoveTo(*FromHostPath(other + "/a.mp3"), Durability::kCache);
  // Has to be read before remove_all takes the evidence away: a file that arrived means the rename
  // worked, so both directories share a file system and the case cannot be tried.
  const bool sameFileSystem = Exists(other + "/a.mp3");
  std::filesystem::remove_all(other);
  if (sameFileSystem) {
    GTEST_SKIP() << "/dev/shm is on the test's file system";
  }
  EXPECT_EQ(result, SourceFile::MoveResult::kOtherFileSystem);
  EXPECT_EQ(ReadFile(dir.Host("a.mp3")), "abc");
}

TEST(RemoveStaleTemporaryFiles, RemovesOnlyWhatNoOneHolds) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host(".pelorin-partial-stale1"), "left by a killed run");
  WriteFile(dir.Host(".pelorin-partial-held01"), "being written");
  WriteFile(dir.Host("track.mp3"), "a track");
  WriteFile(dir.Host(".pelorin-other"), "not ours");
  // Names of another form than our temporary files' (the prefix and six letters or digits) are
  // not ours, whoever made them.
  WriteFile(dir.Host(".pelorin-partial-notes.txt"), "a user's file");
  // Six characters, but the hyphen is neither a letter nor a digit; the name after it fails by
  // being too short.
  WriteFile(dir.Host(".pelorin-partial-ab-123"), "a user's file");
  WriteFile(dir.Host(".pelorin-partial-abc"), "a user's file");
  ASSERT_EQ(::symlink("track.mp3", dir.Host(".pelorin-partial-link").c_str()), 0);
  pelorin::testing::MakeDirs(dir.Host(".pelorin-partial-dir"));
  const int holder = ::open(dir.Host(".pelorin-partial-held01").c_str(), O_RDONLY);
  // Held through a descriptor of the test's own, as a running writer would hold it; its name has
  // the right form, so the lock alone saves it.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  // Just the stale1 file goes: its name has the right form and nobody holds it.
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.Win("")), 1);
  EXPECT_EQ(Names(dir.Host()),
            (std::vector<std::string>{".pelorin-other", ".pelorin-partial-ab-123",
                                      ".pelorin-partial-abc", ".pelorin-partial-dir",
                                      ".pelorin-partial-held01", ".pelorin-partial-link",
                                      ".pelorin-partial-notes.txt", "track.mp3"}));
  ::close(holder);
  // Closing the holder dropped its lock, so the file spared before is now stale. A missing
  // directory, below, counts as nothing to remove.
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.Win("")), 1);
  EXPECT_FALSE(Exists(dir.Host(".pelorin-partial-held01")));
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.Win("missing")), 0);
}

TEST(RemoveStaleTemporaryFiles, SparesTheSiblingsOfRunsUnderWay) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host("src.mp3"), "abc");
  WriteFile(dir.Host("old.mp3"), "old");
  // A named sibling while it is written, and the hidden name an unnamed file gets just before
  // it replaces an existing one.
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "hidden");
    int removedMeanwhile = 0;
    int renames = 0;
    // Runs the clean-up from inside Commit, at each rename it asks for, which is when a temporary
    // name is there to be found. Returning `named` for kUnnamedFile chooses the kind of temporary
    // file.
    fault::SetHook([&](Op op) {
      if (op == Op::kUnnamedFile) {
        return named;
      }
      if (op == Op::kRename) {
        ++renames;
        removedMeanwhile += RemoveStaleTemporaryFiles(dir.Win(""));
      }
      return false;
    });
    StagedFile out = StagedFile::Create(dir.Win("old.mp3"));
    ASSERT_TRUE(out.Write("new", 3));
    EXPECT_TRUE(out.Commit(Durability::kCache));
    fault::ClearHook();
    EXPECT_EQ(removedMeanwhile, 0);
    EXPECT_EQ(renames, named ? 1 : 2);  // the hidden name's link, then the exchange
    EXPECT_EQ(ReadFile(dir.Host("old.mp3")), "new");
    // Puts the old bytes back, so that the second pass also replaces "old" and cannot pass on what
    // the first one left.
    WriteFile(dir.Host("old.mp3"), "old");
  }
  EXPECT_EQ(Names(dir.Host()), (std::vector<std::string>{"old.mp3", "src.mp3"}));
}

TEST(SourceFile, NoticesAChangeSinceItWasOpened) {
  pelorin::testing::TempDir dir;
  const struct {
    const char* label;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"appended", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
      {"rewritten in place",
       [](const std::string& p) {
         // Overwrites one byte, giving "aXcdef": the size and inode stay as they were, so
         // comparing those two would miss it.
         const int fd = ::open(p.c_str(), O_WRONLY);
         EXPECT_EQ(::pwrite(fd, "X", 1, 1), 1);
         ::close(fd);
       }},
      {"replaced by another file",
       [](const std::string& p) {
         // The same six bytes under the same name but in another inode, so neither the length nor
         // the content gives it away.
         WriteFile(p + ".new", "abcdef");
         std::filesystem::rename(p + ".new", p);
       }},
      {"truncated", [](const std::string& p) { std::filesystem::resize_file(p, 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(dir.Host("a.mp3"), "abcdef");
    SourceFile source = SourceFile::Open(dir.Win("a.mp3"), false);
    ASSERT_TRUE(source.IsOpen());
    std::error_code ec;
    // Asked first on the untouched file, so that a check that reports a change for everything
    // fails as well.
    EXPECT_FALSE(source.ChangedSinceOpen(ec));
    EXPECT_FALSE(ec);
    c.change(dir.Host("a.mp3"));
    EXPECT_TRUE(source.ChangedSinceOpen(ec));
  }
}

TEST(SourceFile, ALinkIsNeverRenamed) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host("real.mp3"), "abc");
  // The link's target is relative: moved into out/, it would point to out/real.mp3, which does not
  // exist.
  ASSERT_EQ(::symlink("real.mp3", dir.Host("link.mp3").c_str()), 0);
  pelorin::testing::MakeDirs(dir.Host("out"));
  SourceFile source = SourceFile::Open(dir.Win("link.mp3"), true);
  ASSERT_TRUE(source.IsOpen());
  EXPECT_TRUE(source.IsLink());
  // Both places are on one file system; a link gets this answer all the same, which tells the
  // caller that no rename was made.
  EXPECT_EQ(source.MoveTo(dir.Win("out/a.mp3"), Durability::kDisk),
            SourceFile::MoveResult::kOtherFileSystem);
  EXPECT_FALSE(Exists(dir.Host("out/a.mp3")));
  // Deleting it removes the link; the file it names stays.
  EXPECT_TRUE(source.Delete());
  EXPECT_FALSE(std::filesystem::is_symlink(dir.Host("link.mp3")));
  EXPECT_EQ(ReadFile(dir.Host("real.mp3")), "abc");
}

TEST(StagedFile, NeverReplacesAFileOfTheRunsOwn) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host("t.mp3"), "the first track");
  // Identifies the file itself and not its path; Commit gets the list and must refuse a target
  // found in it, with file_exists.
  const std::vector<FileIdentity> own = {*IdentityOf(dir.Win("t.mp3"))};
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    fault::SetHook([unnamed](Op op) { return !unnamed && op == Op::kUnnamedFile; });
    StagedFile out = StagedFile::Create(dir.Win("t.mp3"));
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(out.Write("other", 5));
    EXPECT_FALSE(out.Commit(Durability::kDisk, own));
    fault::ClearHook();
    EXPECT_EQ(out.ErrorCode(), std::errc::file_exists);
  }
  EXPECT_EQ(ReadFile(dir.Host("t.mp3")), "the first track");
  EXPECT_EQ(Names(dir.Host()), std::vector<std::string>{"t.mp3"});
}

TEST(StagedFile, AFailedDirectoryFlushIsReportedWithTheFileInPlace) {
  pelorin::testing::TempDir dir;
  // The order matters: the first pass creates t.mp3, which is the old file that the second one
  // replaces.
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "over an old file" : "new name");
    StagedFile out = StagedFile::Create(dir.Win("t.mp3"));
    ASSERT_TRUE(out.Write("new", 3));
    FaultGuard failFlush(Op::kFlushDirectory);
    EXPECT_FALSE(out.Commit(Durability::kDisk));
    // A false from Commit does not mean that the target is unchanged. Here the new file already
    // has its name and just the directory's flush failed; IsPlaced tells the two apart.
    EXPECT_TRUE(out.IsPlaced());
    EXPECT_EQ(out.ErrorCode(), std::errc::io_error);
    EXPECT_EQ(ReadFile(dir.Host("t.mp3")), "new");
  }
  // Without the need for the disk nothing is flushed, and nothing can fail so.
  FaultGuard failFlush(Op::kFlushDirectory);
  StagedFile out = StagedFile::Create(dir.Win("t.mp3"));
  ASSERT_TRUE(out.Write("cached", 6));
  EXPECT_TRUE(out.Commit(Durability::kCache));
}

TEST(StagedFile, AnOldFileThatCouldNotBeRemovedIsLeftForTheNextRun) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host("t.mp3"), "old");
  StagedFile out = StagedFile::Create(dir.Win("t.mp3"));
  ASSERT_TRUE(out.Write("new", 3));
  {
    // Covers the commit alone, because the clean-up further down has to be able to unlink.
    FaultGuard failUnlink(Op::kUnlink);
    // Succeeds although the old file could not be removed: the new one is in place, and LeftOver
    // reports the rest.
    ASSERT_TRUE(out.Commit(Durability::kCache));
  }
  EXPECT_TRUE(out.LeftOver());
  EXPECT_EQ(ReadFile(dir.Host("t.mp3")), "new");
  // The old file bears a name of the one form that a later run removes.
  std::vector<std::string> names = Names(dir.Host());
  ASSERT_EQ(names.size(), 2u);
  // The listing is sorted and '.' comes before 't', so the first name is the one left over.
  EXPECT_EQ(names[0].rfind(".pelorin-partial-", 0), 0u);
  EXPECT_EQ(names[0].size(), std::string(".pelorin-partial-").size() + 6);
  // `out` is still in scope, and a held file would be spared, so a count of 1 also shows that it
  // no longer holds the old file.
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.Win("")), 1);
  EXPECT_EQ(Names(dir.Host()), std::vector<std::string>{"t.mp3"});
}

}  // namespace
}  // namespace pelorin::platform
