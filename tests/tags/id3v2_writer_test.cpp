/*
 * Checks the tag writer from the inside out: first the syncsafe numbers, then the 1024-byte block
 * of frames in memory, then whole files rewritten on disk. The layout tests compare the block with
 * bytes written out by hand. The file tests get their expected block from the same builder,
 * through Frames, so they prove where the block lands and not what is in it. V2Cases lists old
 * files as a head and audio, and one parameterized test tags each of them and compares header,
 * extended header, frames and audio in turn. A case with result 0 must leave its file as it was.
 */
#include "convert/id3v2_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tags/tag_entry.h"

namespace pelorin {
namespace {

using namespace std::string_literals;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Bytes(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

using testing::Entry;

// Returns the whole block, padding included. The index i counts from zero, and majorVersion picks
// the form of the frame sizes.
std::string Frames(const TrackInfo& entry, int i, int majorVersion = 3) {
  std::array<unsigned char, kId3v2FrameBlockSize> block{};
  block.fill(0xEE);  // the builder must clear what it does not fill
  BuildId3v2Frames(block, entry, i, majorVersion);
  return Bytes(block.data(), block.size());
}

// --- syncsafe numbers ------------------------------------------------------------------------

struct SyncsafeCase {
  std::uint32_t value;
  std::string bytes;
};

// 1034 = 8 * 128 + 10, so its last two bytes are 08 0A; it is the size of a new tag with a
// ten-byte extended header.
TEST(Syncsafe, EncodesSevenBitsPerByte) {
  const SyncsafeCase cases[] = {
      {1024, "\x00\x00\x08\x00"s}, {128, "\x00\x00\x01\x00"s},        {5, "\x00\x00\x00\x05"s},
      {0, "\x00\x00\x00\x00"s},    {0x0FFFFFFF, "\x7F\x7F\x7F\x7F"s}, {1034, "\x00\x00\x08\x0A"s},
  };
  for (const SyncsafeCase& c : cases) {
    std::array<unsigned char, 4> bytes{};
    EncodeSyncsafe(c.value, bytes.data());
    EXPECT_EQ(Bytes(bytes.data(), 4), c.bytes) << c.value;
    EXPECT_EQ(DecodeSyncsafe(reinterpret_cast<const unsigned char*>(c.bytes.data())), c.value);
  }
}

TEST(Syncsafe, DecodeIgnoresBitSevenAndEncodeDropsHighBits) {
  const unsigned char allSet[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(DecodeSyncsafe(allSet), 0x0FFFFFFFu);
  // The low seven bits are 0, 0, 1 and 5: 128 + 5 = 133.
  const unsigned char highBits[] = {0x80, 0x80, 0x81, 0x85};
  EXPECT_EQ(DecodeSyncsafe(highBits), 133u);
  std::array<unsigned char, 4> bytes{};
  EncodeSyncsafe(0x10000005u, bytes.data());
  EXPECT_EQ(Bytes(bytes.data(), 4), "\x00\x00\x00\x05"s);
}

// --- the frame block -------------------------------------------------------------------------

TEST(BuildId3v2Frames, LaysOutFiveFramesAndPadding) {
  // A = 2, R = 3, N = 5: TALB at 15, TPE1 at 27 + A, TIT2 at 39 + A + R, TRCK at 51 + A + R + N.
  const std::string expected =
      "TMED\x00\x00\x00\x05\x00\x00\x00"
      "DIG\x00"s
      "TALB\x00\x00\x00\x04\x00\x00\x00"
      "AB\x00"s
      "TPE1\x00\x00\x00\x05\x00\x00\x00"
      "XYZ\x00"s
      "TIT2\x00\x00\x00\x07\x00\x00\x00"
      "Hello\x00"s
      "TRCK\x00\x00\x00\x04\x00\x00\x00"
      "01\x00"s;
  // A text frame takes 12 bytes and its text: ten of header, a zero byte before the text and one
  // after it. TMED has 15 bytes and TRCK 14, so the frames end at 15 + 3 * 12 + 14 = 65 plus the
  // texts, here 75, and zeros fill the other 949.
  const std::string block = Frames(Entry("Hello", "XYZ", "AB"), 0);
  // The literal is split before DIG because a hex escape takes in every hex digit after it: \x00D
  // would be the single byte 0x0D. The s suffix keeps the zeros.
  EXPECT_EQ(block.substr(0, 15),
            "TMED\x00\x00\x00\x05\x00\x00\x00"
            "DIG\x00"s);
  EXPECT_EQ(block.substr(15, 4), "TALB");
  EXPECT_EQ(block.substr(27 + 2, 4), "TPE1");
  EXPECT_EQ(block.substr(39 + 2 + 3, 4), "TIT2");
  EXPECT_EQ(block.substr(51 + 2 + 3 + 5, 4), "TRCK");
  EXPECT_EQ(block, expected + std::string(1024 - (65 + 2 + 3 + 5), '\0'));
}

TEST(BuildId3v2Frames, AbsentTextsGiveEmptyFramesEndingAt65) {
  const std::string expected =
      "TMED\x00\x00\x00\x05\x00\x00\x00"
      "DIG\x00"s
      "TALB\x00\x00\x00\x02\x00\x00\x00\x00"s
      "TPE1\x00\x00\x00\x02\x00\x00\x00\x00"s
      "TIT2\x00\x00\x00\x02\x00\x00\x00\x00"s
      "TRCK\x00\x00\x00\x04\x00\x00\x00"
      "32\x00"s;
  ASSERT_EQ(expected.size(), 65u);
  EXPECT_EQ(Frames(Entry(std::nullopt, std::nullopt, std::nullopt), 31),
            expected + std::string(1024 - 65, '\0'));
  EXPECT_EQ(Frames(Entry("", "", ""), 31), Frames(TrackInfo{}, 31));
}

TEST(BuildId3v2Frames, TrackIsIndexPlusOneInTwoDigits) {
  // The number is held to two digits: index 99 gives track 100, of which the first two digits
  // stay, the same as for index 9.
  const std::pair<int, std::string> cases[] = {{0, "01"}, {9, "10"}, {31, "32"}, {99, "10"}};
  for (const auto& [index, digits] : cases) {
    EXPECT_EQ(Frames(TrackInfo{}, index).substr(51 + 10, 4), "\x00"s + digits + "\x00"s) << index;
  }
}

TEST(BuildId3v2Frames, SizeIsPlainInVersion3AndSyncsafeInVersion4) {
  const std::string album(126, 'a');  // content 1 + 126 + 1 = 128
  const TrackInfo entry = Entry("N", "R", album);
  const std::string v3 = Frames(entry, 0, 3);
  const std::string v4 = Frames(entry, 0, 4);
  // 128 is 00 00 00 80 as a plain number; in v2.4 that last byte would be no syncsafe one, so the
  // size becomes 00 00 01 00.
  EXPECT_EQ(v3.substr(15, 10), "TALB\x00\x00\x00\x80\x00\x00"s);
  EXPECT_EQ(v4.substr(15, 10), "TALB\x00\x00\x01\x00\x00\x00"s);
  EXPECT_EQ(v3.substr(25, 128), "\x00"s + album + "\x00"s);
  EXPECT_EQ(v3.substr(27 + 126, 4), "TPE1");
  EXPECT_EQ(v4.substr(27 + 126, 4), "TPE1");
  // Short texts give the same bytes in both versions.
  EXPECT_EQ(Frames(Entry("a", "b", "c"), 3, 3), Frames(Entry("a", "b", "c"), 3, 4));
}

TEST(BuildId3v2Frames, TextsBeyond255BytesAreCut) {
  const std::string longText(300, 'x');
  // The texts differ only after byte 300, so once cut all three have the same content. Three texts
  // at the limit end the frames at 65 + 765 = 830, which leaves 194 bytes of padding: longer texts
  // cannot overflow the block.
  const std::string block = Frames(Entry(longText, longText + "y", longText + "z"), 0);
  const std::string content = "\x00"s + std::string(255, 'x') + "\x00"s;  // 257 bytes
  EXPECT_EQ(block.substr(15, 10 + 257), "TALB\x00\x00\x01\x01\x00\x00"s + content);
  EXPECT_EQ(block.substr(27 + 255, 10 + 257), "TPE1\x00\x00\x01\x01\x00\x00"s + content);
  EXPECT_EQ(block.substr(39 + 510, 10 + 257), "TIT2\x00\x00\x01\x01\x00\x00"s + content);
  EXPECT_EQ(block.substr(51 + 765, 14),
            "TRCK\x00\x00\x00\x04\x00\x00\x00"
            "01\x00"s);
  EXPECT_EQ(block.substr(65 + 765), std::string(1024 - 830, '\0'));
}

TEST(BuildId3v2Frames, TextsAreCutAfterTheirLastWholeCharacter) {
  // Whole characters up to byte 254, then one that would end at byte 256: the cut falls before
  // it. The trail bytes 0x5C of 表 are no characters of their own.
  const std::string name = std::string(254, 'x') + testing::Cp932("表");
  // Each 表 takes two bytes, so this is 6 + 248 + 2 = 256 bytes, as long as the name. A cut at 255
  // would leave half of the last character, so both texts end at 254.
  const std::string artist =
      testing::Cp932("表表表") + std::string(248, 'y') + testing::Cp932("表");
  const std::string block = Frames(Entry(name, artist, std::nullopt), 0);
  EXPECT_EQ(block.substr(27, 10), "TPE1\x00\x00\x01\x00\x00\x00"s);  // 1 + 254 + 1 bytes
  EXPECT_EQ(block.substr(37, 256), "\x00"s + artist.substr(0, 254) + "\x00"s);
  EXPECT_EQ(block.substr(293, 10), "TIT2\x00\x00\x01\x00\x00\x00"s);
  EXPECT_EQ(block.substr(303, 256), "\x00"s + std::string(254, 'x') + "\x00"s);
}

TEST(Id3v2TempPath, ReplacesLastExtension) {
  EXPECT_EQ(Id3v2TempPath("Z:\\opt\\pelorin\\PELORIN.INI"), "Z:\\opt\\pelorin\\PELORIN.TMP");
  EXPECT_EQ(Id3v2TempPath("Z:\\a.b\\PELORIN.EXE.INI"), "Z:\\a.b\\PELORIN.EXE.TMP");
  EXPECT_EQ(Id3v2TempPath("Z:\\opt\\PELORIN"), "Z:\\opt\\PELORIN.TMP");
  // The dot belongs to the directory, not to the file's name, so the extension is added.
  EXPECT_EQ(Id3v2TempPath("Z:\\a.b\\settings"), "Z:\\a.b\\settings.TMP");
}

// --- rewriting a file ------------------------------------------------------------------------

// The syncsafe form of `value`, for building old tags.
std::string Sync(std::uint32_t value) {
  return {static_cast<char>((value >> 21) & 0x7F), static_cast<char>((value >> 14) & 0x7F),
          static_cast<char>((value >> 7) & 0x7F), static_cast<char>(value & 0x7F)};
}

// An old tag header; `size` is the 4 size bytes.
std::string Header(char major, char revision, char flags, const std::string& size) {
  return "ID3"s + major + revision + static_cast<char>(flags) + size;
}

// Stands in an old tag where its frames would be. Lower-case letters are no valid frame id, so
// there is nothing to carry over and the new tag has the plain block.
std::string Filler(std::size_t size) {
  return std::string(size, 'o');
}

std::string Plain32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A v2.3 extended header of `count` + 4 bytes whose bytes all differ from their neighbours, so
// that a piece copied twice or left out shows.
std::string HugeV3Extended(std::uint32_t count) {
  // k * 131 alone would repeat every 256 bytes, and a piece shifted by that much would match; k /
  // 251 breaks the rhythm. The byte after the count is 0, so the header claims no CRC and the test
  // does not look for one.
  std::string bytes = Plain32(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    bytes += static_cast<char>((k * 131 + k / 251) & 0xFF);
  }
  return bytes;
}

// One old file and what must become of it. With result 0 the file must stay as it was, and the
// fields after result are not looked at.
struct V2Case {
  const char* name;
  std::string oldHead;  // everything before the audio
  std::string audio;
  int result;
  std::string newHeader;  // 10 bytes, on success
  std::string extendedHeader;
  int frameVersion = 3;
};
// GoogleTest finds this by its name and prints the case with it, instead of dumping the bytes of a
// case that can be over 3 MiB.
void PrintTo(const V2Case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<V2Case> V2Cases() {
  const std::string mp3 = testing::SampleMp3();
  const std::string new1024 = "\x00\x00\x08\x00"s;
  const std::string v3Plain = Header(3, 0, 0, new1024);
  // Extended headers: v3 counts without its 4 size bytes, v4 with them (syncsafe).
  const std::string v3Ext = "\x00\x00\x00\x06\x00\x00\x00\x00\x00\x20"s;  // 6 + 4 = 10 bytes
  // Ten bytes after the count: two of flags with the CRC bit 0x80, four of padding size, four of
  // CRC. The old CRC does not belong to the new frames and has to be replaced.
  const std::string v3ExtCrc = "\x00\x00\x00\x0A\x80\x00\x00\x00\x00\x00\x12\x34\x56\x78"s;
  const std::string v3ExtBig = "\x00\x00\x01\x00"s + Filler(256);  // 256 + 4, not 128
  const std::string v4Ext = "\x00\x00\x00\x06\x01\x00"s;
  const std::string v4ExtBig = "\x00\x00\x01\x00\x01\x00"s + Filler(122);  // 128, not 256
  // Ten bytes that the tag's size of 50 does not count. A writer that skips only the size would
  // leave them at the front of the audio.
  const std::string footer = "3DI\x04\x00\x10"s + Sync(50);
  // Larger than every buffer of the copy (1 MiB), and of an odd size.
  const std::uint32_t hugeCount = (3u << 20) + 1001;
  const std::string v3ExtHuge = HugeV3Extended(hugeCount);
  // The limits are tried from both sides. Without a tag 14 bytes are enough and 13 are not. A v2.3
  // extended header of 256 + 4 bytes may fill a tag of 260, but one of 30 + 4 in a tag of 20 is
  // refused, as is a v2.4 one of 21. The extended size may be 6 in both versions, but not 5. Each
  // new header counts the block and the kept extended header: 1024 + 10 = 1034 is 08 0A.
  return {
      {"NoTag", "", mp3, 1, v3Plain, ""},
      {"NoTagFourteenBytes", "", "abcdefghijklmn", 1, v3Plain, ""},
      {"OwnTag", Header(3, 0, 0, new1024) + Filler(1024), mp3, 1, v3Plain, ""},
      {"LargerTag", Header(3, 0, 0, Sync(5000)) + Filler(5000), mp3, 1, v3Plain, ""},
      {"EmptyTag", Header(3, 0, 0, Sync(0)), mp3, 1, v3Plain, ""},
      {"SizeHighBitsIgnored", Header(3, 0, 0, "\x80\x80\x80\x8A"s) + Filler(10), mp3, 1, v3Plain,
       ""},
      {"Version2GetsPlainV3Header", Header(2, 0, 0x40, Sync(100)) + Filler(100), mp3, 1, v3Plain,
       ""},
      {"UnknownVersionGetsPlainV3Header", Header(5, 1, '\xC0', Sync(30)) + Filler(30), mp3, 1,
       v3Plain, ""},
      {"V3FlagsAndRevisionKept", Header(3, 1, '\xA0', Sync(40)) + Filler(40), mp3, 1,
       Header(3, 1, '\xA0', new1024), ""},
      {"V3BitFourIsNoFooter", Header(3, 0, 0x10, Sync(40)) + Filler(40), mp3, 1,
       Header(3, 0, 0x10, new1024), ""},
      {"V4KeptWithSyncsafeFrames", Header(4, 0, '\x80', Sync(40)) + Filler(40), mp3, 1,
       Header(4, 0, '\x80', new1024), "", 4},
      {"V3ExtendedHeader", Header(3, 0, 0x40, Sync(50)) + v3Ext + Filler(40), mp3, 1,
       Header(3, 0, 0x40, "\x00\x00\x08\x0A"s), v3Ext},
      {"V3ExtendedHeaderWithCrc", Header(3, 0, 0x40, Sync(60)) + v3ExtCrc + Filler(46), mp3, 1,
       Header(3, 0, 0x40, "\x00\x00\x08\x0E"s), v3ExtCrc},
      {"V3ExtendedSizeIsPlain", Header(3, 0, 0x40, Sync(300)) + v3ExtBig + Filler(40), mp3, 1,
       Header(3, 0, 0x40, "\x00\x00\x0A\x04"s), v3ExtBig},
      {"V3ExtendedHeaderFillsTag", Header(3, 0, 0x40, Sync(260)) + v3ExtBig, mp3, 1,
       Header(3, 0, 0x40, "\x00\x00\x0A\x04"s), v3ExtBig},
      {"V3ExtendedHeaderLargerThanTheCopyBuffers",
       Header(3, 0, 0x40, Sync(hugeCount + 4 + 30)) + v3ExtHuge + Filler(30), mp3, 1,
       Header(3, 0, 0x40, Sync(1024 + hugeCount + 4)), v3ExtHuge},
      {"V4ExtendedHeader", Header(4, 0, 0x40, Sync(20)) + v4Ext + Filler(14), mp3, 1,
       Header(4, 0, 0x40, "\x00\x00\x08\x06"s), v4Ext, 4},
      {"V4ExtendedSizeIsSyncsafe", Header(4, 0, 0x40, Sync(200)) + v4ExtBig + Filler(72), mp3, 1,
       Header(4, 0, 0x40, "\x00\x00\x09\x00"s), v4ExtBig, 4},
      {"V4FooterDropped", Header(4, 0, 0x10, Sync(50)) + Filler(50) + footer, mp3, 1,
       Header(4, 0, 0, new1024), "", 4},
      {"V4FooterAndExtendedHeader", Header(4, 0, 0x50, Sync(50)) + v4Ext + Filler(44) + footer, mp3,
       1, Header(4, 0, 0x40, "\x00\x00\x08\x06"s), v4Ext, 4},
      // An old tag that claims more than the file holds: no audio would be left, so refused.
      {"SizePastEndOfFile", Header(3, 0, 0, Sync(100000)) + Filler(500), "", 0, "", ""},
      {"AudioMultipleOf1024", "", std::string(4096, '\x5A'), 1, v3Plain, ""},
      {"ThirteenByteTagUnchanged", "",
       "ID3\x03\x00\x00\x00\x00\x00\x00"
       "abc"s,
       0, "", ""},
      {"ThirteenByteFileUnchanged", "", "abcdefghijklm", 0, "", ""},
      {"EmptyFileUnchanged", "", "", 0, "", ""},
      {"V3ExtendedCountTooSmall", Header(3, 0, 0x40, Sync(50)) + "\x00\x00\x00\x05"s + Filler(46),
       mp3, 0, "", ""},
      {"V3ExtendedCountZero", Header(3, 0, 0x40, Sync(50)) + "\x00\x00\x00\x00"s + Filler(46), mp3,
       0, "", ""},
      {"V4ExtendedSizeTooSmall", Header(4, 0, 0x40, Sync(50)) + "\x00\x00\x00\x05"s + Filler(46),
       mp3, 0, "", ""},
      {"V3ExtendedPastOldTag", Header(3, 0, 0x40, Sync(20)) + "\x00\x00\x00\x1E"s + Filler(16), mp3,
       0, "", ""},
      {"V4ExtendedPastOldTag", Header(4, 0, 0x40, Sync(20)) + Sync(21) + Filler(16), mp3, 0, "",
       ""},
      {"ExtendedPastEndOfFile",
       Header(3, 0, 0x40, Sync(100000)) + "\x00\x00\x03\xE8"s + Filler(100), "", 0, "", ""},
  };
}

class Id3v2WriterTest : public ::testing::TestWithParam<V2Case> {};

TEST_P(Id3v2WriterTest, RewritesFile) {
  const V2Case& c = GetParam();
  TempDir dir;
  const std::string before = c.oldHead + c.audio;
  WriteFile(dir.Host("a.mp3"), before);
  // 65 + 5 + 6 + 130 = 206 bytes of frames. The album's 132 bytes of content need two bytes in the
  // syncsafe form, so a wrong choice of frame version shows.
  const TrackInfo entry = Entry("Title", "Artist", std::string(130, 'L'));
  ASSERT_EQ(WriteId3v2Tag(dir.Win("a.mp3"), entry, 4, dir.Win("PELORIN.TMP")), c.result);
  if (c.result == 0) {
    EXPECT_EQ(ReadFile(dir.Host("a.mp3")), before);
    return;
  }
  ASSERT_EQ(c.newHeader.size(), 10u);
  const std::string after = ReadFile(dir.Host("a.mp3"));
  EXPECT_EQ(after.substr(0, 10), c.newHeader);
  std::string extended = c.extendedHeader;
  if (c.frameVersion == 3 && !extended.empty()) {
    // A v2.3 extended header names the new tag's padding: 1024 less the 206 bytes of frames;
    // and, when it has a CRC, that of those frames.
    extended.replace(6, 4, Plain32(1024 - 206));
    if ((extended[4] & 0x80) != 0 && extended[3] >= 10) {
      const std::string frames = Frames(entry, 4, 3).substr(0, 206);
      extended.replace(10, 4,
                       Plain32(static_cast<std::uint32_t>(
                           crc32(0L, reinterpret_cast<const Bytef*>(frames.data()), 206))));
    }
  }
  // A plain true or false: EXPECT_EQ would print both strings, about 3 MiB each in the largest
  // case.
  EXPECT_TRUE(after.compare(10, extended.size(), extended) == 0) << "the extended header";
  EXPECT_EQ(after.substr(10 + c.extendedHeader.size(), 1024), Frames(entry, 4, c.frameVersion));
  EXPECT_EQ(after.substr(1034 + c.extendedHeader.size()), c.audio);
  EXPECT_FALSE(testing::Exists(dir.Host("PELORIN.TMP")));
}

// The case names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(OldTags, Id3v2WriterTest, ::testing::ValuesIn(V2Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Id3v2Writer, NewTagIsTheDocumentedBytes) {
  TempDir dir;
  WriteFile(dir.Host("a.mp3"), "0123456789ABCDEF");
  ASSERT_EQ(WriteId3v2Tag(dir.Win("a.mp3"), Entry(std::nullopt, std::nullopt, std::nullopt), 0,
                          dir.Win("PELORIN.TMP"), platform::Durability::kDisk),
            1);
  const std::string after = ReadFile(dir.Host("a.mp3"));
  ASSERT_EQ(after.size(), 1034u + 16u);
  EXPECT_EQ(after.substr(0, 10), "ID3\x03\x00\x00\x00\x00\x08\x00"s);
  EXPECT_EQ(after.substr(10, 15),
            "TMED\x00\x00\x00\x05\x00\x00\x00"
            "DIG\x00"s);
  EXPECT_EQ(after.substr(10 + 51, 14),
            "TRCK\x00\x00\x00\x04\x00\x00\x00"
            "01\x00"s);
  EXPECT_EQ(after.substr(10 + 65, 1024 - 65), std::string(1024 - 65, '\0'));
  EXPECT_EQ(after.substr(1034), "0123456789ABCDEF");
}

TEST(Id3v2Writer, ShortFileLeavesEmptyTemporaryFile) {
  TempDir dir;
  WriteFile(dir.Host("a.mp3"), "abc");
  // These bytes must go although the write fails: the track is too short to be tagged, and the
  // temporary file stays behind empty.
  WriteFile(dir.Host("PELORIN.TMP"), "stale bytes of an earlier failure");
  EXPECT_EQ(WriteId3v2Tag(dir.Win("a.mp3"), TrackInfo{}, 0, dir.Win("PELORIN.TMP")), 0);
  EXPECT_EQ(ReadFile(dir.Host("a.mp3")), "abc");
  EXPECT_EQ(ReadFile(dir.Host("PELORIN.TMP")), "");
}

TEST(Id3v2Writer, StaleTemporaryFileIsReused) {
  TempDir dir;
  WriteFile(dir.Host("a.mp3"), testing::SampleMp3());
  WriteFile(dir.Host("PELORIN.TMP"), std::string(5000, 's'));
  ASSERT_EQ(WriteId3v2Tag(dir.Win("a.mp3"), TrackInfo{}, 0, dir.Win("PELORIN.TMP")), 1);
  EXPECT_EQ(ReadFile(dir.Host("a.mp3")).substr(1034), testing::SampleMp3());
  EXPECT_FALSE(testing::Exists(dir.Host("PELORIN.TMP")));
}

TEST(Id3v2Writer, SecondCallRebuildsFramesInPlace) {
  TempDir dir;
  const std::string mp3 = testing::SampleMp3();
  WriteFile(dir.Host("a.mp3"), mp3);
  ASSERT_EQ(WriteId3v2Tag(dir.Win("a.mp3"), Entry("One", "A", "B"), 0, dir.Win("P.TMP")), 1);
  // The artist is absent this time, so the A of the first call must not survive. Comparing the
  // whole file also shows that the second tag replaces the first instead of standing before it.
  const TrackInfo second = Entry("Two", std::nullopt, "C");
  ASSERT_EQ(WriteId3v2Tag(dir.Win("a.mp3"), second, 1, dir.Win("P.TMP")), 1);
  EXPECT_EQ(ReadFile(dir.Host("a.mp3")),
            "ID3\x03\x00\x00\x00\x00\x08\x00"s + Frames(second, 1) + mp3);
}

}  // namespace
}  // namespace pelorin
