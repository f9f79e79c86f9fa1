// A settings file keeps its own line ends through a save: every line a save does not change
// comes back byte for byte, new lines end as the file's lines end, and a new file is CRLF.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/profile_file.h"
#include "settings/settings_store.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using platform::ProfileFile;
using testing::ReadFile;
using testing::WriteFile;

class ProfileLineEndsTest : public ::testing::Test {
 protected:
  // Has to stay above the two paths, which are built from it and name the same file: m_ini for
  // ProfileFile, m_host for raw bytes.
  testing::TempDir m_dir;
  std::string m_ini = m_dir.Win("set.ini");
  std::string m_host = m_dir.Host("set.ini");
};

TEST_F(ProfileLineEndsTest, UnchangedLinesKeepTheirBytesAndNewLinesTakeTheFilesEnd) {
  struct Case {
    const char* name;
    std::string before;
    std::function<void(ProfileFile&)> edit;
    std::string after;
  };
  // The inner lambda copies three pointers to string literals, so it can outlive this call. An
  // ASSERT inside it leaves only the lambda: the test is marked as failed, but the loop below
  // still commits and compares.
  const auto set = [](const char* section, const char* key, const char* value) {
    return [=](ProfileFile& file) { ASSERT_TRUE(file.Set(section, key, value)); };
  };
  // A new line takes the end of the file's first line, not of its neighbour: in "mixed, first line
  // lf" C=3 ends in LF although B=2 above it ends in CRLF. Where no line has an end yet, CRLF is
  // used. A last line without an end is completed only when something follows it, and one cut
  // after its CR gets just the LF, not a second CR.
  const Case cases[] = {
      {"crlf value", "[Setting]\r\nMOVE=0\r\nTAG=1\r\n", set("Setting", "MOVE", "1"),
       "[Setting]\r\nMOVE=1\r\nTAG=1\r\n"},
      {"lf value", "[Setting]\nMOVE=0\nTAG=1\n", set("Setting", "MOVE", "1"),
       "[Setting]\nMOVE=1\nTAG=1\n"},
      {"crlf key and section added", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n",
       [](ProfileFile& file) {
         // Z goes directly after X=1, ahead of the blank line that separates the sections. The new
         // section C goes to the end of the file with no blank line before it.
         ASSERT_TRUE(file.Set("A", "Z", "3"));
         ASSERT_TRUE(file.Set("C", "W", "4"));
       },
       "[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n[C]\r\nW=4\r\n"},
      {"lf key and section added", "[A]\nX=1\n\n[B]\nY=2\n",
       [](ProfileFile& file) {
         ASSERT_TRUE(file.Set("A", "Z", "3"));
         ASSERT_TRUE(file.Set("C", "W", "4"));
       },
       "[A]\nX=1\nZ=3\n\n[B]\nY=2\n[C]\nW=4\n"},
      {"crlf key removed", "[S]\r\nA=1\r\nB=2\r\nC=3\r\n",
       [](ProfileFile& file) { file.Remove("S", "B"); }, "[S]\r\nA=1\r\nC=3\r\n"},
      {"hand-made lines untouched", "; mine \r\n[ S ]\r\n  k = v  \r\n;off=1\r\nA=1\r\n",
       set("S", "A", "2"), "; mine \r\n[ S ]\r\n  k = v  \r\n;off=1\r\nA=2\r\n"},
      {"last line without an end stays so", "[S]\r\nA=1\r\nB=2", set("S", "A", "3"),
       "[S]\r\nA=3\r\nB=2"},
      {"last line without an end, then followed", "[S]\r\nA=1", set("S", "B", "2"),
       "[S]\r\nA=1\r\nB=2\r\n"},
      {"last line cut after its CR, then followed", "[S]\r\nA=1\r", set("S", "B", "2"),
       "[S]\r\nA=1\r\nB=2\r\n"},
      {"mixed: each line its own, new ones the first line's", "[S]\r\nA=1\nB=2\r\n",
       set("S", "C", "3"), "[S]\r\nA=1\nB=2\r\nC=3\r\n"},
      {"mixed, first line lf", "[S]\nA=1\r\nB=2\r\n", set("S", "C", "3"),
       "[S]\nA=1\r\nB=2\r\nC=3\n"},
      {"a changed value keeps its line's end", "[S]\nA=1\r\nB=2\n", set("S", "A", "9"),
       "[S]\nA=9\r\nB=2\n"},
      {"empty file", "", set("S", "K", "v"), "[S]\r\nK=v\r\n"},
      {"one line without an end", "[S]", set("S", "K", "v"), "[S]\r\nK=v\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(m_host, c.before);
    // Opened anew for each case, so no edit carries over into the next one.
    ProfileFile file(m_ini);
    c.edit(file);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(m_host), c.after);
  }
}

TEST_F(ProfileLineEndsTest, ANewFileIsWrittenWithCrlf) {
  ProfileFile file(m_ini);
  ASSERT_TRUE(file.Set("Setting", "MOVE", "0"));
  ASSERT_TRUE(file.Set("DirList", "CNT", "1"));
  // CommitNew answers with an enum instead of a bool. Here no file exists yet, and the answer is
  // kWritten.
  ASSERT_EQ(file.CommitNew(), ProfileFile::CommitResult::kWritten);
  EXPECT_EQ(ReadFile(m_host), "[Setting]\r\nMOVE=0\r\n[DirList]\r\nCNT=1\r\n");
}

// A settings file as the Windows program left it (or as edited on Linux), saved by the sheet:
// the same bytes but the changed values and the item keys beyond the new count.
TEST_F(ProfileLineEndsTest, ASavedSettingsFileKeepsItsLineEnds) {
  const std::string lines[] = {
      "[Setting]",  "MOVE=0",    "TAG=1",        "TAGV11=1",   "TAGV20=1",
      "MAKEDIR=1",  "CHGFILE=1", "OUTDIR=Z:\\m", "DIRINDEX=1", "FILEINDEX=0",
      "",           "[DirList]", "CNT=3",        "ITEM00=@ar", "ITEM01=@ar\\@nm",
      "ITEM02=@nm", "",          "[FileList]",   "CNT=1",      "ITEM00=@tr - @nm",
  };
  // Each literal becomes a std::string, so the comparison with "\n" below compares text, not
  // pointers.
  for (const std::string end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : "CRLF");
    std::string before;
    std::string after;
    for (const std::string& line : lines) {
      before += line + end;
      if (line == "ITEM02=@nm") {
        continue;  // the list shrinks to two
      }
      // Whole lines are compared, so "CNT=3" changes the count of DirList only; the one in
      // FileList reads "CNT=1". With the skipped ITEM02 these are the three differences a correct
      // save makes.
      after += (line == "MOVE=0" ? "MOVE=1" : line == "CNT=3" ? "CNT=2" : line) + end;
    }
    WriteFile(m_host, before);
    SettingsStore store;
    store.m_szIniPath = m_ini;
    // Loading first fills the store with the file's own values. Saving without it would write
    // other values into lines that have to stay as they are.
    ASSERT_TRUE(store.LoadSettings());
    store.m_bMove = 1;
    // The third pattern stays in the array. Lowering the count is what makes the save drop its
    // key.
    store.m_nDirCount = 2;
    // A result that tests false is the good outcome here: the comparison below shows that the new
    // values reached the file.
    ASSERT_FALSE(store.SaveSettings());
    EXPECT_EQ(ReadFile(m_host), after);
  }
}

}  // namespace
}  // namespace pelorin
