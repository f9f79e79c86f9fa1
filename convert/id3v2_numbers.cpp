/*
 * Packs a number's low 28 bits into four bytes and back; the strict decoder only adds a check
 * before the lenient one.
 */
#include "convert/id3v2_numbers.h"

namespace pelorin {

std::uint32_t DecodeSyncsafe(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0] & 0x7Fu} << 21) | (std::uint32_t{bytes[1] & 0x7Fu} << 14) |
         (std::uint32_t{bytes[2] & 0x7Fu} << 7) | std::uint32_t{bytes[3] & 0x7Fu};
}

std::optional<std::uint32_t> DecodeStrictSyncsafe(const unsigned char* bytes) {
  // The OR keeps a bit 7 set in any byte, so one test covers all four.
  if (((bytes[0] | bytes[1] | bytes[2] | bytes[3]) & 0x80) != 0) {
    return std::nullopt;
  }
  return DecodeSyncsafe(bytes);
}

void EncodeSyncsafe(std::uint32_t value, unsigned char* bytes) {
  // 1024 gives 00 00 08 00, since 1024 >> 7 is 8.
  bytes[0] = static_cast<unsigned char>((value >> 21) & 0x7F);
  bytes[1] = static_cast<unsigned char>((value >> 14) & 0x7F);
  bytes[2] = static_cast<unsigned char>((value >> 7) & 0x7F);
  bytes[3] = static_cast<unsigned char>(value & 0x7F);
}

}  // namespace pelorin
