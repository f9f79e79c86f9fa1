/*
 * Runs whole conversions through PelorinCore::OnConvert on real files in a temporary directory,
 * then checks the error code, the files left on disk and the order of the hook calls. RecordingRun
 * takes the window's place: it feeds the core a playlist and a file list and records what the core
 * reports. ConversionRunTest prepares the same three-track album for each test, and ExpectRefused
 * serves the tests in which the plan must stop a run before it touches anything. Host paths are
 * UTF-8 while the core's strings are CP932 Windows paths, so the tests convert between them. Tests
 * that set a fault hook by hand clear it right after the run, since some hooks refer to the test's
 * own locals.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/messages.h"
#include "convert/pelorin_core.h"
#include "convert/track_file_list.h"
#include "platform/code_page.h"
#include "platform/fault_injection.h"
#include "platform/win_path.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using testing::Cp932;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Turns the core's CP932 text into UTF-8 so that it can be compared with literals in this source.
// Bytes that are not valid CP932 become "?", which shows up as a failed comparison instead of
// reading an empty optional.
std::string Utf8(std::string_view cp932) {
  return platform::Cp932ToUtf8(cp932).value_or("?");
}

// Stands in for the window: records every hook call in order.
class RecordingRun : public PelorinCore {
 public:
  PlaylistTable table;
  TrackFileList files;
  std::optional<int> playlistRows;  // default: the rows the playlist list would show
  bool answer = true;
  std::vector<std::string> events;
  std::vector<std::pair<std::string, std::string>> tracks;

 protected:
  const PlaylistTable& Playlist() const override { return table; }
  // An override lets the row count disagree with the table, so a test can reach the count checks
  // without building a playlist of that length.
  int PlaylistRowCount() const override {
    return playlistRows.value_or(static_cast<int>(table.ViewRows().size()));
  }
  int Mp3RowCount() const override { return files.RowCount(); }
  std::string Mp3RowText(int row) const override { return files.RowText(row); }
  // Reads the text at the moment of the call, so the core has to set m_strStatus before it calls
  // this hook.
  void UpdateStatus() override { events.push_back("status " + Utf8(m_strStatus)); }
  void EnableExecuteButton(bool enabled) override {
    events.push_back(enabled ? "button on" : "button off");
  }
  bool AskYesNo(std::string_view question) override {
    events.push_back("ask " + Utf8(question));
    return answer;
  }
  void ShowErrorBox(std::string_view message, std::string_view detailText) override {
    events.push_back("box " + Utf8(message));
    detail = Utf8(detailText);
  }
  // The track is recorded before duringTrack runs, so inside the callback tracks.size() is the
  // 1-based number of the current track; many tests depend on that. The index i counts from 0, so
  // stopBefore = 2 lets two tracks finish, and the track that was stopped is still recorded.
  bool OnTrackStarted(int i, int, std::string_view source, std::string_view target) override {
    tracks.emplace_back(source, target);
    if (duringTrack) {
      duringTrack(*this);
    }
    return i != stopBefore;
  }
  // Fills the same list as a real run does, so planned and executed tracks can be compared
  // directly. A dry run of three tracks is expected to leave three entries, so the core must not
  // report them through OnTrackStarted as well.
  void OnDryRunPlan(const RunPlan& plan) override {
    planned = plan;
    for (const PlannedTrack& track : plan.tracks) {
      tracks.emplace_back(track.source, track.destination);
    }
  }
  void OnRunEnded(const RunOutcome& result) override {
    events.push_back("end");
    outcome = result;
  }

 public:
  // Text from the latest error box, in UTF-8; it stays empty when no box was shown.
  std::string detail;
  // Set by a dry run alone, so an empty optional tells that no plan was handed over.
  std::optional<RunPlan> planned;
  RunOutcome outcome;
  int stopBefore = -1;  // OnTrackStarted asks to stop before this track
  // Receives the run as an argument, so a lambda need not capture it and still acts on the right
  // object after a RecordingRun has been copied.
  std::function<void(RecordingRun&)> duringTrack;
  using PelorinCore::OnConvert;
};

// The hook calls that open a run once the row counts have been accepted. Refusals 0 and 1 come
// earlier and so lack these two events.
const std::vector<std::string> kStartEvents = {"button off", "status 変換中…"};

// Builds the full event list of a failed run; k is the number of the message. FailEvents(6, true)
// gives button off, status 変換中…, button on, status 変換エラー, the box with message 6, and end. The
// button is thus enabled again before the box opens.
std::vector<std::string> FailEvents(int k, bool started, bool asked = false) {
  std::vector<std::string> events;
  if (started) {
    events = kStartEvents;
  }
  if (asked) {
    events.push_back("ask ﾃﾞｨﾚｸﾄﾘが存在しません。作成します。");
  }
  events.push_back("button on");
  events.push_back("status 変換エラー");
  events.push_back("box " + Utf8(messages::ErrorMessage(k)));
  events.push_back("end");
  return events;
}

// An album of three tracks in rip/, an empty out/, first-run settings.
class ConversionRunTest : public ::testing::Test {
 protected:
  // The expected paths rest on the default settings: the directory comes from artist and album,
  // the file name from track number and title. With artist "A" and album "B", the first track goes
  // to out\A\B\01 - X0.mp3.
  void SetUp() override {
    testing::MakeDirs(dir.Host("rip"));
    testing::MakeDirs(dir.Host("out"));
    run.SetDefaultSettings();
    run.m_szIniPath = dir.Win("pelorin.INI");
    run.m_szOutDir = dir.Win("out");
    run.table.m_pszHeaderArtist = "A";
    run.table.m_pszHeaderName = "B";
    // Titles count from 0 and source files from 1, so t1.mp3 belongs to X0. The digit added to the
    // audio makes each source different, which exposes a copy made from the wrong file.
    for (int i = 0; i < 3; ++i) {
      run.table.m_entries[static_cast<std::size_t>(i)] = {"X" + std::to_string(i), "R", "L", "G",
                                                          static_cast<std::int32_t>(i)};
      AddSource("t" + std::to_string(i + 1) + ".mp3", testing::SampleMp3() + std::to_string(i));
    }
    // The entries were written straight into the table, so the count has to be set by hand.
    run.table.m_nCount = 3;
  }

  // The order of the calls matters: files are paired with playlist slots in the order in which
  // they were added.
  void AddSource(const std::string& name, const std::string& bytes) {
    WriteFile(dir.Host("rip/" + name), bytes);
    run.files.AddFile(dir.Win("rip/" + name));
  }

  // A run that has seen nothing yet, with the fixture's settings, playlist and files.
  RecordingRun Fresh() const {
    // Built anew instead of copied from run, so no events, tracks or error code carry over. Only
    // the two paths, the table and the file list are taken along; a switch such as m_bMove that
    // was set on run is back at its default here.
    RecordingRun fresh;
    fresh.SetDefaultSettings();
    fresh.m_szIniPath = run.m_szIniPath;
    fresh.m_szOutDir = run.m_szOutDir;
    fresh.table = run.table;
    fresh.files = run.files;
    return fresh;
  }

  // A fresh run, changed by `setup`, stops with `message` and its events; nothing on disk has
  // changed and no track was begun.
  void ExpectRefused(const std::function<void(RecordingRun&)>& setup, int message, bool started,
                     bool asked) {
    RecordingRun fresh = Fresh();
    setup(fresh);
    // Taken after setup, because some setups change the disk themselves, for instance by making a
    // link; those changes belong to the starting state.
    const std::set<std::string> before = Tree();
    fresh.OnConvert();
    EXPECT_EQ(fresh.LastError(), message);
    EXPECT_EQ(fresh.events, FailEvents(message, started, asked));
    // This compares names, not contents. Tests that care about the bytes of a source read the file
    // themselves.
    EXPECT_EQ(Tree(), before);
    EXPECT_TRUE(fresh.tracks.empty());
  }

  // Every file under the temporary directory, relative to it.
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    // Directories are entries too, so an empty folder left behind is noticed as well. The iterator
    // does not descend through links to directories.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Host())) {
      names.insert(std::filesystem::relative(e.path(), dir.Host()).string());
    }
    return names;
  }

  // Declared before run, so it is destroyed after it and the directory outlives the run that works
  // in it.
  TempDir dir;
  RecordingRun run;
};

TEST_F(ConversionRunTest, CopiesRenamesAndTagsEveryTrack) {
  run.OnConvert();
  EXPECT_EQ(run.LastError(), -1);
  std::vector<std::string> expected = kStartEvents;
  // The folder out exists but out\A\B does not, which is enough for the question. RecordingRun
  // answers yes unless a test says otherwise.
  expected.push_back("ask ﾃﾞｨﾚｸﾄﾘが存在しません。作成します。");
  expected.push_back("button on");
  expected.push_back("status 変換正常終了");
  expected.push_back("end");
  EXPECT_EQ(run.events, expected);
  for (int i = 0; i < 3; ++i) {
    const std::string copy =
        dir.Host("out/A/B/0" + std::to_string(i + 1) + " - X" + std::to_string(i) + ".mp3");
    // An assertion rather than an expectation, because the lines below index into the bytes and
    // would go out of range on an empty string.
    ASSERT_TRUE(Exists(copy)) << copy;
    const std::string bytes = ReadFile(copy);
    const std::string audio = testing::SampleMp3() + std::to_string(i);
    // ID3v2 in front (10 + 1024 bytes), the audio, the ID3v1 block at the end.
    ASSERT_EQ(bytes.size(), 1034 + audio.size() + 128);
    EXPECT_EQ(bytes.substr(0, 3), "ID3");
    EXPECT_EQ(bytes.substr(1034, audio.size()), audio);
    EXPECT_EQ(bytes.substr(bytes.size() - 128, 3), "TAG");
    // The last byte of an ID3v1.1 block is the genre and the one before it the track number,
    // counted from 1: the file of X0 holds 1 here.
    EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 2]), i + 1);  // track byte
    // The run copies by default, so the sources must come through unchanged.
    EXPECT_EQ(ReadFile(dir.Host("rip/t" + std::to_string(i + 1) + ".mp3")), audio);
  }
  EXPECT_FALSE(Exists(dir.Host("pelorin.TMP")));
}

// Walks the checks in front of the first track. Problems with the row counts (messages 0 and 1)
// are found before the button is disabled, so started is false for them; the later checks fail
// after the two opening events.
TEST_F(ConversionRunTest, ErrorsBeforeAnyFileIsTouched) {
  struct Case {
    const char* label;
    std::function<void(RecordingRun&)> setup;
    int message;
    bool started;
  };
  // For both pattern lists, -1 means that nothing is selected. Index 8 of the file list is used by
  // other tests, while 9 is already refused.
  const Case cases[] = {
      {"no_playlist", [](RecordingRun& r) { r.playlistRows = 0; }, 0, false},
      {"no_files", [](RecordingRun& r) { r.files.DeleteAll(); }, 0, false},
      {"more_rows_than_files", [](RecordingRun& r) { r.playlistRows = 4; }, 1, false},
      {"no_output_directory", [](RecordingRun& r) { r.m_szOutDir.clear(); }, 2, true},
      {"no_directory_pattern",
       [](RecordingRun& r) {
         // Even with no directory to be made, an unselected directory pattern stops the run with
         // message 3. The file pattern is treated differently: it may be missing when files are
         // not renamed.
         r.m_bMakeDir = 0;
         r.m_nDirIndex = -1;
       },
       3, true},
      {"directory_index_beyond_count", [](RecordingRun& r) { r.m_nDirIndex = 15; }, 3, true},
      {"directory_index_below_minus_one", [](RecordingRun& r) { r.m_nDirIndex = -7; }, 3, true},
      {"no_file_pattern", [](RecordingRun& r) { r.m_nFileIndex = -1; }, 9, true},
      {"file_index_beyond_count", [](RecordingRun& r) { r.m_nFileIndex = 9; }, 9, true},
      {"dot_dot_in_directory", [](RecordingRun& r) { r.table.m_pszHeaderName = ".."; }, 5, true},
      {"climbing_artist", [](RecordingRun& r) { r.table.m_pszHeaderArtist = "..\\..\\x"; }, 5,
       true},
      {"climbing_with_slashes", [](RecordingRun& r) { r.table.m_pszHeaderArtist = "a/../../x"; }, 5,
       true},
      {"directory_too_long",
       [](RecordingRun& r) { r.table.m_pszHeaderName = std::string(250, 'b'); }, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The last argument says that nobody is asked: although out\A\B is missing in these cases, the
    // refusal comes before the question.
    ExpectRefused(c.setup, c.message, c.started, false);
  }
}

// Counterpart of the no_file_pattern case above: with m_bChgFile at 0 the copy keeps the source's
// name, t1.mp3, and the unselected file pattern does not stop the run.
TEST_F(ConversionRunTest, FileNameFormatIsOnlyNeededWhenRenaming) {
  run.m_nFileIndex = -1;
  run.m_bChgFile = 0;
  run.OnConvert();
  EXPECT_EQ(run.LastError(), -1);
  EXPECT_TRUE(Exists(dir.Host("out/A/B/t1.mp3")));
}

TEST_F(ConversionRunTest, DestinationPathCombinations) {
  struct Case {
    int makeDir;
    int chgFile;
    const char* expected;
  };
  const Case cases[] = {{0, 0, "out/t1.mp3"},
                        {0, 1, "out/01 - X0.mp3"},
                        {1, 0, "out/A/B/t1.mp3"},
                        {1, 1, "out/A/B/01 - X0.mp3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Made in each round, so that the two cases with makeDir at 1 find their directory and the
    // question does not come up.
    testing::MakeDirs(dir.Host("out/A/B"));
    // The same run object serves all four cases. Without clearing, the second round would find six
    // tracks, and tracks[0] would still belong to the first.
    run.events.clear();
    run.tracks.clear();
    run.m_bMakeDir = c.makeDir;
    run.m_bChgFile = c.chgFile;
    // Without tags a copy equals its source byte for byte, so the whole file can be compared.
    run.m_bTag = 0;
    run.OnConvert();
    EXPECT_EQ(run.LastError(), -1);
    ASSERT_EQ(run.tracks.size(), 3u);
    EXPECT_EQ(run.tracks[0].second, dir.Win(c.expected));
    EXPECT_EQ(ReadFile(dir.Host(c.expected)), testing::SampleMp3() + "0");
    // The directory existed: nobody was asked.
    EXPECT_EQ(
        std::count(run.events.begin(), run.events.end(), "ask ﾃﾞｨﾚｸﾄﾘが存在しません。作成します。"),
        0);
  }
}

// The recorded destination is checked instead of the file on disk, because Linux treats a doubled
// separator in a path as a single one and would hide the mistake.
TEST_F(ConversionRunTest, OutputDirectoryEndingInSeparatorGetsNoSecond) {
  run.m_szOutDir = dir.Win("out") + "\\";
  run.m_bTag = 0;
  run.OnConvert();
  EXPECT_EQ(run.tracks[0].second, dir.Win("out/A/B/01 - X0.mp3"));
}

TEST_F(ConversionRunTest, OutputDirectoryEndingInSoKeepsItsName) {
  // ソ ends in 0x5C; as a byte it looks like a separator, but the directory is named ソ.
  const std::string so = "ソ";
  testing::MakeDirs(dir.Host(so));
  run.m_szOutDir = dir.Win(so);
  run.m_bMakeDir = 0;
  run.m_bTag = 0;
  run.OnConvert();
  EXPECT_EQ(run.LastError(), -1);
  // A check of the last byte alone would take the 0x5C for a separator and add none, and the track
  // would land beside the directory as "ソ01 - X0.mp3".
  EXPECT_TRUE(Exists(dir.Host(so + "/01 - X0.mp3")));
}

// Four levels are missing here: new, deeper, A and B. One question covers them all.
TEST_F(ConversionRunTest, MissingDirectoryIsCreatedAfterYesWithEveryLevel) {
  run.m_szOutDir = dir.Win("new/deeper");
  run.m_bTag = 0;
  run.OnConvert();
  EXPECT_EQ(run.LastError(), -1);
  // Entries 0 and 1 are the opening events, so the question is the third.
  EXPECT_EQ(run.events[2], "ask ﾃﾞｨﾚｸﾄﾘが存在しません。作成します。");
  EXPECT_TRUE(Exists(dir.Host("new/deeper/A/B/03 - X2.mp3")));
}

TEST_F(ConversionRunTest, AnswerNoCreatesNothing) {
  run.m_szOutDir = dir.Win("new");
  run.answer = false;
  const std::set<std::string> before = Tree();
  run.OnConvert();
  EXPECT_EQ(run.LastError(), messages::kDirectoryNotCreated);
  // Message 4 follows the question, and nothing on disk may differ, not even the first missing
  // level.
  EXPECT_EQ(run.events, FailEvents(4, true, true));
  EXPECT_EQ(Tree(), before);
}

// What the directory creation would refuse is refused by the plan, before the question.
TEST_F(ConversionRunTest, DirectoriesThatCannotBeCreated) {
  struct Case {
    const char* label;
    std::function<void(RecordingRun&)> setup;
  };
  // With the artist reset, its part of the default pattern expands to nothing, and the path would
  // read out\\B\. The other cases put characters into the album title that may not stand in a
  // directory name, or point to a network share.
  const Case cases[] = {
      {"absent_artist_gives_double_separator",
       [](RecordingRun& r) { r.table.m_pszHeaderArtist.reset(); }},
      {"blank_before_separator", [](RecordingRun& r) { r.table.m_pszHeaderName = "B "; }},
      {"comma", [](RecordingRun& r) { r.table.m_pszHeaderName = "B,C"; }},
      {"semicolon", [](RecordingRun& r) { r.table.m_pszHeaderName = "B;C"; }},
      {"bar", [](RecordingRun& r) { r.table.m_pszHeaderName = "B|C"; }},
      {"network_path", [](RecordingRun& r) { r.m_szOutDir = "\\\\server\\share"; }},
      // 86 katakana: 172 bytes of CP932, 258 of UTF-8, more than a directory entry holds.
      {"element_too_long_in_utf8",
       [](RecordingRun& r) {
         std::string name;
         // 85 of these characters would take 255 bytes in UTF-8 and still fit a Linux directory
         // entry, so 86 is the smallest count that has to be refused. Counting CP932 bytes alone
         // would let it through.
         for (int k = 0; k < 86; ++k) {
           name += Cp932("ア");
         }
         r.table.m_pszHeaderName = name;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectRefused(c.setup, messages::kDirectoryCreationFailed, true, false);
  }
}

// The trail bytes of ポ (0x83 0x7C), ソ (0x83 0x5C) and 表 (0x95 0x5C) are parts of their
// characters, not '|' or separators.
TEST_F(ConversionRunTest, DoubleByteNamesWhoseTrailBytesLookLikeSymbolsAreCreated) {
  // The rows put such characters into the output directory, the artist and the album. 能 is 0x94
  // 0x5C, so it too ends in the byte of a backslash.
  const struct {
    const char* outDir;
    const char* artist;
    const char* album;
  } cases[] = {{"out", "ポップ", "ソ"}, {"発表", "A", "B"}, {"out", "表", "能"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.artist);
    testing::MakeDirs(dir.Host(c.outDir));
    RecordingRun fresh = Fresh();
    fresh.m_szOutDir = dir.Win(c.outDir);
    // The playlist fields hold CP932, while the names given to Host are UTF-8; the check below
    // finds the file only if the core converted each name as a whole.
    fresh.table.m_pszHeaderArtist = Cp932(c.artist);
    fresh.table.m_pszHeaderName = Cp932(c.album);
    fresh.m_bTag = 0;
    fresh.OnConvert();
    ASSERT_EQ(fresh.LastError(), -1) << fresh.detail;
    EXPECT_TRUE(
        Exists(dir.Host(std::string(c.outDir) + "/" + c.artist + "/" + c.album + "/01 - X0.mp3")));
  }
}

TEST_F(ConversionRunTest, HostilePlaylistWritesNothingOutsideTheOutputDirectory) {
  const char* const names[] = {"..\\..\\evil", "../../evil2", "sub\\x", "a/b"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ExpectRefused(
        [name](RecordingRun& r) {
          // One level below out instead of two: from out\A two steps up leave the output
          // directory, whereas from out\A\B they would end in out itself.
          r.m_pszDirList[1] = "@ar";
          // The name sits in the second track, so the refusal must come from checking the whole
          // plan and not on reaching that track. "sub\x" and "a/b" would stay inside the output
          // directory, but a title may not add a level to the path either.
          r.table.m_entries[1].name = name;
        },
        messages::kCopyFailed, true, false);
  }
}

// Names that would collide are refused before anything is touched: nothing copied, moved or
// created, every source as it was.
TEST_F(ConversionRunTest, ClashingDestinationsAreRefusedBeforeAnything) {
  struct Case {
    const char* label;
    std::function<void(RecordingRun&)> setup;
  };
  const Case cases[] = {
      {"two_gaps_in_move_mode",
       [](RecordingRun& r) {
         r.m_bMove = 1;
         // Both gaps are filled with an empty entry, and each of those builds the name "01 -
         // .mp3". In move mode the second would replace the first, whose source would already be
         // gone.
         r.table.m_entries[1] = TrackInfo{};
         r.table.m_entries[2] = TrackInfo{};
         r.table.m_entries[0].originalIndex = 2;
         r.table.m_nCount = 1;
       }},
      {"repeated_titles",
       [](RecordingRun& r) {
         r.m_bMove = 1;
         // Without the track number the title alone makes the name, so the first and the third
         // track both become X0.mp3.
         r.m_pszFileList[8] = "@nm";
         r.table.m_entries[2].name = "X0";
       }},
      {"entry_named_like_a_later_source",
       [this](RecordingRun& r) {
         r.m_szOutDir = dir.Win("rip");
         r.m_bMakeDir = 0;
         r.m_pszFileList[8] = "@nm";
         // The first track would be written to rip\t3.mp3, which is the source of the third and
         // has not been read by then.
         r.table.m_entries[0].name = "t3";
       }},
      {"output_directory_is_the_sources_directory",
       [this](RecordingRun& r) {
         // With neither a new directory nor a new name, each destination is its own source.
         r.m_szOutDir = dir.Win("rip");
         r.m_bMakeDir = 0;
         r.m_bChgFile = 0;
       }},
      {"destination_reached_through_a_link",
       [this](RecordingRun& r) {
         // out/A/t1.mp3 and rip/t1.mp3 are different paths to the same file, so comparing path
         // text is not enough to find this clash.
         std::filesystem::create_directory_symlink(dir.Host("rip"), dir.Host("out/A"));
         r.m_pszDirList[1] = "@ar";
         r.m_bChgFile = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectRefused(c.setup, messages::kCopyFailed, true, false);
    // ExpectRefused compares names only; this makes sure that the contents are whole too.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadFile(dir.Host("rip/t" + std::to_string(i + 1) + ".mp3")),
                testing::SampleMp3() + std::to_string(i));
    }
    // Takes away the link from the last case, not the directory it points to. In the other cases
    // there is nothing to remove, and remove simply returns false.
    std::filesystem::remove(dir.Host("out/A"));
  }
}

TEST_F(ConversionRunTest, DestinationPathTooLongFailsThatTrack) {
  // The file name comes to 5 + 240 + 4 = 249 bytes, which a Linux directory entry could hold, so
  // it is the length of the whole path that is refused. No track is begun, though the first one
  // alone is at fault.
  run.table.m_entries[0].name = std::string(240, 'x');
  run.m_bTag = 0;
  run.OnConvert();
  EXPECT_EQ(run.LastError(), messages::kCopyFailed);
  EXPECT_TRUE(run.tracks.empty());
}

TEST_F(ConversionRunTest, JapaneseTitlesFromAShiftJisPlaylistNameTheFiles) {
  const std::string asx = Cp932(
      "<Asx Version = \"3.0\">\n"
      "<Param Name = \"Name\" Value = \"夜明けのアルバム\"/>\n"
      "<Param Name = \"Artist\" Value = \"ソニー歌手\"/>\n"
      "<Entry>\n<Param Name = \"Name\" Value = \"表の曲\"/>\n"
      "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n"
      "<Entry>\n<Param Name = \"Name\" Value = \"ﾊﾝｶｸの歌\"/>\n"
      "<Param Name = \"OriginalIndex\" Value = \"1\"/>\n</Entry>\n"
      "<Entry>\n<Param Name = \"Name\" Value = \"三曲目\"/>\n"
      "<Param Name = \"OriginalIndex\" Value = \"2\"/>\n</Entry>\n</Asx>\n");
  WriteFile(dir.Host("album.asx"), asx);
  // Starts from an empty table, so the names below can come only from the parsed playlist and not
  // from the fixture.
  run.table = PlaylistTable();
  ASSERT_EQ(run.table.ParseAsxFile(dir.Win("album.asx")), PlaylistTable::kParsed);
  run.OnConvert();
  ASSERT_EQ(run.LastError(), -1);
  const std::string base = dir.Host("out/ソニー歌手/夜明けのアルバム/");
  for (const char* name : {"01 - 表の曲.mp3", "02 - ﾊﾝｶｸの歌.mp3", "03 - 三曲目.mp3"}) {
    EXPECT_TRUE(Exists(base + name)) << name;
  }
  // The tag holds the playlist's CP932 bytes, never converted.
  const std::string copy = ReadFile(base + "01 - 表の曲.mp3");
  // An ID3v1 block is 128 bytes long and opens with the 3 bytes "TAG", so the title starts 125
  // bytes before the end of the file. Three double-byte characters take 6 bytes.
  EXPECT_EQ(copy.substr(copy.size() - 125, 6), Cp932("表の曲"));
}

TEST_F(ConversionRunTest, PairsFilesWithSlotsInFileOrder) {
  // Slot and track number now differ. t1.mp3 is the first file and takes slot 0, X0, whose
  // originalIndex 1 gives the number 02; so the pairing follows the slots and the number follows
  // originalIndex + 1.
  run.table.m_entries[0].originalIndex = 1;
  run.table.m_entries[1].originalIndex = 0;
  run.table.m_entries[2].originalIndex = 2;
  run.m_bTag = 0;
  run.OnConvert();
  ASSERT_EQ(run.tracks.size(), 3u);
  EXPECT_EQ(run.tracks[0].second, dir.Win("out/A/B/02 - X0.mp3"));
  EXPECT_EQ(run.tracks[1].second, dir.Win("out/A/B/01 - X1.mp3"));
}

TEST_F(ConversionRunTest, NonRowsTakeTheEmptySlots) {
  // Entries with originalIndex 0 and 2 only: three rows, the middle one "Non".
  run.table.m_entries[1] = {"Z", "R", "L", "G", 2};
  run.table.m_entries[2] = TrackInfo{};
  run.table.m_nCount = 2;
  ASSERT_EQ(run.table.ViewRows().size(), 3u);
  run.OnConvert();
  ASSERT_EQ(run.LastError(), -1);
  // The second file takes slot 1, which is Z with originalIndex 2 and hence number 03. The third
  // file is left with the empty slot 2, which gives number 01 and no title, although the gap
  // appears in the middle of the list.
  EXPECT_EQ(run.tracks[1].second, dir.Win("out/A/B/03 - Z.mp3"));
  EXPECT_EQ(run.tracks[2].second, dir.Win("out/A/B/01 - .mp3"));
  const std::string empty = ReadFile(dir.Host("out/A/B/01 - .mp3"));
  // The 90 bytes behind "TAG" are title, artist and album, 30 bytes each; an empty entry leaves
  // them all zero.
  EXPECT_EQ(empty.substr(empty.size() - 125, 90), std::string(90, '\0'));  // empty v1 texts
}

TEST_F(ConversionRunTest, OutputDirectoryEqualToSourcesLeavesTheSourceIntact) {
  run.m_szOutDir = dir.Win("rip");
  run.m_bMakeDir = 0;
  run.m_bChgFile = 0;
  run.OnConvert();
  EXPECT_EQ(run.LastError(), messages::kCopyFailed);
  EXPECT_EQ(ReadFile(dir.Host("rip/t1.mp3")), testing::SampleMp3() + "0");
}

// A source that cannot be read stops the run before its first track, not half way.
TEST_F(ConversionRunTest, UnreadableSourcesAreRefusedBeforeAnything) {
  struct Case {
    const char* label;
    std::function<void()> make;
  };
  // The bad source is the second one, so a run that looked at each file only when its turn came
  // would already have copied the first.
  const Case cases[] = {
      {"missing", [this] { std::filesystem::remove(dir.Host("rip/t2.mp3")); }},
      {"directory",
       [this] {
         std::filesystem::remove(dir.Host("rip/t2.mp3"));
         testing::MakeDirs(dir.Host("rip/t2.mp3"));
       }},
      {"fifo",
       [this] {
         // Opening a FIFO for reading normally waits for a writer, and there is none here; the
         // plan has to recognise it without getting stuck.
         std::filesystem::remove(dir.Host("rip/t2.mp3"));
         ASSERT_EQ(::mkfifo(dir.Host("rip/t2.mp3").c_str(), 0644), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.make();
    // The setup is empty because the change was made on disk already, before ExpectRefused takes
    // its snapshot.
    ExpectRefused([](RecordingRun&) {}, messages::kCopyFailed, true, false);
    // Removes whichever of the three is there, even the empty directory, and does not throw when
    // the file is missing. After that the source is written again for the next case.
    std::filesystem::remove(dir.Host("rip/t2.mp3"));
    WriteFile(dir.Host("rip/t2.mp3"), testing::SampleMp3() + "1");
  }
}

TEST_F(ConversionRunTest, NoMakeDirAndMissingOutputDirectoryFailsTheFirstCopy) {
  run.m_szOutDir = dir.Win("missing");
  run.m_bMakeDir = 0;
  run.OnConvert();
  EXPECT_EQ(run.LastError(), messages::kCopyFailed);
  // With m_bMakeDir at 0 the core does not offer to create the directory, so the expected events
  // contain no question.
  EXPECT_EQ(run.events, FailEvents(6, true));
}

TEST_F(ConversionRunTest, MoveDeletesSourcesAndARepeatFailsAtTheFirstCopy) {
  run.m_bMove = 1;
  run.OnConvert();
  ASSERT_EQ(run.LastError(), -1);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FALSE(Exists(dir.Host("rip/t" + std::to_string(i) + ".mp3")));
  }
  EXPECT_TRUE(Exists(dir.Host("out/A/B/03 - X2.mp3")));
  // The file list still names the three sources, which the first run has moved away.
  run.OnConvert();
  EXPECT_EQ(run.LastError(), messages::kCopyFailed);
}

// A move deletes its source only once the new file and its directory are on the disk; a rename
// flushes both directories. Each flush is seen through the fault seam, with whether the track's
// source was still there; a flush that fails leaves the source where it was.
TEST_F(ConversionRunTest, AMoveReachesTheDiskBeforeItsSourceGoes) {
  const std::vector<std::string> audio = {ReadFile(dir.Host("rip/t1.mp3")),
                                          ReadFile(dir.Host("rip/t2.mp3")),
                                          ReadFile(dir.Host("rip/t3.mp3"))};
  const auto source = [this](std::size_t i) {
    return dir.Host("rip/t" + std::to_string(i + 1) + ".mp3");
  };
  // Brings the album back between rounds: a finished move leaves no sources, and copies left in
  // out/A would make the next round replace files instead of creating them.
  const auto restore = [&] {
    std::filesystem::remove_all(dir.Host("out/A"));
    for (std::size_t i = 0; i < audio.size(); ++i) {
      WriteFile(source(i), audio[i]);
    }
  };
  // The switch decides how a file is moved. With tags a new file is written and the source deleted
  // afterwards; without them the source is renamed.
  for (const int tag : {1, 0}) {
    SCOPED_TRACE(tag == 1 ? "tagged: copied, then the source deleted" : "untagged: renamed");
    restore();
    RecordingRun moving = Fresh();
    moving.m_bMove = 1;
    moving.m_bTag = tag;
    std::vector<int> whileThere(3, 0);
    std::vector<int> afterwards(3, 0);
    // The hook is used as an observer: it returns false, so no operation fails. For each flush it
    // counts whether the current track's source was still there.
    platform::fault::SetHook([&](platform::fault::Op op) {
      const std::size_t started = moving.tracks.size();
      const bool flush =
          op == platform::fault::Op::kFlush || op == platform::fault::Op::kFlushDirectory;
      // Flushes before the first track, such as those for newly created directories, belong to no
      // track and are left out; the index started - 1 would also be out of range for them.
      if (flush && started > 0) {
        (Exists(source(started - 1)) ? whileThere : afterwards)[started - 1] += 1;
      }
      return false;
    });
    moving.OnConvert();
    // Cleared inside the loop because the hook refers to moving and the two counters, which end
    // with this round.
    platform::fault::ClearHook();
    ASSERT_EQ(moving.LastError(), -1);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("track " + std::to_string(i + 1));
      EXPECT_FALSE(Exists(source(i)));
      if (tag == 1) {
        // At least two flushes must come while the source still exists: one for the new file and
        // one for its directory entry. After the deletion they would be too late to protect the
        // audio.
        EXPECT_GE(whileThere[i], 2) << "the new file and its directory";
      } else {
        // A rename takes the source name away at once, so its flushes can only be seen afterwards:
        // one for the directory that gained the file and one for the directory that lost it.
        EXPECT_GE(afterwards[i], 2) << "both directories";
      }
    }
  }

  // The new file cannot be flushed: its track fails, and its source stays whole.
  restore();
  RecordingRun failing = Fresh();
  failing.m_bMove = 1;
  // Returning true makes the operation fail. Only flushes of files fail here; those of directories
  // still succeed.
  platform::fault::SetHook(
      [](platform::fault::Op op) { return op == platform::fault::Op::kFlush; });
  failing.OnConvert();
  platform::fault::ClearHook();
  EXPECT_EQ(failing.LastError(), messages::kCopyFailed);
  EXPECT_EQ(failing.outcome.tracksDone, 0);
  EXPECT_EQ(ReadFile(source(0)), audio[0]);
  EXPECT_FALSE(Exists(dir.Host("out/A/B/01 - X0.mp3")));
}

// Foreseen: the run would copy the track and then fail to delete its source.
TEST_F(ConversionRunTest, ReadOnlySourceCannotBeMoved) {
  // The read-only file is the second source, yet no track may begin: the plan looks at all sources
  // before the run touches the first.
  testing::SetReadOnly(dir.Host("rip/t2.mp3"), true);
  ExpectRefused([](RecordingRun& r) { r.m_bMove = 1; }, messages::kMoveFailed, true, false);
  testing::SetReadOnly(dir.Host("rip/t2.mp3"), false);
}

// A source deleted between the plan and its copy still fails that track alone.
TEST_F(ConversionRunTest, SourceGoneDuringTheRunFailsItsCopyAfterTheEarlierTracks) {
  run.m_bTag = 0;
  run.duringTrack = [this](RecordingRun& r) {
    // A count of two means that the second track has just been announced. The plan has seen the
    // file by now, and the copy has not started.
    if (r.tracks.size() == 2) {
      std::filesystem::remove(dir.Host("rip/t2.mp3"));
    }
  };
  run.OnConvert();
  EXPECT_EQ(run.LastError(), messages::kCopyFailed);
  EXPECT_TRUE(Exists(dir.Host("out/A/B/01 - X0.mp3")));
  EXPECT_FALSE(Exists(dir.Host("out/A/B/02 - X1.mp3")));
  EXPECT_EQ(run.outcome.tracksDone, 1);
  // The path concerned is the source that went missing.
  EXPECT_NE(run.detail.find("rip/t2.mp3"), std::string::npos) << run.detail;
}

TEST_F(ConversionRunTest, TagFailureKeepsTheCopy) {
  // An old ID3v2 tag whose extended header claims fewer bytes than its own size field: the
  // ID3v2 writer refuses it, after the copy and the ID3v1 block.
  const std::string refused = std::string("ID3\x04\x00\x40\x00\x00\x00\x32", 10) +
                              std::string("\x00\x00\x00\x02", 4) + testing::SampleMp3();
  // Flag 0x40 announces an extended header, and the four bytes behind the tag header give its size
  // as 2, less than the 4 bytes that the size field itself takes. The explicit lengths 10 and 4
  // are needed because the literals contain zero bytes, at which a plain C string would end.
  WriteFile(dir.Host("rip/t2.mp3"), refused);
  run.OnConvert();
  EXPECT_EQ(run.LastError(), messages::kTagFailed);
  EXPECT_EQ(run.events, FailEvents(8, true, true));
  // The second track does not count as done although its copy stays on disk; only the first does.
  EXPECT_EQ(run.outcome.tracksDone, 1);
  EXPECT_NE(run.detail.find("02 - X1.mp3"), std::string::npos) << run.detail;
  const std::string copy = ReadFile(dir.Host("out/A/B/02 - X1.mp3"));
  // The v1 block went in before the v2 writer failed; the audio is whole.
  ASSERT_EQ(copy.size(), refused.size() + 128);
  EXPECT_EQ(copy.substr(0, refused.size()), refused);
  EXPECT_EQ(copy.substr(refused.size(), 3), "TAG");
}

TEST_F(ConversionRunTest, TagsWithoutRoomBesideTheSettingsFile) {
  // Each track is written once in its own directory: the settings file's directory plays no
  // part, even when it cannot hold a temporary file.
  run.m_szIniPath = dir.Win("no-such-dir/pelorin.INI");
  run.OnConvert();
  ASSERT_EQ(run.LastError(), -1);
  const std::string copy = ReadFile(dir.Host("out/A/B/01 - X0.mp3"));
  EXPECT_EQ(copy.substr(0, 3), "ID3");
  EXPECT_EQ(copy.substr(1034, testing::SampleMp3().size() + 1), testing::SampleMp3() + "0");
  EXPECT_EQ(copy.substr(copy.size() - 128, 3), "TAG");
}

TEST_F(ConversionRunTest, AFailedWriteLeavesNoCopyAndGivesMessage6) {
  // Room for the first track (its tags take 1162 bytes) and part of the second one.
  testing::MakeDirs(dir.Host("out/A/B"));
  WriteFile(dir.Host("out/A/B/02 - X1.mp3"), "an older copy");
  const rlim_t limit = testing::SampleMp3().size() + 2000;
  // This source fills the limit by itself, so adding 1162 bytes of tags must go beyond it. The
  // first track needs the sample, one digit and 1162 bytes, well within the sample plus 2000. The
  // file is written before the limit is in force.
  WriteFile(dir.Host("rip/t2.mp3"), std::string(limit, 'x'));
  run.m_bMove = 1;
  {
    // The limit ends with this block, so the checks below run without it.
    testing::FileSizeLimit full(limit);
    run.OnConvert();
  }
  EXPECT_EQ(run.LastError(), messages::kCopyFailed);
  EXPECT_EQ(run.events, FailEvents(6, true, false));
  EXPECT_EQ(run.outcome.tracksDone, 1);
  // The track that failed: its source whole, the older copy untouched, nothing else there.
  EXPECT_EQ(ReadFile(dir.Host("rip/t2.mp3")), std::string(limit, 'x'));
  // The older file survives only if the new one is written under another name and takes its place
  // once it is complete.
  EXPECT_EQ(ReadFile(dir.Host("out/A/B/02 - X1.mp3")), "an older copy");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Host("out/A/B"))) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"01 - X0.mp3", "02 - X1.mp3"}));
  EXPECT_FALSE(Exists(dir.Host("rip/t1.mp3")));
}

TEST_F(ConversionRunTest, LeftoversOfAKilledRunGo) {
  testing::MakeDirs(dir.Host("out/A/B"));
  // The prefix .pelorin-partial- marks an unfinished file of a run. The other hidden file does not
  // carry it and must be left alone.
  WriteFile(dir.Host("out/A/B/.pelorin-partial-abc123"), "half a track");
  WriteFile(dir.Host("out/A/B/.hidden"), "the user's");
  run.OnConvert();
  ASSERT_EQ(run.LastError(), -1);
  EXPECT_FALSE(Exists(dir.Host("out/A/B/.pelorin-partial-abc123")));
  EXPECT_TRUE(Exists(dir.Host("out/A/B/.hidden")));
}

TEST_F(ConversionRunTest, SwitchesCountOnlyWhenExactlyOne) {
  struct Case {
    const char* label;
    int move, tag, v1, v2;
    bool sourceStays, hasV1, hasV2;
  };
  // Setting a switch to 2 has the same effect as 0. With the tag switch on and both formats off,
  // the copy stays without tags.
  const Case cases[] = {
      {"move_two_is_copy", 2, 1, 1, 1, true, true, true},
      {"no_versions", 0, 1, 0, 0, true, false, false},
      {"tag_off", 0, 0, 1, 1, true, false, false},
      {"tag_two_is_off", 0, 2, 1, 1, true, false, false},
      {"v1_only", 0, 1, 1, 0, true, true, false},
      {"v2_only", 0, 1, 0, 1, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases share one run and one set of sources. That works because none of them moves: a
    // move value of 2 counts as a copy, so t1.mp3 is there for the next round.
    run.events.clear();
    run.m_bMove = c.move;
    run.m_bTag = c.tag;
    run.m_bTagV11 = c.v1;
    run.m_bTagV20 = c.v2;
    run.OnConvert();
    ASSERT_EQ(run.LastError(), -1);
    EXPECT_EQ(Exists(dir.Host("rip/t1.mp3")), c.sourceStays);
    const std::string copy = ReadFile(dir.Host("out/A/B/01 - X0.mp3"));
    EXPECT_EQ(copy.substr(0, 3) == "ID3", c.hasV2);
    EXPECT_EQ(copy.substr(copy.size() - 128, 3) == "TAG", c.hasV1);
  }
}

// V2UNICODE and KEEPFRAMES reach the tags of the run and of WriteTags, each only when it holds
// exactly 1.
TEST_F(ConversionRunTest, TagChoicesCountOnlyWhenExactlyOne) {
  const std::string tagged = ReadFile(std::string(PELORIN_TEST_DATA_DIR) + "/v24_cover_lyrics.mp3");
  WriteFile(dir.Host("rip/t1.mp3"), tagged);
  struct Case {
    int unicode, keep;
  };
  // The pair 2, 2 has to give the same result as 0, 0; the first four pairs show that the two
  // switches work independently of each other.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
    SCOPED_TRACE(std::to_string(c.unicode) + " " + std::to_string(c.keep));
    run.m_bV2Unicode = c.unicode;
    run.m_bKeepFrames = c.keep;
    run.OnConvert();
    ASSERT_EQ(run.LastError(), -1);
    // Written anew in each round, because WriteTags changes the file in place and the next round
    // must start from the original tag.
    WriteFile(dir.Host("out/steps.mp3"), tagged);
    ASSERT_EQ(run.WriteTags(dir.Win("out/steps.mp3"), 0), 1);
    for (const char* name : {"out/A/B/01 - X0.mp3", "out/steps.mp3"}) {
      const std::string copy = ReadFile(dir.Host(name));
      // A v2.4 tag: TMED (15 bytes), then TALB, whose encoding byte is 3 for UTF-8.
      ASSERT_EQ(copy.substr(25, 4), "TALB") << name;
      // The tag header takes 10 bytes and the TMED frame 15, so TALB starts at 25; its own 10-byte
      // frame header puts the encoding byte at 35.
      EXPECT_EQ(copy[35], c.unicode == 1 ? '\x03' : '\0') << name;
      // APIC is the picture frame of the old tag. It shows whether the frames that the run does
      // not write itself were carried over.
      EXPECT_EQ(copy.find("APIC") != std::string::npos, c.keep == 1) << name;
    }
  }
}

TEST_F(ConversionRunTest, ExistingCopiesAreReplacedWithoutAQuestion) {
  testing::MakeDirs(dir.Host("out/A/B"));
  WriteFile(dir.Host("out/A/B/01 - X0.mp3"), "old");
  run.m_bTag = 0;
  run.OnConvert();
  EXPECT_EQ(run.LastError(), -1);
  EXPECT_EQ(ReadFile(dir.Host("out/A/B/01 - X0.mp3")), testing::SampleMp3() + "0");
}

TEST_F(ConversionRunTest, DryRunBuildsEveryNameAsksNothingAndChangesNothing) {
  // The directory is missing, so a real run would ask. A dry run reports the need through
  // createDirectory in the plan instead.
  run.m_szOutDir = dir.Win("new");
  run.m_bDryRun = true;
  // With the move switched on, the comparison of the tree also shows that a dry run deletes no
  // source.
  run.m_bMove = 1;
  const std::set<std::string> before = Tree();
  run.OnConvert();
  EXPECT_EQ(run.LastError(), -1);
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(std::count_if(run.events.begin(), run.events.end(),
                          [](const std::string& e) { return e.starts_with("ask"); }),
            0);
  ASSERT_TRUE(run.planned);
  EXPECT_TRUE(run.planned->createDirectory);
  // The planned directory ends in a separator, so a file name can be appended to it directly.
  EXPECT_EQ(run.planned->directory, dir.Win("new/A/B") + "\\");
  ASSERT_EQ(run.tracks.size(), 3u);
  EXPECT_EQ(run.tracks[2].first, dir.Win("rip/t3.mp3"));
  EXPECT_EQ(run.tracks[2].second, dir.Win("new/A/B/03 - X2.mp3"));
}

// Over the four destination forms and a table of patterns, the dry run's plan names exactly
// the files the real run then creates.
TEST_F(ConversionRunTest, DryRunPlanEqualsWhatTheRunCreates) {
  const char* const dirPatterns[] = {"@ar", "@ar\\@nm", "@st\\@nm\\@ar", "@nm"};
  const char* const filePatterns[] = {"@tr - @nm", "@ar - @tr", "@nm", "@tr@@nm x"};
  // Gives @st something to expand to; an empty directory level would be refused.
  run.table.m_pszHeaderStyle = "S";
  int round = 0;
  for (const int makeDir : {0, 1}) {
    for (const int chgFile : {0, 1}) {
      for (const char* dirPattern : dirPatterns) {
        for (const char* filePattern : filePatterns) {
          SCOPED_TRACE(std::to_string(makeDir) + std::to_string(chgFile) + dirPattern + " / " +
                       filePattern);
          // Two switches and four patterns of each kind make 2 * 2 * 4 * 4 = 64 rounds. Each gets
          // a directory of its own, so that files from one round are not taken for the result of
          // another.
          const std::string out = "out" + std::to_string(++round);
          testing::MakeDirs(dir.Host(out));
          RecordingRun dry = Fresh();
          dry.m_szOutDir = dir.Win(out);
          dry.m_bMakeDir = makeDir;
          dry.m_bChgFile = chgFile;
          dry.m_dirPatternOverride = dirPattern;
          dry.m_filePatternOverride = filePattern;
          dry.m_bTag = 0;
          // Copied before the dry-run switch is set and before anything has run, so the two runs
          // differ in that switch alone.
          RecordingRun real = dry;
          dry.m_bDryRun = true;
          dry.OnConvert();
          ASSERT_EQ(dry.LastError(), -1) << dry.detail;
          real.OnConvert();
          ASSERT_EQ(real.LastError(), -1) << real.detail;
          std::set<std::string> planned;
          for (const auto& [source, destination] : dry.tracks) {
            planned.insert(destination);
          }
          std::set<std::string> created;
          for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Host(out))) {
            if (e.is_regular_file()) {
              // Turns the path found on disk back into the core's Windows form, so that both sets
              // hold comparable strings.
              created.insert(*platform::FromHostPath(e.path().string()));
            }
          }
          EXPECT_EQ(planned, created);
        }
      }
    }
  }
}

TEST_F(ConversionRunTest, PatternOverridesReplaceTheSelectedPatterns) {
  run.m_dirPatternOverride = "@st";
  run.m_filePatternOverride = "@nm (@tr)";
  // Either index alone would stop the run, with messages 3 and 9; an override makes the selection
  // unnecessary.
  run.m_nDirIndex = -1;
  run.m_nFileIndex = -1;
  run.table.m_pszHeaderStyle = "Jazz";
  run.m_bTag = 0;
  run.OnConvert();
  EXPECT_EQ(run.LastError(), -1);
  EXPECT_TRUE(Exists(dir.Host("out/Jazz/X0 (01).mp3")));
}

// What the window does during a run (a drop, a new playlist, another press of 実行 from a
// message box's event loop) changes nothing about the run under way.
TEST_F(ConversionRunTest, RunWorksOnTheListsAsTheyWereWhenItStarted) {
  run.m_bTag = 0;
  int nested = 0;
  // Runs at the start of each track, the first included, so the lists have changed before a single
  // file is copied.
  run.duringTrack = [&](RecordingRun& r) {
    r.files.DeleteAll();
    r.files.AddFile(dir.Win("rip/t3.mp3"));
    r.table.m_entries[1].name = "changed";
    r.table.m_nCount = 0;
    // Even a refused run records events, so an unchanged count proves that the nested call
    // returned without doing anything. The variable nested counts the calls that did more.
    const std::size_t events = r.events.size();
    r.OnConvert();  // a second run while this one is under way does nothing
    nested += r.events.size() == events ? 0 : 1;
  };
  run.OnConvert();
  ASSERT_EQ(run.LastError(), -1) << run.detail;
  EXPECT_EQ(nested, 0);
  ASSERT_EQ(run.tracks.size(), 3u);
  EXPECT_EQ(ReadFile(dir.Host("out/A/B/02 - X1.mp3")), testing::SampleMp3() + "1");
  EXPECT_FALSE(Exists(dir.Host("out/A/B/02 - changed.mp3")));
  // Once it has ended, a run starts again, with the lists as they are now.
  run.duringTrack = nullptr;
  run.OnConvert();
  // The callback left m_nCount at 0, so the playlist shows no rows and the new run is refused.
  EXPECT_EQ(run.LastError(), messages::kNoLists);
}

TEST_F(ConversionRunTest, HostMayStopBeforeATrack) {
  run.stopBefore = 2;
  run.m_bMove = 1;
  run.OnConvert();
  // A stop asked for by the host is not an error: the code stays at -1 and no box opens, although
  // the status line shows the error text.
  EXPECT_EQ(run.LastError(), -1);
  EXPECT_TRUE(run.outcome.stopped);
  EXPECT_EQ(run.outcome.tracksDone, 2);
  EXPECT_EQ(run.events.back(), "end");
  // The status comes directly before end, so there is no error box between them.
  EXPECT_EQ(run.events[run.events.size() - 2], "status 変換エラー");
  EXPECT_TRUE(Exists(dir.Host("out/A/B/02 - X1.mp3")));
  EXPECT_FALSE(Exists(dir.Host("out/A/B/03 - X2.mp3")));
  EXPECT_EQ(ReadFile(dir.Host("rip/t3.mp3")), testing::SampleMp3() + "2");  // not begun
}

// Each refusal names what it concerns beside the fixed text.
TEST_F(ConversionRunTest, RefusalsCarryTheirDetail) {
  const struct {
    const char* label;
    std::function<void(RecordingRun&)> setup;
    std::string expected;
  } cases[] = {
      {"clash",
       [](RecordingRun& r) {
         // Fixes the row count at three. Overwriting entry 2 with entry 0 also copies its
         // originalIndex, and the rows derived from the table could then disagree with the number
         // of files and hide the clash behind another refusal.
         r.playlistRows = 3;
         r.table.m_entries[2] = r.table.m_entries[0];
       },
       "1 曲目と 3 曲目の出力先が同じです"},
      {"missing_source", [this](RecordingRun&) { std::filesystem::remove(dir.Host("rip/t3.mp3")); },
       dir.Host("rip/t3.mp3") + ": ファイルまたはディレクトリがありません"},
      {"counts", [](RecordingRun& r) { r.playlistRows = 2; },
       "ASX 情報リスト: 2 行、MP3 ファイルリスト: 3 行"},
  };
  // The order of the cases matters, since they share one directory: missing_source deletes t3.mp3
  // for good. The case after it is refused for its row counts, before any source is looked at.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingRun fresh = Fresh();
    c.setup(fresh);
    fresh.OnConvert();
    EXPECT_NE(fresh.detail.find(c.expected), std::string::npos) << fresh.detail;
  }
}

// The audio of track `i` as the fixture writes it.
std::string Audio(int i) {
  return testing::SampleMp3() + std::to_string(i);
}

// Arms `action` for the moment the copy of track `track` (1-based) has written its bytes.
void DuringCopyOf(RecordingRun& r, int track, std::function<void()> action) {
  // Shared by the two closures below, both of which outlive this call. The flag joins two sources
  // of information: duringTrack knows which track is running, the fault hook knows when bytes are
  // being copied.
  auto armed = std::make_shared<bool>(false);
  r.duringTrack = [armed, track](RecordingRun& run) {
    *armed = static_cast<int>(run.tracks.size()) == track;
  };
  // The flag is cleared before the action runs, so the action happens once even if the copy
  // reports progress several times. The hook returns false, so the copy goes on. It stays in place
  // until the caller clears it.
  platform::fault::SetHook([armed, action](platform::fault::Op op) {
    if (op == platform::fault::Op::kDuringCopy && *armed) {
      *armed = false;
      action();
    }
    return false;
  });
}

TEST_F(ConversionRunTest, OldTagClaimingMoreThanTheFileFailsWithMessage8AndKeepsTheSource) {
  // A v2.3 header whose size (100000 bytes) claims more than the 90 KB file holds: written as
  // it claims, the copy would be the new tag alone.
  std::string audio;
  while (audio.size() < 90000) {
    audio += testing::SampleMp3();
  }
  // An ID3v2 size carries 7 bits in each byte: 6 * 16384 + 13 * 128 + 32 = 100000. The length 10
  // is given because the header contains zero bytes.
  const std::string source = std::string("ID3\x03\x00\x00\x00\x06\x0D\x20", 10) + audio;
  for (const int move : {1, 0}) {
    SCOPED_TRACE(move == 1 ? "move" : "copy");
    WriteFile(dir.Host("rip/t2.mp3"), source);
    RecordingRun r = Fresh();
    r.m_bMove = move;
    r.OnConvert();
    EXPECT_EQ(r.LastError(), messages::kTagFailed);
    EXPECT_EQ(r.outcome.tracksDone, 1);
    EXPECT_EQ(ReadFile(dir.Host("rip/t2.mp3")), source);
    // The copy holds every byte of the source, the ID3v1 block behind it.
    const std::string copy = ReadFile(dir.Host("out/A/B/02 - X1.mp3"));
    ASSERT_EQ(copy.size(), source.size() + 128);
    EXPECT_EQ(copy.substr(0, source.size()), source);
    EXPECT_NE(r.detail.find("02 - X1.mp3"), std::string::npos) << r.detail;
    EXPECT_NE(r.detail.find("古い ID3v2 タグがファイルより大きい"), std::string::npos) << r.detail;
    EXPECT_EQ(ReadFile(dir.Host("rip/t3.mp3")), Audio(2));
    std::filesystem::remove_all(dir.Host("out/A"));
    // The move has taken the first source away, and the copy round that follows needs all three.
    if (move == 1) {
      WriteFile(dir.Host("rip/t1.mp3"), Audio(0));
    }
  }
}

TEST_F(ConversionRunTest, SourceChangedDuringItsCopyIsKept) {
  struct Case {
    const char* label;
    std::function<void(const std::string&)> change;
    int tag;
  };
  const Case cases[] = {
      // An encoder still appending.
      {"grown",
       [](const std::string& path) {
         std::ofstream(path, std::ios::app) << std::string(4000, 'n');
       },
       1},
      // A rewrite in place (dd conv=notrunc): same size, other bytes.
      {"overwritten",
       [](const std::string& path) {
         // Opening for reading and writing without truncation keeps the file's length, so a check
         // of the size alone would miss this change.
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f << "overwritten";
       },
       1},
      // Without tags a move is a rename, which takes whatever the file holds; through a
      // symbolic link it is a copy again.
      {"grown_untagged_copy",
       [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir.Host("out/A"));
    for (int i = 0; i < 3; ++i) {
      WriteFile(dir.Host("rip/t" + std::to_string(i + 1) + ".mp3"), Audio(i));
    }
    RecordingRun r = Fresh();
    r.m_bMove = 1;
    r.m_bTag = c.tag;
    const std::string path = dir.Host("rip/t2.mp3");
    // From another thread, as another program would.
    DuringCopyOf(r, 2, [&c, path] { std::thread(c.change, path).join(); });
    // An ordinary file would simply be renamed and would not reach the copy step where the change
    // is made. Behind a link, the source has to be copied.
    if (c.tag == 0) {
      std::filesystem::rename(path, dir.Host("rip/t2-real.mp3"));
      std::filesystem::create_symlink("t2-real.mp3", path);
    }
    const std::string target = c.tag == 0 ? dir.Host("rip/t2-real.mp3") : path;
    r.OnConvert();
    platform::fault::ClearHook();
    // The move is what fails, not the copy: the new file is in place, but the source has changed
    // since it was read and must not be deleted.
    EXPECT_EQ(r.LastError(), messages::kMoveFailed);
    EXPECT_EQ(r.outcome.tracksDone, 1);
    EXPECT_NE(r.detail.find("rip/t2.mp3"), std::string::npos) << r.detail;
    // The source with what came during the copy; the copy with what was read.
    const std::string changed = ReadFile(target);
    EXPECT_NE(changed, Audio(1));
    EXPECT_TRUE(Exists(path));
    const std::string copy = ReadFile(dir.Host("out/A/B/02 - X1.mp3"));
    // The first 100 bytes are the same in all cases, because the overwriting starts at offset 100.
    // They are searched for, since a tag may stand in front of the audio.
    EXPECT_NE(copy.find(Audio(1).substr(0, 100)), std::string::npos);
    EXPECT_EQ(ReadFile(dir.Host("rip/t3.mp3")), Audio(2));
    std::filesystem::remove(path);
    std::filesystem::remove(dir.Host("rip/t2-real.mp3"));
  }
}

TEST_F(ConversionRunTest, FailedFlushOfTheDirectoryStopsTheMoveWithTheTrackWhole) {
  for (const int tag : {1, 0}) {
    SCOPED_TRACE(tag == 1 ? "tagged: written anew" : "untagged: renamed");
    std::filesystem::remove_all(dir.Host("out/A"));
    for (int i = 0; i < 3; ++i) {
      WriteFile(dir.Host("rip/t" + std::to_string(i + 1) + ".mp3"), Audio(i));
    }
    RecordingRun r = Fresh();
    r.m_bMove = 1;
    r.m_bTag = tag;
    auto armed = std::make_shared<bool>(false);
    // Set again at each track, so directory flushes fail during the second one alone and the first
    // track can finish.
    r.duringTrack = [armed](RecordingRun& run) { *armed = run.tracks.size() == 2; };
    platform::fault::SetHook([armed](platform::fault::Op op) {
      return op == platform::fault::Op::kFlushDirectory && *armed;
    });
    r.OnConvert();
    platform::fault::ClearHook();
    EXPECT_EQ(r.LastError(), messages::kMoveFailed);
    EXPECT_EQ(r.outcome.tracksDone, 1);
    EXPECT_NE(r.detail.find("入出力エラー"), std::string::npos) << r.detail;
    const std::string copy = dir.Host("out/A/B/02 - X1.mp3");
    ASSERT_TRUE(Exists(copy));
    EXPECT_NE(ReadFile(copy).find(Audio(1)), std::string::npos);
    // Checked for the tagged case only: a rename has already carried the source to its new name
    // when the flush fails, and the audio is then found at the destination.
    if (tag == 1) {
      // Written anew: the source stays until the copy is known to be on the disk.
      EXPECT_EQ(ReadFile(dir.Host("rip/t2.mp3")), Audio(1));
    }
    EXPECT_EQ(ReadFile(dir.Host("rip/t3.mp3")), Audio(2));
  }
}

TEST_F(ConversionRunTest, ControlCharactersInNamesAreRefusedAlsoInADryRun) {
  struct Case {
    const char* label;
    std::function<void(RecordingRun&)> setup;
    int message;
  };
  const Case cases[] = {
      {"album_title_with_escape", [](RecordingRun& r) { r.table.m_pszHeaderName = "B\x1b[2J"; },
       messages::kDirectoryCreationFailed},
      {"artist_with_delete", [](RecordingRun& r) { r.table.m_pszHeaderArtist = "A\x7f"; },
       messages::kDirectoryCreationFailed},
      {"track_title_with_tab", [](RecordingRun& r) { r.table.m_entries[1].name = "X\t1"; },
       messages::kCopyFailed},
      {"track_title_with_newline",
       [](RecordingRun& r) {
         // No directory is made in this case, which shows that the file name is checked on its
         // own.
         r.m_bMakeDir = 0;
         r.table.m_entries[2].name = "X\n2";
       },
       messages::kCopyFailed},
  };
  for (const Case& c : cases) {
    // A dry run has to reach the same refusal with the same events, or its plan would promise
    // names that the real run rejects.
    for (const bool dryRun : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (dryRun ? " dry run" : ""));
      ExpectRefused(
          [&](RecordingRun& r) {
            r.m_bMove = 1;
            r.m_bDryRun = dryRun;
            c.setup(r);
          },
          c.message, true, false);
    }
  }
}

TEST_F(ConversionRunTest, SymbolicLinkGivenAsAMoveSourceIsCopiedThenRemoved) {
  testing::MakeDirs(dir.Host("store"));
  for (const int tag : {0, 1}) {
    SCOPED_TRACE(tag == 1 ? "tagged" : "untagged");
    std::filesystem::remove_all(dir.Host("out/A"));
    // Written again in each round, so that the last check compares against known contents.
    WriteFile(dir.Host("store/t1.mp3"), Audio(0));
    std::filesystem::remove(dir.Host("rip/t1.mp3"));
    // Relative: renamed into the album it would point nowhere.
    std::filesystem::create_symlink("../store/t1.mp3", dir.Host("rip/t1.mp3"));
    for (int i = 1; i < 3; ++i) {
      WriteFile(dir.Host("rip/t" + std::to_string(i + 1) + ".mp3"), Audio(i));
    }
    RecordingRun r = Fresh();
    r.m_bMove = 1;
    r.m_bTag = tag;
    r.OnConvert();
    ASSERT_EQ(r.LastError(), -1) << r.detail;
    const std::string copy = dir.Host("out/A/B/01 - X0.mp3");
    // The destination must be a regular file with the audio in it, not the link under a new name.
    EXPECT_FALSE(std::filesystem::is_symlink(copy));
    EXPECT_NE(ReadFile(copy).find(Audio(0)), std::string::npos);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.Host("rip/t1.mp3")));
    EXPECT_FALSE(Exists(dir.Host("rip/t1.mp3")));
    // The file it named is not the link's to give away.
    EXPECT_EQ(ReadFile(dir.Host("store/t1.mp3")), Audio(0));
  }
}

TEST_F(ConversionRunTest, ARunNeverReplacesAFileItWrote) {
  for (const int move : {0, 1}) {
    SCOPED_TRACE(move == 1 ? "move" : "copy");
    std::filesystem::remove_all(dir.Host("out/A"));
    for (int i = 0; i < 3; ++i) {
      WriteFile(dir.Host("rip/t" + std::to_string(i + 1) + ".mp3"), Audio(i));
    }
    RecordingRun r = Fresh();
    r.m_bMove = move;
    // What a file system that takes two names as one does: the second track's name leads to
    // the first track's file.
    r.duringTrack = [this](RecordingRun& run) {
      // The link appears after the plan was accepted and the first track written, so only a check
      // just before the replacement can catch it. An unrelated older file under this name would be
      // replaced; this one is the first track's output.
      if (run.tracks.size() == 2) {
        std::filesystem::create_hard_link(dir.Host("out/A/B/01 - X0.mp3"),
                                          dir.Host("out/A/B/02 - X1.mp3"));
      }
    };
    r.OnConvert();
    EXPECT_EQ(r.LastError(), messages::kCopyFailed);
    EXPECT_EQ(r.outcome.tracksDone, 1);
    EXPECT_NE(r.detail.find("02 - X1.mp3"), std::string::npos) << r.detail;
    const std::string first = ReadFile(dir.Host("out/A/B/01 - X0.mp3"));
    // The first track is still whole: its audio follows the 10 + 1024 bytes of the ID3v2 tag.
    EXPECT_EQ(first.substr(1034, Audio(0).size()), Audio(0));
    EXPECT_EQ(ReadFile(dir.Host("rip/t2.mp3")), Audio(1));
  }
}

// A move source on a read-only mount cannot be deleted, even by root: refused in the plan, in a
// dry run too.
TEST_F(ConversionRunTest, MoveSourceOnAReadOnlyMountIsRefusedBeforeAnything) {
  const std::string mount = dir.Host("ro");
  testing::MakeDirs(mount);
  if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + mount + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root in a mount namespace of its own)";
  }
  // Unmounts from a destructor, so that an assertion that leaves the test early does not leave the
  // mount behind. It runs before the fixture's directory goes away, and the lazy option detaches
  // the mount even while something still uses it.
  struct Unmount {
    std::string path;
    ~Unmount() { (void)std::system(("umount -l '" + path + "' 2>/dev/null").c_str()); }
  } unmount{mount};
  // Has to be written before the mount is made read-only.
  WriteFile(dir.Host("ro/t1.mp3"), Audio(0));
  ASSERT_EQ(std::system(("mount -o remount,ro '" + mount + "'").c_str()), 0);
  // The list is built again so that the file on the mount comes first and the three files still
  // match the three playlist rows.
  run.files.DeleteAll();
  run.files.AddFile(dir.Win("ro/t1.mp3"));
  run.files.AddFile(dir.Win("rip/t2.mp3"));
  run.files.AddFile(dir.Win("rip/t3.mp3"));
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    ExpectRefused(
        [dryRun](RecordingRun& r) {
          r.m_bMove = 1;
          r.m_bDryRun = dryRun;
        },
        messages::kMoveFailed, true, false);
  }
  // Copied, it is only read.
  RecordingRun copy = Fresh();
  copy.OnConvert();
  EXPECT_EQ(copy.LastError(), -1) << copy.detail;
}

// The old file that a track replaced could not be removed: the track is done, the run says what
// it left, and the next run into the directory removes it.
TEST_F(ConversionRunTest, AnOldFileThatCouldNotBeRemovedIsReportedAndGoesNextRun) {
  testing::MakeDirs(dir.Host("out/A/B"));
  WriteFile(dir.Host("out/A/B/02 - X1.mp3"), "an older copy");
  {
    // Makes deletions fail while the guard lives. The run copies, so its sources need no deleting.
    testing::FaultGuard failUnlink(platform::fault::Op::kUnlink);
    run.OnConvert();
  }
  // A leftover is reported as a note and does not turn a finished run into a failed one.
  ASSERT_EQ(run.LastError(), -1);
  ASSERT_EQ(run.outcome.notes.size(), 1u);
  EXPECT_NE(Utf8(run.outcome.notes[0]).find("02 - X1.mp3"), std::string::npos);
  EXPECT_NE(Utf8(run.outcome.notes[0]).find("次の実行で消します"), std::string::npos);
  EXPECT_EQ(testing::Names(dir.Host("out/A/B")).size(), 4u);  // three tracks and the old file
  RecordingRun again = Fresh();
  again.OnConvert();
  ASSERT_EQ(again.LastError(), -1);
  EXPECT_TRUE(again.outcome.notes.empty());
  EXPECT_EQ(testing::Names(dir.Host("out/A/B")),
            (std::vector<std::string>{"01 - X0.mp3", "02 - X1.mp3", "03 - X2.mp3"}));
}

TEST_F(ConversionRunTest, PlannedTracksCarryEverythingTheirStepNeeds) {
  // A dry run hands over the plan without carrying it out, so the fields can be examined with no
  // effect on the files.
  run.m_bDryRun = true;
  run.m_bMove = 1;
  run.m_bTagV11 = 0;
  run.m_bV2Unicode = 1;
  run.OnConvert();
  ASSERT_EQ(run.LastError(), -1);
  ASSERT_TRUE(run.planned);
  EXPECT_EQ(run.planned->nameCase, platform::NameCase::kExact);  // the test's ext4 or tmpfs
  ASSERT_EQ(run.planned->tracks.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const PlannedTrack& t = run.planned->tracks[static_cast<std::size_t>(i)];
    EXPECT_EQ(t.slot, i);
    EXPECT_EQ(t.entry.name, "X" + std::to_string(i));
    EXPECT_EQ(t.tag, 1);
    // The switches are carried in each track as they stood when the plan was made, including the
    // two changed above; tagV20 keeps its default of 1.
    EXPECT_EQ(t.tagV11, 0);
    EXPECT_EQ(t.tagV20, 1);
    EXPECT_TRUE(t.move);
    EXPECT_TRUE(t.id3v2.unicode);
    EXPECT_EQ(t.durability, platform::Durability::kDisk);
    ASSERT_TRUE(t.sourceSeen);
    EXPECT_EQ(t.sourceSeen->size, Audio(i).size());
  }
}

TEST(CreateDirectoryTreeTest, RefusesWhatItCannotCreate) {
  // The list covers a missing or malformed drive, a network path, a doubled separator, a blank
  // before a separator, a forward slash and the reserved characters. A colon is accepted only
  // directly behind the drive letter.
  const char* const refused[] = {"C",
                                 "C:",
                                 "Cx\\a\\",
                                 "\\\\server\\share\\a\\",
                                 "C:\\a\\\\b\\",
                                 "C:\\a \\b\\",
                                 "C:\\a/b\\",
                                 "C:\\a*b\\",
                                 "C:\\a\"b\\",
                                 "C:\\a<b\\",
                                 "C:\\a>b\\",
                                 "C:\\a|b\\",
                                 "C:\\a:b\\"};
  for (const char* path : refused) {
    std::string copy = path;
    EXPECT_EQ(PelorinCore::CreateDirectoryTree(copy), 0) << path;
  }
}

TEST(CreateDirectoryTreeTest, StopsAtAFileInTheWay) {
  TempDir dir;
  WriteFile(dir.Host("file"), "x");
  // The path ends in a separator, like the directory in a plan, so sub is itself a level to be
  // created.
  std::string path = dir.Win("file/sub") + "\\";
  EXPECT_EQ(PelorinCore::CreateDirectoryTree(path), 0);
  EXPECT_EQ(ReadFile(dir.Host("file")), "x");
}

// A parent that cannot be made: the reason given is the parent's, not the "no such directory"
// of the last attempt below it. An immutable folder refuses a new entry even to root.
TEST(CreateDirectoryTreeTest, GivesTheReasonTheMissingParentCouldNotBeMade) {
  TempDir dir;
  testing::MakeDirs(dir.Host("locked"));
  const int fd = ::open(dir.Host("locked").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The present flags are read first so that setting the new one keeps the others. If reading
  // fails, the second call is skipped and the test takes the path for unsupported file systems.
  const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         ::ioctl(fd, FS_IOC_SETFLAGS, &(flags |= FS_IMMUTABLE_FL)) == 0;
  if (!immutable) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a folder immutable here (needs root on ext4, xfs, btrfs)";
  }
  // Two levels are missing. Creating album alone would fail because artist does not exist, which
  // is the misleading reason that must not be reported.
  std::string path = dir.Win("locked/artist/album") + "\\";
  std::error_code ec;
  const int made = PelorinCore::CreateDirectoryTree(path, ec);
  // Undone before the checks: the temporary directory could not be removed while the folder is
  // immutable, whatever the checks find.
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(made, 0);
  // Linux answers a new entry in an immutable directory with EPERM; "no such file or directory"
  // here would mean that the error of the deeper level had replaced the first one.
  EXPECT_EQ(ec, std::errc::operation_not_permitted) << ec.message();
  EXPECT_FALSE(Exists(dir.Host("locked/artist")));
}

}  // namespace
}  // namespace pelorin
