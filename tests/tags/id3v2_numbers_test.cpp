// The tag's two number forms, and an old frame's header taken apart.
#include "convert/id3v2_numbers.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "convert/id3v2_layout.h"

namespace pelorin {
namespace {

using namespace std::string_literals;

// The length is passed, so zero bytes are kept and a comparison covers all four bytes.
std::string Bytes(const std::array<unsigned char, 4>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
// The pointer leads into the string's own storage. A temporary given here lives to the end of the
// full expression, long enough for one decode call; kept in a variable, the pointer would dangle.
const unsigned char* Raw(const std::string& b) {
  return reinterpret_cast<const unsigned char*>(b.data());
}

// One value with both of its four-byte forms, highest byte first. 1038, for example, is 8 * 128 +
// 14 in the syncsafe form and 4 * 256 + 14 in the plain one.
struct NumberCase {
  std::uint32_t value;
  std::string syncsafe;
  std::string bigEndian;
};

// Both forms of each value, at the edges of a 7-bit and an 8-bit byte and of the 28 bits.
const NumberCase kNumbers[] = {
    {0, "\x00\x00\x00\x00"s, "\x00\x00\x00\x00"s},
    {0x7F, "\x00\x00\x00\x7F"s, "\x00\x00\x00\x7F"s},
    {0x80, "\x00\x00\x01\x00"s, "\x00\x00\x00\x80"s},
    {0xFF, "\x00\x00\x01\x7F"s, "\x00\x00\x00\xFF"s},
    {0x3FFF, "\x00\x00\x7F\x7F"s, "\x00\x00\x3F\xFF"s},
    {0x4000, "\x00\x01\x00\x00"s, "\x00\x00\x40\x00"s},
    {1024 + 14, "\x00\x00\x08\x0E"s, "\x00\x00\x04\x0E"s},
    {0x0FFFFFFF, "\x7F\x7F\x7F\x7F"s, "\x0F\xFF\xFF\xFF"s},
};

TEST(Id3v2Numbers, EachFormBothWays) {
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(c.value);
    // No expected form holds 0xEE, so a byte that the encoder leaves unwritten shows.
    std::array<unsigned char, 4> syncsafe{0xEE, 0xEE, 0xEE, 0xEE};
    EncodeSyncsafe(c.value, syncsafe.data());
    EXPECT_EQ(Bytes(syncsafe), c.syncsafe);
    EXPECT_EQ(DecodeSyncsafe(Raw(c.syncsafe)), c.value);
    // No byte in the table's syncsafe forms has bit 7 set, so the strict decoder must give a value
    // here, the same as the lenient one.
    EXPECT_EQ(DecodeStrictSyncsafe(Raw(c.syncsafe)), std::optional<std::uint32_t>(c.value));
    std::array<unsigned char, 4> plain{0xEE, 0xEE, 0xEE, 0xEE};
    PutBigEndian32(c.value, plain.data());
    EXPECT_EQ(Bytes(plain), c.bigEndian);
    EXPECT_EQ(GetBigEndian32(Raw(c.bigEndian)), c.value);
  }
}

// The table stops at 28 bits; this reaches the top four, and the four unequal bytes of the last
// value show a wrong byte order.
TEST(Id3v2Numbers, BigEndianUsesAllThirtyTwoBits) {
  std::array<unsigned char, 4> out{};
  PutBigEndian32(0xFFFFFFFFu, out.data());
  EXPECT_EQ(Bytes(out), "\xFF\xFF\xFF\xFF"s);
  EXPECT_EQ(GetBigEndian32(out.data()), 0xFFFFFFFFu);
  EXPECT_EQ(GetBigEndian32(Raw("\x12\x34\x56\x78"s)), 0x12345678u);
}

// Bits that do not fit are dropped without an error: the value just past kMaxSyncsafe comes out as
// zero. A caller that needs the true size must check the limit before encoding.
TEST(Id3v2Numbers, EncodeSyncsafeDropsBitsAboveTheTwentyEighth) {
  std::array<unsigned char, 4> out{};
  EncodeSyncsafe(kMaxSyncsafe + 1, out.data());
  EXPECT_EQ(Bytes(out), "\x00\x00\x00\x00"s);
  EncodeSyncsafe(0xFFFFFFFFu, out.data());
  EXPECT_EQ(Bytes(out), "\x7F\x7F\x7F\x7F"s);
}

// A byte with bit 7 set is no syncsafe byte, wherever it stands: the strict form refuses it, the
// lenient one reads the low seven bits.
TEST(Id3v2Numbers, StrictSyncsafeRefusesAHighBitInAnyByte) {
  const std::string cases[] = {"\x80\x00\x00\x00"s, "\x00\x80\x00\x00"s, "\x00\x00\x80\x00"s,
                               "\x00\x00\x00\x80"s, "\x00\x00\x01\xFF"s, "\xFF\xFF\xFF\xFF"s};
  for (const std::string& bytes : cases) {
    EXPECT_EQ(DecodeStrictSyncsafe(Raw(bytes)), std::nullopt);
  }
  EXPECT_EQ(DecodeSyncsafe(Raw("\x00\x00\x00\x80"s)), 0u);
  EXPECT_EQ(DecodeSyncsafe(Raw("\x00\x00\x01\xFF"s)), 0xFFu);
}

// --- an old frame's header -------------------------------------------------------------------

std::array<unsigned char, 10> FrameHeader(const std::string& id, const std::string& size,
                                          unsigned char status, unsigned char format) {
  std::array<unsigned char, 10> h{};
  // Four bytes of id, four of size and one for each flag byte fill the ten exactly. A longer id or
  // size would make the copy run past the array.
  const std::string bytes = id + size + std::string(1, static_cast<char>(status)) +
                            std::string(1, static_cast<char>(format));
  std::copy(bytes.begin(), bytes.end(), h.begin());
  return h;
}

struct FlagCase {
  int major;
  unsigned char status;
  unsigned char format;
  bool discardOnTagEdit;
  bool compressed;
  bool encrypted;
  OldFrameFate fate;
};

// Each version's flag bits, and the other version's bits that mean nothing here.
TEST(OldFrameHeader, NamesEachVersionsFlags) {
  // Encryption has no fate of its own: an encrypted frame gets kCompressed, as a compressed one
  // does.
  const FlagCase cases[] = {
      {3, 0x00, 0x00, false, false, false, OldFrameFate::kKept},
      {3, 0x80, 0x00, true, false, false, OldFrameFate::kDiscardOnEdit},
      {3, 0x00, 0x80, false, true, false, OldFrameFate::kCompressed},
      {3, 0x00, 0x40, false, false, true, OldFrameFate::kCompressed},
      {3, 0x40, 0x0C, false, false, false, OldFrameFate::kKept},  // v2.4's bits
      {3, 0x20, 0x20, false, false, false, OldFrameFate::kKept},  // read only, grouping
      {4, 0x00, 0x00, false, false, false, OldFrameFate::kKept},
      {4, 0x40, 0x00, true, false, false, OldFrameFate::kDiscardOnEdit},
      {4, 0x00, 0x08, false, true, false, OldFrameFate::kCompressed},
      {4, 0x00, 0x04, false, false, true, OldFrameFate::kCompressed},
      {4, 0x80, 0xC0, false, false, false, OldFrameFate::kKept},  // v2.3's bits
      {4, 0x10, 0x01, false, false, false, OldFrameFate::kKept},  // read only, data length
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE("v2." + std::to_string(c.major) + " status " + std::to_string(c.status) +
                 " format " + std::to_string(c.format));
    // These size bytes are valid and above zero in both versions (256 plain, 128 syncsafe), so
    // neither kEmpty nor a refused size can hide what the flags do.
    const auto header = FrameHeader("APIC", "\x00\x00\x01\x00"s, c.status, c.format);
    const OldFrameHeader frame = DecodeOldFrameHeader(header, c.major);
    EXPECT_EQ(frame.discardOnTagEdit, c.discardOnTagEdit);
    EXPECT_EQ(frame.compressed, c.compressed);
    EXPECT_EQ(frame.encrypted, c.encrypted);
    EXPECT_EQ(FateOfOldFrame(frame), c.fate);
    EXPECT_EQ(FateOfOldFrame(header, c.major), c.fate);
  }
}

TEST(OldFrameHeader, SizeIsPlainInVersion3AndSyncsafeInVersion4) {
  const auto header = FrameHeader("COMM", "\x00\x00\x01\x00"s, 0, 0);
  EXPECT_EQ(DecodeOldFrameHeader(header, 3).size, 0x100u);
  EXPECT_EQ(DecodeOldFrameHeader(header, 4).size, 0x80u);
  // 0x80 in the last byte is 128 in v2.3. In v2.4 its high bit makes it no syncsafe byte, and
  // sizeValid is what tells that the size cannot be used.
  const auto high = FrameHeader("COMM", "\x00\x00\x00\x80"s, 0, 0);
  EXPECT_TRUE(DecodeOldFrameHeader(high, 3).sizeValid);
  EXPECT_EQ(DecodeOldFrameHeader(high, 3).size, 0x80u);
  EXPECT_FALSE(DecodeOldFrameHeader(high, 4).sizeValid);
  EXPECT_TRUE(DecodeOldFrameHeader(header, 4).sizeValid);
}

TEST(OldFrameHeader, IdAndFate) {
  struct IdCase {
    std::string id;
    bool valid;
    OldFrameFate fate;
  };
  // Digits are allowed in an id; lower case and a zero byte are not. The fate does not report a
  // bad id: both bad ones get kKept, so idValid has to be asked separately. The s suffix keeps
  // what follows the zero byte in the last id.
  const IdCase cases[] = {
      {"APIC", true, OldFrameFate::kKept},       {"TXX9", true, OldFrameFate::kKept},
      {"TIT2", true, OldFrameFate::kReplaced},   {"TRCK", true, OldFrameFate::kReplaced},
      {"SEEK", true, OldFrameFate::kPositional}, {"ASPI", true, OldFrameFate::kPositional},
      {"apic", false, OldFrameFate::kKept},      {"AP\0C"s, false, OldFrameFate::kKept},
  };
  for (const IdCase& c : cases) {
    const OldFrameHeader frame =
        DecodeOldFrameHeader(FrameHeader(c.id, "\x00\x00\x00\x05"s, 0, 0), 3);
    EXPECT_EQ(std::string(frame.id.data(), 4), c.id);
    EXPECT_EQ(frame.idValid, c.valid) << c.id;
    EXPECT_EQ(FateOfOldFrame(frame), c.fate) << c.id;
  }
  // APIC with content is kept above; with a size of zero it gets kEmpty.
  EXPECT_EQ(FateOfOldFrame(FrameHeader("APIC", "\x00\x00\x00\x00"s, 0, 0), 3),
            OldFrameFate::kEmpty);
}

}  // namespace
}  // namespace pelorin
