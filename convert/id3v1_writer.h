// The 128-byte ID3v1.1 block at the end of an MP3 file: replaced when the file ends with one,
// appended otherwise. No other byte of the file changes.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <system_error>

#include "playlist/playlist_table.h"

namespace pelorin {

inline constexpr std::size_t kId3v1BlockSize = 128;
inline constexpr std::size_t kId3v1FieldSize = 30;
// "No genre": the style is never written, and genre 0 would read as Blues.
inline constexpr unsigned char kId3v1NoGenre = 255;

using Id3v1Block = std::array<unsigned char, kId3v1BlockSize>;

// The block for `entry` at slot i: "TAG", title, artist and album of `entry`, the year "2002",
// track byte i + 1. Nothing of an old block survives in it.
Id3v1Block BuildId3v1Block(const TrackInfo& entry, int i);

// True when the last 128 bytes of a file, `tail`, are a block to be replaced ("TAG", exactly).
bool IsId3v1Block(std::span<const unsigned char, kId3v1BlockSize> tail);

// Writes title, artist and album of `entry`, the year "2002" and track byte i + 1 into the
// file at `path` (Windows form). 1 when all 128 bytes were written, 0 otherwise; then `reason`,
// when given, gets the system's reason taken at the failing call (none for a file shorter than
// a block, which is refused as it is).
int WriteId3v1Tag(std::string_view path, const TrackInfo& entry, int i,
                  std::error_code* reason = nullptr);

}  // namespace pelorin
