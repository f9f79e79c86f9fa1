#include "convert/id3v2_header.h"

#include <cstring>

#include "convert/id3v2_numbers.h"

namespace pelorin {
namespace {

// The shortest extended header each version can describe: v3 counts 2 flag bytes and a 4-byte
// padding size, without the size field; v4 counts the size field, the count of flag bytes and
// one flag byte.
constexpr std::uint32_t kMinExtendedCountV3 = 6;
constexpr std::uint32_t kMinExtendedSizeV4 = 6;

}  // namespace

std::optional<Id3v2Header> DecodeId3v2Header(std::span<const unsigned char> bytes) {
  if (bytes.size() < kId3v2HeaderSize || std::memcmp(bytes.data(), "ID3", 3) != 0) {
    return std::nullopt;
  }
  Id3v2Header header;
  header.majorVersion = bytes[kId3v2VersionOffset];
  header.revision = bytes[kId3v2VersionOffset + 1];
  header.flags = bytes[kId3v2FlagsOffset];
  header.tagSize = DecodeSyncsafe(&bytes[kId3v2SizeOffset]);
  return header;
}

std::optional<std::uint64_t> DecodeId3v2ExtendedLength(
    int majorVersion, std::span<const unsigned char, 4> sizeField) {
  if (majorVersion == 4) {
    const std::uint32_t size = DecodeSyncsafe(sizeField.data());
    if (size < kMinExtendedSizeV4) {
      return std::nullopt;
    }
    return size;
  }
  const std::uint32_t count = GetBigEndian32(sizeField.data());
  if (count < kMinExtendedCountV3) {
    return std::nullopt;
  }
  return std::uint64_t{count} + 4;
}

}  // namespace pelorin
