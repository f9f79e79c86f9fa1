#include "convert/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace pelorin {

// zlib's crc32 keeps the state without the final inversion and reads a word at a time: the same
// values as a table walk over bytes, several times as fast, which the undo and the journal feel
// on every track.
void Crc32::Update(const unsigned char* data, std::size_t size) {
  uLong c = ~state_ & 0xFFFFFFFFu;
  while (size > 0) {
    const auto piece =
        static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    c = ::crc32(c, data, piece);
    data += piece;
    size -= piece;
  }
  state_ = ~static_cast<std::uint32_t>(c);
}

void Crc32::UpdateZeros(std::uint64_t count) {
  static constexpr std::array<unsigned char, 4096> kZeros{};
  while (count > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
    Update(kZeros.data(), piece);
    count -= piece;
  }
}

}  // namespace pelorin
