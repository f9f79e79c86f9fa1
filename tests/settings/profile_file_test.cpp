/*
 * Runs the profile reader and writer against real files in a temporary directory: lookup rules,
 * byte-exact values, edits in place, refused input, injected disk failures and batches held in
 * memory until a commit. The fixture knows one file by two names, m_ini for the calls under test
 * and m_host for raw bytes, so a test plants bytes through one and checks them through the other.
 * The fault hook lives outside the fixture, which is why tests that set it depend on it being
 * cleared afterwards.
 */
#include "platform/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using testing::Cp932;
using testing::ReadFile;
using testing::WriteFile;

// Passed as the default of each lookup. No test stores this text, so getting it back means "not
// found", while an empty result means the key is there with an empty value.
constexpr std::string_view kNone = "(none)";

class ProfileFileTest : public ::testing::Test {
 protected:
  // The batch test ends with its hook still set, and that hook refers to a local counter, so it
  // has to go before another test touches a file.
  void TearDown() override { fault::ClearHook(); }

  std::string Get(std::string_view section, std::string_view key, std::size_t size = 256) {
    return GetPrivateProfileString(section, key, kNone, size, m_ini);
  }
  void Put(std::string_view bytes) { WriteFile(m_host, bytes); }
  std::string Bytes() { return ReadFile(m_host); }
  // Directory order is unspecified. The names are returned unsorted, which is enough while the
  // callers expect no entry or a single one.
  std::vector<std::string> DirEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Host())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declared before the two paths because both are built from it, and members are initialised in
  // the order of declaration.
  testing::TempDir m_dir;
  std::string m_ini = m_dir.Win("set.ini");
  std::string m_host = m_dir.Host("set.ini");
};

// --- reading ---

TEST_F(ProfileFileTest, SectionsAndKeysMatchWithoutLetterCase) {
  Put("[Setting]\nMove=1\n");
  EXPECT_EQ(Get("Setting", "MOVE"), "1");
  EXPECT_EQ(Get("SETTING", "move"), "1");
  EXPECT_EQ(Get("setting", "mOvE"), "1");
  // One letter too many or too few finds nothing: the whole name has to match, not a prefix.
  EXPECT_EQ(Get("Settings", "MOVE"), kNone);
  EXPECT_EQ(Get("Setting", "MOV"), kNone);
}

TEST_F(ProfileFileTest, TrailBytesOfDoubleByteCharactersAreNotFolded) {
  // 0x83 0x41 and 0x83 0x61 are two different characters whose trail bytes are 'A' and 'a'.
  const std::string a = Cp932("ア");
  const std::string di = Cp932("ヂ");
  ASSERT_EQ(a, "\x83\x41");
  ASSERT_EQ(di, "\x83\x61");
  Put("[" + di + "]\n" + di + "=x\n[S]\n" + di + "=y\n" + a + "b=z\n");
  // Folding byte by byte would turn the trail 0x61 into 0x41, make the two characters equal and
  // wrongly find these two.
  EXPECT_EQ(Get(a, di), kNone);
  EXPECT_EQ(Get("S", a), kNone);
  EXPECT_EQ(Get(di, di), "x");
  EXPECT_EQ(Get("s", di), "y");
  EXPECT_EQ(Get("s", a + "B"), "z");  // a letter after the character still folds
}

TEST_F(ProfileFileTest, ValueIsEverythingAfterTheFirstEqualsSign) {
  struct Case {
    std::string line;
    std::string expected;
  };
  // Blanks go from around the key but stay in the value: "  key\t=  v" is found as KEY and gives "
  // v". Only the first '=' splits the line, so "a=b=c" comes back whole. The last row ends in a
  // character whose trail byte is 0x5C, the backslash, which must not act as an escape.
  const Case cases[] = {
      {"KEY=  a b  ", "  a b  "},
      {"KEY=\"quoted\"", "\"quoted\""},
      {"KEY='x'", "'x'"},
      {"KEY=a=b=c", "a=b=c"},
      {"KEY=", ""},
      {"KEY=\t", "\t"},
      {"  key\t=  v", "  v"},  // a hand-edited key with blanks around it
      {"KEY=" + Cp932("表示ソ"), Cp932("表示ソ")},
  };
  for (const Case& c : cases) {
    Put("[S]\n" + c.line + "\n");
    EXPECT_EQ(Get("S", "KEY"), c.expected) << c.line;
  }
}

TEST_F(ProfileFileTest, AcceptsWindowsLineEnds) {
  Put("[S]\r\nA=1\r\nB= 2 \r\n[T]\r\nA=3");
  EXPECT_EQ(Get("S", "A"), "1");
  // The blank before the CR belongs to the value, the CR does not. The last line of the file has
  // no end at all and is still read.
  EXPECT_EQ(Get("S", "B"), " 2 ");
  EXPECT_EQ(Get("T", "A"), "3");
}

TEST_F(ProfileFileTest, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(Get("S", "A"), kNone);
  Put("A=0\n[S]\n;B=1\nC\n[T]\nB=2\n");
  EXPECT_EQ(Get("S", "A"), kNone);  // before any section
  EXPECT_EQ(Get("S", "B"), kNone);  // a comment
  EXPECT_EQ(Get("S", "C"), kNone);  // no '='
  EXPECT_EQ(Get("U", "B"), kNone);
  EXPECT_EQ(Get("T", "B"), "2");
}

TEST_F(ProfileFileTest, TextIsCutToTheBuffer) {
  const std::string longValue(300, 'v');
  Put("[S]\nK=" + longValue + "\n");
  // The size includes the terminating zero: 256 leaves room for 255 bytes, 4 for three and 1 for
  // none. The default is cut in the same way, so "default" with size 4 gives "def".
  EXPECT_EQ(Get("S", "K"), longValue.substr(0, 255));
  EXPECT_EQ(Get("S", "K", 4), "vvv");
  EXPECT_EQ(Get("S", "K", 1), "");
  EXPECT_EQ(GetPrivateProfileString("S", "X", "default", 4, m_ini), "def");
}

// --- writing ---

TEST_F(ProfileFileTest, CreatesFileSectionsAndKeysInOrder) {
  ASSERT_TRUE(WritePrivateProfileString("Setting", "MOVE", "0", m_ini));
  ASSERT_TRUE(WritePrivateProfileString("DirList", "CNT", "1", m_ini));
  // Goes back to the first section: TAG has to land after MOVE, not at the end of the file behind
  // CNT.
  ASSERT_TRUE(WritePrivateProfileString("Setting", "TAG", "1", m_ini));
  EXPECT_EQ(Bytes(), "[Setting]\r\nMOVE=0\r\nTAG=1\r\n[DirList]\r\nCNT=1\r\n");
}

TEST_F(ProfileFileTest, ValuesReadBackByteForByte) {
  // "[x]" and ";x" would be a section header and a comment at the start of a line, but behind "K="
  // they are plain data.
  const std::string values[] = {
      " lead", "trail ", " both ", "\"q\"",           "a=b",
      "",      "[x]",    ";x",     Cp932("表示\\ソ"), std::string("\x81\x5C\xE0\x40", 4)};
  for (const std::string& value : values) {
    ASSERT_TRUE(WritePrivateProfileString("S", "K", value, m_ini)) << value;
    EXPECT_EQ(Get("S", "K"), value);
    EXPECT_EQ(Bytes(), "[S]\r\nK=" + value + "\r\n");
  }
}

TEST_F(ProfileFileTest, EditsInPlaceAndKeepsEveryOtherLine) {
  Put("; made by hand\r\n[A]\r\nX=1\r\n; note\r\n Y = 2\r\n\r\n[B]\r\nX=3\r\n");
  // Finds " Y = 2" and rewrites the line in the caller's spelling, as "y=9". Z then goes after the
  // last key of [A], before the blank line, and removing X from [A] leaves the X of [B] alone.
  ASSERT_TRUE(WritePrivateProfileString("a", "y", "9", m_ini));
  ASSERT_TRUE(WritePrivateProfileString("A", "Z", "5", m_ini));
  ASSERT_TRUE(WritePrivateProfileString("A", "X", std::nullopt, m_ini));
  EXPECT_EQ(Bytes(), "; made by hand\r\n[A]\r\n; note\r\ny=9\r\nZ=5\r\n\r\n[B]\r\nX=3\r\n");
}

TEST_F(ProfileFileTest, RemovingWhatIsMissingChangesNothing) {
  // No value means removal. Removing a key from a file that does not exist succeeds and must not
  // create the file.
  EXPECT_TRUE(WritePrivateProfileString("S", "K", std::nullopt, m_ini));
  EXPECT_FALSE(testing::Exists(m_host));
  Put("[S]\nA=1\n");
  EXPECT_TRUE(WritePrivateProfileString("S", "K", std::nullopt, m_ini));
  EXPECT_TRUE(WritePrivateProfileString("T", "A", std::nullopt, m_ini));
  EXPECT_EQ(Bytes(), "[S]\nA=1\n");
}

TEST_F(ProfileFileTest, RefusesWhatCouldNotBeReadBack) {
  Put("[S]\nK=old\n");
  // A line break would split the value over two lines, and the key "K=" would give "K==v", which
  // reads back as K with the value "=v".
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "a\nb", m_ini));
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "a\rb", m_ini));
  EXPECT_FALSE(WritePrivateProfileString("S", "K=", "v", m_ini));
  EXPECT_FALSE(WritePrivateProfileString("S]", "K", "v", m_ini));
  EXPECT_FALSE(WritePrivateProfileString("S", "", "v", m_ini));
  EXPECT_EQ(Bytes(), "[S]\nK=old\n");
}

TEST_F(ProfileFileTest, KeepsTheFilesPermissions) {
  Put("[S]\nK=1\n");
  // A save renames a new file into place, so the old mode has to be carried over to it.
  ASSERT_EQ(::chmod(m_host.c_str(), 0640), 0);
  ASSERT_TRUE(WritePrivateProfileString("S", "K", "2", m_ini));
  struct stat st {};
  ASSERT_EQ(::stat(m_host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// --- failures leave the old file whole ---

TEST_F(ProfileFileTest, MissingDirectoryFails) {
  const std::string ini = m_dir.Win("no/such/dir/set.ini");
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", ini));
  EXPECT_TRUE(DirEntries().empty());
}

TEST_F(ProfileFileTest, ReadOnlyFileIsNotReplaced) {
  Put("[S]\nK=old\n");
  // A rename needs write permission on the directory only, so the writer has to look at the file's
  // own mode to refuse this.
  testing::SetReadOnly(m_host, true);
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "new", m_ini));
  EXPECT_EQ(Bytes(), "[S]\nK=old\n");
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"set.ini"});
}

TEST_F(ProfileFileTest, DirectoryInPlaceOfTheFile) {
  testing::MakeDirs(m_host);
  EXPECT_EQ(Get("S", "K"), kNone);
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", m_ini));
  EXPECT_TRUE(std::filesystem::is_directory(m_host));
}

TEST_F(ProfileFileTest, FailingDiskLeavesTheOldFileAndNoTemporary) {
  // kRead is in the list because a save starts from the old content: a failed read taken for an
  // empty file would lose the other lines.
  for (const fault::Op op : {fault::Op::kWrite, fault::Op::kFlush, fault::Op::kClose,
                             fault::Op::kRename, fault::Op::kRead}) {
    Put("[S]\nK=old\n");
    fault::SetHook([op](fault::Op asked) { return asked == op; });
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "new", m_ini)) << static_cast<int>(op);
    fault::ClearHook();
    EXPECT_EQ(Bytes(), "[S]\nK=old\n") << static_cast<int>(op);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"set.ini"}) << static_cast<int>(op);
  }
}

// --- batches ---

TEST_F(ProfileFileTest, BatchReplacesTheFileOnceAtCommit) {
  Put("[S]\nA=1\n");
  int renames = 0;
  // Only counts: returning false lets the operation go ahead.
  fault::SetHook([&renames](fault::Op op) {
    renames += op == fault::Op::kRename ? 1 : 0;
    return false;
  });
  ProfileFile file(m_ini);
  EXPECT_TRUE(file.Set("S", "A", "2"));
  EXPECT_TRUE(file.Set("T", "B", "3"));
  // A is set and then removed, so only C is left in [S]. C is set after [T] was added and still
  // goes into [S], which gives the order checked below.
  file.Remove("S", "A");
  EXPECT_TRUE(file.Set("S", "C", "4"));
  EXPECT_EQ(file.Get("s", "c"), "4");
  EXPECT_EQ(file.Get("S", "A"), std::nullopt);
  EXPECT_EQ(Bytes(), "[S]\nA=1\n");  // nothing on disk before the commit
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(Bytes(), "[S]\nC=4\n[T]\nB=3\n");
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(renames, 1);  // nothing changed since: no rewrite
}

}  // namespace
}  // namespace pelorin::platform
