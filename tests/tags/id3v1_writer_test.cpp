/*
 * Checks WriteId3v1Tag by its result, 1 or 0, and by comparing the file's bytes after the call
 * with bytes put together here. A table covers where the block goes, how texts are cut and which
 * files are too short. The failure fixture writes a real MP3, each test then sets up one obstacle,
 * and a shared check expects 0 and an untouched file. Fault hooks stay set until they are cleared,
 * so the fixture clears them after every test.
 */
#include "convert/id3v1_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "tests/support/test_support.h"
#include "tests/tags/tag_entry.h"

namespace pelorin {
namespace {

using platform::File;
using testing::Cp932;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// One 30-byte text field: `bytes` (at most 30) and zero bytes after them.
std::string Field(std::string bytes) {
  // Checked before the resize, which would otherwise quietly shorten a wrong expectation.
  EXPECT_LE(bytes.size(), 30u);
  bytes.resize(30, '\0');
  return bytes;
}

// The block as the file must hold it, built from the table of offsets.
std::string Block(const std::string& title, const std::string& artist, const std::string& album,
                  unsigned char track) {
  // The fields add up to 3 + 3 * 30 + 4 = 97 bytes here; the comment, the zero byte, the track and
  // the genre bring them to 128.
  std::string block = "TAG" + Field(title) + Field(artist) + Field(album) + "2002";
  block += std::string(28, '\0');  // comment
  block += '\0';                   // the ID3v1.1 zero byte
  block += static_cast<char>(track);
  block += '\xFF';  // no genre
  EXPECT_EQ(block.size(), 128u);
  return block;
}

using testing::Entry;

// `index` counts from zero and the track in the block from one: index 2 gives track 3.
struct V1Case {
  const char* name;
  std::string before;
  TrackInfo entry;
  int index;
  int result;
  std::string after;
};
void PrintTo(const V1Case& c, std::ostream* os) {
  *os << c.name;
}

// The bytes step down from 0xFF to 5 and start over after 251, so audio moved by a block's length
// does not match. Neighbours differ by one, so the pattern can never spell "TAG" by itself.
std::string Audio(std::size_t size) {
  std::string audio(size, '\0');
  for (std::size_t k = 0; k < size; ++k) {
    audio[k] = static_cast<char>(0xFF - k % 251);
  }
  return audio;
}

std::vector<V1Case> V1Cases() {
  const TrackInfo abc = Entry("Title", "Artist", "Album");
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  // 3 + 90 + 4 + 30 + 1 = 128 bytes, with a comment that uses all 30 bytes and so has no track
  // number.
  const std::string oldBlock = "TAG" + std::string(30, 't') + std::string(30, 'r') +
                               std::string(30, 'l') + "1999" + std::string(30, 'c') + "\x11";
  // "ソ表" and "あ": trail bytes 0x5C stay as they are; a cut never leaves a lone lead byte.
  const std::string sjis = Cp932("ソ表示");
  // 31 bytes in all: the two-byte character would straddle the 30-byte limit, so only the 29
  // letters may remain.
  const std::string lead = std::string(29, 'a') + Cp932("あ");
  const std::string fifteen = Cp932("予予予予予予予予予予予予予予予");  // 30 bytes, 0x97 0x5C each
  // The size limit is tried on both sides: 128 bytes starting with "TAG" are replaced whole, while
  // 127 bytes are refused. In the cut cases "b" + `fifteen` is 31 bytes, of which 1 + 28 remain,
  // since the fifteenth character would end at byte 31.
  return {
      {"Plain128BytesGetsBlockAppended", Audio(128), abc, 0, 1,
       Audio(128) + Block("Title", "Artist", "Album", 1)},
      {"WholeFileIsOldBlock", "TAG" + Audio(125), abc, 0, 1, Block("Title", "Artist", "Album", 1)},
      {"LowerCaseTagIsNoBlock", Audio(200) + "tag" + Audio(125), abc, 0, 1,
       Audio(200) + "tag" + Audio(125) + Block("Title", "Artist", "Album", 1)},
      {"OldCommentAndGenreAreLost", Audio(300) + oldBlock, abc, 2, 1,
       Audio(300) + Block("Title", "Artist", "Album", 3)},
      {"ThirtyByteTitleHasNoTerminator", Audio(128), Entry(thirty, "", ""), 0, 1,
       Audio(128) + Block(thirty, "", "", 1)},
      {"ThirtyOneByteTitleIsCut", Audio(128), Entry(thirty + "4", thirty + "45", thirty + "456"), 0,
       1, Audio(128) + Block(thirty, thirty, thirty, 1)},
      {"CutEndsAfterTheLastWholeCharacter", Audio(128),
       Entry(lead, fifteen + Cp932("予"), "b" + fifteen), 0, 1,
       Audio(128) + Block(std::string(29, 'a'), fifteen, "b" + fifteen.substr(0, 28), 1)},
      {"ShiftJisBytesUnchanged", Audio(128), Entry(sjis, sjis + "B", Cp932("アルバム")), 0, 1,
       Audio(128) + Block(sjis, sjis + "B", Cp932("アルバム"), 1)},
      {"AbsentTextsAreZeroFields", Audio(128), Entry(std::nullopt, std::nullopt, std::nullopt), 4,
       1, Audio(128) + Block("", "", "", 5)},
      {"Index31GivesTrack32", Audio(128), abc, 31, 1,
       Audio(128) + Block("Title", "Artist", "Album", 32)},
      {"EmptyFileUnchanged", "", abc, 0, 0, ""},
      {"OneByteFileUnchanged", "x", abc, 0, 0, "x"},
      {"ShortOldBlockUnchanged", "TAG" + Audio(124), abc, 0, 0, "TAG" + Audio(124)},
  };
}

class Id3v1WriterTest : public ::testing::TestWithParam<V1Case> {};

TEST_P(Id3v1WriterTest, WritesBlock) {
  const V1Case& c = GetParam();
  TempDir dir;
  WriteFile(dir.Host("a.mp3"), c.before);
  EXPECT_EQ(WriteId3v1Tag(dir.Win("a.mp3"), c.entry, c.index), c.result);
  EXPECT_EQ(ReadFile(dir.Host("a.mp3")), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, Id3v1WriterTest, ::testing::ValuesIn(V1Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The second texts are shorter or absent, so anything left of the first block would show, as would
// a block appended after it.
TEST(Id3v1Writer, SecondCallReplacesFirstBlock) {
  TempDir dir;
  const std::string audio = testing::SampleMp3();
  WriteFile(dir.Host("a.mp3"), audio);
  ASSERT_EQ(WriteId3v1Tag(dir.Win("a.mp3"), Entry("First title", "A", "B"), 0), 1);
  ASSERT_EQ(WriteId3v1Tag(dir.Win("a.mp3"), Entry("Two", std::nullopt, "C"), 1), 1);
  EXPECT_EQ(ReadFile(dir.Host("a.mp3")), audio + Block("Two", "", "C", 2));
}

// Every way the file cannot be written leaves it as it was.
class Id3v1FailureTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_.Host("a.mp3"), original_); }
  // A hook left in place would make the platform calls of the next test fail too.
  void TearDown() override { platform::fault::ClearHook(); }
  void ExpectFailsUnchanged() {
    EXPECT_EQ(WriteId3v1Tag(dir_.Win("a.mp3"), Entry("T", "R", "L"), 0), 0);
    // ReadFile uses a standard stream and not the platform layer, so it still works while a fault
    // hook is set.
    EXPECT_EQ(ReadFile(dir_.Host("a.mp3")), original_);
  }

  TempDir dir_;
  std::string original_ = testing::SampleMp3();
};

TEST_F(Id3v1FailureTest, MissingFile) {
  EXPECT_EQ(WriteId3v1Tag(dir_.Win("none.mp3"), Entry("T", "R", "L"), 0), 0);
  EXPECT_FALSE(testing::Exists(dir_.Host("none.mp3")));
}

TEST_F(Id3v1FailureTest, ReadOnlyFile) {
  testing::SetReadOnly(dir_.Host("a.mp3"), true);
  ExpectFailsUnchanged();
}

// `holder` must stay open until the check is over; an opener that only reads is enough to make the
// write fail.
TEST_F(Id3v1FailureTest, FileHeldByAnotherOpener) {
  File holder = File::OpenExisting(dir_.Win("a.mp3"), File::Access::kRead);
  ASSERT_TRUE(holder.IsOpen());
  ExpectFailsUnchanged();
}

TEST_F(Id3v1FailureTest, ReadError) {
  platform::fault::SetHook([](platform::fault::Op op) { return op == platform::fault::Op::kRead; });
  ExpectFailsUnchanged();
}

TEST_F(Id3v1FailureTest, WriteError) {
  platform::fault::SetHook(
      [](platform::fault::Op op) { return op == platform::fault::Op::kWrite; });
  ExpectFailsUnchanged();
}

TEST_F(Id3v1FailureTest, DiskFullInsideTheBlock) {
  // Room for half a block: the part that went in is taken out again.
  testing::FileSizeLimit limit(original_.size() + 64);
  ExpectFailsUnchanged();
}

// Only the result is checked here: closing comes after the writing, and the test promises nothing
// about the bytes.
TEST_F(Id3v1FailureTest, CloseErrorIsReported) {
  platform::fault::SetHook(
      [](platform::fault::Op op) { return op == platform::fault::Op::kClose; });
  EXPECT_EQ(WriteId3v1Tag(dir_.Win("a.mp3"), Entry("T", "R", "L"), 0), 0);
}

}  // namespace
}  // namespace pelorin
