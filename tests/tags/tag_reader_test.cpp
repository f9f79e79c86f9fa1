// Our tags read back by a real tag reader (TagLib): the texts come back as the playlist's CP932
// bytes (TagLib takes them for Latin-1, which keeps every byte), and the audio stays playable.
#include <gtest/gtest.h>
#include <id3v1tag.h>
#include <id3v2header.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <mpegproperties.h>

#include <string>
#include <vector>

#include "convert/id3v1_writer.h"
#include "convert/id3v2_writer.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using namespace std::string_literals;
using testing::Cp932;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Passing false asks for Latin-1, one byte per character, so CP932 bytes compare unchanged. With
// true, TagLib would give UTF-8 and turn each byte above 0x7F into two.
std::string Raw(const TagLib::String& text) {
  return text.to8Bit(false);
}

struct ReaderCase {
  const char* name;
  std::string title;
  std::string artist;
  std::string album;
  int index;
};
void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<ReaderCase> ReaderCases() {
  // "あ" takes two bytes in CP932, so 100 rounds give 200 bytes.
  std::string kana200;
  for (int k = 0; k < 100; ++k) {
    kana200 += Cp932("あ");
  }
  // The second byte of ソ and of 表 in CP932 is 0x5C, the backslash, so the first title shows
  // whether a writer treats that byte as a character of its own.
  return {
      {"ShiftJisTexts", Cp932("ソ表示テスト"), Cp932("アーティスト"), Cp932("アルバム"), 0},
      // Texts of 126 bytes and more: their frames and the ones after them must survive.
      {"LongTexts", kana200, std::string(130, 'R'), Cp932("能") + std::string(252, 'L'), 31},
      {"AbsentAndEmpty", "", "", "", 8},
  };
}

class TagReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(TagReaderTest, BothTagsReadBack) {
  const ReaderCase& c = GetParam();
  TempDir dir;
  const std::string mp3 = testing::SampleMp3();
  WriteFile(dir.Host("a.mp3"), mp3);
  TrackInfo entry;
  entry.name = c.title;
  entry.artist = c.artist;
  // An empty album is left unset, while an empty title or artist is set to an empty string. The
  // last case thus covers both an absent and an empty text.
  if (!c.album.empty()) {
    entry.album = c.album;
  }
  ASSERT_EQ(WriteId3v1Tag(dir.Win("a.mp3"), entry, c.index), 1);
  ASSERT_EQ(WriteId3v2Tag(dir.Win("a.mp3"), entry, c.index, dir.Win("PELORIN.TMP")), 1);

  const std::string after = ReadFile(dir.Host("a.mp3"));
  // The ID3v2 tag takes 1034 bytes in front and the ID3v1 tag 128 at the end, whatever the texts:
  // the long case's 200, 130 and 254 bytes fit the same space as the empty one.
  ASSERT_EQ(after.size(), 1034 + mp3.size() + 128);
  EXPECT_EQ(after.substr(1034, mp3.size()), mp3);

  TagLib::MPEG::File file(dir.Host("a.mp3").c_str());
  ASSERT_TRUE(file.isValid());
  ASSERT_TRUE(file.hasID3v2Tag());
  ASSERT_TRUE(file.hasID3v1Tag());
  const TagLib::ID3v2::Tag* v2 = file.ID3v2Tag();
  EXPECT_EQ(v2->header()->majorVersion(), 3u);
  EXPECT_EQ(Raw(v2->title()), c.title);
  EXPECT_EQ(Raw(v2->artist()), c.artist);
  EXPECT_EQ(Raw(v2->album()), c.album);
  // The index counts from 0 and the track from 1: index 31 reads back as track 32.
  EXPECT_EQ(v2->track(), static_cast<unsigned>(c.index + 1));
  // This has to be an ASSERT, as front() on an empty frame list is not allowed.
  ASSERT_FALSE(v2->frameListMap()["TMED"].isEmpty());
  EXPECT_EQ(Raw(v2->frameListMap()["TMED"].front()->toString()), "DIG");

  const TagLib::ID3v1::Tag* v1 = file.ID3v1Tag();
  // ID3v1 text fields hold 30 bytes, so the cut counts bytes, not characters: the 200-byte title
  // keeps 15 kana, and the long album keeps 能 and 28 letters.
  EXPECT_EQ(Raw(v1->title()), c.title.substr(0, 30));
  EXPECT_EQ(Raw(v1->artist()), c.artist.substr(0, 30));
  EXPECT_EQ(Raw(v1->album()), c.album.substr(0, 30));
  EXPECT_EQ(v1->track(), static_cast<unsigned>(c.index + 1));
  EXPECT_EQ(v1->year(), 2002u);
  // 255 is no entry of the genre list, so the genre reads back as an empty name.
  EXPECT_EQ(v1->genreNumber(), 255u);
  EXPECT_EQ(Raw(v1->genre()), "");

  // The reader finds the first audio frame right after our tag.
  ASSERT_NE(file.audioProperties(), nullptr);
  EXPECT_GT(file.audioProperties()->sampleRate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Entries, TagReaderTest, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Spells a tag size as ID3v2 headers do: four bytes, high part first, with seven bits in each.
// 3000 is 23 * 128 + 56, which gives 00 00 17 38. The value must stay below 2^28, as higher bits
// are dropped.
std::string Sync(std::uint32_t value) {
  return {static_cast<char>((value >> 21) & 0x7F), static_cast<char>((value >> 14) & 0x7F),
          static_cast<char>((value >> 7) & 0x7F), static_cast<char>(value & 0x7F)};
}

struct OldTagCase {
  const char* name;
  // The complete old tag, header included, placed directly before the audio.
  std::string oldTag;
  unsigned newMajorVersion;
};
void PrintTo(const OldTagCase& c, std::ostream* os) {
  *os << c.name;
}

class OldTagReaderTest : public ::testing::TestWithParam<OldTagCase> {};

TEST_P(OldTagReaderTest, LongTextsReadBackUnderTheNewHeader) {
  const OldTagCase& c = GetParam();
  TempDir dir;
  const std::string mp3 = testing::SampleMp3();
  WriteFile(dir.Host("a.mp3"), c.oldTag + mp3);
  TrackInfo entry;
  entry.name = std::string(200, 'T');
  entry.artist = std::string(140, 'R');
  entry.album = Cp932("アルバム");
  ASSERT_EQ(WriteId3v2Tag(dir.Win("a.mp3"), entry, 2, dir.Win("PELORIN.TMP")), 1);

  TagLib::MPEG::File file(dir.Host("a.mp3").c_str());
  ASSERT_TRUE(file.hasID3v2Tag());
  const TagLib::ID3v2::Tag* v2 = file.ID3v2Tag();
  EXPECT_EQ(v2->header()->majorVersion(), c.newMajorVersion);
  // Checked for the case whose old header has the footer flag too: a flag left set would announce
  // ten more bytes behind the tag.
  EXPECT_FALSE(v2->header()->footerPresent());
  EXPECT_EQ(Raw(v2->title()), *entry.name);
  EXPECT_EQ(Raw(v2->artist()), *entry.artist);
  EXPECT_EQ(Raw(v2->album()), *entry.album);
  EXPECT_EQ(v2->track(), 3u);
  ASSERT_NE(file.audioProperties(), nullptr);
  EXPECT_GT(file.audioProperties()->sampleRate(), 0);
}

// The s suffix keeps the zero bytes inside the literals, where a plain C string would end at the
// first. A header's size leaves out the header and the footer, so the footer case is 10 + 40 + 10
// bytes long. It does count the extended header: 6 + 34 makes 40.
INSTANTIATE_TEST_SUITE_P(
    OldTags, OldTagReaderTest,
    ::testing::Values(
        OldTagCase{"Version2", "ID3\x02\x00\x00"s + Sync(30) + std::string(30, 'o'), 3},
        OldTagCase{"Version3", "ID3\x03\x00\x00"s + Sync(3000) + std::string(3000, 'o'), 3},
        OldTagCase{"Version4", "ID3\x04\x00\x00"s + Sync(40) + std::string(40, 'o'), 4},
        OldTagCase{
            "Version4Footer",
            "ID3\x04\x00\x10"s + Sync(40) + std::string(40, 'o') + "3DI\x04\x00\x10"s + Sync(40),
            4},
        OldTagCase{
            "Version4ExtendedHeader",
            "ID3\x04\x00\x40"s + Sync(40) + "\x00\x00\x00\x06\x01\x00"s + std::string(34, 'o'), 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelorin
