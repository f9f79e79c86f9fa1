// An old tag's header and extended-header size taken apart: what every reader of an old tag
// (the audio's span, the rewrite's plan, the kept frames) relies on alike.
#include "convert/id3v2_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

namespace pelorin {
namespace {

using namespace std::string_literals;

std::span<const unsigned char> Bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  bool isTag;
  int major = 0;
  int revision = 0;
  std::uint32_t tagSize = 0;
  bool unsynchronised = false;
  bool extended = false;
  bool experimental = false;
  bool footer = false;
  std::uint64_t end = 0;
};

TEST(Id3v2HeaderTest, DecodesVersionFlagsAndSize) {
  const HeaderCase cases[] = {
      {"V22", "ID3\x02\x00\x00\x00\x00\x01\x00"s, true, 2, 0, 128, false, false, false, false, 138},
      {"V23", "ID3\x03\x01\x00\x00\x00\x08\x00"s, true, 3, 1, 1024, false, false, false, false,
       1034},
      {"V24Revision", "ID3\x04\x07\x00\x00\x00\x00\x05"s, true, 4, 7, 5, false, false, false, false,
       15},
      {"Unsynchronised", "ID3\x03\x00\x80\x00\x00\x00\x05"s, true, 3, 0, 5, true, false, false,
       false, 15},
      {"Extended", "ID3\x04\x00\x40\x00\x00\x00\x05"s, true, 4, 0, 5, false, true, false, false,
       15},
      {"Experimental", "ID3\x04\x00\x20\x00\x00\x00\x05"s, true, 4, 0, 5, false, false, true, false,
       15},
      {"V24Footer", "ID3\x04\x00\x10\x00\x00\x00\x05"s, true, 4, 0, 5, false, false, false, true,
       25},
      // Only v2.4 has a footer: the same bit of an older tag adds nothing to its length.
      {"V23BitFourNoFooter", "ID3\x03\x00\x10\x00\x00\x00\x05"s, true, 3, 0, 5, false, false, false,
       false, 15},
      {"V22BitFourNoFooter", "ID3\x02\x00\x10\x00\x00\x00\x05"s, true, 2, 0, 5, false, false, false,
       false, 15},
      {"AllFlags", "ID3\x04\x00\xF0\x00\x00\x00\x05"s, true, 4, 0, 5, true, true, true, true, 25},
      // The largest size; then bit 7 of each size byte is ignored, as players read it, and the
      // tag is not refused for it.
      {"LargestSize", "ID3\x04\x00\x00\x7F\x7F\x7F\x7F"s, true, 4, 0, 0x0FFFFFFF, false, false,
       false, false, 0x0FFFFFFFull + 10},
      {"HighBitsIgnored", "ID3\x03\x00\x00\x80\x80\x81\x05"s, true, 3, 0, 133, false, false, false,
       false, 143},
      // Longer input: only the first ten bytes count.
      {"LongerInput", "ID3\x03\x00\x00\x00\x00\x00\x05\xFF\xFF\xFF\xFF"s, true, 3, 0, 5},
      {"NineBytes", "ID3\x03\x00\x00\x00\x00\x00"s, false},
      {"Empty", ""s, false},
      {"NoTag", "\xFF\xFB\x90\x00\x00\x00\x00\x00\x00\x00"s, false},
      {"FooterIdAtStart", "3DI\x04\x00\x10\x00\x00\x00\x05"s, false},
      {"LowerCase", "id3\x03\x00\x00\x00\x00\x00\x05"s, false},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Id3v2Header> header = DecodeId3v2Header(Bytes(c.bytes));
    ASSERT_EQ(header.has_value(), c.isTag);
    if (!header) {
      continue;
    }
    EXPECT_EQ(header->majorVersion, c.major);
    EXPECT_EQ(header->revision, c.revision);
    EXPECT_EQ(header->flags, static_cast<unsigned char>(c.bytes[5]));
    EXPECT_EQ(header->tagSize, c.tagSize);
    EXPECT_EQ(header->Unsynchronised(), c.unsynchronised);
    EXPECT_EQ(header->HasExtendedHeader(), c.extended);
    EXPECT_EQ(header->Experimental(), c.experimental);
    EXPECT_EQ(header->HasFooter(), c.footer);
    if (c.end != 0) {
      EXPECT_EQ(header->End(), c.end);
    }
  }
}

struct ExtendedCase {
  const char* name;
  int major;
  std::string size;
  std::optional<std::uint64_t> length;
};

// v2.3 counts what follows its size field in 32 plain bits; v2.4 counts the field too, syncsafe.
// Each refuses a size below its smallest extended header.
TEST(Id3v2HeaderTest, ExtendedHeaderLengthByVersion) {
  const ExtendedCase cases[] = {
      {"V3Smallest", 3, "\x00\x00\x00\x06"s, 10},
      {"V3WithCrc", 3, "\x00\x00\x00\x0A"s, 14},
      {"V3TooShort", 3, "\x00\x00\x00\x05"s, std::nullopt},
      {"V3Zero", 3, "\x00\x00\x00\x00"s, std::nullopt},
      {"V3PlainNotSyncsafe", 3, "\x00\x00\x00\x80"s, 132},
      {"V3Large", 3, "\x01\x00\x00\x00"s, 0x01000004ull},
      {"V4Smallest", 4, "\x00\x00\x00\x06"s, 6},
      {"V4TooShort", 4, "\x00\x00\x00\x05"s, std::nullopt},
      {"V4Syncsafe", 4, "\x00\x00\x01\x00"s, 128},
      {"V4HighBitIgnored", 4, "\x00\x00\x00\x86"s, 6},
      {"V4HighBitBelowSmallest", 4, "\x00\x00\x00\x85"s, std::nullopt},
  };
  for (const ExtendedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeId3v2ExtendedLength(c.major, Bytes(c.size).first<4>()), c.length);
  }
}

}  // namespace
}  // namespace pelorin
