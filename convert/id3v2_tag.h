// What a new ID3v2 tag is made of, worked out apart from any file: its five text frames, and the
// plan of a rewrite from the old file's first bytes (the new header, the old extended header
// kept, where the audio starts). The writer and the layout of a tag with kept frames share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "convert/id3v2_header.h"
#include "convert/id3v2_numbers.h"
#include "playlist/playlist_table.h"

namespace pelorin {

inline constexpr std::size_t kId3v2FrameBlockSize = 1024;
// Each text passes through a 256-byte work buffer: at most 255 bytes of it are written.
inline constexpr std::size_t kId3v2MaxText = 255;

// The head of a file that tells how its tag is rewritten: the tag header and the size field of an
// extended header.
inline constexpr std::size_t kId3v2HeadSize = 14;

// The two choices for today's players, both off by default (the tag is then what it always was).
struct Id3v2Options {
  // Album, artist and title in Unicode: UTF-16 with a byte-order mark in a v2.3 tag, UTF-8 in a
  // v2.4 tag, converted from CP932.
  bool unicode = false;
  // The old tag's other frames (cover art, lyrics, comments...) carried over after the new ones,
  // byte for byte, where the old tag has the new one's version.
  bool keepFrames = false;
};

// Fills `block` with the frames TMED, TALB, TPE1, TIT2, TRCK of `entry` (track "%02d" of
// i + 1) and zero padding. Frame sizes are plain 32-bit big-endian in a version 3 tag and
// syncsafe in a version 4 tag.
void BuildId3v2Frames(std::span<unsigned char, kId3v2FrameBlockSize> block, const TrackInfo& entry,
                      int i, int majorVersion = 3);

// The five frames alone, without padding. With `unicode` the three texts are in the version's
// Unicode encoding (a text that is not valid CP932 keeps its bytes under encoding 0); then the
// frames may take up to 3 KiB.
std::string BuildId3v2FrameBytes(const TrackInfo& entry, int i, int majorVersion, bool unicode);

// What rewriting a file gives, worked out from its head and its size alone: the new tag header,
// then the old extended header (`extendedSize` bytes from offset 10 of the old file, copied but
// for its CRC and padding size, see LayOutId3v2Tag), then the frame block (BuildId3v2Frames with
// version header[3]), then the old file from `audioStart` to its end (nothing when that lies
// past the end). Without the choices of Id3v2Options this is the whole tag.
struct Id3v2Rewrite {
  std::array<unsigned char, kId3v2HeaderSize> header{};  // its size field says 1024 + E
  std::uint64_t extendedSize = 0;
  std::uint64_t audioStart = 0;
};

// `head` holds the file's first bytes (up to kId3v2HeadSize). Empty when the writer refuses the
// file: shorter than kId3v2HeadSize bytes, or an old tag that cannot be taken apart safely.
std::optional<Id3v2Rewrite> PlanId3v2Rewrite(std::span<const unsigned char> head,
                                             std::uint64_t fileSize);

}  // namespace pelorin
