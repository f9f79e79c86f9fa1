// The runs folder's size limit and the second names of moved sources: a second name counts
// only what it alone keeps on the disk. While the source still has its own name (a run under
// way, one killed before its step), its blocks are the user's file and stay whatever pruning
// does, so they must not push older runs out of the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "convert/run_journal.h"
#include "tests/cli/cli_process.h"
#include "tests/support/album.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

// A source kept by a second name: the audio between an old ID3v2.3 tag and an ID3v1 block.
std::string Tagged(const std::string& audio, int track) {
  return WithOldTags(audio, track, 1024);
}

class JournalLinkPruneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home_.Host().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.Host(".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", home_.Host(".local/state").c_str(), 1);
  }
  std::string RunsDir() const { return home_.Host(".local/state/pelorin/runs"); }

  TempDir home_;
  TempDir dir_;
};

// An older run whose side file leaves a quarter of a mebibyte of the folder's gibibyte free, and
// a move of three quarters of a mebibyte of tagged sources: the move's second names take
// nothing of their own while it runs (the sources are still there), so the older run stays.
TEST_F(JournalLinkPruneTest, AMoveUnderWayDoesNotPruneOlderRunsByItsSourcesBlocks) {
  MakeDirs(RunsDir());
  ASSERT_EQ(::chmod(RunsDir().c_str(), 0700), 0);
  RunJournal old;
  old.id = "20000101-000000-00";
  old.time = 1600000000;
  const std::string oldPath = RunsDir() + "/" + old.id + ".run";
  WriteFile(oldPath, FormatJournalHeader(old) + EndLine("finished"));
  ASSERT_EQ(::chmod(oldPath.c_str(), 0600), 0);
  // Its side file by its size alone (sparse: no disk taken by the test).
  const std::string oldKept = RunsDir() + "/" + old.id + ".kept";
  const int fd = ::open(oldKept.c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>((std::uint64_t{1} << 30) - (256 << 10))), 0);
  ::close(fd);

  std::vector<std::string> files = MakeAlbum(dir_, 3, 256 << 10);
  for (std::size_t i = 0; i < files.size(); ++i) {
    WriteFile(files[i], Tagged(ReadFile(files[i]), static_cast<int>(i)));
  }
  const CliResult moved = RunCli(AlbumRunArgs(dir_.Host("pelorin.INI"), dir_, files, true));
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  const std::vector<std::string> names = Names(RunsDir());
  ASSERT_EQ(
      std::count_if(names.begin(), names.end(),
                    [](const std::string& n) { return n.find(".kept.") != std::string::npos; }),
      3)
      << "the move did not keep its sources by second names";
  EXPECT_TRUE(Exists(oldPath)) << "the older run was pruned for the blocks of the move's sources";
  EXPECT_TRUE(Exists(oldKept));
}

}  // namespace
}  // namespace pelorin::testing
