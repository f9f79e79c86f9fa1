#include "platform/name_case.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

TEST(FoldCase, FoldsLettersOfEveryScriptAStickCompares) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"One.MP3", "one.mp3"},
      {"ÀÉÎÕÜ Ÿ", "àéîõü ÿ"},
      {"ĀĂĄ Ĺ Ž", "āăą ĺ ž"},
      {"ＯＮＥ", "ｏｎｅ"},            // full-width Latin
      {"ΣΟΦΙΑ ς", "σοφια σ"},          // Greek, final sigma with sigma
      {"ЖЁЛТЫЙ Ї", "жёлтый ї"},        // Cyrillic
      {"Ω K Å", "ω k å"},              // ohm, Kelvin and angstrom signs
      {"ⅫⒶ", "ⅻⓐ"},                    // Roman numerals, circled letters
      {"曲 ソ ポ 01", "曲 ソ ポ 01"},  // no case: as they are
      {"ｶﾀｶﾅ", "ｶﾀｶﾅ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldCase(c.text), c.folded) << c.text;
  }
  // Bytes that are no UTF-8 stay; the letters around them still fold.
  EXPECT_EQ(FoldCase("A\xff\xc3Z"), "a\xff\xc3z");
}

TEST(FoldCase, NamesThatDifferInMoreThanCaseStayApart) {
  EXPECT_NE(FoldCase("One"), FoldCase("Onе"));  // the last letter Cyrillic
  EXPECT_NE(FoldCase("ß"), FoldCase("ss"));     // simple folding, as the file systems do
  EXPECT_NE(FoldCase("ａ"), FoldCase("a"));     // full-width is another letter
}

TEST(NameKey, FoldsOnlyWhereTheDirectoryComparesWithoutCase) {
  EXPECT_EQ(NameKey("One.mp3", NameCase::kExact), "One.mp3");
  EXPECT_EQ(NameKey("One.mp3", NameCase::kFolded), NameKey("ONE.MP3", NameCase::kFolded));
  // CP932 in, the folded UTF-8 out: full-width Ｏ (0x82 0x6E) and ｏ (0x82 0x8F).
  EXPECT_EQ(NameKey("\x82\x6E", NameCase::kFolded), NameKey("\x82\x8F", NameCase::kFolded));
}

TEST(NameCaseOfType, OnlyFileSystemsKnownToCompareBytesAreExact) {
  const struct {
    unsigned long type;
    NameCase expected;
  } cases[] = {
      {0xEF53, NameCase::kExact},       // ext2/3/4
      {0x58465342, NameCase::kExact},   // XFS
      {0x9123683E, NameCase::kExact},   // Btrfs
      {0x01021994, NameCase::kExact},   // tmpfs
      {0xF2F52010, NameCase::kExact},   // F2FS
      {0x2FC12FC1, NameCase::kExact},   // ZFS
      {0x4d44, NameCase::kFolded},      // FAT
      {0x2011BAB0, NameCase::kFolded},  // exFAT
      {0x5346544e, NameCase::kFolded},  // NTFS (ntfs-3g)
      {0x7366746e, NameCase::kFolded},  // NTFS (ntfs3)
      {0xFF534D42, NameCase::kFolded},  // CIFS
      {0xFE534D42, NameCase::kFolded},  // SMB2
      {0x65735546, NameCase::kFolded},  // FUSE
      {0x6969, NameCase::kFolded},      // NFS: the server decides
      {0x12345678, NameCase::kFolded},  // unknown
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameCaseOfType(c.type), c.expected) << std::hex << c.type;
  }
}

TEST(NameCaseOf, JudgesADirectoryStillToBeCreatedByItsNearestAncestor) {
  testing::TempDir dir;
  std::error_code ec;
  // The test's directory is on ext4 or tmpfs, without case folding.
  EXPECT_EQ(NameCaseOf(dir.Win(""), ec), NameCase::kExact);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(NameCaseOf(dir.Win("not/there/yet") + "\\", ec), NameCase::kExact);
  EXPECT_FALSE(ec) << ec.message();
  // Nothing was written to find out.
  EXPECT_TRUE(testing::Names(dir.Host()).empty());
  // A file in the way: judged by the directory that holds it.
  testing::WriteFile(dir.Host("file"), "x");
  EXPECT_EQ(NameCaseOf(dir.Win("file/sub"), ec), NameCase::kExact);
  // No such drive: nothing to look at, taken as folding.
  EXPECT_EQ(NameCaseOf("C:\\x", ec), NameCase::kFolded);
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace pelorin::platform
