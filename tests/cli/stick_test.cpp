// pelorin-cli onto a file system that behaves like a FAT stick through a user-space driver:
// names compared without case, no unnamed files, no renames with flags, no modes, no hard
// links (tests/support/casefold_fs.py, mounted through FUSE for each test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/file_tree.h"
#include "tests/support/private_home.h"
#include "tests/support/step_kill.h"
#include "tests/support/stick_mount.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

// Every file under `root`, relative, with its bytes.
std::map<std::string, std::string> Contents(const std::string& root) {
  return FileTree(root);
}

// More steps than any run here makes: a run that never ends is a failure, not a hang.
constexpr int kMostSteps = 500;

class StickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = mount_.Mount(dir_.Host("stick-data"), dir_.Host("stick"));
    if (!reason.empty()) {
      GTEST_SKIP() << "no test file system: " << reason;
    }
  }

  std::vector<std::string> Args(bool move, const std::vector<std::string>& files,
                                const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {
        "--settings", dir_.Host("pelorin.INI"),  "--out", dir_.Host("stick/out"), "--yes",
        "--quiet",    move ? "--move" : "--copy"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir_.Host("rip/album.asx"));
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }

  // The move of `files` onto the stick, for a child to run (and be killed in).
  std::function<int()> MoveRun(const std::vector<std::string>& files) const {
    return [args = Args(true, files)] { return cli::Main(args); };
  }

  TempDir dir_;
  StickMount mount_;
};

TEST_F(StickTest, WholeAlbumIsCopiedAndMovedWithItsTags) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    std::filesystem::remove_all(dir_.Host("stick/out"));
    const std::vector<std::string> files = MakeAlbum(dir_, 4, 300 << 10);
    std::vector<std::string> originals;
    for (const std::string& file : files) {
      originals.push_back(ReadFile(file));
    }
    // The same album onto the test's own disk first, copied: what the stick must hold too.
    std::vector<std::string> local = Args(false, files);
    local[3] = dir_.Host("local");
    std::filesystem::remove_all(dir_.Host("local"));
    ASSERT_EQ(RunCli(local).exitCode, 0);
    const CliResult result = RunCli(Args(move, files));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i + 1);
      expected.push_back("0" + n + " - Song " + n + ".mp3");
      const std::string copy = ReadFile(dir_.Host("stick/out/A/B/" + expected.back()));
      EXPECT_TRUE(HoldsWhole(copy, originals[static_cast<std::size_t>(i)])) << n;
      EXPECT_EQ(copy.substr(0, 3), "ID3") << n;
      EXPECT_EQ(copy.substr(copy.size() - 128, 3), "TAG") << n;
      EXPECT_EQ(copy, ReadFile(dir_.Host("local/A/B/" + expected.back()))) << n;
      EXPECT_EQ(Exists(files[static_cast<std::size_t>(i)]), !move) << n;
    }
    // Nothing else: no temporary file left beside the tracks.
    EXPECT_EQ(Names(dir_.Host("stick/out/A/B")), expected);
  }
}

TEST_F(StickTest, NamesTheStickTakesAsOneAreRefusedBeforeAnything) {
  struct Case {
    const char* label;
    std::function<std::vector<std::string>()> files;  // the album's sources, made here
    std::vector<std::string> extra;
  };
  // A two-track album whose titles are `first` and `second`.
  const auto TitledAlbum = [&](const std::string& first, const std::string& second) {
    std::vector<std::string> files = MakeAlbum(dir_, 2, 10 << 10);
    std::string asx = ReadFile(dir_.Host("rip/album.asx"));
    asx.replace(asx.find("Song 1"), 6, first);
    asx.replace(asx.find("Song 2"), 6, second);
    WriteFile(dir_.Host("rip/album.asx"), asx);
    return files;
  };
  const Case cases[] = {
      {"titles One and ONE",
       [&] { return TitledAlbum("One", "ONE"); },
       {"--file-pattern", "@nm", "--rename"}},
      {"sources d1/X and d2/x",
       [&] {
         std::vector<std::string> made = MakeAlbum(dir_, 2, 10 << 10);
         MakeDirs(dir_.Host("rip/d1"));
         MakeDirs(dir_.Host("rip/d2"));
         std::filesystem::rename(made[0], dir_.Host("rip/d1/X.mp3"));
         std::filesystem::rename(made[1], dir_.Host("rip/d2/x.mp3"));
         return std::vector<std::string>{dir_.Host("rip/d1/X.mp3"), dir_.Host("rip/d2/x.mp3")};
       },
       {"--no-rename"}},
      {"full-width Ｏｎｅ and ｏｎｅ",
       [&] { return TitledAlbum("Ｏｎｅ", "ｏｎｅ"); },
       {"--file-pattern", "@nm", "--rename", "--playlist-encoding", "utf-8"}},
  };
  for (const Case& c : cases) {
    for (const bool dryRun : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (dryRun ? " dry run" : ""));
      std::filesystem::remove_all(dir_.Host("rip"));
      std::filesystem::remove_all(dir_.Host("stick/out"));
      MakeDirs(dir_.Host("stick/out/A/B"));
      const std::vector<std::string> files = c.files();
      std::vector<std::string> extra = c.extra;
      if (dryRun) {
        extra.push_back("--dry-run");
      }
      const auto sources = Contents(dir_.Host("rip"));
      const auto stick = Contents(dir_.Host("stick-data"));
      const CliResult result = RunCli(Args(true, files, extra));
      EXPECT_EQ(result.exitCode, 16) << result.err;
      EXPECT_NE(result.err.find("大文字と小文字を区別しません"), std::string::npos) << result.err;
      EXPECT_EQ(Contents(dir_.Host("rip")), sources);
      EXPECT_EQ(Contents(dir_.Host("stick-data")), stick);
    }
  }
}

TEST_F(StickTest, AnExistingFileUnderAnotherSpellingIsTheSameFile) {
  // "song 1.mp3" on the stick is the file that "Song 1.mp3" names: replaced, never doubled.
  const std::vector<std::string> files = MakeAlbum(dir_, 1, 10 << 10);
  MakeDirs(dir_.Host("stick/out/A/B"));
  WriteFile(dir_.Host("stick/out/A/B/01 - SONG 1.MP3"), "an older copy");
  const CliResult result = RunCli(Args(false, files));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> names = Names(dir_.Host("stick-data/out/A/B"));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(HoldsWhole(ReadFile(dir_.Host("stick/out/A/B/01 - Song 1.mp3")), ReadFile(files[0])));
}

TEST_F(StickTest, KilledMoveLosesNoTrack) {
  constexpr int kTracks = 3;
  constexpr std::size_t kSize = 256 << 10;
  int midRun = 0;  // kills that left some tracks moved and some not
  int k = 1;
  // Step 1, 2, ... until a run no longer reaches the step: each moment once.
  for (bool killed = true; killed; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k));
    ASSERT_LT(k, kMostSteps);
    std::filesystem::remove_all(dir_.Host("stick/out"));
    const std::vector<std::string> files = MakeAlbum(dir_, kTracks, kSize);
    std::vector<std::string> originals;
    for (const std::string& file : files) {
      originals.push_back(ReadFile(file));
    }
    const ChildEnd end = RunInChild(MoveRun(files), DurableSteps(), k);
    killed = end.killed;
    EXPECT_TRUE(killed || end.exitCode == 0) << end.exitCode;
    mount_.Settle();
    int moved = 0;
    for (int i = 0; i < kTracks; ++i) {
      const std::string n = std::to_string(i + 1);
      const std::string copy = dir_.Host("stick/out/A/B/0" + n + " - Song " + n + ".mp3");
      moved += Exists(files[static_cast<std::size_t>(i)]) ? 0 : 1;
      const std::string& original = originals[static_cast<std::size_t>(i)];
      const bool sourceWhole = Exists(files[static_cast<std::size_t>(i)]) &&
                               ReadFile(files[static_cast<std::size_t>(i)]) == original;
      const bool copyWhole = Exists(copy) && HoldsWhole(ReadFile(copy), original);
      EXPECT_TRUE(sourceWhole || copyWhole) << "track " << n << " lost";
      if (Exists(copy)) {
        EXPECT_TRUE(copyWhole) << "copy " << n << " damaged";
      }
    }
    midRun += moved > 0 && moved < kTracks ? 1 : 0;
    // Whatever else is there is a finished track, or a killed run's temporary file of the one
    // form that the next run into the directory removes.
    if (Exists(dir_.Host("stick/out/A/B"))) {
      for (const std::string& name : Names(dir_.Host("stick/out/A/B"))) {
        const bool partial = name.rfind(".pelorin-partial-", 0) == 0 && name.size() == 23;
        EXPECT_TRUE(partial || name.substr(name.size() - 4) == ".mp3") << name;
      }
    }
  }
  EXPECT_GT(k - 2, kTracks) << "a whole move made too few steps to kill between";
  EXPECT_GT(midRun, 0) << "no kill left some tracks moved and others not";
}

// Runs onto the stick taken back: no unnamed files there, no flagged renames, no modes, its own
// trash folder at the top of the mount.
class StickUndoTest : public StickTest {
 protected:
  CliResult Undo() const { return RunCli({"--settings", dir_.Host("pelorin.INI"), "--undo"}); }
  std::map<std::string, std::string> Rip() const { return Contents(dir_.Host("rip")); }
  // The trash and the journals of these runs, not the user's, nor an earlier test's.
  PrivateHome home_;
};

TEST_F(StickUndoTest, CopyAndMoveOntoTheStickAreUndoneWhole) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    const std::vector<std::string> files = MakeAlbum(dir_, 3, 200 << 10);
    const auto before = Rip();
    ASSERT_EQ(RunCli(Args(move, files)).exitCode, 0);
    ASSERT_TRUE(Exists(dir_.Host("stick/out/A/B/01 - Song 1.mp3")));
    const CliResult undo = Undo();
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(Rip(), before);
    EXPECT_FALSE(Exists(dir_.Host("stick-data/out")));  // every folder it made, gone
  }
}

TEST_F(StickUndoTest, ReplacedTracksComeBackFromTheSticksTrash) {
  const std::vector<std::string> first = MakeAlbum(dir_, 2, 100 << 10);
  ASSERT_EQ(RunCli(Args(false, first)).exitCode, 0);
  const auto onStick = Contents(dir_.Host("stick-data/out"));
  const std::vector<std::string> second = MakeAlbum(dir_, 2, 120 << 10);  // other audio
  ASSERT_EQ(RunCli(Args(true, second)).exitCode, 0);
  EXPECT_EQ(Names(dir_.Host("stick-data/.Trash-" + std::to_string(::getuid()) + "/files")).size(),
            2u);
  const CliResult undo = Undo();
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(Contents(dir_.Host("stick-data/out")), onStick);
  EXPECT_TRUE(
      Names(dir_.Host("stick-data/.Trash-" + std::to_string(::getuid()) + "/files")).empty());
  for (std::size_t i = 0; i < second.size(); ++i) {
    EXPECT_TRUE(Exists(second[i]));  // the moved sources back
  }
}

TEST_F(StickUndoTest, AMoveKilledOnTheStickIsUndoneWhole) {
  constexpr int kTracks = 3;
  constexpr std::size_t kSize = 256 << 10;
  int k = 1;
  for (bool killed = true; killed; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k));
    ASSERT_LT(k, kMostSteps);
    const std::vector<std::string> files = MakeAlbum(dir_, kTracks, kSize);
    const auto before = Rip();
    const ChildEnd end = RunInChild(MoveRun(files), DurableSteps(), k);
    killed = end.killed;
    EXPECT_TRUE(killed || end.exitCode == 0) << end.exitCode;
    mount_.Settle();
    const CliResult undo = Undo();
    EXPECT_TRUE(undo.exitCode == 0 || undo.exitCode == 1) << undo.err;
    EXPECT_EQ(Rip(), before);
    // No stray file: what a killed copy left on the stick goes with the undo.
    EXPECT_FALSE(Exists(dir_.Host("stick-data/out")))
        << NamesUnder(dir_.Host("stick-data/out")) << undo.out << undo.err;
  }
  EXPECT_GT(k - 2, kTracks) << "a whole move made too few steps to kill between";
}

}  // namespace
}  // namespace pelorin::testing
