// An undo killed at each of its steps in turn (every rename, removal and flush), then run again:
// the second one finishes what the first began, exits 0, and the tree is as it was before the
// run, for copies and moves, onto the test's disk and within the test stick, with no file, a
// file of other audio (to the trash) or a file of the same audio (re-tagged) at a destination.
// And a stick unplugged and plugged back between the run and its undo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/private_home.h"
#include "tests/support/step_kill.h"
#include "tests/support/stick_mount.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 2;
constexpr std::size_t kTrackSize = 48 << 10;

// Every file under `root` with its bytes, modification time and (with `modes`) permission bits;
// every folder, but for the trash's own (GIO makes them once and they stay, empty).
std::map<std::string, std::string> Snapshot(const std::string& root, bool modes) {
  std::map<std::string, std::string> all;
  if (!fs::exists(root)) {
    return all;
  }
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    struct stat st {};
    EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      const bool trash =
          name.find(".Trash-") != std::string::npos || name.find("Trash") != std::string::npos;
      if (!trash) {
        all[name] = "<dir>";
      }
      continue;
    }
    std::string value = ReadFile(it->path().string());
    value +=
        " mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (modes) {
      value += " mode " + std::to_string(st.st_mode & 07777);
    }
    all[name] = std::move(value);
  }
  return all;
}

// root/rip/album.asx (album "B" by "A", "Song 1".."Song n") and root/rip/tN.mp3.
std::vector<std::string> WriteAlbum(const std::string& root) {
  MakeDirs(root + "/rip");
  std::string asx =
      "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"B\"/>\n"
      "<Param Name = \"Artist\" Value = \"A\"/>\n";
  std::vector<std::string> files;
  for (int i = 0; i < kTracks; ++i) {
    asx += "<Entry>\n<Param Name = \"Name\" Value = \"Song " + std::to_string(i + 1) +
           "\"/>\n<Param Name = \"OriginalIndex\" Value = \"" + std::to_string(i) +
           "\"/>\n</Entry>\n";
    std::string bytes;
    while (bytes.size() < kTrackSize) {
      bytes += SampleMp3();
    }
    bytes.resize(kTrackSize);
    bytes += "track " + std::to_string(i);
    files.push_back(root + "/rip/t" + std::to_string(i + 1) + ".mp3");
    WriteFile(files.back(), bytes);
    ::chmod(files.back().c_str(), i == 0 ? 0640 : 0604);
  }
  asx += "</Asx>\n";
  WriteFile(root + "/rip/album.asx", asx);
  return files;
}

enum class Earlier { kNone, kOtherAudio, kSameAudio };

struct Scenario {
  const char* name;
  bool move;
  Earlier earlier;
  bool stick;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

class UndoStepsTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    const Scenario& s = GetParam();
    if (s.stick) {
      const std::string reason = stick_.Mount(dir_.Host("stick-data"), dir_.Host("stick"));
      if (!reason.empty()) {
        GTEST_SKIP() << "no test file system: " << reason;
      }
      root_ = dir_.Host("stick");
    } else {
      root_ = dir_.Host("w");
    }
    // Nothing of these tests may reach the real trash or state folder.
    ::setenv("HOME", dir_.Host("home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir_.Host("home/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir_.Host("home/state").c_str(), 1);
  }

  std::string Settings() const { return dir_.Host("pelorin.INI"); }

  // A fresh workspace, the run made in it; what was there before the run.
  std::map<std::string, std::string> Prepare() {
    const Scenario& s = GetParam();
    for (const char* gone : {"rip", "out", ".Trash-0", ".Trash"}) {
      fs::remove_all(root_ + "/" + gone);
    }
    fs::remove_all(root_ + "/.Trash-" + std::to_string(::getuid()));
    fs::remove_all(dir_.Host("home"));
    fs::remove_all(dir_.Host("runs"));
    MakeDirs(dir_.Host("home/share"));
    const std::vector<std::string> files = WriteAlbum(root_);
    if (s.earlier != Earlier::kNone) {
      MakeDirs(root_ + "/out/A/B");
      const std::string there = root_ + "/out/A/B/01 - Song 1.mp3";
      WriteFile(there, s.earlier == Earlier::kSameAudio
                           ? ReadFile(files[0])  // the same audio, without tags
                           : SampleMp3() + SampleMp3() + "another recording");
      ::chmod(there.c_str(), 0664);
    }
    const auto before = Before();
    std::vector<std::string> args = {"--settings",
                                     Settings(),
                                     "--out",
                                     root_ + "/out",
                                     "--yes",
                                     "--quiet",
                                     s.move ? "--move" : "--copy",
                                     root_ + "/rip/album.asx"};
    args.insert(args.end(), files.begin(), files.end());
    const CliResult run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return before;
  }

  std::map<std::string, std::string> Before() const {
    std::map<std::string, std::string> all;
    const bool modes = !GetParam().stick;  // the stick holds no modes
    for (const auto& [name, value] : Snapshot(root_, modes)) {
      all["stick or disk/" + name] = value;
    }
    for (const auto& [name, value] : Snapshot(dir_.Host("home/share"), true)) {
      all["home/" + name] = value;
    }
    return all;
  }

  std::function<int()> UndoBody() const {
    return [settings = Settings()] { return cli::Main({"--settings", settings, "--undo"}); };
  }

  TempDir dir_;
  StickMount stick_;
  std::string root_;
};

TEST_P(UndoStepsTest, AnUndoKilledAtAnyStepIsFinishedByTheNext) {
  int steps = 0;
  {
    Prepare();
    steps = CountSteps(UndoBody(), DurableSteps());
  }
  ASSERT_GE(steps, kTracks) << "a whole undo made too few steps to kill between";
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k) + " of " + std::to_string(steps));
    const auto before = Prepare();
    ASSERT_TRUE(RunInChild(UndoBody(), DurableSteps(), k).killed);
    if (GetParam().stick) {
      stick_.Settle();  // the killed undo's last requests answered before anything looks
    }
    const CliResult again = RunCli({"--settings", Settings(), "--undo"});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(Before(), before);
    const CliResult runs = RunCli({"--settings", Settings(), "--runs"});
    EXPECT_NE(runs.out.find("\tundone\n"), std::string::npos) << runs.out;
  }
}

const Scenario kScenarios[] = {
    {"Copy", false, Earlier::kNone, false},
    {"CopyOverOtherAudio", false, Earlier::kOtherAudio, false},
    {"CopyOverSameAudio", false, Earlier::kSameAudio, false},
    {"Move", true, Earlier::kNone, false},
    {"MoveOverOtherAudio", true, Earlier::kOtherAudio, false},
    {"MoveOverSameAudio", true, Earlier::kSameAudio, false},
    {"MoveWithinStick", true, Earlier::kNone, true},
    {"MoveWithinStickOverOtherAudio", true, Earlier::kOtherAudio, true},
    {"MoveWithinStickOverSameAudio", true, Earlier::kSameAudio, true},
};

INSTANTIATE_TEST_SUITE_P(Runs, UndoStepsTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

// The stick unplugged and plugged back between the run and its undo: every file has other device
// and inode numbers, and is known by its path, size, times and audio.
class ReplugTest : public ::testing::TestWithParam<bool> {};

TEST_P(ReplugTest, ARunOntoAStickPluggedBackIsUndoneWhole) {
  const bool move = GetParam();
  TempDir dir;
  const PrivateHome home;
  MakeDirs(home.Host(".local/share"));
  StickMount stick;
  std::string reason = stick.Mount(dir.Host("stick-data"), dir.Host("stick"));
  if (!reason.empty()) {
    GTEST_SKIP() << "no test file system: " << reason;
  }
  // Sources on the test's disk, the album onto the stick, over a file of other audio there.
  const std::vector<std::string> files = WriteAlbum(dir.Host("w"));
  MakeDirs(dir.Host("stick/out/A/B"));
  WriteFile(dir.Host("stick/out/A/B/02 - Song 2.mp3"), SampleMp3() + "an older recording");
  const auto sources = Snapshot(dir.Host("w"), true);
  const auto onStick = Snapshot(dir.Host("stick-data"), false);
  std::vector<std::string> args = {"--settings",
                                   dir.Host("pelorin.INI"),
                                   "--out",
                                   dir.Host("stick/out"),
                                   "--yes",
                                   "--quiet",
                                   move ? "--move" : "--copy",
                                   dir.Host("w/rip/album.asx")};
  args.insert(args.end(), files.begin(), files.end());
  const CliResult run = RunCli(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct stat seen {};
  ASSERT_EQ(::stat(dir.Host("stick/out/A/B/01 - Song 1.mp3").c_str(), &seen), 0);

  // Plugged back while another stick holds the device number it had.
  ASSERT_TRUE(stick.Unmount());
  StickMount other;
  ASSERT_TRUE(other.Mount(dir.Host("other-data"), dir.Host("other")).empty());
  reason = stick.Mount(dir.Host("stick-data"), dir.Host("stick"));
  ASSERT_TRUE(reason.empty()) << reason;
  struct stat again {};
  ASSERT_EQ(::stat(dir.Host("stick/out/A/B/01 - Song 1.mp3").c_str(), &again), 0);
  // Other tests mount and unmount too, so the number can come round again; the inode numbers of
  // the user-space driver are new at every mount either way.
  if (again.st_dev == seen.st_dev) {
    std::printf("the stick came back with its device number %lu\n",
                static_cast<unsigned long>(again.st_dev));
  }

  const CliResult undo = RunCli({"--settings", dir.Host("pelorin.INI"), "--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_EQ(Snapshot(dir.Host("w"), true), sources);
  EXPECT_EQ(Snapshot(dir.Host("stick-data"), false), onStick);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplugTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Move") : std::string("Copy");
                         });

}  // namespace
}  // namespace pelorin::testing
