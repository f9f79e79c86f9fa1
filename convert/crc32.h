// CRC-32 as ID3v2 extended headers carry it: the ISO 3309 / ITU-T V.42 polynomial that zlib and
// PNG use (reflected 0xEDB88320, initial and final value 0xFFFFFFFF), fed in pieces so that a
// tag never has to be held whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

class Crc32 {
 public:
  void Update(const unsigned char* data, std::size_t size);
  // `count` zero bytes, as the padding of a tag.
  void UpdateZeros(std::uint64_t count);
  std::uint32_t Value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace pelorin
