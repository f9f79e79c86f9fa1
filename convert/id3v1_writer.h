// The 128-byte ID3v1.1 block at the end of an MP3 file: replaced when the file ends with one,
// appended otherwise. No other byte of the file changes.
#pragma once

#include <cstddef>
#include <string_view>

#include "playlist/playlist_table.h"

namespace pelorin {

inline constexpr std::size_t kId3v1BlockSize = 128;
inline constexpr std::size_t kId3v1FieldSize = 30;
// "No genre": the style is never written, and genre 0 would read as Blues.
inline constexpr unsigned char kId3v1NoGenre = 255;

// Writes title, artist and album of `entry`, the year "2002" and track byte i + 1 into the
// file at `path` (Windows form). 1 when all 128 bytes were written, 0 otherwise.
int WriteId3v1Tag(std::string_view path, const TrackInfo& entry, int i);

}  // namespace pelorin
