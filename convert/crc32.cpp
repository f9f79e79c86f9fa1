#include "convert/crc32.h"

#include <array>

namespace pelorin {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

void Crc32::Update(const unsigned char* data, std::size_t size) {
  std::uint32_t c = state_;
  for (std::size_t k = 0; k < size; ++k) {
    c = kTable[(c ^ data[k]) & 0xFFu] ^ (c >> 8);
  }
  state_ = c;
}

void Crc32::UpdateZeros(std::uint64_t count) {
  std::uint32_t c = state_;
  for (std::uint64_t k = 0; k < count; ++k) {
    c = kTable[c & 0xFFu] ^ (c >> 8);
  }
  state_ = c;
}

}  // namespace pelorin
