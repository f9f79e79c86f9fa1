// Runs taken back with pelorin-cli --undo: copies removed, moved sources rebuilt byte for byte
// with their mode and times, replaced tracks back from the trash, killed runs and killed undos
// undone all the same, and a copy changed since the run left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/cli/cli_process.h"
#include "tests/support/file_tree.h"
#include "tests/support/private_home.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

struct Stamp {
  mode_t mode = 0;
  timespec accessed{};
  timespec modified{};
  bool operator==(const Stamp& o) const {
    return mode == o.mode && accessed.tv_sec == o.accessed.tv_sec &&
           accessed.tv_nsec == o.accessed.tv_nsec && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

Stamp StampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_mode, st.st_atim, st.st_mtim};
}

void SetStamp(const std::string& path, mode_t mode, time_t seconds, long nanoseconds) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  const timespec times[2] = {{seconds - 1000, nanoseconds / 2}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeDirs(dir_.Host("rip")); }

  std::string Settings() const { return dir_.Host("pelorin.INI"); }
  // Where the journals go: the user's state folder, whatever the settings file.
  std::string RunsDir() const { return home_.Host(".local/state/pelorin/runs"); }

  std::vector<std::string> RealAlbum(const std::vector<std::string>& fixtures,
                                     const std::string& folder = "rip") {
    return testing::RealAlbum(dir_, fixtures, folder);
  }

  std::vector<std::string> Args(const std::vector<std::string>& files, bool move,
                                const std::string& folder = "rip") const {
    std::vector<std::string> args = {"--settings",
                                     Settings(),
                                     "--out",
                                     dir_.Host("out"),
                                     "--yes",
                                     "--quiet",
                                     move ? "--move" : "--copy",
                                     "--playlist-encoding",
                                     "utf-8",
                                     "--keep-frames",
                                     "--v2-unicode",
                                     dir_.Host(folder + "/album.asx")};
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }

  CliResult Undo(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"--settings", Settings(), "--undo"};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  }

  CliResult Runs() const { return RunCli({"--settings", Settings(), "--runs"}); }

  std::map<std::string, std::string> Workspace() const {
    return FileTree(dir_.Host(), {"runs", "pelorin.INI"});
  }

  PrivateHome home_;  // nothing of these tests reaches the real trash or state folder
  TempDir dir_;
};

const std::vector<std::string> kFixtures = {"lame_vbr.mp3", "v24_cover_lyrics.mp3",
                                            "v23_ext_crc.mp3", "v24_ext_crc.mp3"};

TEST_F(UndoTest, CopyThenUndoLeavesTheTreeAsBefore) {
  const std::vector<std::string> files = RealAlbum(kFixtures);
  const auto before = Workspace();
  ASSERT_EQ(RunCli(Args(files, false)).exitCode, 0);
  ASSERT_EQ(FileTree(dir_.Host("out")).size(), 2 + kFixtures.size());  // 2 folders and the album's
  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(Workspace(), before);  // out/ and its folders gone, sources as they were
  EXPECT_FALSE(Exists(dir_.Host("out")));
  EXPECT_NE(Runs().out.find("\tcopy\tundone\n"), std::string::npos) << Runs().out;
  // Nothing left: says so, exit 1.
  const CliResult again = Undo();
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("nothing to undo"), std::string::npos);
}

TEST_F(UndoTest, MoveThenUndoGivesEverySourceBackByteForByteWithModeAndTimes) {
  const std::vector<std::string> files = RealAlbum(kFixtures);
  SetStamp(files[0], 0640, 1500000000, 123456789);
  SetStamp(files[1], 0600, 1600000000, 1);
  SetStamp(files[2], 0444 | 0200, 1000000000, 999999999);
  // Reading a file may move its access time: the stamps are taken after the last read, and
  // looked at again before the next.
  const auto before = Workspace();
  std::vector<Stamp> stamps;
  for (const std::string& file : files) {
    stamps.push_back(StampOf(file));
  }
  for (const char* tags : {"--tag", "--no-tag"}) {  // rewritten copies, then renames
    SCOPED_TRACE(tags);
    std::vector<std::string> args = Args(files, true);
    args.insert(args.begin(), tags);
    ASSERT_EQ(RunCli(args).exitCode, 0);
    for (const std::string& file : files) {
      ASSERT_FALSE(Exists(file));
    }
    const CliResult undo = Undo();
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(StampOf(files[i]), stamps[i]) << files[i];
    }
    EXPECT_EQ(Workspace(), before);
    for (std::size_t i = 0; i < files.size(); ++i) {
      stamps[i] = StampOf(files[i]);
    }
  }
}

TEST_F(UndoTest, ReplacedTracksComeBackFromTheTrash) {
  // The first album is there; a second one, other audio under the same names, replaces it.
  const std::vector<std::string> first = RealAlbum({"lame_vbr.mp3", "v24_cover_lyrics.mp3"});
  ASSERT_EQ(RunCli(Args(first, false)).exitCode, 0);
  const auto afterFirst = FileTree(dir_.Host("out"));
  const std::vector<std::string> second = RealAlbum({"tone.mp3", "v24_cover_lyrics.mp3"}, "rip2");

  // The dry run names the file that would go to the trash, and only that one.
  std::vector<std::string> dry = Args(second, false, "rip2");
  dry.push_back("--dry-run");
  const CliResult preview = RunCli(dry);
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_NE(preview.err.find("would move to the trash: " + dir_.Host("out")), std::string::npos)
      << preview.err;
  EXPECT_NE(preview.err.find("01 - Song 1.mp3"), std::string::npos);
  EXPECT_EQ(preview.err.find("02 - Song 2.mp3"), std::string::npos);  // the same audio
  EXPECT_EQ(FileTree(dir_.Host("out")), afterFirst);

  ASSERT_EQ(RunCli(Args(second, false, "rip2")).exitCode, 0);
  const std::string trashed = home_.Host(".local/share/Trash/files/01 - Song 1.mp3");
  ASSERT_TRUE(Exists(trashed));
  EXPECT_EQ(ReadFile(trashed), afterFirst.at("A/アルバム ☆ 集/01 - Song 1.mp3"));
  EXPECT_TRUE(Exists(home_.Host(".local/share/Trash/info/01 - Song 1.mp3.trashinfo")));

  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  // Both back as the first run left them: one from the trash, one (a re-tag) rebuilt.
  EXPECT_EQ(FileTree(dir_.Host("out")), afterFirst);
  EXPECT_FALSE(Exists(trashed));
  EXPECT_TRUE(Names(home_.Host(".local/share/Trash/info")).empty());
  // Then the first run too.
  EXPECT_EQ(Undo().exitCode, 0);
  EXPECT_FALSE(Exists(dir_.Host("out")));
}

TEST_F(UndoTest, ATrashedFileWhoseRecordAKillCutOffIsFoundInTheTrash) {
  const std::vector<std::string> first = RealAlbum({"lame_vbr.mp3"});
  ASSERT_EQ(RunCli(Args(first, false)).exitCode, 0);
  const auto afterFirst = FileTree(dir_.Host("out"));
  const std::vector<std::string> second = RealAlbum({"tone.mp3"}, "rip2");
  ASSERT_EQ(RunCli(Args(second, false, "rip2")).exitCode, 0);
  // The newest journal as a kill right after the trash would leave it: no record of where the
  // file went, nor of the step, nor of the end.
  std::vector<std::string> journals = Names(RunsDir());
  ASSERT_EQ(journals.size(), 2u);
  const std::string newest = RunsDir() + "/" + journals.back();
  std::string bytes = ReadFile(newest);
  // The header: magic (12 bytes), version, length, its fields and their CRC-32.
  ASSERT_GT(bytes.size(), 20u);
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) {
    length = (length << 8) | static_cast<unsigned char>(bytes[16 + static_cast<std::size_t>(i)]);
  }
  const std::size_t cut = 20 + std::size_t{length} + 4;
  ASSERT_LT(cut, bytes.size());  // the records of the trash and the step follow it
  WriteFile(newest, bytes.substr(0, cut));
  EXPECT_NE(Runs().out.find("\tkilled\n"), std::string::npos) << Runs().out;
  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(FileTree(dir_.Host("out")), afterFirst);
  EXPECT_TRUE(Names(home_.Host(".local/share/Trash/files")).empty());
}

TEST_F(UndoTest, WithoutAJournalAFileThereIsReplacedAsBeforeAndNothingIsKept) {
  const std::vector<std::string> first = RealAlbum({"lame_vbr.mp3"});
  std::vector<std::string> args = Args(first, false);
  args.push_back("--no-journal");
  ASSERT_EQ(RunCli(args).exitCode, 0);
  const std::vector<std::string> second = RealAlbum({"tone.mp3"}, "rip2");
  args = Args(second, false, "rip2");
  args.push_back("--no-journal");
  ASSERT_EQ(RunCli(args).exitCode, 0);
  EXPECT_FALSE(Exists(dir_.Host("runs")));
  EXPECT_FALSE(Exists(RunsDir()));
  EXPECT_FALSE(Exists(home_.Host(".local/share/Trash")));
  EXPECT_EQ(Undo().exitCode, 1);
}

TEST_F(UndoTest, ARunThatCannotWriteItsJournalDoesNotStart) {
  const std::vector<std::string> files = RealAlbum({"lame_vbr.mp3", "tone.mp3"});
  MakeDirs(home_.Host(".local/state/pelorin"));
  WriteFile(RunsDir(), "not a folder");
  const auto before = Workspace();
  const CliResult run = RunCli(Args(files, true));
  EXPECT_EQ(run.exitCode, 16);
  // The first line says so, and how to run without a journal; the next names the folder.
  EXPECT_EQ(run.err.rfind("pelorin-cli: the journal of the run cannot be written", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("--no-journal runs without undo\n" + RunsDir() + ": "), std::string::npos)
      << run.err;
  EXPECT_EQ(Workspace(), before);  // nothing touched, not even the output folder
  EXPECT_FALSE(Exists(dir_.Host("out")));
}

TEST_F(UndoTest, NoTrashThatCouldTakeTheFileRefusesTheRunBeforeAnythingIsTouched) {
  const std::vector<std::string> first = RealAlbum({"lame_vbr.mp3"});
  ASSERT_EQ(RunCli(Args(first, false)).exitCode, 0);
  const std::vector<std::string> second = RealAlbum({"tone.mp3"}, "rip2");
  // The home trash on another file system: GIO cannot rename into it.
  if (!fs::is_directory("/dev/shm")) {
    GTEST_SKIP() << "no /dev/shm for a trash on another file system";
  }
  TempDir elsewhere;  // in the same /tmp: only the data home moves
  const std::string shm = "/dev/shm/pelorin-undo-test-" + std::to_string(::getpid());
  MakeDirs(shm);
  ::setenv("XDG_DATA_HOME", shm.c_str(), 1);
  const auto before = FileTree(dir_.Host("out"));
  for (const bool dryRun : {true, false}) {
    std::vector<std::string> args = Args(second, false, "rip2");
    if (dryRun) {
      args.push_back("--dry-run");
    }
    const CliResult run = RunCli(args);
    EXPECT_EQ(run.exitCode, 16) << run.err;
    EXPECT_NE(run.err.find("01 - Song 1.mp3"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ごみ箱"), std::string::npos) << run.err;
    EXPECT_EQ(FileTree(dir_.Host("out")), before);
  }
  fs::remove_all(shm);
}

TEST_F(UndoTest, ARetaggedCopyIsLeftAndNamedAndALaterUndoRetriesOnlyWhatIsLeft) {
  const std::vector<std::string> files = RealAlbum(kFixtures);
  const auto before = Workspace();
  ASSERT_EQ(RunCli(Args(files, true)).exitCode, 0);
  const std::string retagged = dir_.Host("out/A/アルバム ☆ 集/02 - Song 2.mp3");
  std::string bytes = ReadFile(retagged);
  bytes[bytes.size() - 5] ^= 1;  // a tagger rewrote the ID3v1 comment
  WriteFile(retagged, bytes);

  const CliResult dry = Undo({"--dry-run"});
  EXPECT_EQ(dry.exitCode, 4);
  const auto afterRetag = Workspace();
  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 4) << undo.err;
  EXPECT_NE(undo.err.find("left: track 2: " + retagged), std::string::npos) << undo.err;
  EXPECT_NE(undo.err.find("変わって"), std::string::npos) << undo.err;
  // The retagged copy and its source path alone; the others back.
  EXPECT_EQ(ReadFile(retagged), bytes);
  EXPECT_FALSE(Exists(files[1]));
  for (const std::size_t i : {0, 2, 3}) {
    EXPECT_EQ(ReadFile(files[i]), before.at("rip/t" + std::to_string(i + 1) + ".mp3"));
  }
  EXPECT_NE(afterRetag, Workspace());
  EXPECT_NE(Runs().out.find("\tmove\tdone\n"), std::string::npos);

  // Put back as the run wrote it... not possible, so the user moves it away: the track stays
  // left (no copy to rebuild from), the rest was done already.
  const std::string id = Runs().out.substr(0, Runs().out.find('\t'));
  const CliResult retry = Undo({id});
  EXPECT_EQ(retry.exitCode, 4);
  EXPECT_EQ(retry.out.find("remove\t"), std::string::npos) << retry.out;  // nothing done twice
  EXPECT_EQ(Undo({"no-such-run"}).exitCode, 1);
}

TEST_F(UndoTest, AMovedSymbolicLinkComesBackAsTheLinkItWas) {
  std::vector<std::string> files = RealAlbum({"lame_vbr.mp3", "tone.mp3"});
  // Track 1 is a relative link to the file: a move copies that file and removes the link.
  MakeDirs(dir_.Host("rip/real"));
  fs::rename(files[0], dir_.Host("rip/real/t1.mp3"));
  fs::create_symlink("real/t1.mp3", files[0]);
  const auto before = Workspace();
  ASSERT_EQ(RunCli(Args(files, true)).exitCode, 0);
  ASSERT_FALSE(fs::is_symlink(files[0]));
  ASSERT_TRUE(Exists(dir_.Host("rip/real/t1.mp3")));
  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  ASSERT_TRUE(fs::is_symlink(files[0]));
  EXPECT_EQ(fs::read_symlink(files[0]).string(), "real/t1.mp3");
  EXPECT_EQ(Workspace(), before);
}

TEST_F(UndoTest, ASourcePathTakenAgainIsLeft) {
  const std::vector<std::string> files = RealAlbum({"lame_vbr.mp3", "tone.mp3"});
  ASSERT_EQ(RunCli(Args(files, true)).exitCode, 0);
  WriteFile(files[0], "a new file under the old name");
  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 4);
  EXPECT_NE(undo.err.find("left: track 1"), std::string::npos) << undo.err;
  EXPECT_EQ(ReadFile(files[0]), "a new file under the old name");
  EXPECT_TRUE(Exists(dir_.Host("out/A/アルバム ☆ 集/01 - Song 1.mp3")));
  EXPECT_TRUE(Exists(files[1]));
}

TEST_F(UndoTest, TheLastFiftyRunsAreKept) {
  const std::vector<std::string> files = RealAlbum({"tone.mp3"});
  MakeDirs(RunsDir());
  for (int i = 0; i < 55; ++i) {
    WriteFile(RunsDir() + "/20200101-000000-" + std::to_string(10 + i) + ".run", "old");
  }
  ASSERT_EQ(RunCli(Args(files, false)).exitCode, 0);
  const std::vector<std::string> names = Names(RunsDir());
  EXPECT_EQ(names.size(), 50u);
  EXPECT_EQ(names.front(), "20200101-000000-16.run");  // the six oldest went
}

}  // namespace
}  // namespace pelorin::testing
