// pelorin-cli onto a file system that behaves like a FAT stick through a user-space driver:
// names compared without case, no unnamed files, no renames with flags, no modes, no hard
// links (tests/support/casefold_fs.py, mounted through FUSE for each test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

constexpr long kFuseMagic = 0x65735546;

// A Python that has fusepy, or empty.
std::string FusePython() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) +
                              " -c 'import importlib.util as u, sys; "
                              "sys.exit(0 if u.find_spec(\"fusepy\") or u.find_spec(\"fuse\") "
                              "else 1)' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) {
      return python;
    }
  }
  return {};
}

bool IsMounted(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

// The test file system over `backing`, mounted at `mountPoint` while the object lives.
class StickMount {
 public:
  // Empty on success, else why the test cannot run here.
  std::string Mount(const std::string& backing, const std::string& mountPoint) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      return "/dev/fuse is missing or not usable";
    }
    const std::string python = FusePython();
    if (python.empty()) {
      return "no Python with fusepy (Debian: python3-fusepy)";
    }
    MakeDirs(backing);
    MakeDirs(mountPoint);
    mountPoint_ = mountPoint;
    pid_ = ::fork();
    if (pid_ < 0) {
      return "fork failed";
    }
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::execlp(python.c_str(), python.c_str(), PELORIN_CASEFOLD_FS, backing.c_str(),
               mountPoint.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!IsMounted(mountPoint)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "the test file system did not mount (is FUSE allowed here?)";
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return "the test file system took too long to mount";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  ~StickMount() {
    if (pid_ <= 0) {
      return;
    }
    const std::string unmount = "fusermount3 -u '" + mountPoint_ + "' >/dev/null 2>&1";
    if (std::system(unmount.c_str()) != 0) {
      ::kill(pid_, SIGTERM);
      const std::string lazy = "umount -l '" + mountPoint_ + "' >/dev/null 2>&1";
      (void)std::system(lazy.c_str());
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  std::string mountPoint_;
};

// Every file under `root`, relative, with its bytes.
std::map<std::string, std::string> Contents(const std::string& root) {
  std::map<std::string, std::string> all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(e.path(), root).string();
    all[name] = e.is_regular_file() ? ReadFile(e.path().string()) : std::string("<dir>");
  }
  return all;
}

// The names left under `root`, one a line, for a failure's message.
std::string LeftUnder(const std::string& root) {
  std::string names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    names += std::filesystem::relative(it->path(), root).string() + "\n";
  }
  return names;
}

// Waits until nothing more changes under `root`: a request that a killed program had sent to
// the file system's daemon may still be carried out after the program is gone (a file it was
// creating appears a moment later), and what is looked at next must see it.
void SettleUnder(const std::string& root) {
  std::string before = LeftUnder(root);
  for (int i = 0; i < 25; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string now = LeftUnder(root);
    if (now == before) {
      return;
    }
    before = std::move(now);
  }
}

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
  std::chrono::steady_clock::duration fullRun;
  {
    const std::vector<std::string> files = MakeAlbum(dir_, kTracks, 2 << 20);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli(Args(true, files)).exitCode, 0);
    fullRun = std::chrono::steady_clock::now() - start;
  }
  constexpr int kKills = 5;
  int midRun = 0;  // kills that left some tracks moved and some not
  for (int k = 1; k <= kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    std::filesystem::remove_all(dir_.Host("stick/out"));
    const std::vector<std::string> files = MakeAlbum(dir_, kTracks, 2 << 20);
    std::vector<std::string> originals;
    for (const std::string& file : files) {
      originals.push_back(ReadFile(file));
    }
    const pid_t pid = StartCli(Args(true, files));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(fullRun * k / (kKills + 1));
    SignalChild(pid, SIGKILL);
    WaitForCli(pid);
    SettleUnder(dir_.Host("stick-data"));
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
  std::printf("stick: %d of %d kills landed between the first and the last track\n", midRun,
              kKills);
}

// Runs onto the stick taken back: no unnamed files there, no flagged renames, no modes, its own
// trash folder at the top of the mount.
class StickUndoTest : public StickTest {
 protected:
  void SetUp() override {
    StickTest::SetUp();
    ::setenv("HOME", home_.Host().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.Host("share").c_str(), 1);
  }
  CliResult Undo() const { return RunCli({"--settings", dir_.Host("pelorin.INI"), "--undo"}); }
  std::map<std::string, std::string> Rip() const { return Contents(dir_.Host("rip")); }
  TempDir home_;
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
  std::chrono::steady_clock::duration fullRun;
  {
    const std::vector<std::string> files = MakeAlbum(dir_, kTracks, 2 << 20);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli(Args(true, files)).exitCode, 0);
    fullRun = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(Undo().exitCode, 0);
  }
  constexpr int kKills = 4;
  for (int k = 1; k <= kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    const std::vector<std::string> files = MakeAlbum(dir_, kTracks, 2 << 20);
    const auto before = Rip();
    const pid_t pid = StartCli(Args(true, files));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(fullRun * k / (kKills + 1));
    SignalChild(pid, SIGKILL);
    WaitForCli(pid);
    SettleUnder(dir_.Host("stick-data"));
    const CliResult undo = Undo();
    EXPECT_TRUE(undo.exitCode == 0 || undo.exitCode == 1) << undo.err;
    EXPECT_EQ(Rip(), before);
    // No stray file: what a killed copy left on the stick goes with the undo.
    EXPECT_FALSE(Exists(dir_.Host("stick-data/out")))
        << LeftUnder(dir_.Host("stick-data/out")) << undo.out << undo.err;
  }
}

}  // namespace
}  // namespace pelorin::testing
