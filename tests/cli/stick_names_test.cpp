// pelorin-cli onto real stick images (FAT32 through fusefat, exFAT through exfat-fuse, NTFS
// through ntfs-3g): one file under two spellings of its name, names the stick cannot hold, and
// the full-width forms that REPLACECHARS gives such names. Each case runs as a dry run first,
// which must agree with the run and change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "tests/cli/cli_process.h"
#include "tests/support/file_tree.h"
#include "tests/support/step_kill.h"
#include "tests/support/stick_image.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

// Every file under `root`, relative, with its bytes ("<dir>" for a directory).
std::map<std::string, std::string> Contents(const std::string& root) {
  return FileTree(root);
}

// The files in the trash folder at the top of the stick, by their bytes.
std::vector<std::string> Trashed(const std::string& stick) {
  std::vector<std::string> bytes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(stick + "/.Trash-0/files", ec)) {
    bytes.push_back(ReadFile(entry.path().string()));
  }
  return bytes;
}

// A playlist (CP932) of one album "B" by "A" with these titles.
std::string Playlist(const std::vector<std::string>& titlesUtf8) {
  std::string asx =
      "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"B\"/>\n"
      "<Param Name = \"Artist\" Value = \"A\"/>\n";
  for (std::size_t i = 0; i < titlesUtf8.size(); ++i) {
    asx += "<Entry>\n<Param Name = \"Name\" Value = \"" + Cp932(titlesUtf8[i]) +
           "\"/>\n<Param Name = \"OriginalIndex\" Value = \"" + std::to_string(i) +
           "\"/>\n</Entry>\n";
  }
  return asx + "</Asx>\n";
}

// The bytes of a track: a real MP3, numbered so that every track differs.
std::string Audio(int n) {
  std::string bytes;
  while (bytes.size() < (8u << 10)) {
    bytes += SampleMp3();
  }
  return bytes + "track " + std::to_string(n);
}

class StickNamesTest : public ::testing::TestWithParam<StickType> {
 protected:
  void SetUp() override {
    const std::string reason = stick_.Mount(GetParam(), dir_.Host());
    if (!reason.empty()) {
      GTEST_SKIP() << "no " << StickTypeName(GetParam()) << " stick here: " << reason;
    }
    stick_root_ = stick_.MountPoint();
  }

  // The run's arguments: into `out` (host), no subdirectory unless asked, names by "@nm".
  std::vector<std::string> Args(const std::string& out, bool move, bool tag,
                                const std::vector<std::string>& files,
                                const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"--settings",
                                     settings_.empty() ? dir_.Host("pelorin.INI") : settings_,
                                     "--out",
                                     out,
                                     "--yes",
                                     "--quiet",
                                     move ? "--move" : "--copy",
                                     tag ? "--tag" : "--no-tag",
                                     "--no-makedir",
                                     "--rename",
                                     "--file-pattern",
                                     "@nm"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir_.Host("album.asx"));
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }

  // The dry run, then the run: the same exit status, the dry run changing nothing. The run's.
  CliResult DryRunThenRun(const std::vector<std::string>& args, std::string* dryErr = nullptr) {
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "--dry-run");
    const auto stickBefore = Contents(stick_root_);
    const auto ripBefore = Contents(dir_.Host("rip"));
    const CliResult planned = RunCli(dry);
    EXPECT_EQ(Contents(stick_root_), stickBefore) << "the dry run changed the stick";
    EXPECT_EQ(Contents(dir_.Host("rip")), ripBefore) << "the dry run changed the sources";
    if (dryErr != nullptr) {
      *dryErr = planned.err;
    }
    const CliResult result = RunCli(args);
    EXPECT_EQ(planned.exitCode, result.exitCode) << planned.err << "\n--- run:\n" << result.err;
    return result;
  }

  TempDir dir_;
  StickImage stick_;
  std::string stick_root_;
  // The settings file, and so the journal folder beside it; empty: pelorin.INI in dir_.
  std::string settings_;
};

// The three ways one file meets another spelling of its name, each as a copy and as a move,
// with tags and without.
TEST_P(StickNamesTest, OneFileUnderTwoSpellingsIsRefusedOrRenamedAndNothingIsLost) {
  int round = 0;
  for (const bool move : {false, true}) {
    for (const bool tag : {true, false}) {
      const std::string how = std::string(move ? "move" : "copy") + (tag ? "" : " --no-tag");
      const auto fresh = [&](const std::string& label) {
        SCOPED_TRACE(label);
        const std::string at = stick_root_ + "/r" + std::to_string(++round);
        MakeDirs(at);
        std::filesystem::remove_all(dir_.Host("rip"));
        MakeDirs(dir_.Host("rip"));
        return at;
      };
      {
        // Its own source in another spelling: a move renames it (through a name of ours), a
        // copy onto it is refused.
        SCOPED_TRACE("own source, " + how);
        const std::string in = fresh("own");
        WriteFile(in + "/song.mp3", Audio(1));
        WriteFile(dir_.Host("album.asx"), Playlist({"SONG"}));
        std::string dryErr;
        const CliResult result = DryRunThenRun(Args(in, move, tag, {in + "/song.mp3"}), &dryErr);
        if (move) {
          ASSERT_EQ(result.exitCode, 0) << result.err;
          EXPECT_NE(dryErr.find("would respell its source"), std::string::npos) << dryErr;
          EXPECT_EQ(Names(in), std::vector<std::string>{"SONG.mp3"});
          const std::string copy = ReadFile(in + "/SONG.mp3");
          EXPECT_TRUE(HoldsWhole(copy, Audio(1)));
          EXPECT_EQ(copy.substr(0, 3) == "ID3", tag);
        } else {
          EXPECT_EQ(result.exitCode, 16) << result.err;
          EXPECT_NE(result.err.find("1 曲目の元のファイル"), std::string::npos) << result.err;
          EXPECT_EQ(Names(in), std::vector<std::string>{"song.mp3"});
          EXPECT_EQ(ReadFile(in + "/song.mp3"), Audio(1));
        }
      }
      {
        // Track 1's new name is track 2's source in another spelling: refused before anything,
        // both named.
        SCOPED_TRACE("another track's source, " + how);
        const std::string in = fresh("other");
        WriteFile(in + "/a.mp3", Audio(1));
        WriteFile(in + "/b.mp3", Audio(2));
        WriteFile(dir_.Host("album.asx"), Playlist({"B", "C"}));
        const auto before = Contents(in);
        const CliResult result = DryRunThenRun(Args(in, move, tag, {in + "/a.mp3", in + "/b.mp3"}));
        EXPECT_EQ(result.exitCode, 16) << result.err;
        EXPECT_NE(result.err.find("/B.mp3"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("2 曲目の元のファイル " + in + "/b.mp3"), std::string::npos)
            << result.err;
        EXPECT_EQ(Contents(in), before);
      }
      {
        // A file of other audio under another spelling: it goes to the trash, and the new
        // spelling is the one left.
        SCOPED_TRACE("destination there in another spelling, " + how);
        const std::string out = fresh("existing");
        WriteFile(out + "/song.mp3", "an older song");
        WriteFile(dir_.Host("rip/t1.mp3"), Audio(3));
        WriteFile(dir_.Host("album.asx"), Playlist({"SONG"}));
        const std::size_t trashedBefore = Trashed(stick_root_).size();
        std::string dryErr;
        const CliResult result =
            DryRunThenRun(Args(out, move, tag, {dir_.Host("rip/t1.mp3")}), &dryErr);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(dryErr.find("would move to the trash: " + out + "/song.mp3"), std::string::npos)
            << dryErr;
        EXPECT_EQ(Names(out), std::vector<std::string>{"SONG.mp3"});
        EXPECT_TRUE(HoldsWhole(ReadFile(out + "/SONG.mp3"), Audio(3)));
        const std::vector<std::string> trashed = Trashed(stick_root_);
        EXPECT_EQ(trashed.size(), trashedBefore + 1);
        EXPECT_NE(std::find(trashed.begin(), trashed.end(), "an older song"), trashed.end());
        EXPECT_EQ(Exists(dir_.Host("rip/t1.mp3")), !move);
      }
      {
        // The same audio under another spelling (the album run again): re-tagged, respelled,
        // nothing to the trash; without a journal a file of other audio is replaced the same.
        for (const bool journal : {true, false}) {
          SCOPED_TRACE(std::string(journal ? "same audio" : "--no-journal") + ", " + how);
          const std::string out = fresh("again");
          WriteFile(dir_.Host("rip/t1.mp3"), Audio(4));
          WriteFile(dir_.Host("album.asx"), Playlist({"song"}));
          ASSERT_EQ(RunCli(Args(out, false, true, {dir_.Host("rip/t1.mp3")})).exitCode, 0);
          if (!journal) {
            // A new file, not one rewritten in place: fusefat does not truncate on open.
            std::filesystem::remove(out + "/song.mp3");
            WriteFile(out + "/song.mp3", "other audio");
          }
          WriteFile(dir_.Host("album.asx"), Playlist({"SONG"}));
          const std::size_t trashedBefore = Trashed(stick_root_).size();
          std::string dryErr;
          const std::vector<std::string> extra =
              journal ? std::vector<std::string>{} : std::vector<std::string>{"--no-journal"};
          const CliResult result =
              DryRunThenRun(Args(out, move, tag, {dir_.Host("rip/t1.mp3")}, extra), &dryErr);
          ASSERT_EQ(result.exitCode, 0) << result.err;
          EXPECT_NE(dryErr.find("would respell"), std::string::npos) << dryErr;
          EXPECT_EQ(Names(out), std::vector<std::string>{"SONG.mp3"});
          EXPECT_TRUE(HoldsWhole(ReadFile(out + "/SONG.mp3"), Audio(4)));
          EXPECT_EQ(Trashed(stick_root_).size(), trashedBefore);
          EXPECT_EQ(Exists(dir_.Host("rip/t1.mp3")), !move);
        }
      }
    }
  }
}

// The same with Japanese titles and full-width letters, which have case too (ａ and Ａ): on
// exFAT and NTFS (fusefat takes no names outside ASCII).
TEST_P(StickNamesTest, JapaneseTitlesAndFullWidthLettersAreOneFileInEitherCase) {
  if (GetParam() == StickType::kFat) {
    GTEST_SKIP() << "fusefat takes no names outside ASCII; exFAT and NTFS carry the titles";
  }
  const std::string in = stick_root_ + "/jp";
  MakeDirs(in);
  MakeDirs(dir_.Host("rip"));
  // A move onto its own source in full-width capitals, beside an untouched Japanese name.
  WriteFile(in + "/夏のうた ａ.mp3", Audio(1));
  WriteFile(in + "/冬のうた.mp3", Audio(2));
  WriteFile(dir_.Host("album.asx"), Playlist({"夏のうた Ａ", "冬のうた"}));
  std::string dryErr;
  CliResult result =
      DryRunThenRun(Args(in, true, true, {in + "/夏のうた ａ.mp3", in + "/冬のうた.mp3"}), &dryErr);
  // The second track's destination is its own source, spelled the same: refused as ever.
  EXPECT_EQ(result.exitCode, 16) << result.err;
  EXPECT_EQ(Names(in), (std::vector<std::string>{"冬のうた.mp3", "夏のうた ａ.mp3"}));
  WriteFile(dir_.Host("album.asx"), Playlist({"夏のうた Ａ"}));
  result = DryRunThenRun(Args(in, true, true, {in + "/夏のうた ａ.mp3"}), &dryErr);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(dryErr.find("would respell its source"), std::string::npos) << dryErr;
  EXPECT_EQ(Names(in), (std::vector<std::string>{"冬のうた.mp3", "夏のうた Ａ.mp3"}));
  EXPECT_TRUE(HoldsWhole(ReadFile(in + "/夏のうた Ａ.mp3"), Audio(1)));
  // Another track's source in full-width small letters: refused, both named.
  WriteFile(in + "/ｂ.mp3", Audio(3));
  WriteFile(dir_.Host("album.asx"), Playlist({"Ｂ", "ｃ"}));
  const auto before = Contents(in);
  result = DryRunThenRun(Args(in, false, true, {in + "/冬のうた.mp3", in + "/ｂ.mp3"}));
  EXPECT_EQ(result.exitCode, 16) << result.err;
  EXPECT_NE(result.err.find("2 曲目の元のファイル " + in + "/ｂ.mp3"), std::string::npos)
      << result.err;
  EXPECT_EQ(Contents(in), before);
  // A copy of other audio there in the other case goes to the trash; the new spelling stays.
  WriteFile(dir_.Host("rip/t.mp3"), Audio(4));
  WriteFile(dir_.Host("album.asx"), Playlist({"冬のうた Ｘ"}));
  WriteFile(in + "/冬のうた ｘ.mp3", "older");
  result = DryRunThenRun(Args(in, false, true, {dir_.Host("rip/t.mp3")}), &dryErr);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(dryErr.find("would move to the trash: " + in + "/冬のうた ｘ.mp3"), std::string::npos)
      << dryErr;
  EXPECT_TRUE(Exists(in + "/冬のうた Ｘ.mp3"));
  EXPECT_EQ(Names(in).size(), 4u);  // 冬のうた, 夏のうた Ａ, ｂ and the new one
}

// One file given in two rows under two spellings: a move would take it away with the first
// row and fail at the second, half way through; refused before anything. A copy is harmless.
TEST_P(StickNamesTest, OneFileInTwoRowsUnderTwoSpellingsIsRefusedForAMove) {
  const std::string in = stick_root_ + "/two";
  MakeDirs(in);
  WriteFile(in + "/a.mp3", Audio(1));
  WriteFile(dir_.Host("album.asx"), Playlist({"one", "two"}));
  const std::string out = stick_root_ + "/out";
  MakeDirs(out);
  const auto before = Contents(stick_root_);
  const CliResult result = DryRunThenRun(Args(out, true, true, {in + "/a.mp3", in + "/A.mp3"}));
  EXPECT_EQ(result.exitCode, 16) << result.err;
  EXPECT_EQ(Contents(stick_root_), before);
  if (GetParam() != StickType::kNtfs) {  // ntfs-3g has no "A.mp3" at all: a missing source
    EXPECT_NE(result.err.find("1 曲目の元のファイル " + in + "/a.mp3 と同じファイル"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(DryRunThenRun(Args(out, false, true, {in + "/a.mp3", in + "/A.mp3"})).exitCode, 0);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"one.mp3", "two.mp3"}));
  }
}

// Names that FAT, exFAT and NTFS cannot hold are refused in the plan, before the first track:
// a move leaves every source where it was and the stick as it was, no directory made.
TEST_P(StickNamesTest, NamesTheStickCannotHoldAreRefusedBeforeAnything) {
  const struct {
    const char* title;  // of track 3, or of the album (the directory)
    bool directory;
    const char* named;  // what the detail names
  } cases[] = {
      {"What?", false, "\"?\""},  {"a:b", false, "\":\""},    {"x*y", false, "\"*\""},
      {"<a>", false, "\"<\""},    {"a|b", false, "\"|\""},    {"CON", false, "CON"},
      {"com1", false, "com1"},    {"LPT9", false, "LPT9"},    {"nul", false, "nul"},
      {"Album.", true, "Album."}, {"Album ", true, "Album "}, {"What?", true, "\"?\""},
      {"AUX", true, "AUX"},       {"q>r", true, "q>r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directory ? "directory " : "file ") + c.title);
    std::filesystem::remove_all(dir_.Host("rip"));
    MakeDirs(dir_.Host("rip"));
    std::vector<std::string> files;
    for (int i = 1; i <= 3; ++i) {
      files.push_back(dir_.Host("rip/t" + std::to_string(i) + ".mp3"));
      WriteFile(files.back(), Audio(i));
    }
    std::string asx = Playlist({"one", "two", c.directory ? "three" : c.title});
    if (c.directory) {
      asx.replace(asx.find("Value = \"B\""), 11, "Value = \"" + std::string(c.title) + "\"");
    }
    WriteFile(dir_.Host("album.asx"), asx);
    const std::vector<std::string> extra =
        c.directory ? std::vector<std::string>{"--makedir", "--dir-pattern", "@nm"}
                    : std::vector<std::string>{};
    MakeDirs(stick_root_ + "/out");
    const auto stick = Contents(stick_root_);
    const auto rip = Contents(dir_.Host("rip"));
    const CliResult result = DryRunThenRun(Args(stick_root_ + "/out", true, true, files, extra));
    EXPECT_EQ(result.exitCode, c.directory ? 15 : 16) << result.err;
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("FAT"), std::string::npos) << result.err;
    EXPECT_EQ(Contents(stick_root_), stick);
    EXPECT_EQ(Contents(dir_.Host("rip")), rip);
  }
}

// REPLACECHARS: the names take the full-width forms, the tags keep the playlist's text; the
// same run onto the test's own disk changes only the separators.
TEST_P(StickNamesTest, ReplaceCharsGivesNamesFullWidthFormsAndLeavesTagsAlone) {
  if (GetParam() == StickType::kFat) {
    GTEST_SKIP() << "fusefat takes no names outside ASCII; exFAT and NTFS show the forms";
  }
  WriteFile(dir_.Host("album.asx"), Playlist({"What?", "AC/DC: <Live>", "a|b*c"}));
  std::filesystem::remove_all(dir_.Host("rip"));
  MakeDirs(dir_.Host("rip"));
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i) {
    files.push_back(dir_.Host("rip/t" + std::to_string(i) + ".mp3"));
    WriteFile(files.back(), Audio(i));
  }
  std::string asx = ReadFile(dir_.Host("album.asx"));
  asx.replace(asx.find("Value = \"B\""), 11, "Value = \"B?\"");
  WriteFile(dir_.Host("album.asx"), asx);
  const std::vector<std::string> dirArgs = {"--makedir", "--dir-pattern", "@ar\\@nm"};
  // Refused without the switch, taken with it.
  MakeDirs(stick_root_ + "/out");
  std::vector<std::string> extra = dirArgs;
  EXPECT_EQ(DryRunThenRun(Args(stick_root_ + "/out", false, true, files, extra)).exitCode, 15);
  extra.push_back("--replace-chars");
  const CliResult result = DryRunThenRun(Args(stick_root_ + "/out", false, true, files, extra));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string album = stick_root_ + "/out/A/B？";
  EXPECT_EQ(Names(album),
            (std::vector<std::string>{"AC／DC： ＜Live＞.mp3", "What？.mp3", "a｜b＊c.mp3"}));
  // The tags hold the titles as the playlist has them (ID3v1.1 title field and ID3v2 TIT2).
  const struct {
    const char* name;
    const char* title;
  } tagged[] = {{"What？.mp3", "What?"},
                {"AC／DC： ＜Live＞.mp3", "AC/DC: <Live>"},
                {"a｜b＊c.mp3", "a|b*c"}};
  for (const auto& t : tagged) {
    const std::string copy = ReadFile(album + "/" + t.name);
    ASSERT_GT(copy.size(), 128u) << t.name;
    EXPECT_EQ(copy.substr(copy.size() - 125, std::string(t.title).size()), t.title) << t.name;
    EXPECT_NE(copy.substr(0, 1024).find(t.title), std::string::npos) << t.name;
  }
  // On the test's own disk only '/' (and '\') take their full-width forms.
  const CliResult local = DryRunThenRun(Args(dir_.Host("local"), false, true, files, extra));
  ASSERT_EQ(local.exitCode, 0) << local.err;
  EXPECT_EQ(Names(dir_.Host("local/A/B?")),
            (std::vector<std::string>{"AC／DC: <Live>.mp3", "What?.mp3", "a|b*c.mp3"}));
}

// A move that only changes the letter case of its sources' names, killed before each of its
// renames, removals and flushes in turn: every track's audio is whole at its old name, at its
// new name or at the temporary name of ours, and nothing else is left but our partial files.
TEST_P(StickNamesTest, ALetterCaseMoveKilledAtAnyStepLosesNoTrack) {
  constexpr int kTracks = 2;
  for (const bool tag : {false, true}) {
    SCOPED_TRACE(tag ? "with tags" : "--no-tag");
    int round = 0;
    const auto prepare = [&](std::string& in) {
      in = stick_root_ + "/k" + std::string(tag ? "t" : "n") + std::to_string(++round);
      MakeDirs(in);
      std::vector<std::string> files;
      for (int i = 1; i <= kTracks; ++i) {
        files.push_back(in + "/song" + std::to_string(i) + ".mp3");
        WriteFile(files.back(), Audio(i));
      }
      WriteFile(dir_.Host("album.asx"), Playlist({"SONG1", "SONG2"}));
      // A journal folder of its own, so that every run makes the same steps.
      MakeDirs(dir_.Host("s" + std::to_string(round)));
      settings_ = dir_.Host("s" + std::to_string(round) + "/pelorin.INI");
      return files;
    };
    const auto body = [&](const std::string& in, const std::vector<std::string>& files) {
      return [args = Args(in, true, tag, files),
              state = dir_.Host("s" + std::to_string(round) + "/state")] {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        return cli::Main(args);
      };
    };
    std::string in;
    std::vector<std::string> files = prepare(in);
    const int steps = CountSteps(body(in, files), DurableSteps());
    ASSERT_GT(steps, kTracks);
    EXPECT_EQ(Names(in), (std::vector<std::string>{"SONG1.mp3", "SONG2.mp3"}));
    for (int k = 1; k <= steps; ++k) {
      SCOPED_TRACE("killed before step " + std::to_string(k) + " of " + std::to_string(steps));
      files = prepare(in);
      ASSERT_TRUE(RunInChild(body(in, files), DurableSteps(), k).killed);
      std::vector<int> found(kTracks + 1, 0);
      for (const std::string& name : Names(in)) {
        const std::string bytes = ReadFile(in + "/" + name);
        if (name.rfind(".pelorin-partial-", 0) == 0) {
          continue;  // ours, unfinished: the next run into the folder removes it
        }
        const bool ours = name.rfind("pelorin-rename-", 0) == 0;
        bool known = false;
        for (int i = 1; i <= kTracks; ++i) {
          const std::string n = std::to_string(i);
          if (name == "song" + n + ".mp3" || (ours && bytes == Audio(i))) {
            EXPECT_EQ(bytes, Audio(i)) << name;
            found[static_cast<std::size_t>(i)] += 1;
            known = true;
          } else if (name == "SONG" + n + ".mp3") {
            EXPECT_TRUE(HoldsWhole(bytes, Audio(i))) << name << " damaged";
            found[static_cast<std::size_t>(i)] += 1;
            known = true;
          }
        }
        EXPECT_TRUE(known) << "left: " << name;
      }
      for (int i = 1; i <= kTracks; ++i) {
        // Both, when the kill came between the new file and the removal of the old (as in
        // any move); never neither.
        EXPECT_GE(found[static_cast<std::size_t>(i)], 1) << "track " << i << " lost";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickNamesTest,
                         ::testing::Values(StickType::kFat, StickType::kExfat, StickType::kNtfs),
                         [](const ::testing::TestParamInfo<StickType>& info) {
                           return std::string(StickTypeName(info.param));
                         });

}  // namespace
}  // namespace pelorin::testing
