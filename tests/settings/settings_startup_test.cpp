#include "settings/settings_startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/profile_file.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using platform::File;
using testing::ReadFile;
using testing::WriteFile;

class SettingsStartupTest : public ::testing::Test {
 public:
  SettingsStartupTest() { store.m_szIniPath = dir.Win("pelorin.INI"); }

  SettingsStart Start(bool createMissing = true) {
    return StartSettings(store, createMissing, reason);
  }

  testing::TempDir dir;
  std::string host = dir.Host("pelorin.INI");
  SettingsStore store;
  std::string reason;
  File holder;
};

TEST_F(SettingsStartupTest, MissingFileIsCreatedWithTheFirstRunValues) {
  EXPECT_EQ(Start(), SettingsStart::kCreated);
  EXPECT_TRUE(testing::Exists(host));
  EXPECT_EQ(store.m_nDirIndex, 1);
  EXPECT_EQ(store.m_nFileCount, 9);
}

// A first start in a folder the user cannot write: the first-run values in memory, nothing on
// disk, and the reason from the call that failed (no permission, not "no such file"). Tried as an
// ordinary user, for whom the kernel checks the folder's mode.
TEST_F(SettingsStartupTest, AFirstStartThatCannotWriteGivesThePermissionReason) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to become an ordinary user";
  }
  const std::string folder = dir.Host("locked");
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(dir.Host(""), std::filesystem::perms(0755));
  std::filesystem::permissions(folder, std::filesystem::perms(0555));
  store.m_szIniPath = dir.Win("locked/pelorin.INI");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    ::close(fds[0]);
    std::string answer = "no user";
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const SettingsStart start = Start();
      answer = std::to_string(static_cast<int>(start)) + "|" + std::to_string(store.m_nDirCount) +
               "|" + platform::Cp932ToUtf8(reason).value_or("?");
    }
    (void)!::write(fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(answer.substr(0, answer.find('|')),
            std::to_string(static_cast<int>(SettingsStart::kUnsaved)))
      << answer;
  EXPECT_NE(answer.find("|15|"), std::string::npos) << answer;  // the first-run list in memory
  EXPECT_NE(answer.find(folder + "/pelorin.INI"), std::string::npos) << answer;
  EXPECT_NE(answer.find("アクセスが許可されていません"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("ありません"), std::string::npos) << answer;
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SettingsStartupTest, DryStartWritesNothing) {
  EXPECT_EQ(Start(false), SettingsStart::kCreated);
  EXPECT_FALSE(testing::Exists(host));
  EXPECT_EQ(store.m_nDirCount, 15);
}

TEST_F(SettingsStartupTest, FileHeldByAReaderIsRead) {
  WriteFile(host, "[Setting]\nMOVE=1\n");
  File reader = File::OpenExisting(store.m_szIniPath, File::Access::kRead);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(Start(), SettingsStart::kLoaded) << reason;
  EXPECT_EQ(store.m_bMove, 1);
}

// A file that exists but cannot be read is never taken for a missing one: nothing is written
// over it, the block is not filled with first-run values, and the reason names the file.
TEST_F(SettingsStartupTest, UnreadableFileIsNeverTakenForAMissingOne) {
  struct Case {
    const char* label;
    std::function<void(SettingsStartupTest&)> make;
    std::function<void(SettingsStartupTest&)> undo;
  };
  const Case cases[] = {
      {"held_by_a_writer",
       [](SettingsStartupTest& t) {
         WriteFile(t.host, "[Setting]\nMOVE=1\n");
         t.holder = File::OpenExisting(t.store.m_szIniPath, File::Access::kReadWrite);
         ASSERT_TRUE(t.holder.IsOpen());
       },
       [](SettingsStartupTest& t) {
         t.holder.Close();
         EXPECT_EQ(ReadFile(t.host), "[Setting]\nMOVE=1\n");
         std::filesystem::remove(t.host);
       }},
      {"a_directory", [](SettingsStartupTest& t) { std::filesystem::create_directory(t.host); },
       [](SettingsStartupTest& t) { std::filesystem::remove(t.host); }},
      {"a_fifo", [](SettingsStartupTest& t) { ASSERT_EQ(::mkfifo(t.host.c_str(), 0644), 0); },
       [](SettingsStartupTest& t) { std::filesystem::remove(t.host); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.make(*this);
    store.m_nDirCount = 3;
    const auto before = std::filesystem::status(host).type();
    EXPECT_EQ(Start(), SettingsStart::kUnreadable);
    EXPECT_EQ(store.m_nDirCount, 3);  // not the first-run list
    EXPECT_EQ(std::filesystem::status(host).type(), before);
    EXPECT_NE(platform::Cp932ToUtf8(reason).value_or("").find(host), std::string::npos) << reason;
    c.undo(*this);
  }
}

TEST_F(SettingsStartupTest, HeldFileKeepsItsBytes) {
  WriteFile(host, "[Setting]\nMOVE=1\n");
  {
    File writer = File::OpenExisting(store.m_szIniPath, File::Access::kReadWrite);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_EQ(Start(), SettingsStart::kUnreadable);
    store.SaveSettings();  // what a later save would do with the unread file
  }
  EXPECT_EQ(ReadFile(host), "[Setting]\nMOVE=1\n");
}

// A file kept elsewhere and linked in: saved through the link, which stays a link.
TEST_F(SettingsStartupTest, LinkedFileIsReplacedThroughTheLink) {
  WriteFile(dir.Host("real.INI"), "[Setting]\nMOVE=1\n");
  std::filesystem::create_symlink(dir.Host("real.INI"), host);
  ASSERT_EQ(Start(), SettingsStart::kLoaded);
  store.m_bMove = 0;
  store.SaveSettings();
  EXPECT_TRUE(std::filesystem::is_symlink(host));
  EXPECT_NE(ReadFile(dir.Host("real.INI")).find("MOVE=0\n"), std::string::npos);
}

// A hand-made file that lacks a count: the items it holds are the list.
TEST_F(SettingsStartupTest, MissingCountTakesTheItemsPresent) {
  const struct {
    const char* label;
    const char* file;
    int dirCount;
    const char* firstDirPattern;
  } cases[] = {
      {"no_list_sections", "[Setting]\nMOVE=1\n", 15, "@ar"},
      {"items_without_count", "[DirList]\nITEM00=@st\nITEM01=@nm\nITEM03=@ar\n", 2, "@st"},
      {"count_that_is_no_number", "[DirList]\nCNT=many\nITEM00=@st\n", 1, "@st"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(host, c.file);
    ASSERT_EQ(Start(), SettingsStart::kLoaded);
    EXPECT_EQ(store.m_nDirCount, c.dirCount);
    EXPECT_EQ(store.m_pszDirList[0], c.firstDirPattern);
    EXPECT_EQ(store.m_nFileCount, 9);
    EXPECT_EQ(store.m_pszFileList[8], "@tr - @nm");
    for (int i = 0; i < store.m_nDirCount; ++i) {
      EXPECT_NE(store.m_pszDirList[static_cast<std::size_t>(i)], SettingsStore::kNotData);
    }
  }
}

// A first start meeting another program's save, renamed into place before the start looks,
// just before each of the start's own file operations in turn, or after it: whatever was saved
// survives, and a start that finds it loads it.
TEST(SettingsFirstStart, NeverReplacesAFileSavedMeanwhile) {
  const std::string saved = "[Setting]\nOUTDIR=Z:\\saved\n";
  // The start's operations, counted on a start that meets no save.
  int steps = 0;
  {
    testing::TempDir dir;
    SettingsStore store;
    store.m_szIniPath = dir.Win("pelorin.INI");
    platform::fault::SetHook([&steps](platform::fault::Op) {
      ++steps;
      return false;
    });
    std::string reason;
    EXPECT_EQ(StartSettings(store, true, reason), SettingsStart::kCreated) << reason;
    platform::fault::ClearHook();
  }
  ASSERT_GT(steps, 0);
  int loaded = 0;
  int created = 0;
  // 0: the save is there before the start; steps + 1: it comes after the start.
  for (int at = 0; at <= steps + 1; ++at) {
    SCOPED_TRACE("saved before operation " + std::to_string(at) + " of " + std::to_string(steps));
    testing::TempDir dir;
    SettingsStore store;
    store.m_szIniPath = dir.Win("pelorin.INI");
    const std::string host = dir.Host("pelorin.INI");
    WriteFile(dir.Host("save.tmp"), saved);
    const auto save = [&] {
      ASSERT_EQ(std::rename(dir.Host("save.tmp").c_str(), host.c_str()), 0);
    };
    if (at == 0) {
      save();
    }
    int seen = 0;
    platform::fault::SetHook([&](platform::fault::Op) {
      if (++seen == at) {
        save();
      }
      return false;
    });
    std::string reason;
    const SettingsStart start = StartSettings(store, true, reason);
    platform::fault::ClearHook();
    if (at > steps) {
      save();
    }
    ASSERT_NE(start, SettingsStart::kUnreadable) << reason;
    EXPECT_EQ(ReadFile(host), saved);
    if (start == SettingsStart::kLoaded) {
      EXPECT_EQ(store.m_szOutDir, "Z:\\saved");
      ++loaded;
    } else {
      ++created;
    }
    // Nothing of the start's own writing is left beside the file.
    EXPECT_EQ(testing::Names(dir.Host()), std::vector<std::string>{"pelorin.INI"});
  }
  // The save before the start is found; the one after it finds the start's file done.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(created, 0);
}

// The temporary files of saves that were killed go at the next start: only names of their
// exact form, and only those that no running save holds.
TEST_F(SettingsStartupTest, StaleSaveFilesOfTheirOwnFormGoAtTheNextStart) {
  WriteFile(host, "[Setting]\nMOVE=1\n");
  WriteFile(dir.Host(".pelorin-ini-AbC123"), "left by a killed save");
  WriteFile(dir.Host(".pelorin-ini-Held01"), "a save under way");
  WriteFile(dir.Host(".pelorin-ini-notes"), "not ours");
  WriteFile(dir.Host(".pelorin-ini-4242-0"), "not of the form");
  const int holder = ::open(dir.Host(".pelorin-ini-Held01").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(Start(), SettingsStart::kLoaded);
  ::close(holder);
  EXPECT_EQ(testing::Names(dir.Host()),
            (std::vector<std::string>{".pelorin-ini-4242-0", ".pelorin-ini-Held01",
                                      ".pelorin-ini-notes", "pelorin.INI"}));
}

TEST_F(SettingsStartupTest, SavesLeaveNoTemporaryFile) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "named, locked file");
    platform::fault::SetHook([unnamed](platform::fault::Op op) {
      return !unnamed && op == platform::fault::Op::kUnnamedFile;
    });
    std::filesystem::remove(host);
    EXPECT_EQ(Start(), SettingsStart::kCreated);
    store.m_bMove = 1;
    store.SaveSettings();
    platform::fault::ClearHook();
    EXPECT_EQ(testing::Names(dir.Host()), std::vector<std::string>{"pelorin.INI"});
    EXPECT_NE(ReadFile(host).find("MOVE=1\r\n"), std::string::npos);
  }
}

// A link whose file is not there yet (a dotfiles folder before its first use): the file is
// created where it points, and the link stays a link.
TEST_F(SettingsStartupTest, DanglingLinkGetsItsFileCreated) {
  testing::MakeDirs(dir.Host("dotfiles"));
  std::filesystem::create_symlink("dotfiles/pelorin.ini", host);
  ASSERT_EQ(Start(), SettingsStart::kCreated) << reason;
  EXPECT_TRUE(std::filesystem::is_symlink(host));
  EXPECT_NE(ReadFile(dir.Host("dotfiles/pelorin.ini")).find("[Setting]"), std::string::npos);
  store.m_bMove = 1;
  store.SaveSettings();
  EXPECT_TRUE(std::filesystem::is_symlink(host));
  EXPECT_NE(ReadFile(dir.Host("dotfiles/pelorin.ini")).find("MOVE=1\r\n"), std::string::npos);
}

// Whatever sits at the path, reading it takes bounded memory: a file larger than any settings
// file is refused unread, and kept.
TEST_F(SettingsStartupTest, OversizedFileIsRefusedAndKept) {
  const std::string big =
      "[Setting]\nMOVE=1\n" + std::string(platform::ProfileFile::kMaxBytes, ';');
  WriteFile(host, big);
  EXPECT_EQ(Start(), SettingsStart::kUnreadable);
  EXPECT_NE(platform::Cp932ToUtf8(reason).value_or("").find("ファイルが大きすぎます"),
            std::string::npos)
      << reason;
  store.SaveSettings();
  EXPECT_EQ(ReadFile(host), big);
}

}  // namespace
}  // namespace pelorin
