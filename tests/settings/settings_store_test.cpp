/*
 * Checks the settings store through its file: the exact first-run content, round trips, item keys
 * that follow the counts, damaged or hand-edited values, opt-in keys, failed saves, and the path
 * derived from the program's own path. Many tests save the first-run values, then change fields of
 * m_store or edit keys on disk, and look at the result through Loaded or Key. Loaded fills a
 * separate store from the same path, so it shows what the file gives and not what m_store still
 * has in memory. m_store itself lives through a whole test, so later saves build on earlier
 * changes.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/number_format.h"
#include "platform/profile_file.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using platform::FormatItemKey;
using testing::Cp932;
using testing::ReadFile;

// Written with CRLF line ends, as the Windows program writes it.
constexpr char kFirstRunFile[] =
    "[Setting]\r\n"
    "MOVE=0\r\n"
    "TAG=1\r\n"
    "TAGV11=1\r\n"
    "TAGV20=1\r\n"
    "MAKEDIR=1\r\n"
    "CHGFILE=1\r\n"
    "OUTDIR=\r\n"
    "DIRINDEX=1\r\n"
    "FILEINDEX=8\r\n"
    "[DirList]\r\n"
    "CNT=15\r\n"
    "ITEM00=@ar\r\n"
    "ITEM01=@ar\\@nm\r\n"
    "ITEM02=@ar\\@nm\\@st\r\n"
    "ITEM03=@ar\\@st\r\n"
    "ITEM04=@ar\\@st\\@nm\r\n"
    "ITEM05=@nm\r\n"
    "ITEM06=@nm\\@ar\r\n"
    "ITEM07=@nm\\@ar\\@st\r\n"
    "ITEM08=@nm\\@st\r\n"
    "ITEM09=@nm\\@st\\@ar\r\n"
    "ITEM0A=@st\r\n"
    "ITEM0B=@st\\@ar\r\n"
    "ITEM0C=@st\\@ar\\@nm\r\n"
    "ITEM0D=@st\\@nm\r\n"
    "ITEM0E=@st\\@nm\\@ar\r\n"
    "[FileList]\r\n"
    "CNT=9\r\n"
    "ITEM00=@ar - @tr\r\n"
    "ITEM01=@ar - @tr - @nm\r\n"
    "ITEM02=@ar - @nm\r\n"
    "ITEM03=@ar - @nm - @tr\r\n"
    "ITEM04=@al - @tr\r\n"
    "ITEM05=@al - @tr - @nm\r\n"
    "ITEM06=@al - @nm\r\n"
    "ITEM07=@al - @nm - @tr\r\n"
    "ITEM08=@tr - @nm\r\n";

class SettingsStoreTest : public ::testing::Test {
 protected:
  SettingsStoreTest() { m_store.m_szIniPath = m_dir.Win("PELORIN.INI"); }
  // Runs even when a test stops early, so no fault hook reaches the next test.
  void TearDown() override { platform::fault::ClearHook(); }

  // The value of a key as the file holds it, or nothing when the key is missing.
  std::optional<std::string> Key(std::string_view section, std::string_view key) {
    // Opens the file anew for each question, so the answer reflects the latest save or edit.
    return platform::ProfileFile(m_store.m_szIniPath).Get(section, key);
  }
  // No value removes the key, and a missing file is created, which some tests use before their
  // first save. A failed ASSERT here leaves only this helper: the test is marked as failed but
  // goes on.
  void Edit(std::string_view section, std::string_view key, std::optional<std::string> value) {
    ASSERT_TRUE(platform::WritePrivateProfileString(section, key, value, m_store.m_szIniPath));
  }
  SettingsStore Loaded() {
    SettingsStore loaded;
    loaded.m_szIniPath = m_store.m_szIniPath;
    // The result is dropped, as the tests judge a load by the fields it leaves.
    loaded.LoadSettings();
    return loaded;
  }
  void SaveFirstRun() {
    // Resets the values but has to keep m_szIniPath, which is set beforehand. The save that
    // follows works on a file already there, so keys planted with Edit can survive it.
    m_store.SetDefaultSettings();
    m_store.SaveSettings();
  }

  testing::TempDir m_dir;
  std::string m_host = m_dir.Host("PELORIN.INI");
  SettingsStore m_store;
};

TEST_F(SettingsStoreTest, FirstRunFileHasExactlyTheFirstRunKeysAndValues) {
  SaveFirstRun();
  EXPECT_EQ(ReadFile(m_host), kFirstRunFile);
}

TEST_F(SettingsStoreTest, FirstRunFileLoadsAsTheDefaults) {
  SaveFirstRun();
  const SettingsStore loaded = Loaded();
  EXPECT_EQ(loaded.m_bMove, 0);
  // Flags load as 0 or 1, so a sum of 3 means that all three are on.
  EXPECT_EQ(loaded.m_bTag + loaded.m_bTagV11 + loaded.m_bTagV20, 3);
  EXPECT_EQ(loaded.m_bMakeDir + loaded.m_bChgFile, 2);
  EXPECT_EQ(loaded.m_szOutDir, "");
  EXPECT_EQ(loaded.m_nDirIndex, 1);
  EXPECT_EQ(loaded.m_nFileIndex, 8);
  // Compares the whole lists, including the slots beyond the count.
  EXPECT_EQ(loaded.m_pszDirList, m_store.m_pszDirList);
  EXPECT_EQ(loaded.m_pszFileList, m_store.m_pszFileList);
}

TEST_F(SettingsStoreTest, EveryValueRoundTripsByteForByte) {
  SaveFirstRun();
  m_store.m_bMove = 1;
  m_store.m_bTag = 0;
  m_store.m_bTagV11 = 0;
  m_store.m_bTagV20 = 1;
  m_store.m_bMakeDir = 0;
  m_store.m_bChgFile = 0;
  // The outer blanks have to survive, and so do 表 and ソ, whose second byte in code page 932 is
  // 0x5C, the same as a backslash.
  m_store.m_szOutDir = " " + Cp932("Z:\\音楽\\表示ソ") + " ";
  m_store.m_nDirIndex = -1;
  m_store.m_nFileIndex = 3;
  m_store.m_nDirCount = 4;
  // Each of the four patterns holds something a careless reader would lose or split at: outer
  // blanks, quotes, further '=' signs, and characters that end in 0x5C.
  m_store.m_pszDirList[0] = "  @ar  ";
  m_store.m_pszDirList[1] = "\"@nm\"";
  m_store.m_pszDirList[2] = "a=b=@st";
  m_store.m_pszDirList[3] = Cp932("@ar\\ソ\\表");
  m_store.m_nFileCount = 2;
  m_store.m_pszFileList[0] = "";
  m_store.m_pszFileList[1] = "'@tr' ; @nm\t";
  m_store.SaveSettings();

  const SettingsStore loaded = Loaded();
  EXPECT_EQ(loaded.m_bMove, 1);
  EXPECT_EQ(loaded.m_bTag, 0);
  EXPECT_EQ(loaded.m_bTagV11, 0);
  EXPECT_EQ(loaded.m_bTagV20, 1);
  EXPECT_EQ(loaded.m_bMakeDir, 0);
  EXPECT_EQ(loaded.m_bChgFile, 0);
  EXPECT_EQ(loaded.m_szOutDir, m_store.m_szOutDir);
  EXPECT_EQ(loaded.m_nDirIndex, -1);
  EXPECT_EQ(loaded.m_nFileIndex, -1);  // 3 names no pattern once only 2 are in use
  ASSERT_EQ(loaded.m_nDirCount, 4);
  ASSERT_EQ(loaded.m_nFileCount, 2);
  // Only the slots within the count are compared, since only those are written.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(loaded.m_pszDirList[i], m_store.m_pszDirList[i]) << i;
  }
  // Present but empty, so it loads as an empty text and not as the "Not Data" that stands for a
  // missing item.
  EXPECT_EQ(loaded.m_pszFileList[0], "");
  EXPECT_EQ(loaded.m_pszFileList[1], m_store.m_pszFileList[1]);
}

// Which ITEM keys of `section` the file holds, among the 32 slots.
std::vector<int> ItemKeys(const std::string& iniPath, std::string_view section) {
  const platform::ProfileFile file(iniPath);
  std::vector<int> present;
  // Stops at the last slot, so a key such as ITEM20, number 32, is not reported even when the file
  // holds it. Such keys have to be checked with Key.
  for (int i = 0; i < SettingsStore::kMaxPatterns; ++i) {
    if (file.Get(section, FormatItemKey(i))) {
      present.push_back(i);
    }
  }
  return present;
}

// Gives 0 to count - 1 in rising order, the form ItemKeys returns when the keys have no gap.
// Range(0) is empty.
std::vector<int> Range(int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) {
    v.push_back(i);
  }
  return v;
}

TEST_F(SettingsStoreTest, ShrinkingRemovesTheKeysBeyondTheCount) {
  SaveFirstRun();
  // Going from 15 to 13 has to remove ITEM0D and ITEM0E. ITEM0C is number 12, the last one kept.
  m_store.m_nDirCount = 13;
  m_store.m_nFileCount = 0;
  m_store.SaveSettings();
  EXPECT_EQ(Key("DirList", "CNT"), "13");
  EXPECT_EQ(ItemKeys(m_store.m_szIniPath, "DirList"), Range(13));
  EXPECT_EQ(Key("DirList", "ITEM0C"), "@st\\@ar\\@nm");
  EXPECT_EQ(Key("FileList", "CNT"), "0");
  EXPECT_EQ(ItemKeys(m_store.m_szIniPath, "FileList"), Range(0));
}

TEST_F(SettingsStoreTest, GrowingNumbersTheKeysInHexadecimal) {
  SaveFirstRun();
  // The count is written in decimal but the keys are numbered in hexadecimal: 17 patterns give
  // CNT=17, with slot 15 in ITEM0F and slot 16 in ITEM10.
  m_store.m_nDirCount = 17;
  m_store.m_pszDirList[15] = "p16";
  m_store.m_pszDirList[16] = "p17";
  m_store.SaveSettings();
  EXPECT_EQ(Key("DirList", "CNT"), "17");
  EXPECT_EQ(Key("DirList", "ITEM0F"), "p16");
  EXPECT_EQ(Key("DirList", "ITEM10"), "p17");
  EXPECT_EQ(ItemKeys(m_store.m_szIniPath, "DirList"), Range(17));
}

TEST_F(SettingsStoreTest, OldCountBeyondTheSlotsRemovesOnlySlotKeys) {
  Edit("DirList", "CNT", "40");
  // Plants ITEM00 to ITEM27, 40 keys in all. The save writes the first 15 and has to remove slots
  // 15 to 31, stopping there although the old count says 40.
  for (int i = 0; i < 40; ++i) {
    Edit("DirList", FormatItemKey(i), "old");
  }
  SaveFirstRun();
  EXPECT_EQ(ItemKeys(m_store.m_szIniPath, "DirList"), Range(15));
  EXPECT_EQ(Key("DirList", "ITEM20"), "old");  // beyond the 32 slots: never touched
}

TEST_F(SettingsStoreTest, OldCountThatIsNoNumberRemovesNothing) {
  // The old count tells a save how far to clear. "many" gives no such limit, so ITEM1F, slot 31,
  // stays although the new count is 15, and only CNT itself is put right.
  Edit("DirList", "CNT", "many");
  Edit("DirList", "ITEM1F", "kept");
  SaveFirstRun();
  EXPECT_EQ(Key("DirList", "ITEM1F"), "kept");
  EXPECT_EQ(Key("DirList", "CNT"), "15");
}

// --- loading what a hand-edited or damaged file holds ---

struct LoadCase {
  // Also becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores only.
  const char* name;
  std::vector<std::pair<const char*, const char*>> setting;  // Setting keys; nullptr removes
  std::vector<std::pair<const char*, const char*>> dirList;  // DirList keys
  // The field to check, as a pointer to member, so that one test body serves flags, indexes and
  // counts alike.
  int SettingsStore::*member;
  int expected;
};

// GoogleTest finds this through the namespace of LoadCase and shows the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadTest : public SettingsStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, LoadsTheNumber) {
  // Each case starts from the complete first-run file, so an expected value depends only on the
  // keys the case changes.
  SaveFirstRun();
  for (const auto& [key, value] : GetParam().setting) {
    // A null pointer must not reach the std::string constructor, so it is turned into "no value"
    // first, which removes the key.
    Edit("Setting", key, value ? std::optional<std::string>(value) : std::nullopt);
  }
  for (const auto& [key, value] : GetParam().dirList) {
    Edit("DirList", key, value ? std::optional<std::string>(value) : std::nullopt);
  }
  EXPECT_EQ(Loaded().*GetParam().member, GetParam().expected);
}

using S = SettingsStore;
// A flag is on for anything but zero, so 5 and -3 both give 1. Leading blanks are skipped and
// digits count up to the first other character: "8x" is 8, while "x1" is no number and gives the
// field's default. An index has to lie between -1 and the count less one, so 15 with 15 patterns
// becomes -1. A count is held within 0 and 32: 40 gives 32 and -5 gives 0. Without a usable count
// the items present are counted, still 15 here.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, LoadTest,
    ::testing::Values(
        LoadCase{"TagFive", {{"TAG", "5"}}, {}, &S::m_bTag, 1},
        LoadCase{"TagMinusThree", {{"TAG", "-3"}}, {}, &S::m_bTag, 1},
        LoadCase{"TagZero", {{"TAG", "0"}}, {}, &S::m_bTag, 0},
        LoadCase{"MoveBlankOne", {{"MOVE", "  1"}}, {}, &S::m_bMove, 1},
        LoadCase{"MoveHuge", {{"MOVE", "99999999999"}}, {}, &S::m_bMove, 1},
        LoadCase{"MoveMissing", {{"MOVE", nullptr}}, {}, &S::m_bMove, 0},
        LoadCase{"MoveGarbage", {{"MOVE", "yes"}}, {}, &S::m_bMove, 0},
        LoadCase{"TagMissing", {{"TAG", nullptr}}, {}, &S::m_bTag, 1},
        LoadCase{"TagV11Empty", {{"TAGV11", ""}}, {}, &S::m_bTagV11, 1},
        LoadCase{"TagV20Garbage", {{"TAGV20", "x1"}}, {}, &S::m_bTagV20, 1},
        LoadCase{"MakeDirZero", {{"MAKEDIR", "0"}}, {}, &S::m_bMakeDir, 0},
        LoadCase{"ChgFileMissing", {{"CHGFILE", nullptr}}, {}, &S::m_bChgFile, 1},
        LoadCase{"DirIndexMinusOne", {{"DIRINDEX", "-1"}}, {}, &S::m_nDirIndex, -1},
        LoadCase{"DirIndexLast", {{"DIRINDEX", "14"}}, {}, &S::m_nDirIndex, 14},
        LoadCase{"DirIndexPastCount", {{"DIRINDEX", "15"}}, {}, &S::m_nDirIndex, -1},
        LoadCase{"DirIndexMinusTwo", {{"DIRINDEX", "-2"}}, {}, &S::m_nDirIndex, -1},
        LoadCase{"DirIndexMissing", {{"DIRINDEX", nullptr}}, {}, &S::m_nDirIndex, 1},
        LoadCase{"DirIndexNoPatterns", {{"DIRINDEX", "0"}}, {{"CNT", "0"}}, &S::m_nDirIndex, -1},
        LoadCase{"FileIndexEightX", {{"FILEINDEX", "8x"}}, {}, &S::m_nFileIndex, 8},
        LoadCase{"FileIndexPastCount", {{"FILEINDEX", "9"}}, {}, &S::m_nFileIndex, -1},
        LoadCase{"FileIndexGarbage", {{"FILEINDEX", "x"}}, {}, &S::m_nFileIndex, 8},
        LoadCase{"CountForty", {}, {{"CNT", "40"}}, &S::m_nDirCount, 32},
        LoadCase{"CountMinusFive", {}, {{"CNT", "-5"}}, &S::m_nDirCount, 0},
        LoadCase{"CountThreeAbc", {}, {{"CNT", "3abc"}}, &S::m_nDirCount, 3},
        LoadCase{"CountMissing", {}, {{"CNT", nullptr}}, &S::m_nDirCount, 15},
        LoadCase{"CountGarbage", {}, {{"CNT", "none"}}, &S::m_nDirCount, 15}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, OutputDirectoryTexts) {
  SaveFirstRun();
  EXPECT_EQ(Loaded().m_szOutDir, "");
  Edit("Setting", "OUTDIR", std::nullopt);
  // A missing key and an empty one differ: the empty one loads as an empty text. A long value is
  // cut to 255 bytes, as the 256-byte buffer also holds the terminating zero.
  EXPECT_EQ(Loaded().m_szOutDir, "Not Data");
  Edit("Setting", "OUTDIR", std::string(300, 'd'));
  EXPECT_EQ(Loaded().m_szOutDir, std::string(255, 'd'));
}

// The opt-in keys appear only once they are used: a file of the old form keeps its bytes.
TEST_F(SettingsStoreTest, OptInKeysAreWrittenOnlyOnceUsed) {
  SaveFirstRun();
  // A second save with the opt-in flags still at 0 must not add their keys.
  m_store.SaveSettings();
  EXPECT_EQ(ReadFile(m_host), kFirstRunFile);
  m_store.m_bV2Unicode = 1;
  m_store.SaveSettings();
  EXPECT_EQ(Key("Setting", "V2UNICODE"), "1");
  // Using one opt-in key does not bring in the others.
  EXPECT_FALSE(Key("Setting", "KEEPFRAMES"));
  EXPECT_EQ(Loaded().m_bV2Unicode, 1);
  m_store.m_bV2Unicode = 0;
  m_store.m_bKeepFrames = 1;
  m_store.SaveSettings();
  EXPECT_EQ(Key("Setting", "V2UNICODE"), "0");  // once there, it stays and says so
  EXPECT_EQ(Key("Setting", "KEEPFRAMES"), "1");
  const SettingsStore loaded = Loaded();
  EXPECT_EQ(loaded.m_bV2Unicode, 0);
  EXPECT_EQ(loaded.m_bKeepFrames, 1);
  EXPECT_FALSE(Key("Setting", "REPLACECHARS"));
}

TEST_F(SettingsStoreTest, ReplaceCharsIsReadAndWrittenLikeTheOtherOptIns) {
  SaveFirstRun();
  // A file without the key loads as 0, so older files keep their behaviour.
  EXPECT_EQ(Loaded().m_bReplaceChars, 0);
  m_store.m_bReplaceChars = 1;
  m_store.SaveSettings();
  EXPECT_EQ(Key("Setting", "REPLACECHARS"), "1");
  EXPECT_EQ(Loaded().m_bReplaceChars, 1);
  m_store.m_bReplaceChars = 0;
  m_store.SaveSettings();
  EXPECT_EQ(Key("Setting", "REPLACECHARS"), "0");
  EXPECT_EQ(Loaded().m_bReplaceChars, 0);
}

TEST_F(SettingsStoreTest, OutputDirectoryWrittenAsAHostPath) {
  const struct {
    std::string written;
    std::string loaded;
  } cases[] = {
      {"/home/me/Music", "Z:\\home\\me\\Music"},
      {"/home/me/音楽", "Z:\\home\\me\\" + Cp932("音楽")},
      {"Z:\\home\\me", "Z:\\home\\me"},
      {"/emoji-\xF0\x9F\x8E\xB5", "/emoji-\xF0\x9F\x8E\xB5"},  // cannot be named: as it is
  };
  // The text goes in as raw bytes, the way an editor on Linux would leave it. A path that starts
  // with '/' is taken as UTF-8 and becomes a Z: path in code page 932, so "/home/me/Music" loads
  // as "Z:\home\me\Music". The emoji has no code in that page, so its whole path stays
  // unconverted, slashes included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    testing::WriteFile(m_host, "[Setting]\nOUTDIR=" + c.written + "\n");
    EXPECT_EQ(Loaded().m_szOutDir, c.loaded);
  }
}

TEST_F(SettingsStoreTest, MissingOrLongPatterns) {
  SaveFirstRun();
  Edit("DirList", "CNT", "3");
  // A gap does not shorten the list when CNT is given: slot 1 gets the marker text and ITEM02
  // still goes into slot 2.
  Edit("DirList", "ITEM01", std::nullopt);
  Edit("DirList", "ITEM02", std::string(300, 'p'));
  const SettingsStore loaded = Loaded();
  ASSERT_EQ(loaded.m_nDirCount, 3);
  EXPECT_EQ(loaded.m_pszDirList[0], "@ar");
  EXPECT_EQ(loaded.m_pszDirList[1], "Not Data");
  EXPECT_EQ(loaded.m_pszDirList[2], std::string(255, 'p'));
}

TEST_F(SettingsStoreTest, CountBeyondTheSlotsNeverReachesPastThem) {
  Edit("DirList", "CNT", "40");
  for (int i = 0; i < 40; ++i) {
    // The key is in hexadecimal and the value in decimal, so ITEM1F holds "d31", the last one that
    // may be loaded.
    Edit("DirList", FormatItemKey(i), "d" + std::to_string(i));
  }
  Edit("FileList", "CNT", "0");
  // Loaded() cannot be used here, because a slot has to be marked before the load. With a file
  // count of 0 the load must leave that mark alone.
  SettingsStore loaded;
  loaded.m_szIniPath = m_store.m_szIniPath;
  loaded.m_pszFileList[0] = "untouched";
  loaded.LoadSettings();
  ASSERT_EQ(loaded.m_nDirCount, 32);
  EXPECT_EQ(loaded.m_pszDirList[31], "d31");
  EXPECT_EQ(loaded.m_nFileCount, 0);
  EXPECT_EQ(loaded.m_pszFileList[0], "untouched");
}

TEST_F(SettingsStoreTest, HandEditedFileMatchesWithoutLetterCase) {
  // "move = 1" is found without the blank after the key, and the blank in front of the 1 does not
  // stop the number from being read.
  testing::WriteFile(m_host, "[setting]\r\nmove = 1\r\n[DIRLIST]\r\nCnt=1\r\nitem00=@nm\r\n");
  const SettingsStore loaded = Loaded();
  EXPECT_EQ(loaded.m_bMove, 1);
  ASSERT_EQ(loaded.m_nDirCount, 1);
  EXPECT_EQ(loaded.m_pszDirList[0], "@nm");
}

// --- a save that fails leaves the old file ---

TEST_F(SettingsStoreTest, FailedSaveLeavesTheOldFile) {
  SaveFirstRun();
  // The save needs something to change: one without changes would not rewrite the file, and the
  // checks below would then prove nothing.
  m_store.m_bMove = 1;
  m_store.m_nDirCount = 2;
  // kWrite fails while the new content is being written, kRename when it is about to take the old
  // file's place.
  for (const platform::fault::Op op : {platform::fault::Op::kWrite, platform::fault::Op::kRename}) {
    platform::fault::SetHook([op](platform::fault::Op asked) { return asked == op; });
    m_store.SaveSettings();
    platform::fault::ClearHook();
    EXPECT_EQ(ReadFile(m_host), kFirstRunFile);
  }
  // Comes last, with the changes still unsaved in m_store, so this save too has something to write
  // and has to be stopped by the file's mode.
  testing::SetReadOnly(m_host, true);
  m_store.SaveSettings();
  EXPECT_EQ(ReadFile(m_host), kFirstRunFile);
}

TEST_F(SettingsStoreTest, SaveIntoAMissingDirectoryWritesNothing) {
  // Set before SaveFirstRun, which leaves the path alone. The missing folder must not be created
  // on the way.
  m_store.m_szIniPath = m_dir.Win("gone/PELORIN.INI");
  SaveFirstRun();
  EXPECT_FALSE(testing::Exists(m_dir.Host("gone")));
}

// --- the settings file's path ---

TEST(IniPathTest, FromTheFirstDot) {
  const std::string dir = "Z:\\" + std::string(247, 'd');  // 250 bytes
  struct Case {
    std::string module;
    std::optional<std::string> ini;
  };
  // The cut is made at the first dot of the whole path, even one in a folder name:
  // "C:\My.Tools\tagger.exe" gives "C:\My.INI". Without a dot the ending is simply added. The
  // limit applies to the result and not to the input: "abcde.x" makes a module path of 258 bytes,
  // but its cut form has 256, and four more for ".INI" make 260, one too many.
  const Case cases[] = {
      {"C:\\Tools\\Rip\\tagger.exe", "C:\\Tools\\Rip\\tagger.INI"},
      {"C:\\Tools\\tag.old.exe", "C:\\Tools\\tag.INI"},
      {"C:\\My.Tools\\tagger.exe", "C:\\My.INI"},
      {"C:\\App.Data\\prog.exe", "C:\\App.INI"},
      {"Z:\\usr\\bin\\pelorin", "Z:\\usr\\bin\\pelorin.INI"},
      {"Z:\\home\\me\\.local\\bin\\pelorin", "Z:\\home\\me\\.INI"},
      {Cp932("Z:\\ソフト\\表.exe"), Cp932("Z:\\ソフト\\表.INI")},
      {dir + "\\abcd", dir + "\\abcd.INI"},  // 259 bytes: fits
      {dir + "\\abcde", std::nullopt},       // 260 bytes
      {dir + "\\abcd.exe", dir + "\\abcd.INI"},
      {dir + "\\abcde.x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniPathFromModulePath(c.module), c.ini) << c.module;
  }
}

}  // namespace
}  // namespace pelorin
