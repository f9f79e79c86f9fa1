// Two moves at once into one existing album folder, with the same names and other audio, and
// moves of sources that another program is writing. The second run is started while the first
// stands still at each of its steps in turn (a stopped child, never a timed race), so every
// moment is met: every source's audio ends at a destination, in the trash or at its source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "platform/fault_injection.h"
#include "tests/cli/cli_process.h"
#include "tests/support/step_kill.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fault = platform::fault;

constexpr int kTracks = 3;
constexpr std::size_t kTrackSize = 48 << 10;

// Every regular file under `root` (a folder that may be missing), recursively.
std::vector<std::string> FilesUnder(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) {
    return files;
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      files.push_back(e.path().string());
    }
  }
  return files;
}

// Two albums of the same titles and other audio, both to be moved into a's out/A/B, which
// exists and holds a file of the user's under track 2's name. Trash, journals and locks stay
// inside the test's own folders.
class ConcurrentMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", home_.Host().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.Host(".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", home_.Host(".local/state").c_str(), 1);
    MakeDirs(home_.Host("run-a"));
    MakeDirs(home_.Host("run-b"));
    ::setenv("XDG_RUNTIME_DIR", home_.Host("run-a").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  struct Albums {
    TempDir a;
    TempDir b;
    std::vector<std::string> filesA;
    std::vector<std::string> filesB;
    std::vector<std::string> audio;  // every audio that must survive: A's, B's, the user's
  };

  // Two fresh albums, an empty trash (the audio of one round must not be found in the trash of
  // another) and no journal yet, so that every first run makes the same steps as the one
  // counted.
  std::unique_ptr<Albums> MakeAlbums() const {
    std::filesystem::remove_all(home_.Host(".local"));
    auto albums = std::make_unique<Albums>();
    albums->filesA = MakeAlbum(albums->a, kTracks, kTrackSize);
    albums->filesB = MakeAlbum(albums->b, kTracks, kTrackSize);
    for (const std::string& file : albums->filesB) {
      WriteFile(file, ReadFile(file) + " of album b");
    }
    for (const std::string& file : albums->filesA) {
      albums->audio.push_back(ReadFile(file));
    }
    for (const std::string& file : albums->filesB) {
      albums->audio.push_back(ReadFile(file));
    }
    MakeDirs(albums->a.Host("out/A/B"));
    const std::string users = SampleMp3() + "the user's own take";
    WriteFile(albums->a.Host("out/A/B/02 - Song 2.mp3"), users);
    albums->audio.push_back(users);
    return albums;
  }

  // Run A's body; run B's, which moves into A's folder, with its locks in `runtimeB`.
  static std::function<int()> BodyA(const Albums& albums) {
    return [args = AlbumRunArgs(albums.a.Host("pelorin.INI"), albums.a, albums.filesA, true)] {
      return cli::Main(args);
    };
  }
  static std::function<int()> BodyB(const Albums& albums, const std::string& runtimeB) {
    std::vector<std::string> args =
        AlbumRunArgs(albums.b.Host("pelorin.INI"), albums.b, albums.filesB, true);
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--out") {
        args[i + 1] = albums.a.Host("out");
      }
    }
    return [args, runtimeB] {
      ::setenv("XDG_RUNTIME_DIR", runtimeB.c_str(), 1);
      return cli::Main(args);
    };
  }

  // Each audio whole somewhere: at its source, at a destination, or in the trash; and nothing of
  // ours (a hidden partial file) left in the album folder.
  void ExpectNothingLost(const Albums& albums) const {
    std::vector<std::string> places = FilesUnder(albums.a.Host("out"));
    for (const std::string& file : FilesUnder(home_.Host(".local/share/Trash/files"))) {
      places.push_back(file);
    }
    for (const std::vector<std::string>* sources : {&albums.filesA, &albums.filesB}) {
      for (const std::string& file : *sources) {
        if (Exists(file)) {
          places.push_back(file);
        }
      }
    }
    std::vector<std::string> contents;
    for (const std::string& place : places) {
      contents.push_back(ReadFile(place));
    }
    for (std::size_t i = 0; i < albums.audio.size(); ++i) {
      const bool found = std::any_of(contents.begin(), contents.end(), [&](const std::string& c) {
        return c == albums.audio[i] || HoldsWhole(c, albums.audio[i]);
      });
      EXPECT_TRUE(found) << "audio " << i << " lost";
    }
    for (const std::string& name : Names(albums.a.Host("out/A/B"))) {
      EXPECT_NE(name.front(), '.') << "left behind: " << name;
    }
  }

  static StepKinds Kinds() {
    StepKinds kinds = DurableSteps();
    kinds.insert(fault::Op::kLease);
    return kinds;
  }

  TempDir home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The second run shares the first one's lock folder: while the first holds its directory the
// second is refused at once with its sources untouched; before that (the first still planning)
// the second runs whole and the first plans again under the lock.
TEST_F(ConcurrentMovesTest, ASecondRunWaitsForNothingAndTakesNothing) {
  int steps = 0;
  {
    const std::unique_ptr<Albums> probe = MakeAlbums();
    steps = CountSteps(BodyA(*probe), Kinds());
  }
  ASSERT_GT(steps, 2 * kTracks);
  std::set<int> secondEnds;
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("the first run stopped before step " + std::to_string(k) + " of " +
                 std::to_string(steps));
    const std::unique_ptr<Albums> albums = MakeAlbums();
    PausedChild first(BodyA(*albums), Kinds(), k);
    ASSERT_TRUE(first.WaitPaused());
    const std::string errors = home_.Host("b-errors");
    const ChildEnd second = RunInChild(BodyB(*albums, home_.Host("run-a")), {}, 0, errors);
    ASSERT_FALSE(second.killed);
    secondEnds.insert(second.exitCode);
    if (second.exitCode == 16) {
      EXPECT_NE(ReadFile(errors).find("ほかの Pelorin がこのディレクトリに書き込み中です"),
                std::string::npos)
          << ReadFile(errors);
      for (std::size_t i = 0; i < albums->filesB.size(); ++i) {
        EXPECT_EQ(ReadFile(albums->filesB[i]), albums->audio[kTracks + i]);
      }
    } else {
      EXPECT_EQ(second.exitCode, 0) << ReadFile(errors);
    }
    const ChildEnd end = first.Finish();
    ASSERT_FALSE(end.killed);
    EXPECT_EQ(end.exitCode, 0) << "the first run did not go on to its end";
    ExpectNothingLost(*albums);
  }
  // Both orders were met: the second run before the first had its lock, and while it held it.
  EXPECT_EQ(secondEnds, (std::set<int>{0, 16}));
}

// The second run does not see the first one's lock (another user's runtime folder, another
// machine on a shared disk): only the steps' own checks stand between them. Whatever moment the
// second comes in, no file is put over one that its plan did not see, and nothing is lost.
TEST_F(ConcurrentMovesTest, WithoutTheLockTheStepsStillReplaceNothingUnplanned) {
  int steps = 0;
  {
    const std::unique_ptr<Albums> probe = MakeAlbums();
    steps = CountSteps(BodyA(*probe), Kinds());
  }
  ASSERT_GT(steps, 2 * kTracks);
  int refused = 0;  // rounds where one run found the other's file and stopped
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("the first run stopped before step " + std::to_string(k) + " of " +
                 std::to_string(steps));
    const std::unique_ptr<Albums> albums = MakeAlbums();
    PausedChild first(BodyA(*albums), Kinds(), k);
    ASSERT_TRUE(first.WaitPaused());
    const ChildEnd second = RunInChild(BodyB(*albums, home_.Host("run-b")), {}, 0);
    const ChildEnd end = first.Finish();
    ASSERT_FALSE(second.killed);
    ASSERT_FALSE(end.killed);
    EXPECT_TRUE(second.exitCode == 0 || second.exitCode == 16) << second.exitCode;
    EXPECT_TRUE(end.exitCode == 0 || end.exitCode == 16) << end.exitCode;
    refused += (second.exitCode == 16 || end.exitCode == 16) ? 1 : 0;
    ExpectNothingLost(*albums);
  }
  EXPECT_GT(refused, 0) << "the two runs never met at a destination";
}

// A source held open by a writer (an encoder not yet done) is never deleted: the plan refuses
// the album whole, before any track is moved.
TEST_F(ConcurrentMovesTest, ASourceHeldOpenForWritingStopsTheMoveBeforeAnything) {
  const std::unique_ptr<Albums> albums = MakeAlbums();
  const int writer = ::open(albums->filesA[1].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string errors = home_.Host("errors");
  const ChildEnd end = RunInChild(BodyA(*albums), {}, 0, errors);
  ::close(writer);
  EXPECT_EQ(end.exitCode, 17);
  EXPECT_NE(ReadFile(errors).find("ほかのプログラムがまだ書き込んでいます"), std::string::npos)
      << ReadFile(errors);
  for (std::size_t i = 0; i < albums->filesA.size(); ++i) {
    EXPECT_EQ(ReadFile(albums->filesA[i]), albums->audio[i]);
  }
  EXPECT_EQ(Names(albums->a.Host("out/A/B")), std::vector<std::string>{"02 - Song 2.mp3"});
}

// A writer that opens a source while its copy is being made breaks the lease: that source stays
// (message 7) with whatever the writer adds, at every moment of every copy in the run.
TEST_F(ConcurrentMovesTest, AWriterDuringACopyKeepsItsSource) {
  int copies = 0;
  {
    const std::unique_ptr<Albums> probe = MakeAlbums();
    copies = CountSteps(BodyA(*probe), {fault::Op::kDuringCopy});
  }
  ASSERT_GE(copies, kTracks);
  for (int k = 1; k <= copies; ++k) {
    SCOPED_TRACE("a writer before copy step " + std::to_string(k) + " of " +
                 std::to_string(copies));
    const std::unique_ptr<Albums> albums = MakeAlbums();
    PausedChild run(BodyA(*albums), {fault::Op::kDuringCopy}, k);
    ASSERT_TRUE(run.WaitPaused());
    // The source being copied now: the first one still at its place whose copy is not done.
    int track = -1;
    for (int i = 0; i < kTracks && track < 0; ++i) {
      if (Exists(albums->filesA[static_cast<std::size_t>(i)]) &&
          !Exists(albums->a.Host("out/A/B/0" + std::to_string(i + 1) + " - Song " +
                                 std::to_string(i + 1) + ".mp3"))) {
        track = i;
      }
    }
    ASSERT_GE(track, 0) << "no copy under way";
    const std::string& source = albums->filesA[static_cast<std::size_t>(track)];
    // Never blocking on the lease: refused now, and the lease is broken for the run.
    const int held = ::open(source.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    EXPECT_LT(held, 0) << "the source was not under a lease";
    EXPECT_EQ(errno, EWOULDBLOCK);
    if (held >= 0) {
      ::close(held);
    }
    const ChildEnd end = run.Finish();
    ASSERT_FALSE(end.killed);
    EXPECT_EQ(end.exitCode, 17);
    // The lease went with the run: the writer goes on.
    const int writer = ::open(source.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(::write(writer, "more", 4), 4);
    ::close(writer);
    EXPECT_EQ(ReadFile(source), albums->audio[static_cast<std::size_t>(track)] + "more");
    albums->audio[static_cast<std::size_t>(track)] += "more";
    ExpectNothingLost(*albums);
  }
}

}  // namespace
}  // namespace pelorin::testing
