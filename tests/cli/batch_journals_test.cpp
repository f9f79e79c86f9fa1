// The journals of a batch: every album's is written and on the disk before the first copy, so
// that no album waits for a journal flush behind the write-back of the albums before it; an
// album planned otherwise when its turn comes writes its own; a journal no album took is
// ended as nothing done; and a batch without journals says that it cannot be resumed.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "convert/batch_record.h"
#include "platform/fault_injection.h"
#include "platform/win_path.h"
#include "tests/cli/batch_shelf.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;
using platform::fault::Op;

// The files under `root` whose names end with `suffix`.
std::vector<std::string> FilesEndingWith(const std::string& root, const std::string& suffix) {
  std::vector<std::string> found;
  if (!fs::exists(root)) {
    return found;
  }
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() > suffix.size() && name.ends_with(suffix)) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << '\n';
}

// Runs the batch in a child with `hook` in the fault seam; its exit status.
int RunBatchWithHook(const std::vector<std::string>& args, const platform::fault::Hook& hook,
                     const std::string& errPath) {
  return RunInChild(
             [&] {
               platform::fault::SetHook(hook);
               return cli::Main(args);
             },
             {}, 0, errPath)
      .exitCode;
}

class BatchJournalsTest : public ::testing::TestWithParam<bool> {
 protected:
  Shelf shelf_;
};

// At the moment the first album's first copy is written, every album's journal is whole in the
// runs folder and the batch's record names all of them; a copy batch flushes nothing after
// that moment (a copy removes nothing of the user's), a move only its own copies.
TEST_P(BatchJournalsTest, EveryAlbumsJournalIsOnTheDiskBeforeTheFirstCopy) {
  const bool move = GetParam();
  shelf_.ThreeAlbums();
  const std::string seen = shelf_.Host("seen.txt");
  const std::string home = shelf_.Home("");
  bool copying = false;
  int flushes = 0;
  const int exit = RunBatchWithHook(
      shelf_.BatchArgs(move),
      [&](Op op) {
        if (op == Op::kDuringCopy && !copying) {
          copying = true;
          const std::vector<std::string> records = FilesEndingWith(home, ".batch");
          AppendLine(seen, "journals " + std::to_string(FilesEndingWith(home, ".run").size()));
          AppendLine(seen, "records " + std::to_string(records.size()));
          if (records.size() == 1) {
            AppendLine(seen,
                       "run lines " + std::to_string(CountOf(ReadFile(records[0]), "\nrun ")));
          }
        } else if (copying && (op == Op::kFlush || op == Op::kFlushDirectory)) {
          AppendLine(seen, "flush " + std::to_string(++flushes));
        }
        return false;
      },
      shelf_.Host("err.txt"));
  ASSERT_EQ(exit, 0) << ReadFile(shelf_.Host("err.txt"));
  const std::string text = ReadFile(seen);
  EXPECT_NE(text.find("journals 3\nrecords 1\nrun lines 3\n"), std::string::npos) << text;
  if (move) {
    // Each moved track's copy and its name, before its source goes: six tracks, two each.
    EXPECT_EQ(CountOf(text, "flush "), 12) << text;
  } else {
    EXPECT_EQ(CountOf(text, "flush "), 0) << text;
  }
  // The journals are those of the albums' runs, one each, every one done.
  const CliResult runs = shelf_.Runs();
  EXPECT_EQ(CountOf(runs.out, "\t2 tracks\t" + std::string(move ? "move" : "copy") + "\tdone\n"), 3)
      << runs.out;
}

// An album whose directory another program made meanwhile is planned otherwise when its turn
// comes: its run writes its own journal, the one made for it is ended as nothing done, and
// the batch is undone whole, the other program's file back in its place.
TEST_P(BatchJournalsTest, AnAlbumPlannedOtherwiseWhenItsTurnComesWritesItsOwnJournal) {
  const bool move = GetParam();
  shelf_.ThreeAlbums();
  const auto libBefore = Tree(shelf_.Lib());
  const std::string planted = shelf_.Host("out/Band/Two/01 - Song 1.mp3");
  bool done = false;
  const int exit = RunBatchWithHook(
      shelf_.BatchArgs(move),
      [&](Op op) {
        if (op == Op::kDuringCopy && !done) {
          done = true;  // during the first album's first copy: album Two is not planned again yet
          MakeDirs(shelf_.Host("out/Band/Two"));
          WriteFile(planted, "another program's file");
        }
        return false;
      },
      shelf_.Host("err.txt"));
  ASSERT_EQ(exit, 0) << ReadFile(shelf_.Host("err.txt"));
  // The file that was there went to the trash; the album was filed whole.
  EXPECT_NE(ReadFile(planted), "another program's file");
  EXPECT_EQ(Names(shelf_.Host("out/Band/Two")),
            (std::vector<std::string>{"01 - Song 1.mp3", "02 - Song 2.mp3"}));
  const std::vector<std::string> records = FilesEndingWith(shelf_.Home(""), ".batch");
  ASSERT_EQ(records.size(), 1u);
  std::error_code ec;
  const std::optional<BatchRecord> record =
      ReadBatchRecord(platform::FromHostPath(records[0]).value_or(""), ec);
  ASSERT_TRUE(record) << ec.message();
  EXPECT_EQ(record->RunsOf(platform::FromHostPath(shelf_.Lib("Two")).value_or("")).size(), 2u);
  // The journal no run took: nothing done, nothing to take back.
  const CliResult runs = shelf_.Runs();
  EXPECT_EQ(
      CountOf(runs.out, "\t0 of 2 tracks\t" + std::string(move ? "move" : "copy") + "\tundone\n"),
      1)
      << runs.out;

  const CliResult undo = shelf_.Undo(record->id);
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(ReadFile(planted), "another program's file");
  const std::string theirs = "another program's file";
  EXPECT_EQ(
      Tree(shelf_.Host("out")),
      (std::map<std::string, std::string>{
          {"Band", "<dir>"},
          {"Band/Two", "<dir>"},
          {"Band/Two/01 - Song 1.mp3", std::to_string(theirs.size()) + " bytes, digest " +
                                           std::to_string(std::hash<std::string>{}(theirs))}}))
      << "what the undo left";
  EXPECT_EQ(Tree(shelf_.Lib()), libBefore);
}

// Stopped in the second album, the batch ends the journal of the third (not reached) as
// nothing done: the resume undoes only the stopped album's run and files every album once.
TEST_P(BatchJournalsTest, TheJournalOfAnAlbumNotReachedIsNotTakenForWork) {
  const bool move = GetParam();
  Shelf whole;
  whole.ThreeAlbums();
  ASSERT_EQ(whole.Cli(whole.BatchArgs(move)).exitCode, 0);
  const auto wholeOut = Tree(whole.Host("out"));
  const auto wholeLib = Tree(whole.Lib());
  shelf_.Enter();
  shelf_.ThreeAlbums();
  int copies = 0;
  const int exit = RunInChild(
                       [&] {
                         cli::CatchStopSignals();
                         platform::fault::SetHook([&copies](Op op) {
                           if (op == Op::kDuringCopy && ++copies == 3) {
                             ::raise(SIGINT);  // in album Two's first track
                           }
                           return false;
                         });
                         return cli::Main(shelf_.BatchArgs(move));
                       },
                       {}, 0, shelf_.Host("err.txt"))
                       .exitCode;
  ASSERT_EQ(exit, 130) << ReadFile(shelf_.Host("err.txt"));
  EXPECT_FALSE(Exists(shelf_.Host("out/Band/Three")));
  const CliResult resumed = shelf_.Cli(shelf_.BatchArgs(move, {"--resume"}));
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(CountOf(resumed.err, "undoing the stopped run"), 1) << resumed.err;
  EXPECT_EQ(Tree(shelf_.Host("out")), wholeOut);
  EXPECT_EQ(Tree(shelf_.Lib()), wholeLib);
}

INSTANTIATE_TEST_SUITE_P(Modes, BatchJournalsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Move" : "Copy";
                         });

// Without journals a batch keeps no record: --resume with --no-journal is refused before
// anything, and the summary says that the batch cannot be resumed or undone.
TEST(BatchWithoutJournalsTest, SaysItCannotBeResumedAndRefusesResume) {
  Shelf shelf;
  shelf.ThreeAlbums();
  const CliResult refused = shelf.Cli(shelf.BatchArgs(false, {"--no-journal", "--resume"}));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--resume goes without --no-journal"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(Exists(shelf.Host("out")));

  const CliResult run = shelf.Cli(shelf.BatchArgs(false, {"--no-journal"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("batch (no journal): 3 albums done"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("this batch cannot be resumed or undone"), std::string::npos) << run.err;
  EXPECT_TRUE(FilesEndingWith(shelf.Home(""), ".run").empty());
  EXPECT_TRUE(FilesEndingWith(shelf.Home(""), ".batch").empty());
}

}  // namespace
}  // namespace pelorin::testing
