// The run journal as a user meets it: it lives in the user's state folder, it is believed only
// when no one else could have written it, it keeps none of a copy's bytes and of a move's only
// those around the audio, its numbers are read as written (inodes of 2^63 and above), its flushes
// fail as any flush may, and pruning never takes the run under way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "cli/cli_run.h"
#include "convert/run_journal.h"
#include "platform/fault_injection.h"
#include "tests/cli/cli_process.h"
#include "tests/support/stick_mount.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 12345;

// Sets an environment variable while it lives, and puts back what was there.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What a file is: its bytes and the status a change would move.
struct FileState {
  std::string bytes;
  mode_t mode = 0;
  ino_t inode = 0;
  timespec changed{};
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && mode == o.mode && inode == o.inode &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileState StateOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {Exists(path) ? ReadFile(path) : "", st.st_mode, st.st_ino, st.st_ctim};
}

void ChownTree(const std::string& root, uid_t uid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0) << root;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

// A user's world in one folder: home/ with its state folder, rip/ with an album, out/.
class JournalTest : public ::testing::Test {
 protected:
  JournalTest()
      : home_("HOME", dir_.Host("home")),
        state_("XDG_STATE_HOME", dir_.Host("home/.local/state")),
        data_("XDG_DATA_HOME", dir_.Host("home/.local/share")) {
    MakeDirs(dir_.Host("home"));
  }

  std::string Settings() const { return dir_.Host("home/pelorin.INI"); }
  std::string RunsDir() const { return dir_.Host("home/.local/state/pelorin/runs"); }
  std::string Copy(int track) const {
    const std::string n = std::to_string(track);
    return dir_.Host("out/A/B/0" + n + " - Song " + n + ".mp3");
  }
  std::vector<std::string> JournalFiles() const {
    return Exists(RunsDir()) ? Names(RunsDir()) : std::vector<std::string>{};
  }
  std::vector<std::string> RunArgs(bool move) const {
    return AlbumRunArgs(Settings(), dir_, files_, move);
  }

  TempDir dir_;
  EnvVar home_;
  EnvVar state_;
  EnvVar data_;
  std::vector<std::string> files_;
};

// The same, run as an ordinary user who owns home/, rip/ and out/ (root reads anything).
class UserJournalTest : public JournalTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "needs root and setpriv to run as an ordinary user";
    }
    ASSERT_EQ(::chmod(dir_.Host().c_str(), 0755), 0);
    files_ = MakeAlbum(dir_, 2, 64 << 10);
    MakeDirs(dir_.Host("home"));
    MakeDirs(dir_.Host("out"));
    for (const char* mine : {"home", "rip", "out"}) {
      ChownTree(dir_.Host(mine), kUser);
    }
  }

  CliResult AsUser(std::vector<std::string> args) const {
    args.insert(args.begin(),
                {"--reuid=65534", "--regid=65534", "--clear-groups", PELORIN_CLI_PATH});
    return RunCli(args, "", "/usr/bin/setpriv");
  }
  CliResult Undo() const { return AsUser({"--settings", Settings(), "--undo"}); }
  CliResult Runs() const { return AsUser({"--settings", Settings(), "--runs"}); }
};

TEST_F(UserJournalTest, AJournalOrFolderAnotherUserCouldHaveWrittenIsNotRead) {
  struct Case {
    const char* what;
    bool folder;  // the runs folder itself (or one above it) is refused: no run starts either
    std::function<std::string(const std::string& journal)> plant;
  };
  const std::vector<Case> cases = {
      {"another user's journal", false,
       [](const std::string& journal) {
         EXPECT_EQ(::chown(journal.c_str(), kOtherUser, kOtherUser), 0);
         return std::string("ほかのユーザーのもの");
       }},
      {"a journal others may write", false,
       [](const std::string& journal) {
         EXPECT_EQ(::chmod(journal.c_str(), 0622), 0);
         return std::string("ほかのユーザーが書き込めます");
       }},
      {"a journal reached through a symbolic link", false,
       [this](const std::string& journal) {
         const std::string aside = dir_.Host("home/aside.run");
         fs::rename(journal, aside);
         fs::create_symlink(aside, journal);
         EXPECT_EQ(::lchown(journal.c_str(), kUser, kUser), 0);
         return std::string("シンボリックリンク");
       }},
      {"a runs folder writable by others", true,
       [this](const std::string&) {
         EXPECT_EQ(::chmod(RunsDir().c_str(), 0777), 0);
         return std::string("ほかのユーザーが書き込めます");
       }},
      {"a runs folder of another user", true,
       [this](const std::string&) {
         EXPECT_EQ(::chown(RunsDir().c_str(), kOtherUser, kOtherUser), 0);
         return std::string("ほかのユーザーのもの");
       }},
      {"a runs folder that is a symbolic link", true,
       [this](const std::string&) {
         const std::string aside = dir_.Host("home/runs-aside");
         fs::rename(RunsDir(), aside);
         fs::create_symlink(aside, RunsDir());
         EXPECT_EQ(::lchown(RunsDir().c_str(), kUser, kUser), 0);
         return std::string("シンボリックリンク");
       }},
      {"a folder above the runs folder writable by others", true,
       [this](const std::string&) {
         EXPECT_EQ(::chmod(dir_.Host("home/.local/state").c_str(), 0777), 0);
         return std::string("ほかのユーザーが書き込めます");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_.Host("home/.local"));
    fs::remove_all(dir_.Host("home/aside.run"));
    fs::remove_all(dir_.Host("home/runs-aside"));
    fs::remove_all(dir_.Host("out/A"));
    const CliResult run = AsUser(RunArgs(false));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> journals = JournalFiles();
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = RunsDir() + "/" + journals[0];
    // The sentinel: the copy an undo of that journal would remove.
    const FileState sentinel = StateOf(Copy(1));
    const std::string reason = c.plant(journal);

    const CliResult undo = Undo();
    EXPECT_EQ(undo.exitCode, 1) << undo.err;
    EXPECT_NE(undo.err.find("nothing to undo"), std::string::npos) << undo.err;
    EXPECT_EQ(StateOf(Copy(1)), sentinel);
    const CliResult runs = Runs();
    EXPECT_EQ(runs.exitCode, 0) << runs.err;
    EXPECT_EQ(runs.out, "");
    EXPECT_NE(runs.err.find("pelorin-cli: ignored: "), std::string::npos) << runs.err;
    EXPECT_NE(runs.err.find(reason), std::string::npos) << runs.err;
    EXPECT_NE(runs.err.find(c.folder ? dir_.Host("home") : journal), std::string::npos) << runs.err;
    if (c.folder) {
      // Nor does a run write its journal there: it refuses before anything.
      fs::remove_all(dir_.Host("out/A"));
      const CliResult again = AsUser(RunArgs(true));
      EXPECT_EQ(again.exitCode, 16) << again.err;
      EXPECT_EQ(again.err.rfind("pelorin-cli: the journal of the run cannot be written", 0), 0u)
          << again.err;
      EXPECT_NE(again.err.find(reason), std::string::npos) << again.err;
      EXPECT_FALSE(Exists(dir_.Host("out/A")));
      for (const std::string& file : files_) {
        EXPECT_TRUE(Exists(file));
      }
    }
  }
}

// A settings file in a folder the user cannot write, or that others can: the journals are in
// the user's state folder all the same, and the run goes.
TEST_F(UserJournalTest, TheJournalIsInTheStateFolderWhateverTheSettingsFolder) {
  MakeDirs(dir_.Host("shared"));
  ASSERT_EQ(::chmod(dir_.Host("shared").c_str(), 01777), 0);
  const std::string settings = dir_.Host("shared/pelorin.INI");
  std::vector<std::string> args = AlbumRunArgs(settings, dir_, files_, false);
  const CliResult run = AsUser(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(Exists(dir_.Host("shared/runs")));
  ASSERT_EQ(JournalFiles().size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(RunsDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, kUser);
  ASSERT_EQ(::stat((RunsDir() + "/" + JournalFiles()[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const CliResult undo = AsUser({"--settings", settings, "--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_FALSE(Exists(dir_.Host("out/A")));
}

// An ID3v2.3 tag whose padding makes it `tagBytes` long (sparse: the file takes little room),
// before real MPEG frames.
std::string WriteWithBigTag(const std::string& path, std::uint64_t tagBytes) {
  const std::uint64_t size = tagBytes - 10;
  std::string header = "ID3\x03";
  header += '\0';
  header += '\0';
  for (const int shift : {21, 14, 7, 0}) {
    header += static_cast<char>((size >> shift) & 0x7F);
  }
  std::string audio;
  while (audio.size() < (256u << 10)) {
    audio += SampleMp3();
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
  EXPECT_EQ(::pwrite(fd, audio.data(), audio.size(), static_cast<off_t>(tagBytes)),
            static_cast<ssize_t>(audio.size()));
  ::close(fd);
  return audio;
}

// How much the resident memory of `body` grows at its peak, in KiB, run in a child whose peak is
// first reset to what it holds now.
long PeakGrowthKiB(const std::function<int()>& body) {
  int pipe[2];
  EXPECT_EQ(::pipe(pipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    const auto status = [](const char* key) {
      std::ifstream in("/proc/self/status");
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
          return std::atol(line.c_str() + std::strlen(key));
        }
      }
      return -1L;
    };
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
    }
    const long start = status("VmRSS:");
    const int code = body();
    const long peak = status("VmHWM:");
    const long growth = code == 0 && start >= 0 && peak >= 0 ? peak - start : -1;
    (void)!::write(pipe[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(pipe[1]);
  long growth = -1;
  EXPECT_EQ(::read(pipe[0], &growth, sizeof growth), static_cast<ssize_t>(sizeof growth));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return growth;
}

TEST_F(JournalTest, AHundredMegabyteOldTagCostsACopyNothingAndAMoveNoCopyOfIt) {
  MakeDirs(dir_.Host("rip"));
  const std::string asx =
      "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"B\"/>\n"
      "<Param Name = \"Artist\" Value = \"A\"/>\n<Entry>\n<Param Name = \"Name\" "
      "Value = \"Song 1\"/>\n<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n</Asx>\n";
  WriteFile(dir_.Host("rip/album.asx"), asx);
  files_ = {dir_.Host("rip/t1.mp3")};
  constexpr std::uint64_t kTag = 100u << 20;
  WriteWithBigTag(files_[0], kTag);
  const std::string original = ReadFile(files_[0]);

  // The copy: its journal holds no byte of the source, and the run's memory does not grow with
  // the tag.
  const long copyGrowth = PeakGrowthKiB([args = RunArgs(false)] { return cli::Main(args); });
  EXPECT_GE(copyGrowth, 0);
  EXPECT_LT(copyGrowth, 32 * 1024) << "KiB";
  ASSERT_TRUE(Exists(Copy(1)));
  ASSERT_EQ(JournalFiles().size(), 1u) << "no side file";
  EXPECT_LT(fs::file_size(RunsDir() + "/" + JournalFiles()[0]), 64u << 10);
  ASSERT_EQ(cli::Main({"--settings", Settings(), "--undo"}), 0);

  // The move keeps the bytes around the audio, and its undo gives the source back byte for
  // byte: on the runs folder's file system by a second name of the source (its audio given
  // back to the disk once the source is gone), so that nothing is copied.
  const long moveGrowth = PeakGrowthKiB([args = RunArgs(true)] { return cli::Main(args); });
  EXPECT_GE(moveGrowth, 0);
  EXPECT_LT(moveGrowth, 32 * 1024) << "KiB";
  ASSERT_FALSE(Exists(files_[0]));
  std::vector<std::string> kept;
  for (const std::string& name : JournalFiles()) {
    if (name.ends_with(".kept") || name.ends_with(".kept.0")) {
      kept.push_back(name);
    }
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].ends_with(".kept.0")) << kept[0] << ": the bytes were copied";
  EXPECT_EQ(fs::file_size(RunsDir() + "/" + kept[0]), original.size());
  struct stat linked {};
  ASSERT_EQ(::stat((RunsDir() + "/" + kept[0]).c_str(), &linked), 0);
  EXPECT_LT(linked.st_blocks * 512, 128 << 10) << "the audio still takes room";

  // Listing reads no side file and no journal whole: an 8 GiB sparse journal beside them costs
  // nothing and stops nothing.
  {
    const int fd =
        ::open((RunsDir() + "/20000101-000000-00.run").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{8} << 30), 0);
    ::close(fd);
  }
  const long runsGrowth = PeakGrowthKiB([settings = Settings()] {
    return cli::Main({"--settings", settings, "--runs"});
  });
  EXPECT_GE(runsGrowth, 0);
  EXPECT_LT(runsGrowth, 32 * 1024) << "KiB";
  const CliResult runs = RunCli({"--settings", Settings(), "--runs"});
  EXPECT_EQ(runs.exitCode, 0) << runs.err;
  EXPECT_NE(runs.out.find("\t1 tracks\tmove\tdone\n"), std::string::npos) << runs.out;
  EXPECT_NE(runs.err.find("20000101-000000-00.run"), std::string::npos) << runs.err;

  const CliResult undo = RunCli({"--settings", Settings(), "--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_TRUE(ReadFile(files_[0]) == original) << "the source is not back byte for byte";
}

// A journal that says its id is not its file's name is not read: no two runs share an id.
TEST_F(JournalTest, FiftyJournalsNamedInTheFutureDoNotPruneTheNewRun) {
  files_ = MakeAlbum(dir_, 1, 16 << 10);
  MakeDirs(RunsDir());
  ASSERT_EQ(::chmod(RunsDir().c_str(), 0700), 0);
  std::vector<std::string> future;
  for (int i = 0; i < 50; ++i) {
    RunJournal old;
    old.id = "29991231-235959-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    old.time = 1600000000 + i;  // recorded long ago, whatever the names say
    old.settings = "Z:\\elsewhere\\pelorin.INI";
    future.push_back(old.id + ".run");
    const std::string path = RunsDir() + "/" + future.back();
    WriteFile(path, FormatJournalHeader(old) + EndLine("finished"));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  }
  ASSERT_EQ(cli::Main(RunArgs(false)), 0);
  std::vector<std::string> names = JournalFiles();
  EXPECT_EQ(names.size(), 50u);
  // The oldest by the time it records went, and the new run stayed.
  EXPECT_EQ(std::count(names.begin(), names.end(), future[0]), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), future[1]), 1);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return n.rfind("2999", 0) == 0; }),
              names.end());
  ASSERT_EQ(names.size(), 1u) << "the new run's journal";
  const CliResult runs = RunCli({"--settings", Settings(), "--runs"});
  EXPECT_EQ(runs.out.rfind(names[0].substr(0, names[0].size() - 4) + "\t", 0), 0u) << runs.out;
  EXPECT_EQ(cli::Main({"--settings", Settings(), "--undo"}), 0);
  EXPECT_FALSE(Exists(dir_.Host("out/A")));
}

// The journal's flushes are flushes like any other: one that fails stops the run before its
// first step, and no journal is left of it.
TEST_F(JournalTest, AJournalThatCannotBeFlushedStopsTheRunWithNothingTouched) {
  files_ = MakeAlbum(dir_, 2, 16 << 10);
  for (const std::string& file : files_) {
    WriteFile(file, ReadFile(file) + "TAG" + std::string(125, 'v'));  // bytes a move keeps
  }
  // The settings file is made first, by a run that keeps no journal.
  std::vector<std::string> first = AlbumRunArgs(Settings(), dir_, files_, false);
  first[3] = dir_.Host("elsewhere");
  first.push_back("--no-journal");
  ASSERT_EQ(cli::Main(first), 0);
  const std::map<std::string, std::string> before = {{files_[0], ReadFile(files_[0])},
                                                     {files_[1], ReadFile(files_[1])}};
  // A move flushes what it keeps (its side file, or its sources' second names), then the journal,
  // each with its folder.
  for (const platform::fault::Op op :
       {platform::fault::Op::kFlush, platform::fault::Op::kFlushDirectory}) {
    for (const int failAt : {1, 2}) {
      SCOPED_TRACE(std::string(op == platform::fault::Op::kFlush ? "file" : "folder") + " flush " +
                   std::to_string(failAt));
      int seen = 0;
      platform::fault::SetHook(
          [&](platform::fault::Op asked) { return asked == op && ++seen == failAt; });
      ::testing::internal::CaptureStderr();
      const int code = cli::Main(RunArgs(true));
      const std::string err = ::testing::internal::GetCapturedStderr();
      platform::fault::ClearHook();
      EXPECT_EQ(code, 16) << err;
      EXPECT_NE(err.find("実行の記録を書けません"), std::string::npos) << err;
      EXPECT_FALSE(Exists(dir_.Host("out")));
      for (const auto& [path, bytes] : before) {
        EXPECT_EQ(ReadFile(path), bytes);
      }
      EXPECT_TRUE(JournalFiles().empty());
    }
  }
}

// An id reaches the terminal escaped, and a journal under a name that is not its id (a copy
// of another, say) is not read: no two runs answer to one id.
TEST_F(JournalTest, IdsAreShownEscapedAndAJournalUnderAnotherNameIsNotRead) {
  MakeDirs(RunsDir());
  ASSERT_EQ(::chmod(RunsDir().c_str(), 0700), 0);
  RunJournal planted;
  planted.id = "X\x1b]0;owned\x07\x1b[2J";
  planted.time = 1700000000;
  const std::string header = FormatJournalHeader(planted) + EndLine("finished");
  WriteFile(RunsDir() + "/" + planted.id + ".run", header);
  WriteFile(RunsDir() + "/20991231-000000-00.run", header);  // the same journal, renamed
  for (const char* name : {"/20991231-000000-00.run", "/X\x1b]0;owned\x07\x1b[2J.run"}) {
    ASSERT_EQ(::chmod((RunsDir() + name).c_str(), 0600), 0);
  }
  const CliResult runs = RunCli({"--settings", Settings(), "--runs"});
  EXPECT_EQ(runs.exitCode, 0) << runs.err;
  EXPECT_EQ(runs.out.find('\x1b'), std::string::npos) << runs.out;
  EXPECT_EQ(runs.err.find('\x1b'), std::string::npos) << runs.err;
  EXPECT_EQ(runs.out.rfind("X\\x1b]0;owned\\x07\\x1b[2J\t", 0), 0u) << runs.out;
  EXPECT_EQ(runs.out.find("20991231-000000-00"), std::string::npos) << runs.out;
  EXPECT_NE(runs.err.find("20991231-000000-00.run: 実行の記録として読めません"), std::string::npos)
      << runs.err;
}

// A run that failed after two of five tracks says so in the listing and in its undo.
TEST_F(JournalTest, TheListingAndTheUndoCountTheTracksTheRunDid) {
  files_ = MakeAlbum(dir_, 5, 16 << 10);
  const std::string second = Copy(2);
  platform::fault::SetHook(
      [&](platform::fault::Op op) { return op == platform::fault::Op::kWrite && Exists(second); });
  ::testing::internal::CaptureStderr();
  const int code = cli::Main(RunArgs(false));
  ::testing::internal::GetCapturedStderr();
  platform::fault::ClearHook();
  ASSERT_NE(code, 0);
  ASSERT_TRUE(Exists(second));
  ASSERT_FALSE(Exists(Copy(3)));
  const CliResult runs = RunCli({"--settings", Settings(), "--runs"});
  EXPECT_NE(runs.out.find("\t2 of 5 tracks\tcopy\tdone\n"), std::string::npos) << runs.out;
  const CliResult undo = RunCli({"--settings", Settings(), "--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.err.find("undone: 2 of 5 tracks\n"), std::string::npos) << undo.err;
  EXPECT_FALSE(Exists(dir_.Host("out/A")));
}

// --- inodes of 2^63 and above, from a FUSE file system that gives them ---------------------

TEST_F(JournalTest, InodesOfTwoToTheSixtyThirdAreReadAsWritten) {
  StickMount mount;
  const std::string why =
      mount.Mount(dir_.Host("stick-data"), dir_.Host("stick"), StickMount::Inodes::kHigh);
  if (!why.empty()) {
    GTEST_SKIP() << why;
  }
  files_ = MakeAlbum(dir_, 2, 16 << 10);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.Host("stick").c_str(), &st), 0);
  ASSERT_GE(static_cast<std::uint64_t>(st.st_ino), std::uint64_t{1} << 63);
  const auto before = Names(dir_.Host("rip"));
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    std::vector<std::string> args = RunArgs(move);
    args[3] = dir_.Host("stick/out");
    ASSERT_EQ(cli::Main(args), 0);
    const CliResult runs = RunCli({"--settings", Settings(), "--runs"});
    EXPECT_NE(runs.out.find(std::string("\t2 tracks\t") + (move ? "move" : "copy") + "\tdone\n"),
              std::string::npos)
        << runs.out << runs.err;
    const CliResult undo = RunCli({"--settings", Settings(), "--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_NE(undo.err.find("undone: 2 tracks"), std::string::npos) << undo.err;
    EXPECT_FALSE(Exists(dir_.Host("stick/out")));
    EXPECT_EQ(Names(dir_.Host("rip")), before);
  }
}

// A run stopped after it made its journal's file and before it wrote the header (which comes
// before its first step) leaves an empty journal. That run touched nothing: the listing says
// so instead of calling the record unreadable, and the undo takes the run before it.
TEST_F(JournalTest, AnEmptyJournalIsARunStoppedBeforeItsFirstStep) {
  files_ = MakeAlbum(dir_, 2, 16 << 10);
  ASSERT_EQ(RunCli(RunArgs(false)).exitCode, 0);
  ASSERT_EQ(JournalFiles().size(), 1u);
  const std::string real = JournalFiles()[0];
  const std::string empty = RunsDir() + "/20991231-000000-00.run";
  WriteFile(empty, "");
  ASSERT_EQ(::chmod(empty.c_str(), 0600), 0);

  const CliResult runs = RunCli({"--settings", Settings(), "--runs"});
  EXPECT_EQ(runs.exitCode, 0) << runs.err;
  EXPECT_EQ(runs.out.rfind(real.substr(0, real.size() - 4) + "\t", 0), 0u) << runs.out;
  EXPECT_NE(runs.err.find("20991231-000000-00.run: 最初の手順の前に止まった実行の記録です"),
            std::string::npos)
      << runs.err;
  EXPECT_EQ(runs.err.find("読めません"), std::string::npos) << runs.err;

  const CliResult undo = RunCli({"--settings", Settings(), "--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_FALSE(Exists(Copy(1)));
  EXPECT_FALSE(Exists(Copy(2)));
  EXPECT_TRUE(Exists(empty));
}

// A move records each source's whole-audio checksum before its first step, the files read in
// slices side by side: the slices' CRC-32s, put together, are zlib's value of the whole audio
// (one slice, a whole number of slices, a last slice cut short).
TEST_F(JournalTest, AMoveRecordsEachSourcesWholeAudioChecksum) {
  for (const std::size_t size :
       {std::size_t{1} << 20, std::size_t{4} << 20, (std::size_t{5} << 20) + 7}) {
    SCOPED_TRACE(size);
    fs::remove_all(dir_.Host("rip"));
    fs::remove_all(dir_.Host("out"));
    fs::remove_all(RunsDir());
    files_ = MakeAlbum(dir_, 2, size);
    std::vector<unsigned long> expected;
    for (const std::string& file : files_) {
      const std::string bytes = ReadFile(file);  // untagged: the audio is the whole file
      expected.push_back(::crc32(::crc32(0, nullptr, 0),
                                 reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<unsigned>(bytes.size())));
    }
    ASSERT_EQ(RunCli(RunArgs(true)).exitCode, 0);
    ASSERT_EQ(JournalFiles().size(), 1u);
    std::error_code ec;
    const std::optional<RunJournal> journal =
        ReadJournal(dir_.Win("home/.local/state/pelorin/runs/" + JournalFiles()[0]), ec);
    ASSERT_TRUE(journal) << ec.message();
    ASSERT_EQ(journal->tracks.size(), files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) {
      ASSERT_TRUE(journal->tracks[i].sourceFile.audioChecksum);
      EXPECT_EQ(*journal->tracks[i].sourceFile.audioChecksum, expected[i]) << i;
    }
  }
}

}  // namespace
}  // namespace pelorin::testing
