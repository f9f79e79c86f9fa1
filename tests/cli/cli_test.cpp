/*
 * Drives the built command-line program as a child process and checks what a user would meet: the
 * exit status, the two output streams and the files left on disk. The fixture gives each test an
 * album of three tracks, and its argument builder reads the fixture's fields at the moment of the
 * call, so a test changes playlist, sources or settings path first and builds the arguments
 * afterwards. Within a test the runs share one folder, so a settings file or album folder made by
 * one run is there for the next. Refusals are checked by comparing the names on disk before and
 * after. Tests that change environment variables put them back, because they change the test
 * process itself and its later children inherit them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

// Relative names of the files and folders below `root`, in a set so that two snapshots compare
// equal whatever order the directory was read in. Contents are not part of it; tests that care
// about bytes compare ReadFile results as well.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    names.insert(std::filesystem::relative(e.path(), root).string());
  }
  return names;
}

// googletest builds a new fixture for each test, so changes to `files`, `settings` or the playlist
// on disk do not reach the next one.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files = MakeAlbum(dir, 3, 3000);
    // Just a path at this point; the first run that gets far enough creates the file.
    settings = dir.Host("pelorin.INI");
  }

  // The order matters to callers: args[1] is the settings path, the track files come last, and
  // `extra` follows the fixed options, so a second "--out" in it takes the place of the first.
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"--settings", settings, "--out", dir.Host("out")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.Host("rip/album.asx"));
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }

  TempDir dir;
  std::vector<std::string> files;
  std::string settings;
};

TEST_F(CliTest, ConvertsAnAlbumAndReportsInUtf8) {
  const CliResult r = RunCli(Args({"--yes"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Progress and result go to standard error; standard output is kept for the dry run's listing.
  EXPECT_EQ(r.err, "変換中…\n変換正常終了\n");
  EXPECT_EQ(r.out, "");
  for (int i = 1; i <= 3; ++i) {
    const std::string copy =
        dir.Host("out/A/B/0" + std::to_string(i) + " - Song " + std::to_string(i) + ".mp3");
    ASSERT_TRUE(Exists(copy)) << copy;
    // An ID3v2 tag opens with these three bytes, so the copy was tagged at its front.
    EXPECT_EQ(ReadFile(copy).substr(0, 3), "ID3");
  }
}

TEST_F(CliTest, MissingSettingsFileIsCreatedWithFirstRunValues) {
  ASSERT_FALSE(Exists(settings));
  ASSERT_EQ(RunCli(Args({"--yes"})).exitCode, 0);
  const std::string text = ReadFile(settings);
  // The file has CRLF line ends, so each search also pins the end of its line: "MOVE=0" followed
  // by other digits would not match.
  EXPECT_NE(text.find("MOVE=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("DIRINDEX=1\r\n"), std::string::npos);
  EXPECT_NE(text.find("ITEM0E=@st\\@nm\\@ar\r\n"), std::string::npos);
  EXPECT_NE(text.find("ITEM08=@tr - @nm\r\n"), std::string::npos);
}

TEST_F(CliTest, OverridesAreNeverSaved) {
  // The first run creates the file (and fails: out/ is missing); nothing after may change it.
  ASSERT_EQ(RunCli(Args({"--no", "--no-makedir", "--no-rename"})).exitCode, 16);
  MakeDirs(dir.Host("out"));
  const std::string before = ReadFile(settings);
  // Without this check, two empty reads would compare equal below and prove nothing.
  ASSERT_FALSE(before.empty());
  // These choices differ from what the file holds: it says MOVE=0 and DIRINDEX=1, while this run
  // moves and uses index 0. Saving an override would therefore change the bytes.
  const CliResult r = RunCli(
      Args({"--move", "--no-tag", "--no-v1", "--no-v2", "--makedir", "--rename", "--dir-index", "0",
            "--file-index", "2", "--dir-pattern", "@st", "--file-pattern", "@nm", "--yes"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(settings), before);
  EXPECT_TRUE(Exists(dir.Host("out/Song 1.mp3")));  // empty style: the output directory itself
  EXPECT_FALSE(Exists(files[0]));                   // moved
}

TEST_F(CliTest, TagChoiceSwitchesOverrideTheSettingsForThisRun) {
  // The source needs a picture frame of its own, or there would be nothing for the keep-frames
  // switches to keep or drop.
  const std::string tagged = ReadFile(std::string(PELORIN_TEST_DATA_DIR) + "/v24_cover_lyrics.mp3");
  WriteFile(files[0], tagged);
  ASSERT_EQ(RunCli(Args({"--yes"})).exitCode, 0);  // creates the settings file
  const std::string copy = dir.Host("out/A/B/01 - Song 1.mp3");
  const auto unicodeAndKept = [&] {
    const std::string bytes = ReadFile(copy);
    // A v2.4 tag: TMED (15 bytes), then TALB, whose encoding byte is 3 for UTF-8.
    EXPECT_EQ(bytes.substr(25, 4), "TALB");
    // The tag header takes 10 bytes and TMED 15, so TALB starts at 25; its own 10-byte frame
    // header puts the encoding byte at 35. The pair is (text in UTF-8, picture kept), read anew
    // from the copy at each call.
    return std::pair{bytes[35] == '\x03', bytes.find("APIC") != std::string::npos};
  };
  EXPECT_EQ(unicodeAndKept(), std::pair(false, false));
  const std::string defaults = ReadFile(settings);

  // No --yes from here on: the first run made out/A/B, so there is no directory left to ask about.
  ASSERT_EQ(RunCli(Args({"--v2-unicode", "--keep-frames"})).exitCode, 0);
  EXPECT_EQ(unicodeAndKept(), std::pair(true, true));
  EXPECT_EQ(ReadFile(settings), defaults);

  std::string both = defaults;
  // Placed right before DIRINDEX so that the new keys fall in the same section as it. The find
  // must succeed, since inserting at npos throws.
  both.insert(both.find("DIRINDEX="), "V2UNICODE=1\nKEEPFRAMES=1\n");
  WriteFile(settings, both);
  ASSERT_EQ(RunCli(Args({})).exitCode, 0);
  EXPECT_EQ(unicodeAndKept(), std::pair(true, true));
  // One switch is turned off at a time, so the other value has to come from the file: (false,
  // true) here, then (true, false).
  ASSERT_EQ(RunCli(Args({"--no-v2-unicode"})).exitCode, 0);
  EXPECT_EQ(unicodeAndKept(), std::pair(false, true));
  ASSERT_EQ(RunCli(Args({"--no-keep-frames"})).exitCode, 0);
  EXPECT_EQ(unicodeAndKept(), std::pair(true, false));
  EXPECT_EQ(ReadFile(settings), both);
}

TEST_F(CliTest, DryRunPrintsEveryTrackAndChangesNothing) {
  const std::set<std::string> before = Tree(dir.Host());
  // --yes and --move are given on purpose: even with leave to create folders and delete sources, a
  // dry run must do neither.
  const CliResult dry = RunCli(Args({"--yes", "--move", "--dry-run"}));
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  std::string expected;
  for (int i = 1; i <= 3; ++i) {
    expected +=
        files[static_cast<std::size_t>(i - 1)] + "\t" +
        dir.Host("out/A/B/0" + std::to_string(i) + " - Song " + std::to_string(i) + ".mp3") + "\n";
  }
  EXPECT_EQ(dry.out, expected);
  EXPECT_EQ(Tree(dir.Host()), before);  // not even the settings file
  // It ends with a line of its own: nothing was converted.
  const std::string last = "dry run: 3 tracks, nothing changed\n";
  // The min keeps the start from wrapping below zero when the output is short: the expected line
  // has 35 bytes, so for an output of 10 the start is 10 - 10 = 0, and the comparison fails with a
  // readable text.
  EXPECT_EQ(dry.err.substr(dry.err.size() - std::min(dry.err.size(), last.size())), last)
      << dry.err;
  EXPECT_EQ(dry.err.find("変換正常終了"), std::string::npos) << dry.err;
}

TEST_F(CliTest, ExitCodesFollowTheMessages) {
  // A null `message` marks a usage error, which ends before the conversion's status lines, so just
  // its exit code is compared.
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    int exitCode;
    const char* message;
    std::string detail;  // the line after the message
  };
  // The message is followed by the missing folder on a line of its own, with its closing slash.
  const std::string directory = dir.Host("out/A/B/") + "\n";
  const Case cases[] = {
      {"no_answer_without_terminal",
       {},
       14,
       "ディリクトリを作成しませんでした\n",
       directory + "pelorin-cli: there is no terminal to ask whether to create the directory; "
                   "--yes creates it, --no declines without asking\n"},
      {"answer_no", {"--no"}, 14, "ディリクトリを作成しませんでした\n", directory},
      {"no_directory_pattern",
       {"--dir-index", "-1"},
       13,
       "ディレクトリ名のフォーマットを指定してください\n",
       ""},
      {"index_beyond_the_list",
       {"--dir-index", "15"},
       13,
       "ディレクトリ名のフォーマットを指定してください\n",
       ""},
      {"no_file_pattern",
       {"--file-index", "40"},
       19,
       "ファイル名のフォーマットを指定してください\n",
       ""},
      {"empty_output_directory", {"--out", ""}, 2, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const CliResult r = RunCli(Args(c.extra));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.message != nullptr) {
      // Compared whole, not searched: an extra line, or the hint about the terminal appearing
      // after a plain --no, fails the case.
      EXPECT_EQ(r.err, std::string("変換中…\n変換エラー\n") + c.message + c.detail);
    }
    // Also what lets the cases follow one another without a cleanup: none may leave an output
    // folder for the next.
    EXPECT_FALSE(Exists(dir.Host("out")));
  }
}

TEST_F(CliTest, PlaylistProblemsWarnAndStopWithMessageZero) {
  // A playlist that opens but lists no track, against one that is not there at all: both must end
  // in the same message, with different warnings.
  WriteFile(dir.Host("rip/plain.asx"), "<asx version = \"3.0\">\n");
  struct Case {
    std::string playlist;
    std::string warning;
  };
  const Case cases[] = {
      {dir.Host("rip/none.asx"), "cannot open the playlist " + dir.Host("rip/none.asx")},
      {dir.Host("rip/plain.asx"), "the playlist " + dir.Host("rip/plain.asx")},
  };
  for (const Case& c : cases) {
    const CliResult r =
        RunCli({"--settings", settings, "--out", dir.Host("out"), c.playlist, files[0]});
    EXPECT_EQ(r.exitCode, 10);
    // A search and not a comparison, because the warning goes on after the path with its reason.
    EXPECT_NE(r.err.find("warning: " + c.warning), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ASXファイルかMP3ファイルリストが設定されていません"), std::string::npos);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;  // warning, status, box
  }
}

TEST_F(CliTest, FilesAreAddedAsTheWindowAddsThem) {
  // A duplicate is dropped; a missing file is added all the same, and the run is refused
  // before its first copy, naming it.
  std::vector<std::string> args = {"--settings", settings,
                                   "--out",      dir.Host("out"),
                                   "--yes",      dir.Host("rip/album.asx"),
                                   files[0],     files[1],
                                   files[0],     dir.Host("rip/missing.mp3")};
  const CliResult r = RunCli(args);
  // The duplicate has to be dropped for the run to get this far: t1, t2 and the missing file make
  // three, matching the playlist's three lines. Counted twice, t1 would make four and end in the
  // count mismatch, exit 11.
  EXPECT_EQ(r.exitCode, 16) << r.err;
  EXPECT_NE(r.err.find("ファイルのコピーに失敗しました\n" + dir.Host("rip/missing.mp3") + ": "),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists(dir.Host("out")));
}

// The dry run refuses whatever the real run would refuse, with the same exit status, and
// changes nothing; the real run then changes nothing either.
TEST_F(CliTest, DryRunRefusesWhatTheRunWouldRefuse) {
  // `make` spoils a fresh album and `extra` goes to the dry run and the real run alike. The
  // lambdas capture by reference, so they see the `files` of the round they run in.
  struct Case {
    const char* label;
    std::function<void()> make;
    std::vector<std::string> extra;
    int exitCode;
  };
  const std::string album = dir.Host("rip/album.asx");
  // Changes the first occurrence only, and throws when `from` is not in the playlist, so a changed
  // sample album cannot turn a case into an unspoiled run.
  const auto retitle = [&](const std::string& from, const std::string& to) {
    std::string text = ReadFile(album);
    text.replace(text.find(from), from.size(), to);
    WriteFile(album, text);
  };
  const Case cases[] = {
      {"fifo_source",
       [&] {
         // A plain open of a FIFO for reading waits for a writer, and none comes; the run has to
         // look at the file's type first to end with 16 instead of hanging.
         std::filesystem::remove(files[1]);
         ASSERT_EQ(::mkfifo(files[1].c_str(), 0644), 0);
       },
       {},
       16},
      {"slash_in_a_title", [&] { retitle("Song 2", "AC/DC"); }, {}, 16},
      {"name_too_long_for_the_host",
       [&] {
         // Linux file systems commonly allow 255 bytes in a name. The title fits as 200 bytes of
         // CP932 and fails as 300 of UTF-8, so the length has to be measured in the host's
         // spelling.
         std::string title;
         for (int k = 0; k < 100; ++k) {
           title += "\x83\x41";  // ア in CP932: 200 bytes, 300 in UTF-8
         }
         retitle("Song 2", title);
       },
       {},
       16},
      // UTF-8 bytes read as Shift-JIS make a name that cannot be spelled on the host.
      {"utf8_playlist_read_as_shift_jis",
       [&] { retitle("Song 2", "あ"); },
       {"--playlist-encoding", "cp932"},
       16},
      {"clashing_names", [&] { retitle("Song 3", "Song 1"); }, {"--file-pattern", "@nm"}, 16},
      {"read_only_source_when_moving", [&] { SetReadOnly(files[2], true); }, {"--move"}, 17},
      // Names Windows refuses, and whose bytes a terminal would take as commands.
      {"escape_in_a_title", [&] { retitle("Song 2", "Song\x1b[2J2"); }, {}, 16},
      {"tab_in_a_title", [&] { retitle("Song 3", "Song\t3"); }, {"--move"}, 16},
      {"control_in_the_album", [&] { retitle("\"B\"", "\"B\x7f\""); }, {}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Writes playlist and tracks anew in the same folder, so that the damage done by one case does
    // not carry over.
    files = MakeAlbum(dir, 3, 3000);
    c.make();
    // Taken after `make`, so the spoiled album is the starting state and only the runs' own
    // changes show up as a difference.
    std::set<std::string> before = Tree(dir.Host());
    before.erase("pelorin.INI");  // the first real run creates it
    std::vector<std::string> dryArgs = c.extra;
    dryArgs.push_back("--dry-run");
    // The dry run goes first; if it left something behind, the comparison after the real run would
    // show that too.
    const CliResult dry = RunCli(Args(dryArgs));
    EXPECT_EQ(dry.exitCode, c.exitCode) << dry.err;
    EXPECT_EQ(dry.out, "");
    const CliResult real = RunCli(Args(c.extra));
    EXPECT_EQ(real.exitCode, c.exitCode) << real.err;
    EXPECT_FALSE(Exists(dir.Host("out"))) << real.err;
    std::set<std::string> after = Tree(dir.Host());
    after.erase("pelorin.INI");
    EXPECT_EQ(after, before);
    // Undoes the read-only case, since the next round writes the same track again.
    SetReadOnly(files[2], false);
    // The FIFO must not keep a track's name into the next round: opening one for writing waits for
    // a reader.
    std::filesystem::remove(files[1]);
  }
}

TEST_F(CliTest, DryRunAsksNothingAndSaysWhichDirectoryItWouldCreate) {
  const CliResult dry = RunCli(Args({"--dry-run"}));  // no --yes, no terminal to ask
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.err.find("would create the directory " + dir.Host("out/A/B/")), std::string::npos)
      << dry.err;
  // One line for each track: the question that was not asked does not cut the listing short.
  EXPECT_EQ(std::count(dry.out.begin(), dry.out.end(), '\n'), 3);
}

TEST_F(CliTest, CountMismatchNamesBothCounts) {
  std::vector<std::string> args = Args({"--yes"});
  // Args puts the track files last, so this drops the third track and leaves the playlist's 3
  // lines against 2 files.
  args.pop_back();
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.exitCode, 11);
  EXPECT_NE(r.err.find("ASXファイル内容とMP3ファイルリストの数が合っていません\n"
                       "ASX 情報リスト: 3 行、MP3 ファイルリスト: 2 行\n"),
            std::string::npos)
      << r.err;
}

TEST_F(CliTest, UnreadableSettingsFileExitsThreeAndIsKept) {
  // Both paths exist but neither is a regular file; reading the FIFO as if it were one could wait
  // for ever.
  MakeDirs(dir.Host("settings-dir"));
  ASSERT_EQ(::mkfifo(dir.Host("settings.fifo").c_str(), 0644), 0);
  for (const std::string& path : {dir.Host("settings-dir"), dir.Host("settings.fifo")}) {
    SCOPED_TRACE(path);
    std::vector<std::string> args = Args({"--yes"});
    // The value after "--settings" in Args' fixed order.
    args[1] = path;
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("cannot use the settings file: " + path + ": "), std::string::npos)
        << r.err;
    // Holds although --yes was given: the settings are dealt with before any folder is made.
    EXPECT_FALSE(Exists(dir.Host("out")));
  }
}

// "link/../t1.mp3" is the file beside the link's target, as the shell would open it.
TEST_F(CliTest, DotDotAfterASymbolicLinkIsTakenAsTheKernelTakesIt) {
  // rip/link points to elsewhere/inner, so the kernel takes "rip/link/.." as elsewhere. Folding
  // the text instead would give rip/t1.mp3, which exists too, so the run would succeed with the
  // wrong file; the path printed in the listing tells the two apart.
  MakeDirs(dir.Host("elsewhere/inner"));
  WriteFile(dir.Host("elsewhere/t1.mp3"), "elsewhere");
  std::filesystem::create_directory_symlink(dir.Host("elsewhere/inner"), dir.Host("rip/link"));
  std::vector<std::string> args = {"--settings",         settings,     "--out",
                                   dir.Host("out"),      "--dry-run",  dir.Host("rip/album.asx"),
                                   "rip/link/../t1.mp3", "rip/t2.mp3", "rip/t3.mp3"};
  const CliResult r = RunCli(args, dir.Host());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The source is the part of the first line before the tab.
  EXPECT_EQ(r.out.substr(0, r.out.find('\t')), dir.Host("elsewhere/t1.mp3"));
}

// A playlist saved as UTF-8 names the files in proper UTF-8 on disk and tags them in CP932; one
// with a character CP932 lacks is refused, naming the line.
TEST_F(CliTest, Utf8Playlists) {
  const std::string utf8 = ReadFile(dir.Host("rip/album.asx"));
  std::string japanese = utf8;
  japanese.replace(japanese.find("Song 1"), 6, "夜明け");
  WriteFile(dir.Host("rip/album.asx"), japanese);
  // Nothing in the file marks it as UTF-8 here, so the encoding is given by option; the next run
  // leaves the option out and relies on the byte order mark.
  const CliResult told = RunCli(Args({"--yes", "--playlist-encoding", "utf-8", "--dry-run"}));
  EXPECT_EQ(told.exitCode, 0) << told.err;
  EXPECT_NE(told.out.find("/out/A/B/01 - 夜明け.mp3\n"), std::string::npos) << told.out;

  WriteFile(dir.Host("rip/album.asx"), "\xEF\xBB\xBF" + japanese);
  const CliResult marked = RunCli(Args({"--yes"}));
  EXPECT_EQ(marked.exitCode, 0) << marked.err;
  const std::string copy = ReadFile(dir.Host("out/A/B/01 - 夜明け.mp3"));
  // The ID3v1 block is the last 128 bytes and opens with the three bytes "TAG", so the title
  // starts 125 from the end. Three characters of two CP932 bytes each make the 6 compared.
  EXPECT_EQ(copy.substr(copy.size() - 125, 6), Cp932("夜明け"));  // the ID3v1 title

  // The name on disk could hold this character in UTF-8; the CP932 tag could not, so the playlist
  // is refused as a whole.
  std::string emoji = japanese;
  emoji.replace(emoji.find("Song 2"), 6, "\xF0\x9F\x8E\xB5");
  WriteFile(dir.Host("rip/album.asx"), "\xEF\xBB\xBF" + emoji);
  const CliResult refused = RunCli(Args({"--yes"}));
  EXPECT_EQ(refused.exitCode, 10);
  EXPECT_NE(refused.err.find("line 9 holds a character that Shift-JIS (CP932) cannot hold"),
            std::string::npos)
      << refused.err;
}

TEST_F(CliTest, RelativePathsCountFromTheWorkingDirectory) {
  // The child works in the album's folder, so "pelorin.INI" is the same file as `settings`, which
  // the last check relies on. The dotted paths must reach the plain track files.
  const CliResult r = RunCli({"--settings", "pelorin.INI", "--out", "out", "--yes", "rip/album.asx",
                              "rip/t1.mp3", "rip/./t2.mp3", "rip/../rip/t3.mp3"},
                             dir.Host());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Exists(dir.Host("out/A/B/03 - Song 3.mp3")));
  EXPECT_TRUE(Exists(settings));
}

TEST_F(CliTest, UsageErrors) {
  // The file really exists, so its refusal below is due to the backslash in its name and not to a
  // missing source.
  WriteFile(dir.Host("rip/back\\slash.mp3"), "x");
  // Cases 1 and 4 are picked out by index further down, so new cases belong at the end.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "a.asx", "b.mp3"},
      {"--dir-index", "x", "a.asx", "b.mp3"},
      {"a.asx"},
      {"--settings", settings, dir.Host("rip/album.asx"), dir.Host("rip/back\\slash.mp3")},
      {"--settings", settings, "--out", dir.Host("emoji-\xF0\x9F\x8E\xB5"),
       dir.Host("rip/album.asx"), files[0]},
  };
  for (const auto& args : cases) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // One line saying what is wrong, one pointing to --help; not the whole text.
    EXPECT_NE(r.err.find("\nTry 'pelorin-cli --help' for more information.\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
  EXPECT_NE(RunCli(cases[1]).err.find("unknown option: --bogus"), std::string::npos);
  const CliResult named = RunCli(cases[4]);
  EXPECT_NE(named.err.find("back\\slash.mp3"), std::string::npos) << named.err;
  // Two of the cases name this path, yet a usage error must end the run before the settings file
  // is created.
  EXPECT_FALSE(Exists(settings));
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    const CliResult r = RunCli({option});
    EXPECT_EQ(r.exitCode, 0);
    // rfind from position 0 can match only at the start, so nothing may come before the usage
    // line.
    EXPECT_EQ(r.out.rfind("usage: pelorin-cli [options] PLAYLIST FILE...\n", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
  const CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "pelorin-cli 1.01\n");
}

TEST_F(CliTest, SettingsFileThatCannotBeUsed) {
  std::filesystem::create_directories(dir.Host("settings-dir.INI"));
  EXPECT_EQ(RunCli({"--settings", dir.Host("settings-dir.INI"), "--out", dir.Host("out"),
                    dir.Host("rip/album.asx"), files[0]})
                .exitCode,
            3);
  // A folder missing from a path given by hand is an error; creating the folder is kept for the
  // default configuration path.
  EXPECT_EQ(RunCli({"--settings", dir.Host("missing-dir/pelorin.INI"), "--out", dir.Host("out"),
                    dir.Host("rip/album.asx"), files[0]})
                .exitCode,
            3);
}

// A copy of the binary in a directory of our own, so the default path is ours to inspect.
TEST_F(CliTest, DefaultSettingsFileOfAPortableCopyIsBesideIt) {
  const std::string portable = dir.Host("portable");
  std::filesystem::create_directories(portable);
  // copy_file carries the permission bits over, so the copy can be run.
  std::filesystem::copy_file(PELORIN_CLI_PATH, portable + "/pelorin-cli");
  // No --settings here, so the program has to work out the default path from where its own binary
  // lies.
  const CliResult r = RunCli(
      {"--out", dir.Host("out"), "--yes", dir.Host("rip/album.asx"), files[0], files[1], files[2]},
      "", portable + "/pelorin-cli");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Exists(portable + "/pelorin.INI"));
}

// Installed in a bin folder (here ~/.local/bin), the settings go to the user's configuration
// folder, created when missing; nothing lands in bin/ or in the home folder itself.
TEST_F(CliTest, DefaultSettingsFileOfAnInstalledCopyIsInTheConfigFolder) {
  const std::string bin = dir.Host("home/.local/bin");
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(PELORIN_CLI_PATH, bin + "/pelorin-cli");
  // Copied into a string because the setenv calls below may invalidate the pointer that getenv
  // returns.
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root";
  const struct {
    const char* xdg;  // XDG_CONFIG_HOME, or null for none
    std::string expected;
  } cases[] = {{nullptr, dir.Host("home/.config/pelorin/pelorin.INI")},
               {"relative/ignored", dir.Host("home/.config/pelorin/pelorin.INI")},
               {"", dir.Host("xdg/pelorin/pelorin.INI")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The table's "" does not mean an empty variable: it stands for this test's xdg folder, whose
    // path is known only at run time. Null leaves the variable unset, and other text is passed as
    // it is; a relative path is to be ignored in favour of ~/.config.
    const std::string xdg = c.xdg == nullptr ? "" : (*c.xdg == '\0' ? dir.Host("xdg") : c.xdg);
    ::setenv("HOME", dir.Host("home").c_str(), 1);
    if (c.xdg == nullptr) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    }
    // With the output folder present and --no-makedir, the tracks go straight into it. It is
    // removed at the end of each round so that the next one starts with it empty.
    MakeDirs(dir.Host("out"));
    const CliResult real = RunCli({"--out", dir.Host("out"), "--yes", "--no-makedir",
                                   dir.Host("rip/album.asx"), files[0], files[1], files[2]},
                                  "", bin + "/pelorin-cli");
    EXPECT_EQ(real.exitCode, 0) << real.err;
    EXPECT_TRUE(Exists(c.expected));
    EXPECT_FALSE(Exists(dir.Host("home/.INI")));
    EXPECT_FALSE(Exists(bin + "/pelorin.INI"));
    std::filesystem::remove_all(dir.Host("out"));
  }
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", home.c_str(), 1);
}

// True when `text` is well-formed UTF-8 without a control character other than the line ends
// and the dry run's tab between source and destination.
bool IsCleanUtf8(const std::string& text) {
  // Moves one whole character at a time; each check below relies on `at` standing on a first byte.
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) {
        return false;
      }
      ++at;
      continue;
    }
    // The length follows from the first byte: 0xE5 gives 3. Zero refuses a continuation byte (80
    // to BF) standing alone, and C0 and C1, which could only start overlong forms.
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    // Checked before the bytes are read: at 10 in a text of 12 bytes, a three-byte character would
    // need 13, so it was cut off.
    if (length == 0 || at + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      // Bytes after the first have 10 as their top two bits.
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    // C2 80 to C2 9F encode U+0080 to U+009F. They are well-formed, but a terminal may act on
    // them: C2 9B, for one, can open a control sequence.
    if (b == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      return false;  // a C1 control
    }
    at += length;
  }
  return true;
}

TEST_F(CliTest, EverythingWrittenIsValidUtf8WithControlCharactersEscaped) {
  // A source whose name holds an escape sequence, and a title cut after a lone lead byte.
  const std::string odd = dir.Host("rip/t\x1b]0;owned\x07.mp3");
  // Renamed on disk and in `files`, so that Args passes the odd name to both runs below.
  std::filesystem::rename(files[0], odd);
  files[0] = odd;
  const CliResult dry = RunCli(Args({"--dry-run"}));
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_TRUE(IsCleanUtf8(dry.out)) << dry.out;
  EXPECT_TRUE(IsCleanUtf8(dry.err)) << dry.err;
  // The escape must arrive as the four visible characters \x1b, not as the byte itself.
  EXPECT_NE(dry.out.find("t\\x1b]0;owned\\x07.mp3"), std::string::npos) << dry.out;
  // Kept as its name, it would be a name with control characters: refused, and shown escaped.
  const CliResult kept = RunCli(Args({"--no-rename"}));
  EXPECT_EQ(kept.exitCode, 16) << kept.err;
  EXPECT_TRUE(IsCleanUtf8(kept.err)) << kept.err;
  EXPECT_NE(kept.err.find("\\x1b"), std::string::npos) << kept.err;
  std::string album = ReadFile(dir.Host("rip/album.asx"));
  album.replace(album.find("Song 2"), 6, "Song\x82");
  WriteFile(dir.Host("rip/album.asx"), album);
  // The pattern is the bare title, so the broken byte lands in a file name. It must be refused
  // there and shown as U+FFFD, whose UTF-8 bytes are searched for below.
  const CliResult refused = RunCli(Args({"--file-pattern", "@nm"}));
  EXPECT_EQ(refused.exitCode, 16) << refused.err;
  EXPECT_TRUE(IsCleanUtf8(refused.err)) << refused.err;
  EXPECT_NE(refused.err.find("Song\xEF\xBF\xBD"), std::string::npos) << refused.err;
}

TEST_F(CliTest, OutputThatCannotBeWrittenFailsWithExitTwo) {
  const std::string err = dir.Host("err.txt");
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--dry-run"}, std::vector<std::string>{"--help"},
        std::vector<std::string>{"--version"}}) {
    // Goes through the shell because RunCli collects standard output, while here it has to be
    // /dev/full, where a write fails with "no space left".
    std::string command = PELORIN_CLI_PATH;
    for (const std::string& arg : Args(extra)) {
      // Single quotes keep spaces and other shell characters in the paths literal; this holds as
      // long as no argument contains a single quote.
      command += " '" + arg + "'";
    }
    command += " >/dev/full 2>'" + err + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, so the exit code is to be taken out of it only after this
    // check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << extra[0];
    EXPECT_NE(ReadFile(err).find("cannot write the output"), std::string::npos) << ReadFile(err);
  }
  EXPECT_FALSE(Exists(dir.Host("out")));
}

// As an ordinary user (root may remove anything): a move source whose directory that user
// cannot change is refused before anything is touched, in a dry run too.
TEST_F(CliTest, MoveSourceThatThisUserCannotDeleteIsRefusedBeforeAnything) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  ::chmod(dir.Host().c_str(), 0755);
  for (const std::string& file : files) {
    ::chmod(file.c_str(), 0644);  // readable, and not read-only: only the directory refuses
  }
  MakeDirs(dir.Host("conf"));
  MakeDirs(dir.Host("out"));
  for (const char* mine : {"conf", "out"}) {
    // These folders go to the user the program will run as, so settings and copies can be written.
    // rip/ stays root's: deleting a file takes write permission on its folder, which leaves the
    // sources readable but not removable.
    ASSERT_EQ(::chown(dir.Host(mine).c_str(), 65534, 65534), 0);
  }
  settings = dir.Host("conf/pelorin.INI");
  // The journals go to that user's state folder.
  MakeDirs(dir.Host("state"));
  ASSERT_EQ(::chown(dir.Host("state").c_str(), 65534, 65534), 0);
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string stateBefore = state != nullptr ? state : "";
  ::setenv("XDG_STATE_HOME", dir.Host("state").c_str(), 1);
  // A destructor, so the variable is put back even when an ASSERT leaves the test early.
  struct RestoreState {
    std::string value;
    ~RestoreState() { ::setenv("XDG_STATE_HOME", value.c_str(), 1); }
  } restore{stateBefore};
  const std::set<std::string> before = Tree(dir.Host("rip"));
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    // setpriv is the binary being run and the program is one of its arguments, so setpriv's own
    // options come first. --clear-groups drops root's extra groups, which might otherwise still
    // grant access.
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     PELORIN_CLI_PATH, "--move"};
    if (dryRun) {
      args.push_back("--dry-run");
    }
    const std::vector<std::string> rest = Args({});
    args.insert(args.end(), rest.begin(), rest.end());
    const CliResult result = RunCli(args, "", "/usr/bin/setpriv");
    EXPECT_EQ(result.exitCode, 17) << result.err;
    EXPECT_NE(result.err.find("t1.mp3"), std::string::npos) << result.err;
    EXPECT_EQ(Tree(dir.Host("rip")), before);
    // Checked in the real run as well: an empty output folder shows the refusal came before the
    // first copy, not at the first failed deletion.
    EXPECT_TRUE(Names(dir.Host("out")).empty());
  }
  // The same run copying is fine: the sources stay where they are.
  std::vector<std::string> args = {"--reuid=65534",  "--regid=65534", "--clear-groups",
                                   PELORIN_CLI_PATH, "--copy",        "--yes"};
  // Same user, same folders, but copying: success here ties the refusals above to the move and not
  // to some other missing permission. --yes is needed because A/B does not exist yet.
  const std::vector<std::string> rest = Args({});
  args.insert(args.end(), rest.begin(), rest.end());
  EXPECT_EQ(RunCli(args, "", "/usr/bin/setpriv").exitCode, 0);
}

}  // namespace
}  // namespace pelorin::testing
