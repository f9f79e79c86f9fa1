// The ID3v2 tag in front of an MP3 file's audio: a 10-byte header, the old tag's extended
// header if it had one (its CRC and padding size made true of the new tag), and a 1024-byte
// frame block with five text frames (larger with the choices of Id3v2Options). The file is
// rewritten through a temporary file that then replaces it in one step.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "convert/id3v2_numbers.h"
#include "platform/file_ops.h"
#include "playlist/playlist_table.h"

namespace pelorin {

inline constexpr std::size_t kId3v2FrameBlockSize = 1024;
inline constexpr std::size_t kId3v2HeaderSize = 10;
// Each text passes through a 256-byte work buffer: at most 255 bytes of it are written.
inline constexpr std::size_t kId3v2MaxText = 255;

// The head of a file that tells how its tag is rewritten: the tag header and the size field of an
// extended header.
inline constexpr std::size_t kId3v2HeadSize = 14;
// How long a call waits for a temporary file that another run is writing.
inline constexpr std::chrono::milliseconds kId3v2TempFileWait{3000};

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

// The settings file's path with its last '.' and what follows replaced by ".TMP".
std::string Id3v2TempPath(std::string_view iniPath);

// Rewrites the file at `path` (Windows form) with the new tag in front of its audio. The
// rewritten file is built in `tempPath`, locked from its creation until it has replaced `path`
// atomically; while another run holds it, the call waits up to kId3v2TempFileWait. 1 on
// success; on 0 the file at `path` is byte for byte what it was, and `reason`, when given, has
// the system's reason taken at the failing call (none when the writer refuses the old tag).
int WriteId3v2Tag(std::string_view path, const TrackInfo& entry, int i, std::string_view tempPath,
                  platform::Durability durability = platform::Durability::kCache,
                  const Id3v2Options& options = {}, std::error_code* reason = nullptr);

}  // namespace pelorin
