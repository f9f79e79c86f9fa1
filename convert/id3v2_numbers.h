// The two ways an ID3v2 tag writes a number in 4 bytes, most significant first: plain 32-bit
// big-endian (v2.3 frame sizes, the extended header's fields) and syncsafe, 7 bits a byte with
// bit 7 clear (the tag size, v2.4 frame and extended header sizes), so that no size can look
// like the start of an MPEG frame.
#pragma once

#include <cstdint>
#include <optional>

namespace pelorin {

// The largest number 4 syncsafe bytes hold: 28 bits.
inline constexpr std::uint32_t kMaxSyncsafe = 0x0FFFFFFF;

// 4 bytes, 7 bits each, most significant first; bit 7 of each byte is ignored.
std::uint32_t DecodeSyncsafe(const unsigned char* bytes);
// The same, for a field that must be syncsafe: empty when a byte has bit 7 set, as a writer
// that followed some other rule leaves it.
std::optional<std::uint32_t> DecodeStrictSyncsafe(const unsigned char* bytes);
// Bits above the 28th are dropped.
void EncodeSyncsafe(std::uint32_t value, unsigned char* bytes);

inline void PutBigEndian32(std::uint32_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value >> 24);
  bytes[1] = static_cast<unsigned char>(value >> 16);
  bytes[2] = static_cast<unsigned char>(value >> 8);
  bytes[3] = static_cast<unsigned char>(value);
}
inline std::uint32_t GetBigEndian32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace pelorin
