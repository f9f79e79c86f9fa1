// The 10-byte header that opens an ID3v2 tag, and the size field of the extended header that may
// follow it, taken apart in one place: every reader of an old tag (where the audio starts, how
// the tag is rewritten, which old frames may be kept) sees the same version, flags and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelorin {

inline constexpr std::size_t kId3v2HeaderSize = 10;

// Where the header keeps its fields: "ID3", major version, revision, flags, syncsafe tag size.
inline constexpr std::size_t kId3v2VersionOffset = 3;
inline constexpr std::size_t kId3v2FlagsOffset = 5;
inline constexpr std::size_t kId3v2SizeOffset = 6;

// The flags byte of the header.
inline constexpr unsigned char kId3v2FlagUnsynchronisation = 0x80;
inline constexpr unsigned char kId3v2FlagExtendedHeader = 0x40;
inline constexpr unsigned char kId3v2FlagExperimental = 0x20;
inline constexpr unsigned char kId3v2FlagFooter = 0x10;  // version 4 only

// A v2.4 footer: the header again, "3DI" in place of "ID3", after the tag's padding.
inline constexpr std::size_t kId3v2FooterSize = 10;
inline constexpr std::string_view kId3v2FooterId = "3DI";

// The extended header's flags. v2.3 has two flag bytes after its size field; CRC is bit 15, in
// the first of them. v2.4 has the number of flag bytes (1) after its size field, then one flag
// byte; each set flag's data follows in this order, each with its length first.
inline constexpr std::size_t kId3v23ExtendedFlagsOffset = 4;
inline constexpr unsigned char kId3v23ExtendedFlagCrc = 0x80;
inline constexpr std::size_t kId3v24ExtendedFlagCountOffset = 4;
inline constexpr std::size_t kId3v24ExtendedFlagsOffset = 5;
inline constexpr unsigned char kId3v24ExtendedFlagUpdate = 0x40;
inline constexpr unsigned char kId3v24ExtendedFlagCrc = 0x20;
inline constexpr unsigned char kId3v24ExtendedFlagRestrictions = 0x10;

struct Id3v2Header {
  int majorVersion = 0;
  int revision = 0;
  unsigned char flags = 0;
  // What follows the header up to the audio, footer excepted: syncsafe, bit 7 of each byte
  // ignored, as the players read it.
  std::uint32_t tagSize = 0;

  bool Unsynchronised() const { return (flags & kId3v2FlagUnsynchronisation) != 0; }
  bool HasExtendedHeader() const { return (flags & kId3v2FlagExtendedHeader) != 0; }
  bool Experimental() const { return (flags & kId3v2FlagExperimental) != 0; }
  // Only v2.4 knows the footer; in an older tag the bit says nothing.
  bool HasFooter() const { return majorVersion == 4 && (flags & kId3v2FlagFooter) != 0; }
  // The offset of the first byte after the tag: header, tag size and footer.
  std::uint64_t End() const {
    return kId3v2HeaderSize + std::uint64_t{tagSize} + (HasFooter() ? kId3v2FooterSize : 0);
  }
};

// The header at the start of `bytes`; empty when they are fewer than kId3v2HeaderSize or do not
// begin with "ID3". Nothing else is tested: any version, flags and size are taken as they are.
std::optional<Id3v2Header> DecodeId3v2Header(std::span<const unsigned char> bytes);

// The whole length of the extended header of a v2.3 or v2.4 tag, its size field included, from
// that field (the 4 bytes right after the header). v2.4 counts the field itself in a syncsafe
// size; v2.3 leaves it out of a plain 32-bit count. Empty when the size is shorter than the
// smallest extended header the version can describe (its size field and at least two bytes of
// flags).
std::optional<std::uint64_t> DecodeId3v2ExtendedLength(int majorVersion,
                                                       std::span<const unsigned char, 4> sizeField);

}  // namespace pelorin
