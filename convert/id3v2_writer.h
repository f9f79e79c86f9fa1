// The ID3v2 tag in front of an MP3 file's audio: a 10-byte header, the old tag's extended
// header if it had one, and a 1024-byte frame block with five text frames. The file is
// rewritten through a temporary file that then replaces it in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_ops.h"
#include "playlist/playlist_table.h"

namespace pelorin {

inline constexpr std::size_t kId3v2FrameBlockSize = 1024;
inline constexpr std::size_t kId3v2HeaderSize = 10;
// Each text passes through a 256-byte work buffer: at most 255 bytes of it are written.
inline constexpr std::size_t kId3v2MaxText = 255;

// 4 bytes, 7 bits each, most significant first; bit 7 of each byte is ignored.
std::uint32_t DecodeSyncsafe(const unsigned char* bytes);
// Bits above the 28th are dropped.
void EncodeSyncsafe(std::uint32_t value, unsigned char* bytes);

// Fills `block` with the frames TMED, TALB, TPE1, TIT2, TRCK of `entry` (track "%02d" of
// i + 1) and zero padding. Frame sizes are plain 32-bit big-endian in a version 3 tag and
// syncsafe in a version 4 tag.
void BuildId3v2Frames(std::span<unsigned char, kId3v2FrameBlockSize> block, const TrackInfo& entry,
                      int i, int majorVersion = 3);

// The settings file's path with its last '.' and what follows replaced by ".TMP".
std::string Id3v2TempPath(std::string_view iniPath);

// Rewrites the file at `path` (Windows form) with the new tag in front of its audio. The
// rewritten file is built in `tempPath` and then replaces `path` atomically. 1 on success; on
// 0 the file at `path` is byte for byte what it was.
int WriteId3v2Tag(std::string_view path, const TrackInfo& entry, int i, std::string_view tempPath,
                  platform::Durability durability = platform::Durability::kCache);

}  // namespace pelorin
