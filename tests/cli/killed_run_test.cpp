// The undo of a run whose journal holds its header and nothing after it, as a power cut right
// after the header's flush leaves it (the steps' records were never flushed): every track is
// judged on the disk. A copy written since the run began with the source's audio is the run's,
// so its moved source is rebuilt; a file older than the run is no copy of it and is left.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>

#include "convert/run_journal.h"
#include "tests/cli/cli_process.h"
#include "tests/support/private_home.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

class KilledRunTest : public ::testing::Test {
 protected:
  std::string Settings() const { return dir_.Host("pelorin.INI"); }
  CliResult Undo() const { return RunCli({"--settings", Settings(), "--undo"}); }
  std::string Copy(int track) const {
    const std::string n = std::to_string(track);
    return dir_.Host("out/A/B/0" + n + " - Song " + n + ".mp3");
  }
  // The one journal the run wrote, wherever this build keeps it.
  std::string Journal() const {
    std::vector<std::string> found;
    for (const std::string& root : {home_.Host(), dir_.Host()}) {
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path().extension() == ".run") {
          found.push_back(e.path().string());
        }
      }
    }
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? std::string() : found.front();
  }
  // The journal cut after its header, its time set to `time` (the run's own when 0).
  void CutAfterHeader(std::int64_t time = 0) {
    const std::string path = Journal();
    std::optional<RunJournal> journal = ParseJournal(ReadFile(path));
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->TracksDone(), 3) << "the run did not record its steps";
    if (time != 0) {
      journal->time = time;
    }
    WriteFile(path, FormatJournalHeader(*journal));
    const std::optional<RunJournal> cut = ParseJournal(ReadFile(path));
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->TracksDone(), 0);
    ASSERT_TRUE(cut->end.empty());
  }
  // A move of three tracks, whole.
  std::vector<std::string> MoveAlbum() {
    const std::vector<std::string> files = MakeAlbum(dir_, 3, 64 << 10);
    for (const std::string& file : files) {
      originals_.push_back(ReadFile(file));
    }
    const CliResult run = RunCli(AlbumRunArgs(Settings(), dir_, files, true));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return files;
  }

  PrivateHome home_;  // nothing of these tests reaches the real trash or state folder
  TempDir dir_;
  std::vector<std::string> originals_;
};

TEST_F(KilledRunTest, ACopyWrittenSinceTheRunBeganIsTheRunsAndItsSourceIsRebuilt) {
  const std::vector<std::string> files = MoveAlbum();
  CutAfterHeader();
  const CliResult runs = RunCli({"--settings", Settings(), "--runs"});
  EXPECT_NE(runs.out.find("\tkilled\n"), std::string::npos) << runs.out;
  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("track " + std::to_string(i + 1));
    ASSERT_TRUE(Exists(files[static_cast<std::size_t>(i)]));
    EXPECT_EQ(ReadFile(files[static_cast<std::size_t>(i)]),
              originals_[static_cast<std::size_t>(i)]);
    EXPECT_FALSE(Exists(Copy(i + 1)));
  }
  EXPECT_FALSE(Exists(dir_.Host("out")));
}

TEST_F(KilledRunTest, AFileOlderThanTheRunIsNoCopyOfItAndIsLeft) {
  const std::vector<std::string> files = MoveAlbum();
  // The run as if it had begun an hour after the files at the destinations were written.
  CutAfterHeader(static_cast<std::int64_t>(std::time(nullptr)) + 3600);
  std::vector<std::string> copies;
  for (int i = 1; i <= 3; ++i) {
    copies.push_back(ReadFile(Copy(i)));
  }
  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 4) << undo.out << undo.err;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE("track " + std::to_string(i));
    EXPECT_NE(undo.err.find("left: track " + std::to_string(i) + ": "), std::string::npos)
        << undo.err;
    EXPECT_EQ(ReadFile(Copy(i)), copies[static_cast<std::size_t>(i - 1)]);
    EXPECT_FALSE(Exists(files[static_cast<std::size_t>(i - 1)])) << "a source rebuilt from a file "
                                                                    "the run did not write";
  }
}

}  // namespace
}  // namespace pelorin::testing
