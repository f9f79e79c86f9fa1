// The search for album folders and the order of their files; the batch record and the trust it
// is read back under.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "batch/album_folders.h"
#include "batch/natural_order.h"
#include "convert/batch_record.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

using batch::FolderVerdict;

TEST(NaturalOrderTest, DigitsCompareAsNumbersThenBytesDecide) {
  // The test compares results with EXPECT_EQ, so NaturalCompare has to return exactly -1, 0 or 1;
  // another negative or positive number with the right sign would fail.
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"Track2.mp3", "Track10.mp3", -1},
      {"Track10.mp3", "Track2.mp3", 1},
      {"Track02.mp3", "Track2.mp3", -1},  // the same number: byte order ('0' < '2')
      {"Track2.mp3", "Track2.mp3", 0},
      {"a9b", "a10a", -1},
      {"a10a", "a10b", -1},
      {"9", "10", -1},
      {"disc1-track10", "disc2-track1", -1},
      {"99999999999999999999999", "100000000000000000000000", -1},  // past any integer type
      {"abc", "abcd", -1},
      {"B", "a", -1},  // letters as bytes: upper case first
      {"1", "a", -1},
      // A double-byte character whose trail byte is 0x5C or a digit-free byte stays one
      // character: ソ (83 5C) then "2" comes before ソ then "10".
      {"\x83\x5C"
       "2",
       "\x83\x5C"
       "10",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(batch::NaturalCompare(c.a, c.b), c.expected);
    // The swapped pair must give the negated result, as a sort needs a consistent order; for equal
    // names 0 negates to 0, so the same line covers them.
    EXPECT_EQ(batch::NaturalCompare(c.b, c.a), -c.expected);
  }
}

// The tests build a tree through host paths and search it through the Windows form of the same
// path, so found folders and files are compared with dir_.Win().
class AlbumFoldersTest : public ::testing::Test {
 protected:
  // Makes the parent folders first, cutting the host path at its last slash. The default content
  // is one byte, neither a playlist nor audio, so the verdicts here come from names and not from
  // what the files hold.
  void File(const std::string& relative, const std::string& bytes = "x") {
    const std::string host = dir_.Host(relative);
    MakeDirs(host.substr(0, host.rfind('/')));
    WriteFile(host, bytes);
  }
  // Only lib is a root: files put elsewhere in the temporary folder can enter the result only
  // through a link.
  std::vector<batch::AlbumFolder> Find() { return batch::FindAlbumFolders({dir_.Win("lib")}); }

  TempDir dir_;
};

TEST_F(AlbumFoldersTest, EachFolderIsJudgedByWhatIsDirectlyInIt) {
  // The upper-case ASX here and MP3 below must count like their lower-case forms. The tracks are
  // created as 10, 2, 1 and expected back as 1, 2, 10.
  File("lib/Album/list.ASX");
  File("lib/Album/Track10.mp3");
  File("lib/Album/Track2.MP3");
  File("lib/Album/Track1.mp3");
  File("lib/Album/cover.jpg");
  File("lib/Album/Bonus/b.asx");  // an album inside an album
  File("lib/Album/Bonus/b.mp3");
  File("lib/NoList/a.mp3");
  File("lib/Two/a.asx");
  File("lib/Two/b.asx");
  File("lib/Two/a.mp3");
  File("lib/OnlyList/a.asx");
  File("lib/Empty/readme.txt");  // nothing of ours: not listed
  // Deep and Deep/er hold only a folder, so neither gets an entry of its own, yet the search still
  // goes down through them to still.
  MakeDirs(dir_.Host("lib/Deep/er/still"));
  File("lib/Deep/er/still/x.asx");
  File("lib/Deep/er/still/x.mp3");
  // A link to a folder is reported but not entered, so Album and its Bonus are listed once, under
  // their own path.
  ASSERT_EQ(::symlink(dir_.Host("lib/Album").c_str(), dir_.Host("lib/Link").c_str()), 0);
  // A link to a file counts as the file.
  File("elsewhere/real.mp3");
  ASSERT_EQ(::symlink(dir_.Host("elsewhere/real.mp3").c_str(),
                      dir_.Host("lib/NoList/linked.mp3").c_str()),
            0);

  const std::vector<batch::AlbumFolder> found = Find();
  std::vector<std::pair<std::string, FolderVerdict>> seen;
  for (const batch::AlbumFolder& folder : found) {
    // Cutting off the root leaves names such as \Album, which do not depend on where the temporary
    // folder lies.
    seen.emplace_back(folder.folder.substr(dir_.Win("lib").size()), folder.verdict);
  }
  const std::vector<std::pair<std::string, FolderVerdict>> expected = {
      {"\\Album", FolderVerdict::kAlbum},           {"\\Album\\Bonus", FolderVerdict::kAlbum},
      {"\\Deep\\er\\still", FolderVerdict::kAlbum}, {"\\Link", FolderVerdict::kLinkNotFollowed},
      {"\\NoList", FolderVerdict::kNoPlaylist},     {"\\OnlyList", FolderVerdict::kNoMp3},
      {"\\Two", FolderVerdict::kManyPlaylists},
  };
  EXPECT_EQ(seen, expected);
  // A failed EXPECT_EQ above lets the test go on, so an empty result has to stop here before
  // found[0] is read.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].playlist, dir_.Win("lib/Album/list.ASX"));
  EXPECT_EQ(found[0].files, (std::vector<std::string>{dir_.Win("lib/Album/Track1.mp3"),
                                                      dir_.Win("lib/Album/Track2.MP3"),
                                                      dir_.Win("lib/Album/Track10.mp3")}));
  const auto noList = std::find_if(found.begin(), found.end(), [](const auto& f) {
    return f.verdict == FolderVerdict::kNoPlaylist;
  });
  ASSERT_NE(noList, found.end());
  // Both a.mp3 and linked.mp3 are kept even though the folder has no playlist.
  EXPECT_EQ(noList->files.size(), 2u);
  // The expected order puts \Two last; its count is a.asx and b.asx.
  EXPECT_EQ(found.back().playlists, 2);
}

TEST_F(AlbumFoldersTest, ARootThatIsNoFolderAndARootGivenTwiceAreToldOnce) {
  File("lib/A/a.asx");
  File("lib/A/a.mp3");
  // Three roots give two entries: lib with a trailing backslash is the same folder as lib, and the
  // missing root is reported rather than dropped.
  const std::vector<batch::AlbumFolder> found =
      batch::FindAlbumFolders({dir_.Win("lib"), dir_.Win("lib") + "\\", dir_.Win("missing")});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].verdict, FolderVerdict::kAlbum);
  EXPECT_EQ(found[1].verdict, FolderVerdict::kMissing);
  // With hostForm set, folder holds the host path, so it is compared with dir_.Host() and not
  // dir_.Win().
  EXPECT_TRUE(found[1].hostForm);
  EXPECT_EQ(found[1].folder, dir_.Host("missing"));
}

TEST_F(AlbumFoldersTest, ANameShiftJisCannotSpellIsToldNotPassedOver) {
  File("lib/A/a.asx");
  File("lib/A/a.mp3");
  File("lib/A/\xF0\x9F\x8E\xB5.mp3");  // 🎵: no CP932 for it
  const std::vector<batch::AlbumFolder> found = Find();
  ASSERT_EQ(found.size(), 1u);
  // One such name decides the verdict for the whole folder: a.asx and a.mp3 alone would have made
  // it kAlbum.
  EXPECT_EQ(found[0].verdict, FolderVerdict::kUnnamed);
  EXPECT_EQ(found[0].detail, "\xF0\x9F\x8E\xB5.mp3");
}

TEST(BatchRecordTest, ALineCutShortByAKillIsIgnoredAndARunBegunAgainHasNotEnded) {
  // Values after = are hex bytes: 6b reads as k, 41 as A and 42 as B. The text stops inside its
  // last line, with no newline after fin.
  const std::string text =
      "PELORIN-BATCH 1\nid batch-20260101-000000-00\ntime 5\nkey =6b\nmove 1\n"
      "album =41\nalbum =42\nrun =41 20260101-000000-00\nend =41 finished\n"
      "run =42 20260101-000001-00\nend =42 stopped\nrun =42 20260101-000002-00\nend =42 fin";
  const std::optional<BatchRecord> record = ParseBatchRecord(text);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, "batch-20260101-000000-00");
  EXPECT_EQ(record->key, "k");
  EXPECT_TRUE(record->move);
  EXPECT_EQ(record->albums, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(record->LastEnd("A"), "finished");
  // The run ending in 000002 comes after the end marked stopped, so that earlier end no longer
  // counts and the result is empty.
  EXPECT_EQ(record->LastEnd("B"), "");  // its second run began and never ended
  EXPECT_EQ(record->RunsOf("B"),
            (std::vector<std::string>{"20260101-000001-00", "20260101-000002-00"}));
  EXPECT_FALSE(record->Finished());
  // Ids that could lead a path out of the runs folder are no ids.
  EXPECT_FALSE(ParseBatchRecord("PELORIN-BATCH 1\nid batch-../../x\n"));
  EXPECT_FALSE(ParseBatchRecord("PELORIN-RUN 1\nid batch-1\n"));
}

TEST(BatchRecordTest, ARecordIsReadBackOnlyWhenNobodyElseCouldHaveWrittenIt) {
  TempDir dir;
  MakeDirs(dir.Host("runs"));
  // The mode is set outright because a record in a folder that others may write to is refused, as
  // a later step shows.
  ASSERT_EQ(::chmod(dir.Host("runs").c_str(), 0700), 0);
  std::error_code ec;
  std::optional<BatchRecordWriter> writer =
      BatchRecordWriter::Begin(dir.Win("runs"), "k", false, ec);
  ASSERT_TRUE(writer) << ec.message();
  writer->NoteAlbum("Z:\\a");
  const std::string path = writer->Record().path;
  // The same record by its host path, for the system calls; path is the form handed to
  // ReadBatchRecord.
  const std::string host = dir.Host("runs/" + writer->Record().id + ".batch");
  struct stat st {};
  ASSERT_EQ(::stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The untouched record must be accepted first, or the refusals below would prove nothing about
  // the modes, link and owner changed there.
  ASSERT_TRUE(ReadBatchRecord(path, ec)) << ec.message();
  EXPECT_EQ(ListBatches(dir.Win("runs")).size(), 1u);

  // Writable by the group or others: refused (the modes are read, so root sees it too).
  ASSERT_EQ(::chmod(host.c_str(), 0620), 0);
  EXPECT_FALSE(ReadBatchRecord(path, ec));
  EXPECT_EQ(ec, std::errc::operation_not_permitted);
  // Each change is put back before the next one, so that a refusal can only come from the
  // condition being tested.
  ASSERT_EQ(::chmod(host.c_str(), 0600), 0);
  // A folder others may write to: refused.
  ASSERT_EQ(::chmod(dir.Host("runs").c_str(), 0777), 0);
  EXPECT_FALSE(ReadBatchRecord(path, ec));
  ASSERT_EQ(::chmod(dir.Host("runs").c_str(), 0700), 0);
  // Reached through a link: refused.
  const std::string linked = dir.Host("runs/batch-20990101-000000-00.batch");
  // The link has a well-formed record name and points to a record that is accepted by its own
  // path, so being a link is all that is left to refuse. The list still counts one.
  ASSERT_EQ(::symlink(host.c_str(), linked.c_str()), 0);
  EXPECT_FALSE(ReadBatchRecord(dir.Win("runs/batch-20990101-000000-00.batch"), ec));
  EXPECT_EQ(ListBatches(dir.Win("runs")).size(), 1u);
  // Owned by another user: refused.
  if (::geteuid() == 0) {
    // Giving a file to another user takes root, hence the branch. The owner is not put back, so
    // this step has to stay last.
    ASSERT_EQ(::lchown(host.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ReadBatchRecord(path, ec));
    EXPECT_TRUE(ListBatches(dir.Win("runs")).empty());
  } else {
    std::cout << "not root: the test of another user's record is left out\n";
  }
}

}  // namespace
}  // namespace pelorin::testing
