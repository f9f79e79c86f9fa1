// pelorin-cli and playlists: the table of playlists as people have them, read as the window
// reads them; the playlist found among the files; the settings file a dry run refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>

#include "playlist/character_references.h"
#include "tests/cli/cli_process.h"
#include "tests/support/playlist_cases.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

class CliPlaylistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files = MakeAlbum(dir, 3, 3000);
    settings = dir.Host("pelorin.INI");
  }

  std::vector<std::string> Options(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"--settings", settings, "--out", dir.Host("out")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // What the dry run of the album with `playlist` and its three tracks prints.
  std::string DryRunLines(const std::vector<std::string>& titles) const {
    std::string lines;
    for (std::size_t i = 0; i < titles.size(); ++i) {
      lines += files[i] + "\t" + dir.Host("out/A/B/0" + std::to_string(i + 1) + " - " + titles[i]) +
               ".mp3\n";
    }
    return lines;
  }

  TempDir dir;
  std::vector<std::string> files;
  std::string settings;
};

TEST_F(CliPlaylistTest, EachPlaylistGivesItsTitlesOrIsRefusedNamingLineAndCharacter) {
  const std::string note = "has no byte-order mark and reads as UTF-8";
  for (const PlaylistCase& c : PlaylistCases()) {
    SCOPED_TRACE(c.label);
    WriteFile(dir.Host("rip/album.asx"), c.bytes);
    std::vector<std::string> args = Options(c.cliOptions);
    args.push_back("--dry-run");
    args.push_back(dir.Host("rip/album.asx"));
    args.insert(args.end(), files.begin(), files.end());
    const CliResult r = RunCli(args);
    if (c.titles.empty()) {
      EXPECT_EQ(r.exitCode, 10) << r.err;  // no playlist rows: message 0
      EXPECT_NE(r.err.find("line " + std::to_string(c.refusedLine) +
                           " holds a character that Shift-JIS (CP932) cannot hold: " +
                           CodePointToUtf8(*c.refusedCharacter) + " (" +
                           CodePointName(*c.refusedCharacter) + ")\n"),
                std::string::npos)
          << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, DryRunLines(c.titles));
    // Only a guess is worth a note: a mark, or the user, said what the file is.
    EXPECT_EQ(r.err.find(note) != std::string::npos, c.source == PlaylistSource::kUtf8Unmarked)
        << r.err;
  }
}

// A playlist that is neither Shift-JIS nor UTF-8 (a UTF-8 file with one broken byte) is read as
// Shift-JIS, and the user hears how to have it read as UTF-8.
TEST_F(CliPlaylistTest, APlaylistThatIsNeitherSaysHowToReadItAsUtf8) {
  WriteFile(dir.Host("rip/album.asx"), PlaylistBytes({"夜明け", "\xE5\xA4", "x"}));
  std::vector<std::string> args = Options({"--dry-run", dir.Host("rip/album.asx")});
  args.insert(args.end(), files.begin(), files.end());
  const CliResult r = RunCli(args);
  EXPECT_NE(r.err.find("is not valid Shift-JIS (CP932) and not valid UTF-8 either; if it is "
                       "UTF-8, --playlist-encoding utf-8"),
            std::string::npos)
      << r.err;
}

// As the window takes the files handed to it: the one .asx, in any case, wherever it stands.
TEST_F(CliPlaylistTest, ThePlaylistIsTheAsxAmongTheFiles) {
  std::filesystem::rename(dir.Host("rip/album.asx"), dir.Host("rip/ALBUM.Asx"));
  const std::string expected = DryRunLines({"Song 1", "Song 2", "Song 3"});
  const std::vector<std::vector<std::string>> orders = {
      {files[0], dir.Host("rip/ALBUM.Asx"), files[1], files[2]},
      {files[0], files[1], files[2], dir.Host("rip/ALBUM.Asx")},
      {dir.Host("rip/ALBUM.Asx"), files[0], files[1], files[2]},
  };
  for (const std::vector<std::string>& order : orders) {
    std::vector<std::string> args = Options({"--dry-run"});
    args.insert(args.end(), order.begin(), order.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  // rip/* as a shell gives it, sorted: here the playlist comes last.
  std::filesystem::rename(dir.Host("rip/ALBUM.Asx"), dir.Host("rip/z.asx"));
  std::vector<std::string> args = Options({"--dry-run"});
  for (const std::string& name : Names(dir.Host("rip"))) {
    args.push_back("rip/" + name);
  }
  ASSERT_EQ(args.back(), "rip/z.asx");
  const CliResult r = RunCli(args, dir.Host());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST_F(CliPlaylistTest, TwoPlaylistsAreAUsageErrorAndNoneMeansTheFirstFile) {
  WriteFile(dir.Host("rip/other.ASX"), ReadFile(dir.Host("rip/album.asx")));
  std::vector<std::string> two = Options({"--dry-run", dir.Host("rip/album.asx"), files[0]});
  two.push_back(dir.Host("rip/other.ASX"));
  const CliResult refused = RunCli(two);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("two playlists given: " + dir.Host("rip/album.asx") + " and " +
                             dir.Host("rip/other.ASX")),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");

  // A playlist named otherwise still works in the first place, as it always did.
  std::filesystem::rename(dir.Host("rip/album.asx"), dir.Host("rip/album.txt"));
  std::vector<std::string> args = Options({"--dry-run", dir.Host("rip/album.txt")});
  args.insert(args.end(), files.begin(), files.end());
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, DryRunLines({"Song 1", "Song 2", "Song 3"}));
}

// The dry run writes no settings file, but refuses one the run could not create, with the same
// exit status and reason.
TEST_F(CliPlaylistTest, TheDryRunRefusesASettingsFileTheRunCouldNotCreate) {
  WriteFile(dir.Host("not-a-folder"), "x");
  for (const std::string& path : {std::string("/nonexistent/x.INI"), dir.Host("missing/x.INI"),
                                  dir.Host("not-a-folder/x.INI")}) {
    SCOPED_TRACE(path);
    settings = path;
    std::vector<std::string> run = Options({"--yes", dir.Host("rip/album.asx")});
    run.insert(run.end(), files.begin(), files.end());
    std::vector<std::string> dry = run;
    dry.insert(dry.begin(), "--dry-run");
    const CliResult dryResult = RunCli(dry);
    const CliResult runResult = RunCli(run);
    EXPECT_EQ(runResult.exitCode, 3) << runResult.err;
    EXPECT_EQ(dryResult.exitCode, 3) << dryResult.err;
    EXPECT_EQ(dryResult.err, runResult.err);
    EXPECT_EQ(dryResult.out, "");
    EXPECT_FALSE(Exists(dir.Host("out")));
  }
}

// As an ordinary user (root may write anywhere): a folder this user cannot write.
TEST_F(CliPlaylistTest, TheDryRunRefusesASettingsFolderThisUserCannotWrite) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  ::chmod(dir.Host().c_str(), 0755);
  MakeDirs(dir.Host("locked"));
  ::chmod(dir.Host("locked").c_str(), 0555);
  MakeDirs(dir.Host("out"));
  ASSERT_EQ(::chown(dir.Host("out").c_str(), 65534, 65534), 0);
  for (const std::string& file : files) {
    ::chmod(file.c_str(), 0644);
  }
  settings = dir.Host("locked/pelorin.INI");
  std::vector<std::string> results;
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     PELORIN_CLI_PATH};
    if (dryRun) {
      args.push_back("--dry-run");
    }
    const std::vector<std::string> rest = Options({"--yes", dir.Host("rip/album.asx")});
    args.insert(args.end(), rest.begin(), rest.end());
    args.insert(args.end(), files.begin(), files.end());
    const CliResult r = RunCli(args, "", "/usr/bin/setpriv");
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find(settings), std::string::npos) << r.err;
    results.push_back(r.err);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Host("locked")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Host("out")));
}

}  // namespace
}  // namespace pelorin::testing
