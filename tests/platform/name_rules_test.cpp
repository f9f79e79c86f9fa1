// What names a destination takes and how a name is found there: the Windows name rules, the
// file-system types that have them, and the folded look through a directory, on real stick
// images through their user-space drivers (tests/support/stick_image.h).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <string>
#include <vector>

#include "platform/name_case.h"
#include "platform/win_path.h"
#include "tests/support/stick_image.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using testing::StickImage;
using testing::StickType;
using testing::TempDir;

TEST(WindowsNameProblem, RefusesWhatWindowsRefusesAndTakesTheRest) {
  // A name is matched against the reserved device names by the part before its first dot and
  // without regard to case, so NUL.tar.gz and con are refused. That part has to match as a whole:
  // CONSOLE, ACON and NULL pass, and COM and LPT need exactly one digit from 1 to 9, which lets
  // COM0, COM10 and a bare LPT through.
  const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"What?", true},
      {"a:b", true},
      {"a*b", true},
      {"say \"hi\"", true},
      {"<tag>", true},
      {"a>b", true},
      {"a|b", true},
      {"tab\there", true},
      {"bell\x07", true},
      {"Album.", true},
      {"Album ", true},
      {"...", true},
      {"CON", true},
      {"con", true},
      {"Con.mp3", true},
      {"NUL.tar.gz", true},
      {"AUX", true},
      {"PRN.txt", true},
      {"COM1", true},
      {"com9.mp3", true},
      {"LPT1.mp3", true},
      {"lpt9", true},
      {"CON .mp3", true},  // Windows drops the blank before the extension
      // Taken:
      {"01 - Song.mp3", false},
      {"COM0.mp3", false},
      {"COM10.mp3", false},
      {"LPT.mp3", false},
      {"CONSOLE.mp3", false},
      {"ACON.mp3", false},
      {"NULL", false},
      {".hidden", false},
      {"a.b.c", false},
      {"曲？：＊.mp3", false},  // the full-width forms are ordinary letters
      {"ポソ表.mp3", false},
      {"AC／DC", false},
      {"Song (Live) [2009] #1 & 'more'; x, y=z", false},
  };
  for (const auto& c : cases) {
    // An empty result means the name is taken; any text is the reason it is refused.
    EXPECT_EQ(!WindowsNameProblem(c.name).empty(), c.refused) << c.name;
  }
  // The reason names what is wrong.
  EXPECT_NE(WindowsNameProblem("What?").find('?'), std::string::npos);
  // The search is case-sensitive, so the reason has to repeat the name as it was spelled; one that
  // mentioned only CON would fail here.
  EXPECT_NE(WindowsNameProblem("con.mp3").find("con"), std::string::npos);
}

TEST(TakesWindowsNames, KernelTypesAndUserSpaceDrivers) {
  EXPECT_TRUE(TakesWindowsNamesOfType(0x4d44));       // vfat
  EXPECT_TRUE(TakesWindowsNamesOfType(0x2011BAB0));   // exfat
  EXPECT_TRUE(TakesWindowsNamesOfType(0x7366746E));   // ntfs3
  EXPECT_TRUE(TakesWindowsNamesOfType(0xFE534D42));   // smb2
  EXPECT_TRUE(TakesWindowsNamesOfType(0xFF534D42));   // cifs
  EXPECT_FALSE(TakesWindowsNamesOfType(0xEF53));      // ext4
  EXPECT_FALSE(TakesWindowsNamesOfType(0x01021994));  // tmpfs
  EXPECT_FALSE(TakesWindowsNamesOfType(0x9123683E));  // btrfs
  // FUSE mounts share one type number whatever driver serves them, so these are told apart by the
  // mount's type string and its source. Plain "fuse" with a source that is no existing path counts
  // as taking Linux names.
  EXPECT_TRUE(TakesWindowsNamesOfFuse("fuseblk", "/dev/sdb1"));
  EXPECT_TRUE(TakesWindowsNamesOfFuse("fuse.fusefat", "fusefat"));
  EXPECT_TRUE(TakesWindowsNamesOfFuse("fuse.exfat", "/dev/sdc1"));
  EXPECT_FALSE(TakesWindowsNamesOfFuse("fuse.sshfs", "me@host:/music"));
  EXPECT_FALSE(TakesWindowsNamesOfFuse("fuse", "me@host:/music"));
  EXPECT_FALSE(TakesWindowsNamesOfFuse("fuse", "/nonexistent/image"));
}

TEST(NameRulesOf, AnOrdinaryDirectoryKeepsLinuxNames) {
  TempDir dir;
  std::error_code ec;
  // The test's own directory (ext4, tmpfs, ...), and a directory still to be made under it.
  for (const char* relative : {"", "missing/deeper"}) {
    const NameRules rules = NameRulesOf(dir.Win(relative), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(rules.windowsNames) << relative;
    // Compared with NameCaseOf rather than a fixed value, so the case rule may be either one,
    // depending on where the temporary directory lies. The call writes to ec again, which is why
    // ec is checked before it.
    EXPECT_EQ(rules.nameCase, NameCaseOf(dir.Win(relative), ec)) << relative;
  }
}

class StickMediaTest : public ::testing::TestWithParam<StickType> {
 protected:
  void SetUp() override {
    // Mount returns an empty string on success and otherwise the reason. Skipping in SetUp also
    // keeps the test body from running, so a machine that cannot mount this type reports a skip,
    // not a failure.
    const std::string reason = stick_.Mount(GetParam(), dir_.Host());
    if (!reason.empty()) {
      GTEST_SKIP() << "no " << testing::StickTypeName(GetParam()) << " stick here: " << reason;
    }
  }

  std::string Win(const std::string& relative) const {
    // An empty relative path gives the mount point itself, without a trailing slash; "Album" gives
    // the mount point plus "/Album". The result of FromHostPath is dereferenced unchecked, so the
    // host path must be one it can convert.
    return *FromHostPath(stick_.MountPoint() + (relative.empty() ? "" : "/" + relative));
  }

  // Declared before stick_ so that it is destroyed after it: the image was mounted with this
  // directory's path, which has to outlive the stick.
  TempDir dir_;
  StickImage stick_;
};

TEST_P(StickMediaTest, TheStickMountsAndTakesWindowsNamesWithoutCase) {
  testing::WriteFile(stick_.MountPoint() + "/a.txt", "bytes");
  EXPECT_EQ(testing::ReadFile(stick_.MountPoint() + "/a.txt"), "bytes");
  std::error_code ec;
  for (const char* relative : {"", "not/yet/made"}) {
    const NameRules rules = NameRulesOf(Win(relative), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(rules.windowsNames) << relative;
    EXPECT_EQ(rules.nameCase, NameCase::kFolded) << relative;
  }
  // Comes after all file access, since the files are reachable only while the stick is mounted.
  // The mount point directory itself must survive, as statfs is asked about it next and must no
  // longer report the FUSE type.
  EXPECT_EQ(stick_.Unmount(), "");
  struct statfs fs {};
  ASSERT_EQ(::statfs(stick_.MountPoint().c_str(), &fs), 0);
  EXPECT_NE(fs.f_type, 0x65735546) << "still mounted";
}

TEST_P(StickMediaTest, AFileInAnotherSpellingIsFoundByTheFoldedLook) {
  testing::MakeDirs(stick_.MountPoint() + "/Album");
  testing::WriteFile(stick_.MountPoint() + "/Album/01 - one.mp3", "old");
  testing::WriteFile(stick_.MountPoint() + "/Album/02 - two.mp3", "other");
  std::error_code ec;
  // The entry comes back in the spelling stored on the stick, "01 - one.mp3", not the one asked
  // for, and the second file in the directory is not returned.
  EXPECT_EQ(EntriesNamedAs(Win("Album"), "01 - One.mp3", NameCase::kFolded, ec),
            std::vector<std::string>{"01 - one.mp3"});
  EXPECT_FALSE(ec);
  EXPECT_EQ(EntriesNamedAs(Win("Album"), "01 - one.mp3", NameCase::kFolded, ec),
            std::vector<std::string>{"01 - one.mp3"});
  EXPECT_TRUE(EntriesNamedAs(Win("Album"), "03 - One.mp3", NameCase::kFolded, ec).empty());
  // A directory that does not exist holds no match: the list is empty and ec stays clear, so a
  // caller need not create it first.
  EXPECT_TRUE(EntriesNamedAs(Win("Missing"), "01 - One.mp3", NameCase::kFolded, ec).empty());
  EXPECT_FALSE(ec);
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickMediaTest,
                         ::testing::Values(StickType::kFat, StickType::kExfat, StickType::kNtfs),
                         [](const ::testing::TestParamInfo<StickType>& info) {
                           // GoogleTest builds the test names from this text, so it may hold only
                           // letters, digits and underscores and must differ for each type.
                           return std::string(testing::StickTypeName(info.param));
                         });

}  // namespace
}  // namespace pelorin::platform
