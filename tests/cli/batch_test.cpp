// pelorin-cli --batch: a tree of album folders planned, listed, run, stopped, killed, resumed
// and undone, every album's files checked byte for byte against the same album filed alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>

#include "cli/cli_run.h"
#include "platform/fault_injection.h"
#include "platform/run_files.h"
#include "tests/cli/batch_shelf.h"
#include "tests/cli/cli_process.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

class BatchTest : public ::testing::Test {
 protected:
  void Album(const std::string& folder, const std::string& artist, const std::string& title,
             int entries, const std::vector<std::string>& names,
             const std::string& playlist = "album.asx") {
    shelf_.Album(folder, artist, title, entries, names, playlist);
  }
  std::string Lib(const std::string& relative = "") const { return shelf_.Lib(relative); }
  std::vector<std::string> BatchArgs(bool move, const std::vector<std::string>& more = {}) const {
    return shelf_.BatchArgs(move, more);
  }
  CliResult Cli(const std::vector<std::string>& args) const { return RunCli(args); }
  std::map<std::string, std::string> AloneRun(const std::string& folder,
                                              const std::vector<std::string>& order,
                                              const std::string& playlist = "album.asx") const {
    return shelf_.AloneRun(folder, order, playlist);
  }

  Shelf shelf_;
};

// The tree of the proof: names a person orders, folders that are no album, an album whose
// counts differ, two albums that clash, albums inside albums, and a link to an album.
TEST_F(BatchTest, DryRunListsTheWholeTreeAndTheRunFilesEachAlbumAsItsOwnRunWould) {
  Album("Rock/Alpha", "Band", "Alpha", 3, {"Track2.mp3", "Track10.mp3", "Track1.mp3"});
  Album("Beta", "Band", "Beta", 2, {"b-2.MP3", "b-1.mp3"}, "Beta.ASX");
  Album("Beta/Bonus", "Band", "Bonus", 1, {"extra.mp3"});
  Album("Counts", "Band", "Counts", 3, {"c1.mp3", "c2.mp3"});
  Album("Clash1", "Same", "Twin", 1, {"x.mp3"});
  Album("Clash2", "Same", "Twin", 1, {"y.mp3"});
  MakeDirs(Lib("NoList"));
  WriteFile(Lib("NoList/lonely.mp3"), SampleMp3());
  Album("TwoLists", "Band", "Two", 1, {"t.mp3"});
  WriteFile(Lib("TwoLists/second.ASX"), ReadFile(Lib("TwoLists/album.asx")));
  ASSERT_EQ(::symlink(Lib("Rock/Alpha").c_str(), Lib("Link").c_str()), 0);
  const auto sourcesBefore = Tree(Lib());

  const CliResult dry = Cli(BatchArgs(false, {"--dry-run"}));
  const std::string out = shelf_.Host("out");
  const std::vector<std::string> expected = {
      "album\t" + Lib("Beta") + "\tBeta\t2 tracks\t" + out + "/Band/Beta/\tok",
      Lib("Beta/b-1.mp3") + "\t" + out + "/Band/Beta/01 - Song 1.mp3",
      Lib("Beta/b-2.MP3") + "\t" + out + "/Band/Beta/02 - Song 2.mp3",
      "album\t" + Lib("Beta/Bonus") + "\tBonus\t1 tracks\t" + out + "/Band/Bonus/\tok",
      Lib("Beta/Bonus/extra.mp3") + "\t" + out + "/Band/Bonus/01 - Song 1.mp3",
  };
  const std::vector<std::string> lines = Lines(dry.out);
  ASSERT_GE(lines.size(), expected.size()) << dry.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected);
  const auto lineOf = [&lines](const std::string& start) -> std::string {
    for (const std::string& line : lines) {
      if (line.rfind(start, 0) == 0) {
        return line;
      }
    }
    return "";
  };
  // The clash names both folders, each from the other's side; the counts give message 1.
  EXPECT_NE(lineOf("album\t" + Lib("Clash1") + "\t").find("refused: "), std::string::npos);
  EXPECT_NE(lineOf("album\t" + Lib("Clash1") + "\t").find(Lib("Clash2")), std::string::npos)
      << dry.out;
  EXPECT_NE(lineOf("album\t" + Lib("Clash2") + "\t").find(Lib("Clash1")), std::string::npos);
  EXPECT_NE(lineOf("album\t" + Lib("Counts") + "\t")
                .find("refused: ASXファイル内容とMP3ファイルリストの数が合っていません"),
            std::string::npos);
  EXPECT_EQ(lineOf("skip\t" + Lib("Link")),
            "skip\t" + Lib("Link") + "\ta symbolic link to a folder, not followed");
  EXPECT_EQ(lineOf("skip\t" + Lib("NoList")),
            "skip\t" + Lib("NoList") + "\tMP3 files and no playlist (*.asx)");
  EXPECT_NE(lineOf("skip\t" + Lib("TwoLists")).find("2 playlists"), std::string::npos);
  // Track1, Track2, Track10: the order a person reads them in.
  EXPECT_NE(
      dry.out.find(Lib("Rock/Alpha/Track1.mp3") + "\t" + out + "/Band/Alpha/01 - Song 1.mp3\n" +
                   Lib("Rock/Alpha/Track2.mp3") + "\t" + out + "/Band/Alpha/02 - Song 2.mp3\n" +
                   Lib("Rock/Alpha/Track10.mp3") + "\t" + out + "/Band/Alpha/03 - Song 3.mp3\n"),
      std::string::npos)
      << dry.out;
  EXPECT_EQ(dry.out.find(Lib("Link/")), std::string::npos) << "a link was followed";
  EXPECT_NE(dry.err.find("dry run: 6 albums (3 to run, 3 refused, 0 done earlier), 3 folders "
                         "left alone, 6 tracks"),
            std::string::npos)
      << dry.err;
  // The worst: the first refused album's message 6 (the clash comes before the counts).
  EXPECT_EQ(dry.exitCode, 16);
  EXPECT_FALSE(Exists(out));
  EXPECT_EQ(Tree(Lib()), sourcesBefore);

  const CliResult run = Cli(BatchArgs(false));
  EXPECT_EQ(run.exitCode, 16) << run.err;
  EXPECT_NE(run.err.find("3 albums done, 3 refused, 0 failed; 6 tracks"), std::string::npos)
      << run.err;
  EXPECT_EQ(Tree(Lib()), sourcesBefore) << "a copy batch changed a source";
  // Each album byte for byte as the album filed alone, in natural order; nothing of the
  // refused ones.
  std::map<std::string, std::string> expectedOut;
  for (const auto& [folder, order, playlist] :
       {std::tuple{std::string("Rock/Alpha"),
                   std::vector<std::string>{"Track1.mp3", "Track2.mp3", "Track10.mp3"},
                   std::string("album.asx")},
        std::tuple{std::string("Beta"), std::vector<std::string>{"b-1.mp3", "b-2.MP3"},
                   std::string("Beta.ASX")},
        std::tuple{std::string("Beta/Bonus"), std::vector<std::string>{"extra.mp3"},
                   std::string("album.asx")}}) {
    for (auto& [path, bytes] : AloneRun(folder, order, playlist)) {
      expectedOut[path] = bytes;
    }
  }
  EXPECT_EQ(Tree(out), expectedOut);
}

// Runs pelorin-cli in a child with `hook` in the fault seam; how it ended, its standard error in
// the file `errPath`.
ChildEnd RunWithHook(const std::vector<std::string>& args, platform::fault::Hook hook,
                     const std::string& errPath) {
  return RunInChild(
      [&] {
        cli::CatchStopSignals();
        platform::fault::SetHook(hook);
        return cli::Main(args);
      },
      {}, 0, errPath);
}

// The renames (of the kinds given) that a batch of `shelf`'s albums makes when run whole.
int StepsOf(const Shelf& shelf, bool move, const StepKinds& kinds) {
  return CountSteps([args = shelf.BatchArgs(move)] { return cli::Main(args); }, kinds);
}

TEST_F(BatchTest, AnAlbumThatFailsStopsOnlyItselfAndTheExitIsItsMessage) {
  int renamesOfA = 0;
  {
    Shelf alone;
    alone.Album("A", "Band", "A", 1, {"a.mp3"});
    renamesOfA = StepsOf(alone, false, {platform::fault::Op::kRename});
  }
  shelf_.Enter();
  ASSERT_GT(renamesOfA, 0);
  Album("A", "Band", "A", 1, {"a.mp3"});
  Album("B", "Band", "B", 2, {"b1.mp3", "b2.mp3"});
  Album("C", "Band", "C", 1, {"c.mp3"});
  // The rename that would put album B's first track in place fails as a full disk would.
  int renames = 0;
  const ChildEnd end = RunWithHook(
      BatchArgs(false),
      [&renames, renamesOfA](platform::fault::Op op) {
        return op == platform::fault::Op::kRename && ++renames == renamesOfA + 1;
      },
      shelf_.Host("err.txt"));
  const std::string err = ReadFile(shelf_.Host("err.txt"));
  EXPECT_EQ(end.exitCode, 16) << err;
  EXPECT_NE(err.find("pelorin-cli: failed: " + Lib("B") + ": ファイルのコピーに失敗しました"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("2 albums done, 0 refused, 1 failed"), std::string::npos) << err;
  EXPECT_TRUE(Exists(shelf_.Host("out/Band/A/01 - Song 1.mp3")));
  EXPECT_FALSE(Exists(shelf_.Host("out/Band/B/01 - Song 1.mp3")));
  EXPECT_TRUE(Exists(shelf_.Host("out/Band/C/01 - Song 1.mp3")));
}

class BatchStepTest : public BatchTest, public ::testing::WithParamInterface<bool> {
 protected:
  // What the whole batch leaves when nothing stops it, in a tree of its own. The sources carry
  // their relative names in their bytes, so the trees compare across temporary folders.
  void Reference(bool move) {
    {
      Shelf whole;
      whole.ThreeAlbums();
      const CliResult run = whole.Cli(whole.BatchArgs(move));
      ASSERT_EQ(run.exitCode, 0) << run.err;
      wholeOut_ = Tree(whole.Host("out"));
      wholeLib_ = Tree(whole.Lib());
    }
    shelf_.Enter();
  }

  // Exactly what the whole batch gives: every album whole once, every source where the mode
  // leaves it, nothing in the trash.
  void ExpectWhole() const {
    EXPECT_EQ(Tree(shelf_.Host("out")), wholeOut_);
    EXPECT_EQ(Tree(Lib()), wholeLib_);
    EXPECT_TRUE(Tree(shelf_.Home(".local/share/Trash/files")).empty());
  }

  std::map<std::string, std::string> wholeOut_;
  std::map<std::string, std::string> wholeLib_;
};

TEST_P(BatchStepTest, ABatchKilledAtEveryStepAndResumedFilesEveryAlbumWholeOnce) {
  const bool move = GetParam();
  Reference(move);
  int steps = 0;
  {
    Shelf counting;
    counting.ThreeAlbums();
    steps = StepsOf(counting, move, DurableSteps());
  }
  // The first run in a fresh home makes its journal folder: steps that come before any album.
  int folderSteps = 0;
  {
    const Shelf fresh;
    folderSteps = CountSteps(
        [folder = fresh.HomeWin(".local/state/pelorin/runs")] {
          std::error_code ec;
          return platform::CreateDirectories(folder, ec) ? 0 : 1;
        },
        DurableSteps());
  }
  shelf_.Enter();
  ASSERT_GE(folderSteps, 0);
  ASSERT_GT(steps - folderSteps, 6) << "a whole batch made too few steps to kill between";
  int redone = 0;  // kills that left an album half done, for the resume to take back and redo
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k) + " of " + std::to_string(steps));
    const Shelf shelf;
    shelf.ThreeAlbums();
    ASSERT_TRUE(
        RunInChild([args = shelf.BatchArgs(move)] { return cli::Main(args); }, DurableSteps(), k)
            .killed);
    const CliResult resumed = shelf.Cli(shelf.BatchArgs(move, {"--resume"}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    redone += resumed.err.find("undoing the stopped run") != std::string::npos ? 1 : 0;
    EXPECT_EQ(Tree(shelf.Host("out")), wholeOut_);
    EXPECT_EQ(Tree(shelf.Lib()), wholeLib_);
    EXPECT_TRUE(Tree(shelf.Home(".local/share/Trash/files")).empty());
    if (HasFailure()) {
      break;  // one moment told in full says more than every later one
    }
  }
  EXPECT_GT(redone, (steps - folderSteps) / 2) << "few kills landed inside an album";
}

TEST_P(BatchStepTest, ACtrlCStopsAfterTheTrackUnderWayAndTheSameCommandGoesOn) {
  const bool move = GetParam();
  Reference(move);
  int renamesOfOne = 0;
  {
    Shelf one;
    one.Album("One", "Band", "One", 2, {"1.mp3", "2.mp3"});
    renamesOfOne = StepsOf(one, move, {platform::fault::Op::kRename});
  }
  shelf_.Enter();
  shelf_.ThreeAlbums();
  // Interrupted while the second album's first track is written.
  int seen = 0;
  const ChildEnd end = RunWithHook(
      BatchArgs(move),
      [&seen, renamesOfOne](platform::fault::Op op) {
        if (op == platform::fault::Op::kRename && ++seen == renamesOfOne + 1) {
          ::raise(SIGINT);
        }
        return false;
      },
      shelf_.Host("err.txt"));
  const std::string err = ReadFile(shelf_.Host("err.txt"));
  EXPECT_EQ(end.exitCode, 130) << err;
  EXPECT_NE(err.find("1 albums done, 0 refused, 0 failed, 2 not done (stopped); 3 tracks"),
            std::string::npos)
      << err;
  // The track under way was finished, the next one not begun, the third album not touched.
  EXPECT_EQ(Names(shelf_.Host("out/Band/Two")), std::vector<std::string>{"01 - Song 1.mp3"});
  EXPECT_FALSE(Exists(shelf_.Host("out/Band/Three")));
  const CliResult runs = shelf_.Runs();
  EXPECT_NE(
      runs.out.find("\tbatch\t3 albums\t" + std::string(move ? "move" : "copy") + "\tunfinished\n"),
      std::string::npos)
      << runs.out;
  // A dry run of the resumed batch says what it would do and changes nothing: the stopped
  // album is redone after its run is undone, the finished one skipped.
  const auto outBefore = Tree(shelf_.Host("out"));
  const auto libBefore = Tree(Lib());
  const CliResult dry = Cli(BatchArgs(move, {"--dry-run"}));
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("album\t" + Lib("One") + "\tOne\t2 tracks\t-\tdone earlier\n"),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("album\t" + Lib("Two") + "\tTwo\t2 tracks\t-\tredo: "), std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("album\t" + Lib("Two/Three") + "\tThree\t2 tracks\t"), std::string::npos)
      << dry.out;
  EXPECT_EQ(Tree(shelf_.Host("out")), outBefore);
  EXPECT_EQ(Tree(Lib()), libBefore);
  // The same command again, without --resume, goes on.
  const CliResult again = Cli(BatchArgs(move));
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("resuming batch "), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("2 albums done, 0 refused, 0 failed, 1 done earlier; 4 tracks"),
            std::string::npos)
      << again.err;
  ExpectWhole();
  // Finished now: --resume has nothing left to do.
  const CliResult nothing = Cli(BatchArgs(move, {"--resume"}));
  EXPECT_EQ(nothing.exitCode, 0);
  EXPECT_NE(nothing.err.find("is finished; nothing to resume"), std::string::npos) << nothing.err;
  ExpectWhole();
}

TEST_P(BatchStepTest, ABatchUndoneWholeGivesTheTreeBackAndOneAlbumCanGoAlone) {
  const bool move = GetParam();
  shelf_.ThreeAlbums();
  const auto before = Tree(Lib());
  const CliResult run = Cli(BatchArgs(move));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(shelf_.Runs().out);
  ASSERT_EQ(lines.size(), 4u);
  const std::string batchId = lines[0].substr(0, lines[0].find('\t'));
  EXPECT_EQ(batchId.rfind("batch-", 0), 0u) << lines[0];
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << "not grouped under the batch: " << lines[i];
  }
  // The album run last, alone, by its run id: the others stay.
  const std::string lastRun = lines[1].substr(2, lines[1].find('\t') - 2);
  const CliResult one = shelf_.Undo(lastRun);
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_FALSE(Exists(shelf_.Host("out/Band/Three")));
  EXPECT_TRUE(Exists(shelf_.Host("out/Band/Two/01 - Song 1.mp3")));
  // Then the whole batch, newest first, the one undone already passed over; a dry run first
  // says so and changes nothing.
  const auto outBefore = Tree(shelf_.Host("out"));
  const CliResult dry =
      Cli({"--settings", shelf_.Host("pelorin.INI"), "--dry-run", "--undo", batchId});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("would remove\t" + shelf_.Host("out/Band/Two/01 - Song 1.mp3")),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(dry.out.find("Three"), std::string::npos) << dry.out;
  EXPECT_NE(dry.err.find("would be undone: 2 runs, 4 tracks"), std::string::npos) << dry.err;
  EXPECT_EQ(Tree(shelf_.Host("out")), outBefore);
  const CliResult whole = shelf_.Undo(batchId);
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_NE(whole.err.find("batch " + batchId + " is undone: 2 runs, 4 tracks"), std::string::npos)
      << whole.err;
  EXPECT_EQ(Tree(Lib()), before);
  EXPECT_FALSE(Exists(shelf_.Host("out")));
  EXPECT_EQ(shelf_.Undo(batchId).exitCode, 1);
  const std::vector<std::string> after = Lines(shelf_.Runs().out);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_TRUE(after[0].ends_with("\tundone")) << after[0];
}

// The journals kept are counted in runs; a batch's runs stay while its record does, however
// many albums it filed, so that the batch can still be undone whole.
TEST_F(BatchTest, ABatchOfMoreAlbumsThanJournalsAreKeptIsUndoneWhole) {
  constexpr int kAlbums = 53;
  for (int i = 0; i < kAlbums; ++i) {
    Album("A" + std::to_string(i), "Band", "T" + std::to_string(i), 1, {"t.mp3"});
  }
  const auto before = Tree(Lib());
  const CliResult run = Cli(BatchArgs(false));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(shelf_.Runs().out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kAlbums + 1));
  const std::string batchId = lines[0].substr(0, lines[0].find('\t'));
  const CliResult undo = shelf_.Undo(batchId);
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_FALSE(Exists(shelf_.Host("out")));
  EXPECT_EQ(Tree(Lib()), before);
}

TEST_F(BatchTest, ATerminalIsAskedOnceAndSeesOneLineRedrawnElseOneLinePerAlbum) {
  Album("A", "Band", "A", 2, {"1.mp3", "2.mp3"});
  Album("B", "Band", "B", 2, {"1.mp3", "2.mp3"});
  std::vector<std::string> args = {
      "--settings", shelf_.Host("pelorin.INI"), "--out", shelf_.Host("out"), "--batch", Lib()};
  const TerminalResult terminal = RunOnTerminal(args, "y");
  const std::string& screen = terminal.screen;
  EXPECT_EQ(terminal.exitCode, 0) << screen;
  // The directory question once, for both albums.
  std::size_t asked = 0;
  for (std::size_t at = screen.find("[y/N]"); at != std::string::npos;
       at = screen.find("[y/N]", at + 1)) {
    ++asked;
  }
  EXPECT_EQ(asked, 1u) << screen;
  EXPECT_NE(screen.find("(2 albums) [y/N]"), std::string::npos) << screen;
  // The progress line, redrawn in place; it ends with everything done.
  EXPECT_NE(screen.find("\r\x1b[Kalbums 1/2  tracks 0/4  0.0 of "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\r\x1b[Kalbums 2/2  tracks 4/4  "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" MB/s  "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" left"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("album 1/2: "), std::string::npos) << "per-album lines on a terminal";

  // Without a terminal: one line per album as it ends, and no redrawn line.
  std::filesystem::remove_all(shelf_.Host("out"));
  args.insert(args.begin(), "--yes");
  args.push_back("--copy");
  const CliResult piped = Cli(args);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_NE(piped.err.find("album 1/2: " + Lib("A") + ": done (2 of 2 tracks)\nalbum 2/2: " +
                           Lib("B") + ": done (2 of 2 tracks)\n"),
            std::string::npos)
      << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, BatchStepTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Move") : std::string("Copy");
                         });

}  // namespace
}  // namespace pelorin::testing
