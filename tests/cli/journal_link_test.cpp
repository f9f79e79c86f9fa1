// A move keeps what lies around its sources' audio by a second name of each source in the runs
// folder, when it is on that folder's file system and the file is the user's alone: nothing is
// copied before the first step, the audio is given back to the disk once the source is gone,
// and the undo rebuilds each source from those names exactly as from a side file, after a kill
// at any step too. Where a source cannot be kept so, the side file keeps it as before.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "cli/cli_run.h"
#include "convert/crc32.h"
#include "convert/run_journal.h"
#include "tests/cli/cli_process.h"
#include "tests/support/album.h"
#include "tests/support/file_tree.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 3;
constexpr std::size_t kTrackSize = 256 << 10;

// What a move keeps of a ripped file: the audio between an old ID3v2.3 tag and an ID3v1 block.
std::string Tagged(const std::string& audio, int track) {
  return WithOldTags(audio, track, 4096, "Old title " + std::to_string(track));
}

class JournalLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing of these tests may reach the real trash or state folder; the state folder is on
    // the sources' file system (both in the test's folders).
    ::setenv("HOME", home_.Host().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.Host(".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", home_.Host(".local/state").c_str(), 1);
  }

  std::string Settings() const { return dir_.Host("pelorin.INI"); }
  std::string RunsDir() const { return home_.Host(".local/state/pelorin/runs"); }
  std::vector<std::string> RunsNames() const {
    return Exists(RunsDir()) ? Names(RunsDir()) : std::vector<std::string>{};
  }
  // The names in the runs folder that end with `suffix` (".kept", or ".kept." for the links).
  std::vector<std::string> RunsNamesWith(const std::string& part) const {
    std::vector<std::string> names = RunsNames();
    std::erase_if(names, [&](const std::string& n) {
      return part == ".kept" ? !n.ends_with(".kept") : n.find(part) == std::string::npos;
    });
    return names;
  }
  CliResult Undo() const { return RunCli({"--settings", Settings(), "--undo"}); }
  std::map<std::string, std::string> Workspace() const {
    return FileTree(dir_.Host(), {"pelorin.INI"});
  }
  // A fresh album of tagged sources in rip/, nothing in out/.
  std::vector<std::string> FreshAlbum() {
    fs::remove_all(dir_.Host("rip"));
    fs::remove_all(dir_.Host("out"));
    std::vector<std::string> files = MakeAlbum(dir_, kTracks, kTrackSize);
    for (std::size_t i = 0; i < files.size(); ++i) {
      WriteFile(files[i], Tagged(ReadFile(files[i]), static_cast<int>(i)));
    }
    return files;
  }
  std::vector<std::string> MoveArgs(const std::vector<std::string>& files) const {
    return AlbumRunArgs(Settings(), dir_, files, true);
  }

  TempDir home_;
  TempDir dir_;
};

void ExpectSame(const std::map<std::string, std::string>& now,
                const std::map<std::string, std::string>& before) {
  EXPECT_EQ(now.size(), before.size());
  for (const auto& [name, bytes] : before) {
    const auto it = now.find(name);
    EXPECT_TRUE(it != now.end() && it->second == bytes) << name << " not back whole";
  }
  for (const auto& [name, bytes] : now) {
    EXPECT_TRUE(before.count(name) != 0) << "stray " << name;
  }
}

TEST_F(JournalLinkTest, AMoveKeepsItsSourcesBySecondNamesWithTheirAudioGivenBack) {
  const std::vector<std::string> files = FreshAlbum();
  const auto before = Workspace();
  std::map<std::string, struct stat> seen;
  for (const std::string& file : files) {
    ASSERT_EQ(::stat(file.c_str(), &seen[file]), 0);
  }
  ASSERT_EQ(RunCli(MoveArgs(files)).exitCode, 0);
  EXPECT_TRUE(RunsNamesWith(".kept").empty()) << "a side file was written";
  const std::vector<std::string> links = RunsNamesWith(".kept.");
  ASSERT_EQ(links.size(), static_cast<std::size_t>(kTracks));
  for (const std::string& name : links) {
    struct stat st {};
    ASSERT_EQ(::stat((RunsDir() + "/" + name).c_str(), &st), 0);
    const auto source = std::find_if(seen.begin(), seen.end(), [&](const auto& entry) {
      return entry.second.st_ino == st.st_ino && entry.second.st_dev == st.st_dev;
    });
    ASSERT_NE(source, seen.end()) << name << " is no source of the run";
    EXPECT_FALSE(Exists(source->first)) << "moved";
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_size, source->second.st_size);
    // The tag's and the ID3v1 block's pages, not the audio's.
    EXPECT_LT(st.st_blocks * 512, static_cast<off_t>(kTrackSize / 2)) << name;
  }
  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  ExpectSame(Workspace(), before);
  for (const std::string& file : files) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, seen[file].st_mode);
    EXPECT_EQ(st.st_mtim.tv_sec, seen[file].st_mtim.tv_sec);
  }
}

// Killed at each step in turn, the second names' making and flushing among them.
TEST_F(JournalLinkTest, AMoveKilledAtEveryStepIsUndoneWholeFromTheSecondNames) {
  int rebuilt = 0;  // kills after some source had moved: the undo rebuilt it from its link
  const int kills = KillAtEveryStep([&](int k) {
    const std::vector<std::string> files = FreshAlbum();
    const auto before = Workspace();
    const ChildEnd end =
        RunInChild([args = MoveArgs(files)] { return cli::Main(args); }, DurableSteps(), k);
    const CliResult undo = Undo();
    if (!end.killed) {
      EXPECT_EQ(end.exitCode, 0);
      EXPECT_EQ(undo.exitCode, 0) << undo.err;
    } else {
      // A run killed before its journal was written has nothing to undo, and touched nothing.
      EXPECT_TRUE(undo.exitCode == 0 || undo.exitCode == 1) << undo.err;
      rebuilt += undo.out.find("rebuild\t") != std::string::npos ? 1 : 0;
    }
    ExpectSame(Workspace(), before);
    return end;
  });
  EXPECT_GT(kills, kTracks) << "a whole move made too few steps to kill between";
  EXPECT_GT(rebuilt, 0) << "no kill landed while sources were moved";
  EXPECT_TRUE(RunsNamesWith(".kept").empty()) << "a side file was written";
  EXPECT_FALSE(RunsNamesWith(".kept.").empty()) << "no source was kept by a second name";
}

// Once a move is undone whole, nothing it kept of its sources stays beside its journal: above all
// not the second name of a source the run never reached (killed before its turn), which would
// hold that file whole after the user deletes it.
TEST_F(JournalLinkTest, AMoveUndoneWholeLeavesNoSecondNames) {
  for (const int killAt : {2, 0}) {  // before the second source's removal; not killed
    SCOPED_TRACE("killed before removal " + std::to_string(killAt));
    fs::remove_all(RunsDir());
    const std::vector<std::string> files = FreshAlbum();
    const auto before = Workspace();
    const ChildEnd end = RunInChild([args = MoveArgs(files)] { return cli::Main(args); },
                                    {platform::fault::Op::kUnlink}, killAt);
    ASSERT_EQ(end.killed, killAt != 0);
    ASSERT_FALSE(RunsNamesWith(".kept.").empty()) << "no source was kept by a second name";
    const CliResult undo = Undo();
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    ExpectSame(Workspace(), before);
    EXPECT_TRUE(RunsNamesWith(".kept").empty());
    EXPECT_TRUE(RunsNamesWith(".kept.").empty());
    EXPECT_EQ(RunsNamesWith(".run").size(), 1u);
  }
}

// A source that is not the user's alone is kept as before, in the side file, and comes back
// whole: one others may write (whose bytes could change under a second name), one that has
// another name besides (the same), one of another user's.
TEST_F(JournalLinkTest, ASourceNotTheUsersAloneIsKeptInTheSideFile) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } kCases[] = {
      {"writable by the group", [](const std::string& f) { ::chmod(f.c_str(), 0664); }},
      {"writable by others", [](const std::string& f) { ::chmod(f.c_str(), 0646); }},
      {"named twice", [](const std::string& f) { ::link(f.c_str(), (f + ".other").c_str()); }},
      {"another user's", [](const std::string& f) { (void)!::chown(f.c_str(), 65534, 65534); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's" && ::geteuid() != 0) {
      continue;  // only root gives a file away
    }
    fs::remove_all(RunsDir());
    const std::vector<std::string> files = FreshAlbum();
    c.make(files[0]);
    const std::string first = ReadFile(files[0]);
    ASSERT_EQ(RunCli(MoveArgs(files)).exitCode, 0);
    EXPECT_EQ(RunsNamesWith(".kept").size(), 1u) << "no side file";
    // The other two sources were the user's alone.
    EXPECT_EQ(RunsNamesWith(".kept.").size(), static_cast<std::size_t>(kTracks - 1));
    const CliResult undo = Undo();
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_TRUE(Exists(files[0]) && ReadFile(files[0]) == first) << "not back whole";
    fs::remove(files[0] + ".other");
  }
}

// The journals pruned go with their second names; those of the journals kept stay.
TEST_F(JournalLinkTest, PruningRemovesTheSecondNamesOfTheJournalsItRemoves) {
  MakeDirs(RunsDir());
  ASSERT_EQ(::chmod(RunsDir().c_str(), 0700), 0);
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    RunJournal old;
    old.id = "20000101-000000-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    old.time = 1600000000 + i;
    ids.push_back(old.id);
    const std::string path = RunsDir() + "/" + old.id + ".run";
    WriteFile(path, FormatJournalHeader(old) + EndLine("finished"));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    WriteFile(RunsDir() + "/" + KeptLinkName(old.id, 3), "kept bytes");
  }
  const std::vector<std::string> files = FreshAlbum();
  ASSERT_EQ(RunCli(MoveArgs(files)).exitCode, 0);
  const std::vector<std::string> names = RunsNames();
  const auto has = [&](const std::string& name) {
    return std::count(names.begin(), names.end(), name) == 1;
  };
  EXPECT_FALSE(has(ids[0] + ".run"));
  EXPECT_FALSE(has(KeptLinkName(ids[0], 3))) << "the oldest run's second name stayed";
  EXPECT_TRUE(has(ids[1] + ".run"));
  EXPECT_TRUE(has(KeptLinkName(ids[1], 3)));
  EXPECT_EQ(Undo().exitCode, 0);
}

// A piece is read from a second name only when the journal's own run made it: a name of
// another run's, or one that leads out of the folder, is not read.
TEST_F(JournalLinkTest, APieceIsReadOnlyFromASecondNameOfItsOwnRun) {
  MakeDirs(RunsDir());
  ASSERT_EQ(::chmod(RunsDir().c_str(), 0700), 0);
  RunJournal journal;
  journal.id = "20200101-000000-00";
  journal.path = home_.Win(".local/state/pelorin/runs/" + journal.id + ".run");
  const std::string bytes = "the bytes around the audio";
  for (const std::string& name :
       {KeptLinkName(journal.id, 1), KeptLinkName("20200101-000000-01", 1)}) {
    WriteFile(RunsDir() + "/" + name, bytes);
    ASSERT_EQ(::chmod((RunsDir() + "/" + name).c_str(), 0600), 0);
  }
  Crc32 crc;
  crc.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const auto read = [&](const std::string& file, std::error_code& ec) {
    std::string got;
    const KeptBytes piece{0, bytes.size(), crc.Value(), file};
    const bool ok = ReadKept(
        journal, piece,
        [&](const unsigned char* data, std::size_t n) {
          got.append(reinterpret_cast<const char*>(data), n);
        },
        ec);
    return ok ? got : std::string("(not read)");
  };
  std::error_code ec;
  EXPECT_EQ(read(KeptLinkName(journal.id, 1), ec), bytes) << ec.message();
  for (const std::string& other :
       {KeptLinkName("20200101-000000-01", 1), std::string("../") + KeptLinkName(journal.id, 1),
        journal.id + ".kept.1/../" + KeptLinkName("20200101-000000-01", 1)}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(read(other, ec), "(not read)");
    EXPECT_EQ(ec, std::errc::illegal_byte_sequence);
  }
}

}  // namespace
}  // namespace pelorin::testing
