// What the undo takes from the trash is the file that went there: not another file that took its
// trash name after the trash was emptied; what a trash step killed half way left in the trash
// goes with the undo; and a drive's shared trash folder that is another user's is refused when
// the run is planned, not half way through it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "convert/run_journal.h"
#include "tests/cli/cli_process.h"
#include "tests/support/file_tree.h"
#include "tests/support/private_home.h"
#include "tests/support/stick_mount.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

class UndoTrashTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeDirs(home_.Host(".local/share")); }
  std::string Settings() const { return dir_.Host("pelorin.INI"); }
  // A one-track album "B" by "A" in `folder`, its track `bytes`; gives the folder.
  std::string Album(const std::string& folder, const std::string& bytes) {
    MakeDirs(dir_.Host(folder));
    WriteFile(dir_.Host(folder + "/album.asx"),
              "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"B\"/>\n"
              "<Param Name = \"Artist\" Value = \"A\"/>\n<Entry>\n"
              "<Param Name = \"Name\" Value = \"Song 1\"/>\n"
              "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n</Asx>\n");
    WriteFile(dir_.Host(folder + "/t1.mp3"), bytes);
    return folder;
  }
  CliResult Run(const std::string& folder, const std::string& out) {
    return RunCli({"--settings", Settings(), "--out", dir_.Host(out), "--yes", "--quiet", "--copy",
                   dir_.Host(folder + "/album.asx"), dir_.Host(folder + "/t1.mp3")});
  }
  std::string Trash(const std::string& name = "") const {
    return home_.Host(".local/share/Trash/" + name);
  }
  std::string JournalOf(int newest) const {
    std::vector<std::string> runs;
    for (const std::string& name : Names(home_.Host(".local/state/pelorin/runs"))) {
      if (name.ends_with(".run")) {
        runs.push_back(home_.Host(".local/state/pelorin/runs/" + name));
      }
    }
    std::sort(runs.rbegin(), runs.rend());
    return runs.at(static_cast<std::size_t>(newest));
  }

  PrivateHome home_;
  TempDir dir_;
};

TEST_F(UndoTrashTest, TheTrashNameGivenToAnotherFileAfterTheTrashWasEmptiedIsNotTakenBack) {
  ASSERT_EQ(Run(Album("rip1", SampleMp3() + "first"), "out").exitCode, 0);
  ASSERT_EQ(Run(Album("rip2", SampleMp3() + SampleMp3() + "second"), "out").exitCode, 0);
  ASSERT_EQ(Names(Trash("files")), std::vector<std::string>{"01 - Song 1.mp3"});
  const std::string run2 = ParseJournal(ReadFile(JournalOf(0)))->id;
  // The user empties the trash; another run then sends another file there under the same name.
  fs::remove_all(Trash("files"));
  fs::remove_all(Trash("info"));
  MakeDirs(Trash("files"));
  MakeDirs(Trash("info"));
  MakeDirs(dir_.Host("elsewhere/A/B"));
  WriteFile(dir_.Host("elsewhere/A/B/01 - Song 1.mp3"), SampleMp3() + "someone else's");
  ASSERT_EQ(Run(Album("rip3", SampleMp3() + "third"), "elsewhere").exitCode, 0);
  ASSERT_EQ(Names(Trash("files")), std::vector<std::string>{"01 - Song 1.mp3"});
  const auto trash = FileTree(Trash());
  const auto out = FileTree(dir_.Host("out"));

  const CliResult undo = RunCli({"--settings", Settings(), "--undo", run2});
  EXPECT_EQ(undo.exitCode, 4) << undo.out << undo.err;
  EXPECT_NE(undo.err.find("left: track 1"), std::string::npos) << undo.err;
  EXPECT_NE(undo.err.find("ごみ箱"), std::string::npos) << undo.err;
  EXPECT_EQ(FileTree(Trash()), trash);  // the other file stays in the trash
  EXPECT_EQ(FileTree(dir_.Host("out")), out);
}

TEST_F(UndoTrashTest, WhatAKilledTrashStepLeftInTheTrashGoesWithTheUndo) {
  ASSERT_EQ(Run(Album("rip1", SampleMp3() + "first"), "out").exitCode, 0);
  const std::string copy = dir_.Host("out/A/B/01 - Song 1.mp3");
  const auto before = FileTree(dir_.Host("out"));
  const std::string firstCopy = ReadFile(copy);
  ASSERT_EQ(Run(Album("rip2", SampleMp3() + SampleMp3() + "second"), "out").exitCode, 0);
  // As a kill inside the trash step leaves it: the trash's record written (and GIO's half-written
  // one beside it), the file not yet moved, nothing of it in the journal.
  ASSERT_TRUE(Exists(Trash("files/01 - Song 1.mp3")));
  fs::rename(Trash("files/01 - Song 1.mp3"), copy);
  WriteFile(Trash("info/01 - Song 1.mp3.trashinfo.Ab3dE9"), "");
  const std::string path = JournalOf(0);
  std::optional<RunJournal> journal = ParseJournal(ReadFile(path));
  ASSERT_TRUE(journal);
  WriteFile(path, FormatJournalHeader(*journal));
  // A record of the user's own, of another file, stays.
  WriteFile(Trash("info/other.mp3.trashinfo"), "[Trash Info]\nPath=/elsewhere/other.mp3\n");

  const CliResult undo = RunCli({"--settings", Settings(), "--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_EQ(ReadFile(copy), firstCopy);
  EXPECT_EQ(FileTree(dir_.Host("out")), before);
  EXPECT_EQ(Names(Trash("info")), std::vector<std::string>{"other.mp3.trashinfo"});
  EXPECT_TRUE(Names(Trash("files")).empty());
}

TEST(SharedTrashTest, ADrivesTrashFolderOfAnotherUserIsRefusedByThePlan) {
  TempDir dir;
  const PrivateHome home;
  MakeDirs(home.Host(".local/share"));
  StickMount stick;
  const std::string reason = stick.Mount(dir.Host("stick-data"), dir.Host("stick"));
  if (!reason.empty()) {
    GTEST_SKIP() << "no test file system: " << reason;
  }
  // .Trash shared by all (sticky), with this user's folder in it made by someone else.
  MakeDirs(dir.Host("stick-data/.Trash/" + std::to_string(::getuid()) + "/files"));
  ::chmod(dir.Host("stick-data/.Trash").c_str(), 01777);
  const uid_t other = ::getuid() == 0 ? 65534 : ::getuid() + 1;
  if (::chown(dir.Host("stick-data/.Trash/" + std::to_string(::getuid())).c_str(), other, other) !=
      0) {
    GTEST_SKIP() << "cannot give a folder to another user here";
  }
  MakeDirs(dir.Host("stick/out/A/B"));
  WriteFile(dir.Host("stick/out/A/B/01 - Song 1.mp3"), SampleMp3() + "an older recording");
  const std::vector<std::string> files = MakeAlbum(dir, 2, 32 << 10);
  const auto stickBefore = FileTree(dir.Host("stick-data"));
  const auto ripBefore = FileTree(dir.Host("rip"));
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    std::vector<std::string> args = {
        "--settings", dir.Host("pelorin.INI"), "--out", dir.Host("stick/out"), "--yes", "--quiet",
        "--move"};
    if (dryRun) {
      args.push_back("--dry-run");
    }
    args.push_back(dir.Host("rip/album.asx"));
    args.insert(args.end(), files.begin(), files.end());
    const CliResult run = RunCli(args);
    EXPECT_EQ(run.exitCode, 16) << run.err;
    EXPECT_NE(run.err.find(".Trash/" + std::to_string(::getuid())), std::string::npos) << run.err;
    EXPECT_EQ(FileTree(dir.Host("stick-data")), stickBefore);  // not a track moved
    EXPECT_EQ(FileTree(dir.Host("rip")), ripBefore);
  }
}

}  // namespace
}  // namespace pelorin::testing
