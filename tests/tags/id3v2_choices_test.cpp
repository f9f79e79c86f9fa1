// The ID3v2 tag as today's readers see it: the extended header's CRC and padding size made true
// of the new tag (checked with zlib's crc32), Unicode texts (read back by TagLib), and the old
// tag's other frames carried over byte for byte, on files tagged by real writers.
#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <gtest/gtest.h>
#include <id3v1tag.h>
#include <id3v2frame.h>
#include <id3v2header.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <mpegproperties.h>
#include <textidentificationframe.h>
#include <unsynchronizedlyricsframe.h>
#include <xingheader.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert/crc32.h"
#include "convert/id3v1_writer.h"
#include "convert/id3v2_layout.h"
#include "convert/id3v2_writer.h"
#include "platform/code_page.h"
#include "tests/support/test_support.h"
#include "tests/tags/id3v2_tag_bytes.h"
#include "tests/tags/tag_entry.h"

namespace pelorin {
namespace {

using namespace std::string_literals;
using testing::Cp932;
using testing::ParsedTag;
using testing::ParseTag;
using testing::Plain32At;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A file that cannot be opened comes back as an empty string, so a missing fixture shows up only
// in the checks of the calling test.
std::string Fixture(const char* name) {
  return ReadFile(std::string(PELORIN_TEST_DATA_DIR) + "/" + name);
}

// The reference value, computed without the project's own Crc32 so that the two can be compared.
std::uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Seven bits a byte, highest first, the top bit of each byte clear: 1024 becomes 00 00 08 00. Only
// 28 bits fit; higher ones are dropped.
std::string Sync(std::uint32_t value) {
  return {static_cast<char>((value >> 21) & 0x7F), static_cast<char>((value >> 14) & 0x7F),
          static_cast<char>((value >> 7) & 0x7F), static_cast<char>(value & 0x7F)};
}

// Eight bits a byte, highest first: 1024 becomes 00 00 04 00. Below 128 this and the syncsafe form
// are the same, so only larger sizes tell them apart.
std::string Plain32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// One frame: id, size as the version has it, the two flag bytes, content.
std::string Frame(const std::string& id, const std::string& content, int major, char status = 0,
                  char format = 0) {
  // The size counts the content alone, not the ten bytes of the frame's header. Only version 4 has
  // it syncsafe.
  const auto size = static_cast<std::uint32_t>(content.size());
  return id + (major == 4 ? Sync(size) : Plain32(size)) + status + format + content;
}

// The size leaves out the tag's own ten-byte header but takes in all of `body`, so an extended
// header and padding have to be part of `body`.
std::string Tag(int major, char flags, const std::string& body) {
  return "ID3"s + static_cast<char>(major) + '\0' + flags +
         Sync(static_cast<std::uint32_t>(body.size())) + body;
}

// The audio of a file: everything after its ID3v2 tag (and footer).
std::string AudioOf(const std::string& file) {
  // Without a tag at the front the whole file counts as audio. An ID3v1 block at the end is left
  // in either way.
  if (file.compare(0, 3, "ID3") != 0) {
    return file;
  }
  // A footer exists only in v2.4 and is not counted in the tag's size. With a size of 1024 the
  // audio starts at 1034, or at 1044 after a footer.
  const bool footer = file[3] == 4 && (file[5] & 0x10) != 0;
  return file.substr(10 + testing::Syncsafe32(file, 6) + (footer ? 10 : 0));
}

// One run of the writer: the file's bytes on both sides of it and the new tag taken apart.
struct Written {
  std::string before;
  std::string after;
  ParsedTag tag;
};

// Writes `before` as a.mp3 in `dir` and tags it with index 2, hence the track 3 that the tests
// expect. The caller owns `dir`, so it can open the finished file with TagLib afterwards. With
// `v1` the ID3v1 block goes on first, and the ID3v2 writer then has to carry it along as part of
// the audio.
Written Write(const std::string& before, const TrackInfo& entry, const Id3v2Options& options,
              TempDir& dir, bool v1 = false) {
  WriteFile(dir.Host("a.mp3"), before);
  if (v1) {
    EXPECT_EQ(WriteId3v1Tag(dir.Win("a.mp3"), entry, 2), 1);
  }
  EXPECT_EQ(WriteId3v2Tag(dir.Win("a.mp3"), entry, 2, dir.Win("PELORIN.TMP"),
                          platform::Durability::kCache, options),
            1);
  Written w{before, ReadFile(dir.Host("a.mp3")), {}};
  w.tag = ParseTag(w.after);
  return w;
}

// The title mixes two-byte characters whose second byte is 0x5C, a backslash in ASCII, with
// half-width katakana of one byte each, so code that goes byte by byte would trip over it.
const TrackInfo& JapaneseEntry() {
  static const TrackInfo entry =
      testing::Entry(Cp932("ソ表示の舞曲～ｱｲｳ"), Cp932("アーティスト"), Cp932("能登"));
  return entry;
}

std::vector<std::string> Ids(const ParsedTag& tag) {
  std::vector<std::string> ids;
  for (const auto& frame : tag.frames) {
    ids.push_back(frame.id);
  }
  return ids;
}

// --- CRC-32 ----------------------------------------------------------------------------------

TEST(Crc32, InPiecesIsZlibsCrc32) {
  std::string data;
  for (int k = 0; k < 70000; ++k) {
    data += static_cast<char>(k * 31 + k / 7);
  }
  // The cuts at 0 and at the full size make one of the two updates empty, which must not change
  // the value. The zeros are then compared with 1000 real zero bytes at the end of the data.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, data.size()}) {
    Crc32 crc;
    crc.Update(reinterpret_cast<const unsigned char*>(data.data()), cut);
    crc.Update(reinterpret_cast<const unsigned char*>(data.data()) + cut, data.size() - cut);
    crc.UpdateZeros(1000);
    EXPECT_EQ(crc.Value(), ZlibCrc(data + std::string(1000, '\0'))) << cut;
  }
  EXPECT_EQ(Crc32().Value(), 0u);
}

// --- the extended header ---------------------------------------------------------------------

struct ExtendedCase {
  // `crcExpected` says whether the old extended header carries a CRC that must be made true of the
  // new tag.
  const char* name;
  std::string before;
  Id3v2Options options;
  bool crcExpected;
};
void PrintTo(const ExtendedCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<ExtendedCase> ExtendedCases() {
  const std::string audio = testing::SampleMp3();
  // v2.4: update flag with its empty data, CRC, restrictions; then bytes no field covers.
  const std::string v4Flags = "\x01\x70\x00\x05\x7F\x7F\x7F\x7F\x7F\x01\x23"s;
  const std::string v4Ext = Sync(6 + 11 + 4) + v4Flags + "tail";
  // v2.4 extended header far larger than the part that is held, CRC flag only.
  std::string v4Huge = "\x01\x20\x05\x00\x00\x00\x00\x00"s;
  for (int k = 0; v4Huge.size() < 100000; ++k) {
    v4Huge += static_cast<char>(k % 251);
  }
  // In v2.4 the extended header's size counts its own four bytes, hence the 4 added here.
  v4Huge = Sync(static_cast<std::uint32_t>(v4Huge.size() + 4)) + v4Huge;
  const std::string comm = Frame("COMM", "\x00eng\x00kept"s, 4);
  // In v2.3 the size leaves out its own four bytes: 2 of flags, 4 of padding size and 4 more make
  // 10. "ABCD" lies where a CRC would be, but the flag for one is off, so it must survive. The
  // padding size of 99 is untrue, as 20 bytes follow, and must be replaced.
  const std::string v3NoCrc = Plain32(10) + "\x00\x00"s + Plain32(99) + "ABCD";
  return {
      {"EyeD3V23", Fixture("v23_ext_crc.mp3"), {}, true},
      {"EyeD3V23KeepAndUnicode", Fixture("v23_ext_crc.mp3"), {true, true}, true},
      {"EyeD3V24", Fixture("v24_ext_crc.mp3"), {}, true},
      {"EyeD3V24KeepAndUnicode", Fixture("v24_ext_crc.mp3"), {true, true}, true},
      {"V24AllFlags",
       Tag(4, 0x40, v4Ext + comm + std::string(30, '\0')) + audio,
       {false, true},
       true},
      {"V24HugeExtendedHeader", Tag(4, 0x40, v4Huge + comm) + audio, {false, true}, true},
      {"V23NoCrcFlagKeepsItsBytes",
       Tag(3, 0x40, v3NoCrc + std::string(20, '\0')) + audio,
       {},
       false},
  };
}

class ExtendedHeaderTest : public ::testing::TestWithParam<ExtendedCase> {};

// The header is checked in two ways: the fields that describe the tag are recomputed here from the
// new file, then they are masked in the old and the new copy so that the remaining bytes can be
// compared in one go.
TEST_P(ExtendedHeaderTest, CrcAndPaddingDescribeTheNewTag) {
  const ExtendedCase& c = GetParam();
  TempDir dir;
  const Written w = Write(c.before, JapaneseEntry(), c.options, dir);
  const ParsedTag old = ParseTag(c.before);
  const std::string& ext = w.tag.extended;
  // Asserted, not just expected, because the fixed offsets used below rely on it. The header keeps
  // its length even where its fields get new values.
  ASSERT_EQ(ext.size(), old.extended.size());
  ASSERT_GT(w.tag.frames.size(), 4u);
  EXPECT_EQ(w.tag.frames[4].id, "TRCK");
  // The padding is zeros, and the frame block a multiple of 1024 bytes.
  EXPECT_EQ(w.tag.afterFrames, std::string(w.tag.afterFrames.size(), '\0'));
  // The tag's size includes the extended header, so that is taken off before the block is
  // measured. Padding below 1024 bytes then means that no smaller multiple would have done.
  EXPECT_EQ((w.tag.size - ext.size()) % 1024, 0u);
  EXPECT_LT(w.tag.afterFrames.size(), 1024u);
  // `framesEnd` is counted from the start of the file, so the tag header's ten bytes and the
  // extended header are taken off to get a length.
  const std::string frames = w.after.substr(10 + ext.size(), w.tag.framesEnd - 10 - ext.size());
  std::string unchanged = old.extended;
  std::string now = ext;
  // v2.3 keeps the padding size at offset 6, after the size and the flags, and the CRC at offset
  // 10 as a plain 32-bit number. That CRC covers the frames without the padding.
  if (w.tag.major == 3) {
    EXPECT_EQ(Plain32At(ext, 6), w.tag.afterFrames.size()) << "padding size";
    if (c.crcExpected) {
      EXPECT_EQ(Plain32At(ext, 10), ZlibCrc(frames)) << "CRC of the frames";
      unchanged.replace(10, 4, 4, 'x');
      now.replace(10, 4, 4, 'x');
    }
    unchanged.replace(6, 4, 4, 'x');
    now.replace(6, 4, 4, 'x');
  } else {
    // The search starts at 6, past the size, the flag byte count and the flags. When the update
    // flag is set its zero length byte comes first and the 5 is found one byte later.
    const std::size_t at = ext.find('\x05', 6) + 1;  // the CRC data's length byte, then 5 bytes
    ASSERT_TRUE(c.crcExpected);
    // The CRC is stored as five bytes of seven bits: the first holds what lies above bit 27, the
    // other four read as an ordinary syncsafe number. Unlike in v2.3 it covers the padding too.
    const std::uint32_t stored = (std::uint32_t(static_cast<unsigned char>(ext[at])) << 28) |
                                 (testing::Syncsafe32(ext, at + 1));
    EXPECT_EQ(stored, ZlibCrc(frames + w.tag.afterFrames)) << "CRC of frames and padding";
    unchanged.replace(at, 5, 5, 'x');
    now.replace(at, 5, 5, 'x');
  }
  EXPECT_EQ(now, unchanged) << "the rest of the extended header is kept";
  EXPECT_EQ(w.tag.audio, AudioOf(c.before));
}

INSTANTIATE_TEST_SUITE_P(Tags, ExtendedHeaderTest, ::testing::ValuesIn(ExtendedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Unicode texts ---------------------------------------------------------------------------

struct UnicodeCase {
  const char* name;
  std::string before;
  TrackInfo entry;
  unsigned major;
  TagLib::String::Type encoding;
  std::uint32_t blockSize;
};
void PrintTo(const UnicodeCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<UnicodeCase> UnicodeCases() {
  const std::string audio = testing::SampleMp3();
  std::string halfWidth;  // 255 bytes of half-width katakana: 765 bytes of UTF-8
  for (int k = 0; k < 255; ++k) {
    halfWidth += Cp932("ｱ");
  }
  // The added "x" makes the album 256 bytes long, one over the limit, so it comes out just like
  // the other two texts.
  const TrackInfo longEntry = testing::Entry(halfWidth, halfWidth, halfWidth + "x");
  // An old v2.4 tag makes the writer stay with that version; the bare sample, which has no tag,
  // gets v2.3.
  const std::string v4 = Tag(4, 0, Frame("TIT2", "\x00old"s, 4) + std::string(100, '\0'));
  // The whole 255 bytes, cut after their last whole character, then converted.
  const TrackInfo cutEntry = testing::Entry(std::string(254, 'x') + Cp932("表"), "", "");
  // The long texts come to 59 + 1545 = 1604 bytes in UTF-16, rounded up to 2048, and to 59 + 2301
  // = 2360 bytes in UTF-8, rounded up to 3072. The cut text is 254 letters and a two-byte
  // character: byte 255 would be half of that character, so 254 bytes remain.
  return {
      {"V23Utf16", audio, JapaneseEntry(), 3, TagLib::String::UTF16, 1024},
      {"V24Utf8", v4 + audio, JapaneseEntry(), 4, TagLib::String::UTF8, 1024},
      // 59 + 3 * (1 + 2 + 510 + 2) bytes with UTF-16: two blocks.
      {"V23LongTexts", audio, longEntry, 3, TagLib::String::UTF16, 2048},
      // 59 + 3 * (1 + 765 + 1) bytes with UTF-8: three blocks.
      {"V24LongTexts", v4 + audio, longEntry, 4, TagLib::String::UTF8, 3072},
      {"CutBeforeADoubleByteCharacter", audio, cutEntry, 3, TagLib::String::UTF16, 1024},
      {"EmptyTexts", audio, TrackInfo{}, 3, TagLib::String::UTF16, 1024},
  };
}

class UnicodeTest : public ::testing::TestWithParam<UnicodeCase> {};

// The file gets both tags, and an independent reader has to find the same texts in the ID3v2 tag
// that the entry holds, with the ID3v1 block still in CP932.
TEST_P(UnicodeTest, TagLibReadsThePlaylistsJapanese) {
  const UnicodeCase& c = GetParam();
  TempDir dir;
  const Written w = Write(c.before, c.entry, {true, false}, dir, true);
  EXPECT_EQ(w.tag.size, c.blockSize) << "the smallest multiple of 1024 that holds the frames";
  EXPECT_LT(w.tag.afterFrames.size(), 1024u);

  // The expected text is cut first and converted afterwards, so the limit of 255 counts CP932
  // bytes and not the longer UTF-8 ones. The result is used unchecked, which needs entries that
  // are valid CP932.
  const auto utf8 = [](const std::optional<std::string>& cp932) {
    const std::string text(TextOf(cp932));
    return *platform::Cp932ToUtf8(text.substr(0, platform::WholeCharactersWithin(text, 255)));
  };
  TagLib::MPEG::File file(dir.Host("a.mp3").c_str());
  ASSERT_TRUE(file.hasID3v2Tag());
  TagLib::ID3v2::Tag* v2 = file.ID3v2Tag();
  EXPECT_EQ(v2->header()->majorVersion(), c.major);
  EXPECT_EQ(v2->title().to8Bit(true), utf8(c.entry.name));
  EXPECT_EQ(v2->artist().to8Bit(true), utf8(c.entry.artist));
  EXPECT_EQ(v2->album().to8Bit(true), utf8(c.entry.album));
  EXPECT_EQ(v2->track(), 3u);
  for (const char* id : {"TIT2", "TPE1", "TALB"}) {
    // Exactly one of each: in the v2.4 cases the old title must have been replaced and not joined
    // by a second one. It also makes the call to front() below valid.
    ASSERT_EQ(v2->frameListMap()[id].size(), 1u) << id;
    const auto* text =
        dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(v2->frameListMap()[id].front());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textEncoding(), c.encoding) << id;
  }
  // TagLib reports the same encoding for both byte orders, so the order is checked on the raw
  // bytes. Frame 3 is the title; its content starts with the encoding byte 1, then FF FE.
  if (c.major == 3) {
    EXPECT_EQ(w.tag.frames[3].content.substr(0, 3), "\x01\xFF\xFE"s) << "little-endian mark";
  }
  // The ID3v1 block keeps the CP932 bytes, cut after their last whole character.
  const std::string v1 = w.after.substr(w.after.size() - 128);
  const std::string name(TextOf(c.entry.name));
  // Only the whole characters that fit in 30 bytes are compared, starting at offset 3, after
  // "TAG".
  EXPECT_EQ(v1.substr(3, 30).substr(0, platform::WholeCharactersWithin(name, 30)),
            name.substr(0, platform::WholeCharactersWithin(name, 30)));
  ASSERT_NE(file.audioProperties(), nullptr);
  EXPECT_GT(file.audioProperties()->sampleRate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, UnicodeTest, ::testing::ValuesIn(UnicodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The fallback is made frame by frame: the title cannot be converted and keeps its raw bytes,
// while the artist of the same tag is still written as UTF-16.
TEST(Unicode, TextThatIsNotCp932KeepsItsBytesUnderEncodingZero) {
  TempDir dir;
  const TrackInfo entry = testing::Entry("ab\x81", Cp932("歌"), "");  // a lone lead byte at the end
  const Written w = Write(testing::SampleMp3(), entry, {true, false}, dir);
  // The literal is in two pieces because "a" and "b" are hexadecimal digits and would otherwise be
  // read as part of the \x00 before them.
  EXPECT_EQ(w.tag.frames[3].content,
            "\x00"
            "ab\x81\x00"s);
  EXPECT_EQ(w.tag.frames[2].content, "\x01\xFF\xFE"s + "\x4C\x6B\x00\x00"s);  // 歌 is U+6B4C
}

TEST(Unicode, UnsynchronisationFlagIsClearedSinceNoFrameIsUnsynchronised) {
  TempDir dir;
  // "！　": UTF-16LE 01 FF 00 30, the FF 00 that a reader of an unsynchronised tag would cut.
  const TrackInfo entry = testing::Entry(Cp932("！　！"), "", "");
  // The old tag is nothing but a header with the unsynchronisation flag and padding. The other
  // flags of an old header may be carried over, but this one would make a reader take out bytes
  // that belong to the text.
  const Written w = Write(Tag(3, '\x80', std::string(20, '\0')) + testing::SampleMp3(), entry,
                          {true, false}, dir);
  EXPECT_EQ(w.tag.flags, 0);
  TagLib::MPEG::File file(dir.Host("a.mp3").c_str());
  EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), "！　！");
}

// --- the old tag's other frames --------------------------------------------------------------

TEST(KeepFrames, CoverLyricsAndCommentComeThroughByteForByte) {
  TempDir dir;
  const std::string before = Fixture("v24_cover_lyrics.mp3");
  const ParsedTag old = ParseTag(before);
  const Written w = Write(before, JapaneseEntry(), {false, true}, dir);
  // The writer's own five frames come first in this fixed order, then the old ones in the order
  // they had.
  std::vector<std::string> expectedIds = {"TMED", "TALB", "TPE1", "TIT2", "TRCK"};
  std::vector<std::string> keptBytes;
  for (const auto& frame : old.frames) {
    // TMED is not in this list although the writer replaces an old one as well, so a fixture that
    // has a TMED frame would need it added here.
    if (frame.id != "TIT2" && frame.id != "TPE1" && frame.id != "TALB" && frame.id != "TRCK") {
      expectedIds.push_back(frame.id);
      keptBytes.push_back(frame.bytes);
    }
  }
  ASSERT_EQ(Ids(w.tag), expectedIds);
  for (std::size_t k = 0; k < keptBytes.size(); ++k) {
    // The comparison covers whole frames with their headers, so a size or flag written anew would
    // show as well.
    EXPECT_EQ(w.tag.frames[5 + k].bytes, keptBytes[k]) << expectedIds[5 + k];
  }
  EXPECT_EQ((w.tag.size) % 1024, 0u);
  EXPECT_LT(w.tag.afterFrames.size(), 1024u);
  EXPECT_EQ(w.tag.audio, AudioOf(before));

  TagLib::MPEG::File oldFile(
      (std::string(PELORIN_TEST_DATA_DIR) + "/v24_cover_lyrics.mp3").c_str());
  TagLib::MPEG::File file(dir.Host("a.mp3").c_str());
  TagLib::ID3v2::Tag* v2 = file.ID3v2Tag();
  // Without the Unicode choice the texts are CP932 bytes under encoding 0, which TagLib takes for
  // Latin-1. Asking for Latin-1 back returns those same bytes, so they can be compared with the
  // entry directly.
  EXPECT_EQ(v2->title().to8Bit(false), TextOf(JapaneseEntry().name));
  EXPECT_EQ(v2->track(), 3u);
  const auto* picture =
      dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(v2->frameListMap()["APIC"].front());
  const auto* oldPicture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(
      oldFile.ID3v2Tag()->frameListMap()["APIC"].front());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->picture(), oldPicture->picture());
  EXPECT_EQ(picture->mimeType(), "image/png");
  const auto* lyrics =
      dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(v2->frameListMap()["USLT"].front());
  ASSERT_NE(lyrics, nullptr);
  EXPECT_EQ(lyrics->text(), "la la la");
  EXPECT_EQ(v2->comment(), "a comment");
}

TEST(KeepFrames, LameTagAndXingFrameStay) {
  TempDir dir;
  const std::string before = Fixture("lame_vbr.mp3");
  const Written w = Write(before, JapaneseEntry(), {true, true}, dir);
  const std::vector<std::string> expected = {"TMED", "TALB", "TPE1", "TIT2", "TRCK",
                                             "TSSE", "COMM", "TYER", "TLEN"};
  EXPECT_EQ(Ids(w.tag), expected);
  const ParsedTag old = ParseTag(before);
  // The order was settled by the ids above; here each kept frame must equal some frame of the old
  // tag in all its bytes.
  for (std::size_t k = 5; k < w.tag.frames.size(); ++k) {
    const auto same = std::find_if(old.frames.begin(), old.frames.end(),
                                   [&](const auto& f) { return f.bytes == w.tag.frames[k].bytes; });
    EXPECT_NE(same, old.frames.end()) << w.tag.frames[k].id;
  }
  EXPECT_EQ(w.tag.audio, AudioOf(before)) << "the Xing frame and the ID3v1 block included";
  TagLib::MPEG::File file(dir.Host("a.mp3").c_str());
  ASSERT_NE(file.audioProperties(), nullptr);
  // TagLib finds this header only in the first MPEG frame, so its presence shows that the audio
  // still begins where a reader looks for it.
  ASSERT_NE(file.audioProperties()->xingHeader(), nullptr);
  EXPECT_GT(file.audioProperties()->xingHeader()->totalFrames(), 0u);
  EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), "ソ表示の舞曲～ｱｲｳ");
}

TEST(KeepFrames, A300KilobyteCoverComesThrough) {
  TempDir dir;
  std::string image = "\xFF\xD8\xFF\xE0"s;
  // k * 7 alone would repeat every 256 bytes; k / 1000 shifts the cycle as it goes on, so a piece
  // copied twice or to the wrong place is noticed.
  for (int k = 0; image.size() < 300 * 1024; ++k) {
    image += static_cast<char>(k * 7 + k / 1000);
  }
  const std::string apic = Frame("APIC", "\x00image/jpeg\x00\x03\x00"s + image, 3);
  const std::string before =
      Tag(3, 0, Frame("TIT2", "\x00old"s, 3) + apic + std::string(2000, '\0')) +
      testing::SampleMp3();
  const Written w = Write(before, JapaneseEntry(), {false, true}, dir);
  // Five new frames and the cover. The old title is replaced, and the old 2000 bytes of padding
  // are not taken for frames.
  ASSERT_EQ(w.tag.frames.size(), 6u);
  EXPECT_EQ(w.tag.frames[5].bytes, apic);
  EXPECT_EQ(w.tag.audio, testing::SampleMp3());
  TagLib::MPEG::File file(dir.Host("a.mp3").c_str());
  const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(
      file.ID3v2Tag()->frameListMap()["APIC"].front());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(std::string(picture->picture().data(), picture->picture().size()), image);
}

struct DropCase {
  const char* name;
  std::string oldTag;
  std::vector<std::string> keptIds;  // after the five new frames
};
void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<DropCase> DropCases() {
  // Builds the same frames for either version, so that both must give the same kept list. Dropped
  // are those the writer replaces (TIT2, TMED, TRCK), the compressed APIC, the encrypted PRIV, the
  // TXXX to be discarded when the tag changes, the empty TPE2, and SEEK.
  const auto frames = [](int major) {
    const bool v4 = major == 4;
    // The flags sit at different bits in the two versions, and 0x40 in the status byte is the
    // trap: in v2.4 it means discard when the tag is altered, in v2.3 discard when the file is
    // altered. Reading one version by the other's table would drop TCOM or keep TXXX.
    const char tagAlter = v4 ? 0x40 : '\x80';
    const char compressed = v4 ? 0x08 : '\x80';
    const char encrypted = v4 ? 0x04 : 0x40;
    const char fileAlter = v4 ? 0x20 : 0x40;  // the audio stays: such frames stay
    return Frame("TIT2", "\x00old"s, major) + Frame("COMM", "\x00eng\x00one"s, major) +
           Frame("TMED", "\x00CD"s, major) + Frame("APIC", "zip", major, 0, compressed) +
           Frame("PRIV", "secret", major, 0, encrypted) +
           Frame("TXXX", "\x00x\x00y"s, major, tagAlter) + Frame("TPE2", "", major) +
           Frame("SEEK", "\x00\x00\x00\x10"s, major) + Frame("TCOM", "\x00who"s, major, fileAlter) +
           Frame("TRCK",
                 "\x00"
                 "9"s,
                 major) +
           Frame("USLT", "\x00eng\x00la"s, major);
  };
  const std::vector<std::string> kept = {"COMM", "TCOM", "USLT"};
  const std::string comm3 = Frame("COMM", "\x00eng\x00one"s, 3);
  // The broken tags show that the walk stops at the first bad frame and does not look for a good
  // one behind it, so the second COMM is not kept. In the last case a plain 200 ends in the byte
  // C8, whose top bit is set, so it is no syncsafe size. The footer case has no padding, and its
  // footer must not turn up in the audio.
  return {
      {"V23", Tag(3, 0, frames(3) + std::string(40, '\0')), kept},
      {"V24", Tag(4, 0, frames(4) + std::string(40, '\0')), kept},
      {"V24WithFooter", Tag(4, 0x10, frames(4)) + "3DI\x04\x00\x10"s + Sync(frames(4).size()),
       kept},
      {"V24FrameLevelUnsynchronisationIsSelfContained",
       Tag(4, 0, Frame("COMM", "\x00eng\x00one"s, 4, 0, 0x02)),
       {"COMM"}},
      {"V22IsAnotherVersion", Tag(2, 0, "COM\x00\x00\x05\x00eng\x00"s), {}},
      {"UnsynchronisedTag", Tag(3, '\x80', comm3), {}},
      {"FrameRunningPastTheTagEndsTheWalk",
       Tag(3, 0, comm3 + "USLT"s + Plain32(5000) + "\x00\x00..."s + comm3),
       {"COMM"}},
      {"BadIdEndsTheWalk", Tag(3, 0, comm3 + Frame("co!m", "x", 3) + comm3), {"COMM"}},
      {"V24PlainSizeEndsTheWalk",
       Tag(4, 0,
           Frame("COMM", "\x00eng\x00one"s, 4) + "USLT"s + Plain32(200) + "\x00\x00"s +
               std::string(200, 'l')),
       {"COMM"}},
  };
}

class DropTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropTest, OnlyFramesThatCanBeCarriedUnchangedAreKept) {
  const DropCase& c = GetParam();
  TempDir dir;
  const std::string before = c.oldTag + testing::SampleMp3();
  const Written w = Write(before, JapaneseEntry(), {false, true}, dir);
  std::vector<std::string> ids = Ids(w.tag);
  // Asserted because the iterator begin() + 5 below needs at least five frames.
  ASSERT_GE(ids.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 5, ids.end()), c.keptIds);
  const ParsedTag old = ParseTag(before);
  for (std::size_t k = 5; k < w.tag.frames.size(); ++k) {
    EXPECT_TRUE(std::any_of(old.frames.begin(), old.frames.end(),
                            [&](const auto& f) { return f.bytes == w.tag.frames[k].bytes; }))
        << w.tag.frames[k].id << " byte for byte";
  }
  EXPECT_EQ(w.tag.audio, testing::SampleMp3());
  // Without the choice the same file gets the tag of today.
  TempDir plain;
  EXPECT_EQ(Write(before, JapaneseEntry(), {}, plain).tag.frames.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(OldTags, DropTest, ::testing::ValuesIn(DropCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- without the choices ---------------------------------------------------------------------

TEST(Defaults, RealWritersFilesGetTodaysTag) {
  for (const char* name : {"lame_vbr.mp3", "v24_cover_lyrics.mp3", "v24_ext_crc.mp3"}) {
    TempDir dir;
    const std::string before = Fixture(name);
    const Written w = Write(before, JapaneseEntry(), {}, dir);
    // The expected block is built by calling the frame builder directly, with the version byte at
    // offset 3 of the old file. The rest of the tag is checked piece by piece around it.
    std::array<unsigned char, kId3v2FrameBlockSize> block{};
    BuildId3v2Frames(block, JapaneseEntry(), 2, before[3]);
    const std::string frames(reinterpret_cast<const char*>(block.data()), block.size());
    const ParsedTag old = ParseTag(before);
    const std::size_t ext = old.extended.size();
    // The identifier, the version, the revision and the flags are those of the old tag; only the
    // size after them may change.
    EXPECT_EQ(w.after.substr(0, 6), before.substr(0, 6)) << name;
    EXPECT_EQ(testing::Syncsafe32(w.after, 6), 1024 + ext) << name;
    EXPECT_EQ(w.after.substr(10 + ext, 1024), frames) << name;
    // 10 bytes of header and 1024 of frames make 1034, and the extended header comes on top.
    EXPECT_EQ(w.after.substr(1034 + ext), AudioOf(before)) << name;
    // Both choices off, spelt out, are the default.
    TempDir again;
    EXPECT_EQ(Write(before, JapaneseEntry(), Id3v2Options{false, false}, again).after, w.after);
  }
}

// An old tag at the largest size 28 bits can say, holding one frame of `kept` bytes with its
// header, then audio. Its bytes are made as they are asked for: the test never holds 256 MiB.
class HugeOldTag {
 public:
  // `kept` is the length of the whole frame, its ten header bytes included, and so must be at
  // least 10.
  explicit HugeOldTag(std::uint64_t kept) : kept_(kept) {}

  // The tag's header, the largest body and 1000 bytes of audio.
  std::uint64_t Size() const { return 10 + kMaxSyncsafe + 1000; }
  std::string Head() const { return Bytes(0, kId3v2HeadSize); }
  // Like a file read: it gives fewer bytes where the file ends, and 0 when the offset is past the
  // end.
  std::int64_t Read(unsigned char* out, std::size_t size, std::uint64_t offset) const {
    const std::string bytes = Bytes(offset, size);
    std::copy(bytes.begin(), bytes.end(), out);
    return static_cast<std::int64_t>(bytes.size());
  }

 private:
  std::string Bytes(std::uint64_t offset, std::size_t size) const {
    // These 20 bytes are the tag's header and the frame's header; the frame's size is `kept_` less
    // its own ten.
    const std::string start = "ID3\x03\x00\x00"s + Sync(kMaxSyncsafe) + "APIC" +
                              Plain32(static_cast<std::uint32_t>(kept_ - 10)) + "\x00\x00"s;
    std::string bytes;
    for (std::uint64_t at = offset; at < offset + size && at < Size(); ++at) {
      // The filler 0x01 is neither zero padding nor a character that a frame id may have, so
      // nothing after the one frame can pass for another.
      bytes += at < start.size() ? start[static_cast<std::size_t>(at)] : '\x01';
    }
    return bytes;
  }

  std::uint64_t kept_;
};

// Records what a layout writes; the old file's ranges only as offsets and lengths.
struct RecordingSink : Id3v2Sink {
  // Bytes the layout made itself gather here, while the ranges copied from the old file only go
  // into `copied`. A copy of nearly 256 MiB thus costs the test no memory.
  std::string written;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> copied;
  bool Write(const unsigned char* data, std::size_t size) override {
    written.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool CopyFrom(std::uint64_t offset, std::uint64_t length) override {
    copied.emplace_back(offset, length);
    return true;
  }
};

// Kept frames that would take the frame block past what the tag's 28-bit size can say are left
// out, and the new tag is the one written without the choice; up to that size they stay.
TEST(KeepFrames, FramesThatWouldOverflowTheTagSizeAreLeftOut) {
  const TrackInfo entry = testing::Entry("Title", "Artist", "Album");
  // The size of the writer's own frames without padding, for track index 0 in v2.3 and without
  // Unicode, to match the layout asked for below.
  const std::uint64_t ours = BuildId3v2FrameBytes(entry, 0, 3, false).size();
  // The division rounds down to a whole number of blocks: with 1024-byte blocks, 268435455 becomes
  // 268434432.
  const std::uint64_t largestBlock = kMaxSyncsafe / kId3v2FrameBlockSize * kId3v2FrameBlockSize;
  struct Case {
    const char* name;
    std::uint64_t kept;
    bool fits;
  };
  const Case cases[] = {
      {"the largest block, exactly full", largestBlock - ours, true},
      {"one byte more", largestBlock - ours + 1, false},
      {"the whole old tag", kMaxSyncsafe, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HugeOldTag file(c.kept);
    const std::string head = file.Head();
    const Id3v2Reader read = [&file](unsigned char* out, std::size_t size, std::uint64_t offset) {
      return file.Read(out, size, offset);
    };
    // Starts as true, so that the check below passes only if the call has cleared it.
    bool readError = true;
    const std::optional<Id3v2Layout> layout =
        LayOutId3v2Tag(std::span(reinterpret_cast<const unsigned char*>(head.data()), head.size()),
                       file.Size(), read, entry, 0, Id3v2Options{false, true}, readError);
    ASSERT_TRUE(layout.has_value());
    EXPECT_FALSE(readError);
    // When the frame does not fit, the tag falls back to a single block and does not grow at all.
    const std::uint64_t block = c.fits ? largestBlock : kId3v2FrameBlockSize;
    EXPECT_EQ(layout->keptSize, c.fits ? c.kept : 0);
    EXPECT_EQ(layout->padding, block - ours - layout->keptSize);
    EXPECT_EQ(DecodeSyncsafe(&layout->rewrite.header[6]), block);
    // The audio starts after the old tag, whose size is the same in every case, whether or not its
    // frame is kept.
    EXPECT_EQ(layout->rewrite.audioStart, 10 + kMaxSyncsafe);

    RecordingSink sink;
    ASSERT_TRUE(WriteId3v2Layout(*layout, read, sink));
    // The kept frame does not pass through Write, so its length is missing from what was written:
    // header and block, less the kept bytes.
    EXPECT_EQ(sink.written.size(), 10 + block - layout->keptSize);
    EXPECT_EQ(sink.written.substr(0, 10),
              "ID3\x03\x00\x00"s + Sync(static_cast<std::uint32_t>(block)));
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // The old tag has no extended header, so its frame starts right after the ten header bytes and
    // is copied as one range. When it is left out, nothing at all is copied from the old file.
    const Ranges expected = c.fits ? Ranges{{10, c.kept}} : Ranges{};
    EXPECT_EQ(sink.copied, expected);
  }
}

}  // namespace
}  // namespace pelorin
