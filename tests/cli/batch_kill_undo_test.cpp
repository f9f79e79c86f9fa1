// A batch killed part way: the journals written for albums it never reached are not runs that
// were killed, so plain --undo takes back the album actually cut short (the newest run that did
// something), --runs does not list the albums not reached as killed, and a resume undoes only
// the album cut short.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "platform/fault_injection.h"
#include "tests/cli/batch_shelf.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

using platform::fault::Op;

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

const std::vector<std::string> kAlbums = {"One", "Two", "Three"};

class BatchKillUndoTest : public ::testing::TestWithParam<bool> {
 protected:
  // Kills the batch right before its `copy`-th track copy (two tracks an album, in the order
  // One, Two, Three); the album cut short.
  int KillAtCopy(Shelf& shelf, bool move, int copy) {
    const ChildEnd end = RunInChild([args = shelf.BatchArgs(move)] { return cli::Main(args); },
                                    {Op::kDuringCopy}, copy, shelf.Host("err.txt"));
    EXPECT_TRUE(end.killed) << ReadFile(shelf.Host("err.txt"));
    return (copy - 1) / 2;
  }
};

TEST_P(BatchKillUndoTest, PlainUndoTakesBackTheAlbumCutShortAndRunsListsOnlyItAsKilled) {
  const bool move = GetParam();
  for (int copy = 1; copy <= 6; ++copy) {
    SCOPED_TRACE("killed before copy " + std::to_string(copy));
    Shelf killed;
    killed.ThreeAlbums();
    const auto libBefore = Tree(killed.Lib());
    const int cut = KillAtCopy(killed, move, copy);
    const auto before = Tree(killed.Host("out"));

    const CliResult runs = killed.Runs();
    ASSERT_EQ(runs.exitCode, 0) << runs.err;
    // The album cut short is the one killed run; the albums not reached are not runs at all.
    EXPECT_EQ(CountOf(runs.out, "\tkilled\n"), 1) << runs.out;
    EXPECT_EQ(CountOf(runs.out, "\tdone\n"), cut) << runs.out;
    EXPECT_EQ(CountOf(runs.out, "\tnot begun\n"), 2 - cut) << runs.out;

    const CliResult undo = RunCli({"--settings", killed.Host("pelorin.INI"), "--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    const auto after = Tree(killed.Host("out"));
    EXPECT_NE(after, before) << "the undo took nothing back";
    // What the album cut short began is gone; the albums before it stay filed.
    EXPECT_FALSE(Exists(killed.Host("out/Band/" + kAlbums[static_cast<std::size_t>(cut)])));
    for (int done = 0; done < cut; ++done) {
      EXPECT_EQ(Names(killed.Host("out/Band/" + kAlbums[static_cast<std::size_t>(done)])),
                (std::vector<std::string>{"01 - Song 1.mp3", "02 - Song 2.mp3"}));
    }
    // Undone run by run (the plain --undo each time), the batch gives the shelf back whole.
    for (int more = 0; more < cut; ++more) {
      const CliResult next = RunCli({"--settings", killed.Host("pelorin.INI"), "--undo"});
      EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    }
    EXPECT_EQ(Tree(killed.Lib()), libBefore);
    const CliResult none = RunCli({"--settings", killed.Host("pelorin.INI"), "--undo"});
    EXPECT_NE(none.exitCode, 0) << none.out;
  }
}

TEST_P(BatchKillUndoTest, AResumeUndoesOnlyTheAlbumCutShort) {
  const bool move = GetParam();
  Shelf whole;
  whole.ThreeAlbums();
  ASSERT_EQ(whole.Cli(whole.BatchArgs(move)).exitCode, 0);
  const auto wholeOut = Tree(whole.Host("out"));
  for (int copy = 1; copy <= 6; ++copy) {
    SCOPED_TRACE("killed before copy " + std::to_string(copy));
    Shelf killed;
    killed.ThreeAlbums();
    const int cut = KillAtCopy(killed, move, copy);
    const CliResult resumed = killed.Cli(killed.BatchArgs(move, {"--resume"}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(CountOf(resumed.err, "undoing the stopped run"), 1) << resumed.err;
    EXPECT_NE(resumed.err.find(kAlbums[static_cast<std::size_t>(cut)] + " to redo"),
              std::string::npos)
        << resumed.err;
    EXPECT_EQ(Tree(killed.Host("out")), wholeOut);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, BatchKillUndoTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Move" : "Copy";
                         });

}  // namespace
}  // namespace pelorin::testing
