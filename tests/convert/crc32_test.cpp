// The CRC-32 the journal, the undo and the tag writer use gives zlib's values whatever the
// lengths, alignments and pieces it is fed in (the fast path takes whole 16-byte blocks of 64
// bytes or more and leaves the rest to zlib).
#include "convert/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace pelorin {
namespace {

std::vector<unsigned char> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& b : bytes) {
    b = static_cast<unsigned char>(random());
  }
  return bytes;
}

std::uint32_t Zlib(const unsigned char* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32(0, data, static_cast<uInt>(size)));
}

TEST(Crc32Test, EveryLengthAndAlignmentGivesZlibsValue) {
  const std::vector<unsigned char> bytes = RandomBytes(1200, 1);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t size = 0; size + offset <= 1100; ++size) {
      Crc32 crc;
      crc.Update(bytes.data() + offset, size);
      ASSERT_EQ(crc.Value(), Zlib(bytes.data() + offset, size))
          << "offset " << offset << ", size " << size;
    }
  }
}

TEST(Crc32Test, PiecesGiveTheValueOfTheWhole) {
  const std::vector<unsigned char> bytes = RandomBytes(3u << 20, 2);
  const std::uint32_t whole = Zlib(bytes.data(), bytes.size());
  std::mt19937 random(3);
  for (int round = 0; round < 20; ++round) {
    Crc32 crc;
    std::size_t at = 0;
    while (at < bytes.size()) {
      // Pieces of every kind: tiny, odd, just over a block, large.
      const std::size_t sizes[] = {1, 15, 63, 64, 65, 1000, 4097, 256u << 10};
      const std::size_t size = std::min(sizes[random() % 8] + random() % 3, bytes.size() - at);
      crc.Update(bytes.data() + at, size);
      at += size;
    }
    ASSERT_EQ(crc.Value(), whole) << "round " << round;
  }
}

TEST(Crc32Test, ZerosAndKnownValues) {
  Crc32 empty;
  EXPECT_EQ(empty.Value(), 0u);
  Crc32 check;
  const unsigned char digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  check.Update(digits, sizeof digits);
  EXPECT_EQ(check.Value(), 0xCBF43926u);  // the CRC-32 check value
  const std::vector<unsigned char> zeros(100000, 0);
  Crc32 padding;
  padding.UpdateZeros(zeros.size());
  EXPECT_EQ(padding.Value(), Zlib(zeros.data(), zeros.size()));
  const std::vector<unsigned char> ones(70000, 0xFF);
  Crc32 full;
  full.Update(ones.data(), ones.size());
  EXPECT_EQ(full.Value(), Zlib(ones.data(), ones.size()));
}

}  // namespace
}  // namespace pelorin
