// The undo acts only on what its run did, judged on disk by what the files hold: journals that
// ask for anything else (a set-user-ID mode, a destination or a created directory outside the
// run's directory, a trash entry outside this user's trash) are refused whole, and a file that
// only looks like the run's (a killed track's copy with the audio's length alone, a look-alike
// at a moved source's path) is left. Each case runs as an ordinary user (root would be let do
// anything) and ends with a sentinel file's bytes and status as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>

#include "convert/run_journal.h"
#include "platform/win_path.h"
#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;

// A file's bytes and what stat says of it that a change would move.
std::string Status(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return "<none>";
  }
  std::string status = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                       std::to_string(st.st_nlink) + " " + std::to_string(st.st_size) + " " +
                       std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " " +
                       std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  if (S_ISREG(st.st_mode)) {
    status += " " + ReadFile(path);
  }
  return status;
}

void ChownTree(const std::string& root) {
  ::chown(root.c_str(), kUser, kUser);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    ::lchown(e.path().c_str(), kUser, kUser);
  }
}

// The journal's bytes again from what was read of it.
std::string JournalBytes(const RunJournal& journal) {
  std::string bytes = FormatJournalHeader(journal);
  for (const JournalTrack& track : journal.tracks) {
    for (const std::string& aside : track.asides) {
      bytes += AsideLine(track.slot, aside);
    }
    if (track.trashed) {
      bytes += TrashedLine(track.slot, *track.trashed);
    }
    if (track.step) {
      bytes += StepLine(track.slot, *track.step);
    }
    if (track.done) {
      bytes += DoneLine(track.slot);
    }
  }
  if (!journal.end.empty()) {
    bytes += EndLine(journal.end);
  }
  return bytes;
}

struct Case {
  const char* name;
  bool move;
  bool otherAudioThere;  // a file of other audio at track 1's destination before the run
  // Changes the workspace or the journal as an attacker or an accident would; gives the
  // sentinel whose bytes and status must stay.
  std::function<std::string(const std::string& home, RunJournal& journal)> plant;
  bool refusedWhole;  // the journal is refused before any step (else only track 1 is left)
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class UndoConfinementTest : public ::testing::TestWithParam<Case> {};

TEST_P(UndoConfinementTest, IsRefusedAndTheSentinelStaysAsItWas) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  const Case& c = GetParam();
  TempDir dir;
  ::chmod(dir.Host().c_str(), 0755);
  const std::string home = dir.Host("home");
  MakeDirs(home + "/share");
  MakeDirs(home + "/state");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
  // The album in the user's home: home/rip/, and out/A/B/ made by the run.
  std::vector<std::string> files;
  for (int i = 1; i <= 2; ++i) {
    files.push_back(home + "/rip/t" + std::to_string(i) + ".mp3");
    MakeDirs(home + "/rip");
    WriteFile(files.back(), SampleMp3() + SampleMp3() + "track " + std::to_string(i));
  }
  WriteFile(home + "/rip/album.asx",
            "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"B\"/>\n"
            "<Param Name = \"Artist\" Value = \"A\"/>\n"
            "<Entry>\n<Param Name = \"Name\" Value = \"Song 1\"/>\n"
            "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n"
            "<Entry>\n<Param Name = \"Name\" Value = \"Song 2\"/>\n"
            "<Param Name = \"OriginalIndex\" Value = \"1\"/>\n</Entry>\n</Asx>\n");
  if (c.otherAudioThere) {
    MakeDirs(home + "/out/A/B");
    WriteFile(home + "/out/A/B/01 - Song 1.mp3", SampleMp3() + "an older recording");
  }
  WriteFile(home + "/keep.txt", "the user's own file\n");
  ::chmod((home + "/keep.txt").c_str(), 0600);
  MakeDirs(home + "/empty");
  ChownTree(home);

  const auto asUser = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"--reuid=65534",  "--regid=65534", "--clear-groups",
                                    PELORIN_CLI_PATH, "--settings",    home + "/pelorin.INI"};
    all.insert(all.end(), args.begin(), args.end());
    return RunCli(all, "", "/usr/bin/setpriv");
  };
  std::vector<std::string> run = {"--out",
                                  home + "/out",
                                  "--yes",
                                  "--quiet",
                                  c.move ? "--move" : "--copy",
                                  home + "/rip/album.asx"};
  run.insert(run.end(), files.begin(), files.end());
  const CliResult ran = asUser(run);
  ASSERT_EQ(ran.exitCode, 0) << ran.err;

  // The journal, changed as the case says and written back in place (its owner and mode stay).
  std::string journalPath;
  for (const auto& e : fs::directory_iterator(home + "/state/pelorin/runs")) {
    if (e.path().extension() == ".run") {
      journalPath = e.path().string();
    }
  }
  ASSERT_FALSE(journalPath.empty());
  std::optional<RunJournal> journal = ParseJournal(ReadFile(journalPath));
  ASSERT_TRUE(journal);
  const std::string sentinel = c.plant(home, *journal);
  WriteFile(journalPath, JournalBytes(*journal));
  ASSERT_TRUE(ParseJournal(ReadFile(journalPath))) << "the changed journal does not read back";
  const std::string before = Status(sentinel);
  const std::string rip = Status(home + "/rip/t1.mp3") + Status(home + "/rip/t2.mp3");
  const std::string out =
      Status(home + "/out/A/B/01 - Song 1.mp3") + Status(home + "/out/A/B/02 - Song 2.mp3");

  const CliResult undo = asUser({"--undo"});
  EXPECT_EQ(undo.exitCode, 4) << undo.out << undo.err;
  EXPECT_NE(undo.err.find("left: track 1"), std::string::npos) << undo.err;
  EXPECT_EQ(Status(sentinel), before) << sentinel;
  if (c.refusedWhole) {
    // Nothing at all was done.
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(Status(home + "/rip/t1.mp3") + Status(home + "/rip/t2.mp3"), rip);
    EXPECT_EQ(Status(home + "/out/A/B/01 - Song 1.mp3") + Status(home + "/out/A/B/02 - Song 2.mp3"),
              out);
  } else {
    // The other track is taken back as ever.
    EXPECT_NE(undo.out.find("02 - Song 2.mp3"), std::string::npos) << undo.out;
  }
}

JournalTrack& First(RunJournal& journal) {
  for (JournalTrack& track : journal.tracks) {
    if (track.slot == 0) {
      return track;
    }
  }
  return journal.tracks.front();
}

const Case kCases[] = {
    {"ASetUserIdMode", true, false,
     [](const std::string& home, RunJournal& journal) {
       First(journal).sourceFile.facts.mode |= 04755;
       return home + "/out/A/B/01 - Song 1.mp3";  // the copy it would be rebuilt from
     },
     true},
    {"ADestinationOutsideTheRunsDirectory", false, false,
     [](const std::string& home, RunJournal& journal) {
       // The record of the step matches the file, as someone who can read it could make it.
       JournalTrack& track = First(journal);
       track.destination = *platform::FromHostPath(home + "/keep.txt");
       track.step = StepRecordOf(track.destination);
       return home + "/keep.txt";
     },
     true},
    {"ACreatedDirectoryOutsideTheRunsDirectory", false, false,
     [](const std::string& home, RunJournal& journal) {
       journal.created.insert(journal.created.begin(), *platform::FromHostPath(home + "/empty"));
       return home + "/empty";
     },
     true},
    {"ATrashEntryOutsideATrash", false, true,
     [](const std::string& home, RunJournal& journal) {
       JournalTrack& track = First(journal);
       EXPECT_TRUE(track.trashed) << "the run sent nothing to the trash";
       track.trashed = platform::TrashedFile{*platform::FromHostPath(home + "/keep.txt"),
                                             *platform::FromHostPath(home + "/keep.txt.info")};
       return home + "/keep.txt";
     },
     true},
    {"ATrashEntryInAFolderNamedLikeATrash", false, true,
     [](const std::string& home, RunJournal& journal) {
       MakeDirs(home + "/fake/files");
       MakeDirs(home + "/fake/info");
       fs::rename(home + "/keep.txt", home + "/fake/files/01 - Song 1.mp3");
       ChownTree(home + "/fake");
       JournalTrack& track = First(journal);
       track.trashed = platform::TrashedFile{
           *platform::FromHostPath(home + "/fake/files/01 - Song 1.mp3"),
           *platform::FromHostPath(home + "/fake/info/01 - Song 1.mp3.trashinfo")};
       return home + "/fake/files/01 - Song 1.mp3";
     },
     true},
    {"AKilledTrackMatchingByTheAudiosLengthOnly", true, false,
     [](const std::string& home, RunJournal& journal) {
       // Killed before the step's record; what is at the destination holds other audio of the
       // same length.
       JournalTrack& track = First(journal);
       track.step.reset();
       track.done = false;
       journal.end.clear();
       const std::string copy = home + "/out/A/B/01 - Song 1.mp3";
       std::string bytes = ReadFile(copy);
       const auto byte = [&](std::size_t i) {
         return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]));
       };
       const std::size_t tag = bytes.compare(0, 3, "ID3") == 0
                                   ? 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9))
                                   : 0;
       for (std::size_t i = tag + 1000; i < tag + 1100 && i < bytes.size(); ++i) {
         bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
       }
       WriteFile(copy, bytes);
       return copy;
     },
     false},
    {"ALookAlikeAtTheSourcesPath", true, false,
     [](const std::string& home, RunJournal& journal) {
       // The source's size, bytes around the audio and time, but other audio.
       const JournalTrack& track = First(journal);
       const std::string copy = home + "/out/A/B/01 - Song 1.mp3";
       std::string original = SampleMp3() + SampleMp3() + "track 1";
       for (std::size_t i = 2000; i < 2100; ++i) {
         original[i] = static_cast<char>(original[i] ^ 0x33);
       }
       const std::string source = home + "/rip/t1.mp3";
       WriteFile(source, original);
       const timespec times[2] = {track.sourceFile.facts.accessed, track.sourceFile.facts.modified};
       ::utimensat(AT_FDCWD, source.c_str(), times, AT_SYMLINK_NOFOLLOW);
       ::chmod(source.c_str(), track.sourceFile.facts.mode);
       ::chown(source.c_str(), kUser, kUser);
       return copy;  // the album's only copy of that audio
     },
     false},
    {"ASpellingFoundOutsideTheRunsDirectory", false, true,
     [](const std::string& home, RunJournal& journal) {
       // The trashed file would come back there, in a folder of the user's the run never wrote.
       First(journal).existingPath = *platform::FromHostPath(home + "/empty/01 - song 1.mp3");
       return home + "/empty";
     },
     true},
    {"ATemporaryNameOutsideTheSourcesFolder", true, false,
     [](const std::string& home, RunJournal& journal) {
       First(journal).asides.push_back(
           *platform::FromHostPath(home + "/pelorin-rename-abcdef.mp3"));
       return home + "/keep.txt";
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Journals, UndoConfinementTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelorin::testing
