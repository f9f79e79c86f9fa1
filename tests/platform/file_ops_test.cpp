/*
 * Runs the file operations (copy, move, replace, delete, directory creation, attributes, status)
 * against real files in a temporary directory. A test usually prepares files through host paths,
 * calls the operation with the Windows form of the same paths, and then compares contents, modes
 * and the directory's list of names, where a leftover partial file would show as an extra entry.
 * Disk errors come from a FaultGuard that makes one kind of system call fail while it is in scope.
 * Moves that cannot be a rename use a second file system, and those checks are left out on a host
 * that has none.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/win_path.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using pelorin::testing::Cp932;
using pelorin::testing::Exists;
using pelorin::testing::MakeDirs;
using pelorin::testing::Names;
using pelorin::testing::ReadFile;
using pelorin::testing::SetReadOnly;
using pelorin::testing::WriteFile;

using pelorin::testing::FaultGuard;

// Follows symbolic links, as stat does, so a link reports the file behind it. A failed call is
// recorded with EXPECT, since ASSERT cannot be used in a function that returns a value, and the
// caller then gets a zeroed struct.
struct stat StatOf(const std::string& hostPath) {
  struct stat st {};
  EXPECT_EQ(::stat(hostPath.c_str(), &st), 0) << hostPath;
  return st;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file's
// 0100640 comes back as 0640.
mode_t ModeOf(const std::string& hostPath) {
  return StatOf(hostPath).st_mode & 07777;
}

// A failed ASSERT in here returns from this helper alone; the calling test is marked as failed but
// goes on.
void SetMtime(const std::string& hostPath, time_t seconds, long nanoseconds) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, hostPath.c_str(), times, 0), 0);
}

// A directory on another file system than the test's temporary directory (tmpfs /dev/shm),
// for the moves that cannot be a rename; empty when this host has none.
class OtherFileSystemDir {
 public:
  // mkdtemp writes the final name over the X's, so the pattern must be a writable string of the
  // caller's. If it fails, m_root stays empty and the object counts as unavailable.
  explicit OtherFileSystemDir(const std::string& nearHostPath) {
    std::string pattern = "/dev/shm/pelorin-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      return;
    }
    m_root = pattern;
    // With equal device numbers a plain rename would work between the two directories and the
    // copying path would not be tested, so the directory is given up as if there were none.
    if (StatOf(m_root).st_dev == StatOf(nearHostPath).st_dev) {
      std::filesystem::remove_all(m_root);
      m_root.clear();
    }
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~OtherFileSystemDir() {
    if (!m_root.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_root, ignored);
    }
  }
  // A copy would own the same directory, and the first of the two to be destroyed would remove it
  // under the other.
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

  bool Available() const { return !m_root.empty(); }
  // Only meaningful while Available() is true: with an empty root, a name such as "a" would give
  // "/a".
  std::string Host(std::string_view name = "") const {
    return name.empty() ? m_root : m_root + "/" + std::string(name);
  }
  // The optional is dereferenced unchecked, so the host path must be one that FromHostPath can
  // express.
  std::string Win(std::string_view name = "") const { return *FromHostPath(Host(name)); }

 private:
  std::string m_root;
};

// Host and Win are public because the lambdas in the test tables call them through a const
// FileOpsTest&. googletest builds a new fixture for each test, so no test sees files left by
// another.
class FileOpsTest : public ::testing::Test {
 public:
  std::string Host(std::string_view name = "") const { return dir_.Host(name); }
  std::string Win(std::string_view name = "") const { return dir_.Win(name); }

 private:
  pelorin::testing::TempDir dir_;
};

// --- A read-only or held file is protected from every kind of change --------------------------

TEST_F(FileOpsTest, AReadOnlyOrHeldFileWithstandsEveryChange) {
  // One operation aimed at target.mp3. Its result is true when the operation got through, and
  // other.mp3 is at hand as a source for those that need one.
  struct Change {
    const char* name;
    // Applies to the read-only round alone; a held file refuses reading as well.
    bool allowedWhenReadOnly;
    std::function<bool(const FileOpsTest&)> apply;
  };
  const Change changes[] = {
      {"OpenExisting for reading", true,
       [](const FileOpsTest& t) {
         return File::OpenExisting(t.Win("target.mp3"), File::Access::kRead).IsOpen();
       }},
      {"OpenExisting for writing", false,
       [](const FileOpsTest& t) {
         return File::OpenExisting(t.Win("target.mp3"), File::Access::kReadWrite).IsOpen();
       }},
      {"CreateAlways", false,
       [](const FileOpsTest& t) { return File::CreateAlways(t.Win("target.mp3")).IsOpen(); }},
      {"CopyFile onto it", false,
       [](const FileOpsTest& t) {
         return CopyFile(t.Win("other.mp3"), t.Win("target.mp3"), false);
       }},
      {"CopyFile onto it to disk", false,
       [](const FileOpsTest& t) {
         return CopyFile(t.Win("other.mp3"), t.Win("target.mp3"), false, Durability::kDisk);
       }},
      {"ReplaceFile onto it", false,
       [](const FileOpsTest& t) { return ReplaceFile(t.Win("other.mp3"), t.Win("target.mp3")); }},
      {"DeleteFile", false, [](const FileOpsTest& t) { return DeleteFile(t.Win("target.mp3")); }},
  };
  for (const bool readOnly : {true, false}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + (readOnly ? ", read-only" : ", held"));
      WriteFile(Host("target.mp3"), "original");
      WriteFile(Host("other.mp3"), "replacement");
      File holder;
      // The two protections are tried separately: a file without write permission that nobody has
      // open, and a writable file that another opener holds.
      if (readOnly) {
        SetReadOnly(Host("target.mp3"), true);
      } else {
        // The holder lives until the end of this round, so the file is free again when the next
        // round writes it.
        holder = File::OpenExisting(Win("target.mp3"), File::Access::kReadWrite);
        ASSERT_TRUE(holder.IsOpen());
      }

      // Comes out true in one case out of all: opening the read-only file for reading. With a
      // holder readOnly is false, so a refusal is expected from every change.
      EXPECT_EQ(change.apply(*this), readOnly && change.allowedWhenReadOnly);

      // A refusal is not enough: both files must keep their bytes, and an operation that prepares
      // a temporary file must have cleared it away.
      EXPECT_EQ(ReadFile(Host("target.mp3")), "original");
      EXPECT_EQ(ReadFile(Host("other.mp3")), "replacement");
      EXPECT_EQ(Names(Host()), (std::vector<std::string>{"other.mp3", "target.mp3"}));
      if (readOnly) {
        // The write bit must still be off, which shows that no operation lifted the protection in
        // order to try. It is then set again for the next round.
        EXPECT_EQ(ModeOf(Host("target.mp3")) & S_IWUSR, 0u);
        SetReadOnly(Host("target.mp3"), false);
      }
    }
  }
}

// --- CopyFile ---------------------------------------------------------------------------------

TEST_F(FileOpsTest, CopyFileRefusesToCopyAFileOntoItself) {
  // All the names made here lead to one inode, so comparing path texts could not tell that source
  // and target are the same file. The mode 0640 helps to notice a file that was created anew.
  MakeDirs(Host("d"));
  WriteFile(Host("d/src.mp3"), pelorin::testing::SampleMp3());
  ASSERT_EQ(::chmod(Host("d/src.mp3").c_str(), 0640), 0);
  ASSERT_EQ(::link(Host("d/src.mp3").c_str(), Host("d/hard.mp3").c_str()), 0);
  ASSERT_EQ(::symlink(Host("d/src.mp3").c_str(), Host("d/soft.mp3").c_str()), 0);
  ASSERT_EQ(::symlink(Host("d").c_str(), Host("alias").c_str()), 0);
  const struct timespec mtime = StatOf(Host("d/src.mp3")).st_mtim;

  std::string slashes = Win("d/src.mp3");
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  // The first character of a Windows path is its drive letter, which is to be matched without
  // regard to case.
  std::string lowerDrive = Win("d/src.mp3");
  lowerDrive[0] = 'z';
  const struct {
    const char* name;
    std::string target;
  } cases[] = {
      {"the same path", Win("d/src.mp3")},    {"the same path with '/'", slashes},
      {"the same path on z:", lowerDrive},    {"a hard link", Win("d/hard.mp3")},
      {"a symbolic link", Win("d/soft.mp3")}, {"through a linked directory", Win("alias/src.mp3")},
      {"with a dot", Win("d/./src.mp3")},
  };
  for (const auto& c : cases) {
    // The false round is the telling one: with failIfExists set, the mere presence of the target
    // already explains the refusal, while without it only recognising the same file does.
    for (const bool failIfExists : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (failIfExists ? ", fail if exists" : ""));
      EXPECT_FALSE(CopyFile(Win("d/src.mp3"), c.target, failIfExists));
      EXPECT_EQ(ReadFile(Host("d/src.mp3")), pelorin::testing::SampleMp3());
      EXPECT_EQ(ModeOf(Host("d/src.mp3")), 0640u);
      EXPECT_EQ(StatOf(Host("d/src.mp3")).st_mtim.tv_nsec, mtime.tv_nsec);
      EXPECT_EQ(Names(Host("d")), (std::vector<std::string>{"hard.mp3", "soft.mp3", "src.mp3"}));
    }
  }
}

TEST_F(FileOpsTest, CopyFileKeepsTheModeAndModificationTime) {
  // Includes modes closed to the group and others, one with execute bits, and 0444, whose copy
  // must be written although the finished file has no write permission.
  const mode_t modes[] = {0644, 0600, 0640, 0755, 0444};
  for (const mode_t mode : modes) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    WriteFile(Host("src.mp3"), "audio");
    ASSERT_EQ(::chmod(Host("src.mp3").c_str(), mode), 0);
    // A fixed time with a nanosecond part exposes both a copy stamped with the current time and
    // one whose time was cut to whole seconds.
    SetMtime(Host("src.mp3"), 981173106, 123456789);

    ASSERT_TRUE(CopyFile(Win("src.mp3"), Win("dst.mp3"), false));

    EXPECT_EQ(ReadFile(Host("dst.mp3")), "audio");
    EXPECT_EQ(ReadFile(Host("src.mp3")), "audio");
    EXPECT_EQ(ModeOf(Host("dst.mp3")), mode);
    const struct stat st = StatOf(Host("dst.mp3"));
    EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    // The read-only attribute mirrors the owner's write bit: 0444 has none, so the attribute is
    // expected, while 0600 has it, so it is not.
    EXPECT_EQ((GetFileAttributes(Win("dst.mp3")) & kFileAttributeReadOnly) != 0,
              (mode & S_IWUSR) == 0);
    EXPECT_EQ(Names(Host()), (std::vector<std::string>{"dst.mp3", "src.mp3"}));
    ASSERT_EQ(::chmod(Host("dst.mp3").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(Host("src.mp3").c_str(), 0644), 0);
    // Without the target gone, the next copy would replace a file instead of creating one, and the
    // mode found could be the previous round's.
    ASSERT_EQ(::unlink(Host("dst.mp3").c_str()), 0);
  }
}

TEST_F(FileOpsTest, CopyFileReplacesAnExistingTargetUnlessToldNotTo) {
  for (const Durability durability : {Durability::kCache, Durability::kDisk}) {
    SCOPED_TRACE(static_cast<int>(durability));
    WriteFile(Host("src.mp3"), "new");
    // The old content is longer on purpose: writing "new" over it without cutting the file would
    // leave "newuch longer old content".
    WriteFile(Host("dst.mp3"), "a much longer old content");

    EXPECT_FALSE(CopyFile(Win("src.mp3"), Win("dst.mp3"), true, durability));
    EXPECT_EQ(ReadFile(Host("dst.mp3")), "a much longer old content");

    EXPECT_TRUE(CopyFile(Win("src.mp3"), Win("dst.mp3"), false, durability));
    EXPECT_EQ(ReadFile(Host("dst.mp3")), "new");

    // failIfExists refuses only a taken name; a free one is filled as usual.
    EXPECT_TRUE(CopyFile(Win("src.mp3"), Win("fresh.mp3"), true, durability));
    EXPECT_EQ(ReadFile(Host("fresh.mp3")), "new");
    EXPECT_EQ(Names(Host()), (std::vector<std::string>{"dst.mp3", "fresh.mp3", "src.mp3"}));
    // The second durability needs this name free again, or its copy with failIfExists would be
    // refused.
    ASSERT_EQ(::unlink(Host("fresh.mp3").c_str()), 0);
  }
}

TEST_F(FileOpsTest, CopyFileFailsForWhatCannotBeCopied) {
  WriteFile(Host("src.mp3"), "audio");
  MakeDirs(Host("dir/inner"));
  // Declared out here and assigned only after the table, because the cases need src.mp3 free: a
  // held source would make each of them fail for the wrong reason.
  File held;
  const struct {
    const char* name;
    std::string source;
    std::string target;
  } cases[] = {
      {"a missing source", Win("none.mp3"), Win("dst.mp3")},
      {"a directory as source", Win("dir"), Win("dst.mp3")},
      {"a directory as target", Win("src.mp3"), Win("dir")},
      {"a missing target directory", Win("src.mp3"), Win("none/dst.mp3")},
      {"another drive", Win("src.mp3"), "C:\\dst.mp3"},
      {"a relative target", Win("src.mp3"), "dst.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CopyFile(c.source, c.target, false));
    // Neither a dst.mp3 nor a temporary file may remain from a copy that failed, whatever step it
    // failed at.
    EXPECT_EQ(Names(Host()), (std::vector<std::string>{"dir", "src.mp3"}));
    EXPECT_EQ(Names(Host("dir")), std::vector<std::string>{"inner"});
  }
  // A source another opener holds is busy, as on Windows with share mode 0.
  held = File::OpenExisting(Win("src.mp3"), File::Access::kReadWrite);
  ASSERT_TRUE(held.IsOpen());
  EXPECT_FALSE(CopyFile(Win("src.mp3"), Win("dst.mp3"), false));
  EXPECT_FALSE(Exists(Host("dst.mp3")));
}

TEST_F(FileOpsTest, AFailingCopyLeavesTheTargetAsItWasAndNoPartialFile) {
  // Each row names the call that fails and the durability to copy with. The flush is paired with
  // kDisk, the setting that asks for the data to be on the disk.
  const struct {
    fault::Op op;
    Durability durability;
  } faults[] = {
      {fault::Op::kRead, Durability::kCache},  {fault::Op::kWrite, Durability::kCache},
      {fault::Op::kClose, Durability::kCache}, {fault::Op::kRename, Durability::kCache},
      {fault::Op::kFlush, Durability::kDisk},
  };
  WriteFile(Host("src.mp3"), pelorin::testing::SampleMp3());
  for (const auto& f : faults) {
    for (const bool targetExists : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(f.op)
                                        << (targetExists ? ", onto a file" : ", new file"));
      if (targetExists) {
        WriteFile(Host("dst.mp3"), "old");
        // The old target gets a mode of its own, so that the check below also catches a copy that
        // kept the bytes but changed the permissions.
        ASSERT_EQ(::chmod(Host("dst.mp3").c_str(), 0600), 0);
      }
      {
        // The guard's scope holds the copy alone; the checks and the next round's preparation run
        // with the fault lifted.
        FaultGuard fail(f.op);
        EXPECT_FALSE(CopyFile(Win("src.mp3"), Win("dst.mp3"), false, f.durability));
      }
      if (targetExists) {
        EXPECT_EQ(ReadFile(Host("dst.mp3")), "old");
        EXPECT_EQ(ModeOf(Host("dst.mp3")), 0600u);
        EXPECT_EQ(Names(Host()), (std::vector<std::string>{"dst.mp3", "src.mp3"}));
        // The following round is the one for a new file and must start without a target.
        ASSERT_EQ(::unlink(Host("dst.mp3").c_str()), 0);
      } else {
        EXPECT_EQ(Names(Host()), std::vector<std::string>{"src.mp3"});
      }
      EXPECT_EQ(ReadFile(Host("src.mp3")), pelorin::testing::SampleMp3());
    }
  }
}

// --- DeleteFile -------------------------------------------------------------------------------

TEST_F(FileOpsTest, DeleteFileRemovesOnlyAFreeWritableFile) {
  const struct {
    const char* name;
    std::string relative;
    // Prepares the case and hands back what must stay open during the deletion: an open File for
    // the held case, an empty one for the rest.
    std::function<File(const FileOpsTest&)> setUp;
    bool deleted;
  } cases[] = {
      {"a file", "a.mp3",
       [](const FileOpsTest& t) {
         WriteFile(t.Host("a.mp3"), "x");
         return File();
       },
       true},
      {"a Japanese name", "ソース.mp3",
       [](const FileOpsTest& t) {
         WriteFile(t.Host("ソース.mp3"), "x");
         return File();
       },
       true},
      {"a missing file", "none.mp3", [](const FileOpsTest&) { return File(); }, false},
      {"a directory", "dir",
       [](const FileOpsTest& t) {
         MakeDirs(t.Host("dir"));
         return File();
       },
       false},
      {"a read-only file", "ro.mp3",
       [](const FileOpsTest& t) {
         WriteFile(t.Host("ro.mp3"), "x");
         SetReadOnly(t.Host("ro.mp3"), true);
         return File();
       },
       false},
      {"a held file", "held.mp3",
       [](const FileOpsTest& t) {
         WriteFile(t.Host("held.mp3"), "x");
         return File::OpenExisting(t.Win("held.mp3"), File::Access::kRead);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File holder = c.setUp(*this);
    // Taken before the call because the expected state depends on it: a directory existed and is
    // not deleted, so it must still be there, while a missing file must not appear.
    const bool existed = Exists(Host(c.relative));
    // The name is appended in CP932, where ソ is the bytes 0x83 0x5C. The second is also the
    // backslash's code, so splitting the path byte by byte would look for the wrong file.
    EXPECT_EQ(DeleteFile(Win("") + "\\" + Cp932(c.relative)), c.deleted);
    EXPECT_EQ(Exists(Host(c.relative)), existed && !c.deleted);
  }
  // Once let go of, the held file can go.
  EXPECT_TRUE(DeleteFile(Win("held.mp3")));
  EXPECT_FALSE(Exists(Host("held.mp3")));
}

// --- MoveFile ---------------------------------------------------------------------------------

TEST_F(FileOpsTest, MoveFileMovesButNeverOntoAnExistingFile) {
  // Different contents make it visible which file ends up under which name.
  WriteFile(Host("a.mp3"), "A");
  WriteFile(Host("b.mp3"), "B");
  MakeDirs(Host("sub"));

  EXPECT_FALSE(MoveFile(Win("a.mp3"), Win("b.mp3")));
  EXPECT_EQ(ReadFile(Host("a.mp3")), "A");
  EXPECT_EQ(ReadFile(Host("b.mp3")), "B");

  // A missing source and a missing target directory both fail. That a.mp3 survives the second
  // failure is shown by the successful move that follows.
  EXPECT_FALSE(MoveFile(Win("none.mp3"), Win("c.mp3")));
  EXPECT_FALSE(MoveFile(Win("a.mp3"), Win("none/a.mp3")));
  EXPECT_FALSE(Exists(Host("c.mp3")));

  // The new name begins with ソ, whose trail byte equals the backslash, right after a real
  // separator.
  EXPECT_TRUE(MoveFile(Win("a.mp3"), Win("sub") + "\\" + Cp932("ソ.mp3")));
  EXPECT_FALSE(Exists(Host("a.mp3")));
  EXPECT_EQ(ReadFile(Host("sub/ソ.mp3")), "A");
  EXPECT_EQ(Names(Host()), (std::vector<std::string>{"b.mp3", "sub"}));
}

TEST_F(FileOpsTest, MoveFileCrossesFileSystems) {
  OtherFileSystemDir other(Host());
  if (!other.Available()) {
    GTEST_SKIP() << "no second file system on this host";
  }
  WriteFile(Host("a.mp3"), pelorin::testing::SampleMp3());
  // A rename carries mode and time along by itself, but across file systems the file has to be
  // copied, so both are set here to see that the copy takes them over.
  ASSERT_EQ(::chmod(Host("a.mp3").c_str(), 0640), 0);
  SetMtime(Host("a.mp3"), 981173106, 0);
  WriteFile(other.Host("taken.mp3"), "taken");

  // The rule against landing on an existing file must hold on this path too, where the move is not
  // a single rename.
  EXPECT_FALSE(MoveFile(Win("a.mp3"), other.Win("taken.mp3")));
  EXPECT_EQ(ReadFile(other.Host("taken.mp3")), "taken");
  EXPECT_TRUE(Exists(Host("a.mp3")));

  // A disk failing half way leaves the source where it was and nothing on the other side.
  for (const fault::Op op : {fault::Op::kRead, fault::Op::kWrite, fault::Op::kFlush}) {
    SCOPED_TRACE(static_cast<int>(op));
    FaultGuard fail(op);
    EXPECT_FALSE(MoveFile(Win("a.mp3"), other.Win("a.mp3")));
    EXPECT_EQ(ReadFile(Host("a.mp3")), pelorin::testing::SampleMp3());
    EXPECT_EQ(Names(other.Host()), std::vector<std::string>{"taken.mp3"});
  }

  // The same source is moved after all the failed attempts, so none of them may have left a lock
  // or a file in the way.
  ASSERT_TRUE(MoveFile(Win("a.mp3"), other.Win("a.mp3")));
  EXPECT_FALSE(Exists(Host("a.mp3")));
  EXPECT_EQ(ReadFile(other.Host("a.mp3")), pelorin::testing::SampleMp3());
  EXPECT_EQ(ModeOf(other.Host("a.mp3")), 0640u);
  EXPECT_EQ(StatOf(other.Host("a.mp3")).st_mtim.tv_sec, 981173106);
  EXPECT_EQ(Names(other.Host()), (std::vector<std::string>{"a.mp3", "taken.mp3"}));
}

// --- ReplaceFile ------------------------------------------------------------------------------

TEST_F(FileOpsTest, ReplaceFileKeepsTheTargetsMode) {
  OtherFileSystemDir other(Host());
  // The two modes differ in each row, so a replacement that kept the source's would be noticed:
  // 0644 over 0600, for example, would open a private file to everyone.
  const struct {
    mode_t sourceMode;
    mode_t targetMode;
  } modes[] = {{0644, 0600}, {0600, 0755}, {0640, 0644}};
  for (const bool acrossFileSystems : {false, true}) {
    // The round within one file system is run on any host; only the second depends on /dev/shm
    // being separate.
    if (acrossFileSystems && !other.Available()) {
      continue;
    }
    const std::string sourceHost = acrossFileSystems ? other.Host("new.tmp") : Host("new.tmp");
    const std::string sourceWin = acrossFileSystems ? other.Win("new.tmp") : Win("new.tmp");
    for (const auto& m : modes) {
      SCOPED_TRACE(::testing::Message() << std::oct << m.sourceMode << " over " << m.targetMode
                                        << (acrossFileSystems ? " across file systems" : ""));
      WriteFile(sourceHost, "rewritten");
      ASSERT_EQ(::chmod(sourceHost.c_str(), m.sourceMode), 0);
      WriteFile(Host("track.mp3"), "the only copy");
      ASSERT_EQ(::chmod(Host("track.mp3").c_str(), m.targetMode), 0);

      ASSERT_TRUE(ReplaceFile(sourceWin, Win("track.mp3"), Durability::kDisk));

      EXPECT_EQ(ReadFile(Host("track.mp3")), "rewritten");
      EXPECT_EQ(ModeOf(Host("track.mp3")), m.targetMode);
      // The source is used up by the replace, also when it lay on the other file system and its
      // bytes had to be copied.
      EXPECT_FALSE(Exists(sourceHost));
      EXPECT_EQ(Names(Host()), std::vector<std::string>{"track.mp3"});
    }
  }
}

TEST_F(FileOpsTest, AFailingReplaceLeavesBothFiles) {
  const struct {
    fault::Op op;
    Durability durability;
  } faults[] = {
      {fault::Op::kRename, Durability::kCache},
      // The rewritten file must reach the disk before it takes the place of the only copy.
      {fault::Op::kFlush, Durability::kDisk},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(static_cast<int>(f.op));
    WriteFile(Host("new.tmp"), "rewritten");
    WriteFile(Host("track.mp3"), "the only copy");
    {
      // The fault is confined to the replace, so that the next row can set its files up again.
      FaultGuard fail(f.op);
      EXPECT_FALSE(ReplaceFile(Win("new.tmp"), Win("track.mp3"), f.durability));
    }
    EXPECT_EQ(ReadFile(Host("track.mp3")), "the only copy");
    EXPECT_EQ(ReadFile(Host("new.tmp")), "rewritten");
    // Besides both files being whole, no third name may be left from the attempt.
    EXPECT_EQ(Names(Host()), (std::vector<std::string>{"new.tmp", "track.mp3"}));
  }
}

// The old file, once the names are exchanged, is removed; should that fail, the replacement
// still stands and the old bytes are left at the source's name (the caller's temporary one).
TEST_F(FileOpsTest, AReplaceWhoseOldFileCannotBeRemovedStillReplaces) {
  WriteFile(Host("new.tmp"), "rewritten");
  WriteFile(Host("track.mp3"), "the only copy");
  {
    FaultGuard failUnlink(fault::Op::kUnlink);
    EXPECT_TRUE(ReplaceFile(Win("new.tmp"), Win("track.mp3"), Durability::kDisk));
  }
  EXPECT_EQ(ReadFile(Host("track.mp3")), "rewritten");
  // The old bytes under this name show that the two names were exchanged; a rename over the target
  // would have left no new.tmp.
  EXPECT_EQ(ReadFile(Host("new.tmp")), "the only copy");
  EXPECT_EQ(Names(Host()), (std::vector<std::string>{"new.tmp", "track.mp3"}));
}

// --- CreateDirectory --------------------------------------------------------------------------

TEST_F(FileOpsTest, CreateDirectoryFailsWhereWindowsFails) {
  MakeDirs(Host("exists"));
  WriteFile(Host("file"), "x");
  const struct {
    std::string path;
    bool created;
    // Null where there is no directory to look for. The "exists" row has a name although the call
    // fails, since the directory that was there must stay.
    const char* madeHost;  // the directory that must now exist
  } cases[] = {
      {Win("new"), true, "new"},
      {Win("new2") + "\\", true, "new2"},
      {Win("") + "\\" + Cp932("ｱﾙﾊﾞﾑ ソ"), true, "ｱﾙﾊﾞﾑ ソ"},
      {Win("exists"), false, "exists"},
      {Win("file"), false, nullptr},
      {Win("missing/child"), false, nullptr},
      {"C:\\new", false, nullptr},
      {"new", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    EXPECT_EQ(CreateDirectory(c.path), c.created);
    if (c.madeHost != nullptr) {
      EXPECT_TRUE(std::filesystem::is_directory(Host(c.madeHost)));
    }
  }
  // Only the last component is created: asking for missing/child must not bring its parent into
  // being.
  EXPECT_FALSE(Exists(Host("missing")));
  EXPECT_EQ(ReadFile(Host("file")), "x");
}

// --- GetFileAttributes ------------------------------------------------------------------------

TEST_F(FileOpsTest, GetFileAttributesTellsMissingDirectoryAndReadOnly) {
  MakeDirs(Host("dir"));
  MakeDirs(Host("rodir"));
  SetReadOnly(Host("rodir"), true);
  WriteFile(Host("file"), "x");
  WriteFile(Host("ro"), "x");
  SetReadOnly(Host("ro"), true);
  // When found is false, the two other flags are not looked at.
  const struct {
    std::string path;
    bool found;
    bool directory;
    bool readOnly;
  } cases[] = {
      {Win("missing"), false, false, false}, {Win("missing/file"), false, false, false},
      {"C:\\", false, false, false},         {"relative", false, false, false},
      {Win("dir"), true, true, false},       {Win("dir") + "\\", true, true, false},
      {Win("rodir"), true, true, true},      {Win("file"), true, false, false},
      {Win("ro"), true, false, true},        {"Z:\\", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    const std::uint32_t attributes = GetFileAttributes(c.path);
    // Compared with the whole invalid value and then skipped, because its single bits say nothing
    // about a file.
    if (!c.found) {
      EXPECT_EQ(attributes, kInvalidFileAttributes);
      continue;
    }
    ASSERT_NE(attributes, kInvalidFileAttributes);
    EXPECT_EQ((attributes & kFileAttributeDirectory) != 0, c.directory);
    EXPECT_EQ((attributes & kFileAttributeReadOnly) != 0, c.readOnly);
  }
  // Tested for equality and not by mask: a plain writable file has this attribute and no other
  // bit.
  EXPECT_EQ(GetFileAttributes(Win("file")), kFileAttributeNormal);
}

// --- GetModuleFileName ------------------------------------------------------------------------

TEST(GetModuleFileName, NamesThisTestProgramOnDriveZ) {
  const std::optional<std::string> path = GetModuleFileName();
  ASSERT_TRUE(path.has_value());
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(path->rfind("Z:\\", 0), 0u) << *path;
  // Tied to the name of the test executable: renaming the build target means changing this line.
  EXPECT_TRUE(path->ends_with("\\platform_tests")) << *path;
  EXPECT_EQ(path->find('/'), std::string::npos) << *path;
  // The Windows path is turned back into a host path and compared by inode and device with
  // /proc/self/exe, so it has to lead to the running program and not just look right.
  const std::optional<std::string> host = ToHostPath(*path);
  ASSERT_TRUE(host.has_value());
  struct stat named {};
  struct stat self {};
  ASSERT_EQ(::stat(host->c_str(), &named), 0);
  ASSERT_EQ(::stat("/proc/self/exe", &self), 0);
  EXPECT_EQ(named.st_ino, self.st_ino);
  EXPECT_EQ(named.st_dev, self.st_dev);
}

// The answer of CheckRemovable for `path` as the unprivileged user 65534 (root may remove
// anything but on a read-only mount): run in a child that gives up root.
int RemovableAsNobody(const std::string& winPath) {
  // Identity is changed in a child because a process that has given up root cannot take it back,
  // and the later tests need it. The child leaves through _exit, so the parent's buffered output
  // and exit handlers are not run twice.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: once the user is no longer root, changing it would be refused. The 200
    // for a failure here lies above the 0 to 127 that the masked answer can take.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(200);
    }
    ::_exit(CheckRemovable(winPath).value() & 0x7F);
  }
  int status = 0;
  // A failed fork or wait and a child ended by a signal all give -1, which no exit status can
  // equal.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST(CheckRemovable, KnowsWhatThisUserCannotRemove) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to become another user";
  }
  // The chmod below lets user 65534 pass through the top directory; if it could not, each answer
  // would be a refusal, whatever the inner directories allow.
  pelorin::testing::TempDir dir;
  ::chmod(dir.Host().c_str(), 0755);
  MakeDirs(dir.Host("mine"));
  MakeDirs(dir.Host("theirs"));
  MakeDirs(dir.Host("sticky"));
  WriteFile(dir.Host("mine/a.mp3"), "a");
  WriteFile(dir.Host("theirs/a.mp3"), "a");
  WriteFile(dir.Host("sticky/a.mp3"), "a");
  // Only the directory changes hands and the file in it stays root's: removing a name takes write
  // permission on the directory, not on the file, so the answer must still be 0.
  ASSERT_EQ(::chown(dir.Host("mine").c_str(), 65534, 65534), 0);
  ::chmod(dir.Host("theirs").c_str(), 0755);   // root's, not writable for others
  ::chmod(dir.Host("sticky").c_str(), 01777);  // like /tmp: the file is root's
  EXPECT_EQ(RemovableAsNobody(dir.Win("mine/a.mp3")), 0);
  EXPECT_EQ(RemovableAsNobody(dir.Win("theirs/a.mp3")), EACCES);
  // Everyone may write in this directory, but with the sticky bit only the owner of the file or of
  // the directory, or root, may remove a name, so checking write permission alone would wrongly
  // allow it.
  EXPECT_EQ(RemovableAsNobody(dir.Win("sticky/a.mp3")), EACCES);
  // Root may.
  EXPECT_FALSE(CheckRemovable(dir.Win("theirs/a.mp3")));
}

TEST(StatusOf, TellsTheFileBehindALinkAndNoticesAChange) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host("a.mp3"), "abc");
  // A relative link target is resolved from the link's own directory, so this reaches the a.mp3
  // beside it.
  ASSERT_EQ(::symlink("a.mp3", dir.Host("link.mp3").c_str()), 0);
  std::error_code ec;
  const std::optional<FileFacts> file = StatusOf(dir.Win("a.mp3"), ec);
  const std::optional<FileFacts> link = StatusOf(dir.Win("link.mp3"), ec);
  ASSERT_TRUE(file && link);
  EXPECT_FALSE(file->link);
  EXPECT_TRUE(link->link);
  // The link flags differ while the content counts as the same, so SameContentAs must leave that
  // flag out.
  EXPECT_TRUE(link->SameContentAs(*file));
  EXPECT_EQ(file->size, 3u);
  // Rewritten in place with the same size: the change time moves.
  {
    // Opened without O_TRUNC, so the one-byte write turns "abc" into "xbc" and the size stays 3. A
    // comparison by size alone would miss the change.
    const int fd = ::open(dir.Host("a.mp3").c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "x", 1, 0), 1);
    ::close(fd);
  }
  const std::optional<FileFacts> after = StatusOf(dir.Win("a.mp3"), ec);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->SameContentAs(*file));
  // A missing file gives no facts, and the reason is in ec.
  EXPECT_FALSE(StatusOf(dir.Win("missing.mp3"), ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(CopyFile, ReportsTheReasonAndWhetherTheCopyWasPlaced) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host("a.mp3"), "abc");
  std::error_code ec;
  // The same report and error code serve all three calls, so each call's result is checked before
  // the next one is made.
  CopyReport report;
  EXPECT_FALSE(
      CopyFile(dir.Win("missing.mp3"), dir.Win("b.mp3"), false, Durability::kDisk, ec, &report));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  // Only the directory's flush fails: the copy is in place, and the caller is told so.
  {
    FaultGuard failFlush(fault::Op::kFlushDirectory);
    EXPECT_FALSE(
        CopyFile(dir.Win("a.mp3"), dir.Win("b.mp3"), false, Durability::kDisk, ec, &report));
  }
  EXPECT_EQ(ec, std::errc::io_error);
  // A false result does not mean that the target is absent: here the copy failed on its last step
  // with the file already under its name, and only this flag tells the caller.
  EXPECT_TRUE(report.placed);
  EXPECT_EQ(ReadFile(dir.Host("b.mp3")), "abc");
  // A file of this run's own is never replaced.
  report.ownFiles = {*IdentityOf(dir.Win("b.mp3"))};
  // failIfExists is false, so an ordinary target would be replaced. The refusal comes from b.mp3's
  // identity being listed in ownFiles.
  EXPECT_FALSE(
      CopyFile(dir.Win("a.mp3"), dir.Win("b.mp3"), false, Durability::kCache, ec, &report));
  EXPECT_EQ(ec, std::errc::file_exists);
}

}  // namespace
}  // namespace pelorin::platform
