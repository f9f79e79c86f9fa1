// A batch's undo, like the CLI's and the window's undo of one run, tells the journal of an older
// run about a file of that run it puts back, so that the older run can be undone in turn: an
// album filed without tags, filed again with tags (the same audio: its files replaced, their old
// bytes kept), then both batches undone, newest first, give the shelf back as it was. The second
// batch is also killed before each of its steps and resumed first, so that the undo of its
// stopped run notes what it put back too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  if (!fs::exists(root, ec)) {
    return tree;
  }
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    tree[fs::relative(e.path(), root).string()] =
        e.is_directory() ? "/" : ReadFile(e.path().string());
  }
  return tree;
}

// A shelf of two album folders in a tree of its own, with a home of its own (trash, journals).
class Shelf {
 public:
  Shelf() {
    ::setenv("HOME", home_.Host().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.Host(".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", home_.Host(".local/state").c_str(), 1);
    MakeDirs(home_.Host("run"));
    ::setenv("XDG_RUNTIME_DIR", home_.Host("run").c_str(), 1);
    for (const std::string title : {"One", "Two"}) {
      const std::string folder = dir_.Host("lib/" + title);
      MakeDirs(folder);
      WriteFile(folder + "/album.asx",
                "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"" + title +
                    "\"/>\n<Param Name = \"Artist\" Value = \"Band\"/>\n"
                    "<Entry>\n<Param Name = \"Name\" Value = \"Song 1\"/>\n"
                    "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n"
                    "<Entry>\n<Param Name = \"Name\" Value = \"Song 2\"/>\n"
                    "<Param Name = \"OriginalIndex\" Value = \"1\"/>\n</Entry>\n</Asx>\n");
      for (const std::string name : {"1.mp3", "2.mp3"}) {
        WriteFile(folder + "/" + name, SampleMp3() + title + "/" + name);
      }
    }
  }

  std::vector<std::string> BatchArgs(const std::string& tag,
                                     const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"--settings", Settings(), "--out",  Out(),
                                     "--yes",      "--quiet",  "--copy", tag};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("--batch");
    args.push_back(dir_.Host("lib"));
    return args;
  }
  // The ID of the batch --runs lists other than `other` (empty: the first listed), or empty. A
  // run killed before its batch noted it is listed alone, perhaps above the batches.
  std::string BatchOtherThan(const std::string& other = "") const {
    const CliResult runs = RunCli({"--settings", Settings(), "--runs"});
    EXPECT_EQ(runs.exitCode, 0) << runs.err;
    std::istringstream lines(runs.out);
    for (std::string line; std::getline(lines, line);) {
      const std::string id = line.substr(0, line.find('\t'));
      if (id.rfind("batch-", 0) == 0 && id != other) {
        return id;
      }
    }
    return {};
  }
  CliResult Undo(const std::string& id) const {
    return RunCli({"--settings", Settings(), "--undo", id});
  }
  std::string Settings() const { return dir_.Host("pelorin.INI"); }
  std::string Out() const { return dir_.Host("out"); }
  std::string Lib() const { return dir_.Host("lib"); }

 private:
  TempDir home_;
  TempDir dir_;
};

TEST(BatchUndoNotesTest, BatchesUndoneNewestFirstGiveTheShelfBack) {
  const Shelf shelf;
  const auto lib = TreeOf(shelf.Lib());
  const CliResult first = RunCli(shelf.BatchArgs("--no-tag"));
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string firstId = shelf.BatchOtherThan();
  ASSERT_FALSE(firstId.empty());
  const auto untagged = TreeOf(shelf.Out());
  const CliResult second = RunCli(shelf.BatchArgs("--tag"));
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const std::string secondId = shelf.BatchOtherThan(firstId);
  ASSERT_FALSE(secondId.empty());
  ASSERT_NE(TreeOf(shelf.Out()), untagged) << "the second batch did not re-tag the copies";

  const CliResult undoSecond = shelf.Undo(secondId);
  EXPECT_EQ(undoSecond.exitCode, 0) << undoSecond.err;
  EXPECT_EQ(TreeOf(shelf.Out()), untagged) << "the untagged copies are not back byte for byte";
  const CliResult undoFirst = shelf.Undo(firstId);
  EXPECT_EQ(undoFirst.exitCode, 0) << undoFirst.err;
  EXPECT_FALSE(Exists(shelf.Out()));
  EXPECT_EQ(TreeOf(shelf.Lib()), lib);
}

TEST(BatchUndoNotesTest, ABatchKilledAtAnyStepResumedAndUndoneLetsTheOlderOneBeUndone) {
  int steps = 0;
  {
    const Shelf probe;
    ASSERT_EQ(RunCli(probe.BatchArgs("--no-tag")).exitCode, 0);
    steps =
        CountSteps([args = probe.BatchArgs("--tag")] { return cli::Main(args); }, DurableSteps());
  }
  ASSERT_GT(steps, 4);
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("the second batch killed before step " + std::to_string(k) + " of " +
                 std::to_string(steps));
    const Shelf shelf;
    const auto lib = TreeOf(shelf.Lib());
    ASSERT_EQ(RunCli(shelf.BatchArgs("--no-tag")).exitCode, 0);
    const std::string firstId = shelf.BatchOtherThan();
    ASSERT_FALSE(firstId.empty());
    const auto untagged = TreeOf(shelf.Out());
    ASSERT_TRUE(
        RunInChild([args = shelf.BatchArgs("--tag")] { return cli::Main(args); }, DurableSteps(), k)
            .killed);
    const CliResult resumed = RunCli(shelf.BatchArgs("--tag", {"--resume"}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    // Killed before its record was made, the second batch was begun anew by the resume.
    const std::string secondId = shelf.BatchOtherThan(firstId);
    if (!secondId.empty()) {
      const CliResult undoSecond = shelf.Undo(secondId);
      EXPECT_EQ(undoSecond.exitCode, 0) << undoSecond.err;
    }
    EXPECT_EQ(TreeOf(shelf.Out()), untagged);
    const CliResult undoFirst = shelf.Undo(firstId);
    EXPECT_EQ(undoFirst.exitCode, 0) << undoFirst.err;
    EXPECT_FALSE(Exists(shelf.Out()));
    EXPECT_EQ(TreeOf(shelf.Lib()), lib);
    if (HasFailure()) {
      break;  // one moment told in full says more than every later one
    }
  }
}

}  // namespace
}  // namespace pelorin::testing
