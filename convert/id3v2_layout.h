// How the new ID3v2 tag of a rewritten file is put together, apart from the files it is read
// from and written to, so that the step-by-step writer and the one-pass track writer give the
// same bytes: the header, the old extended header brought in line with the new tag, the new
// frames, the old frames carried over, the padding. Nothing is held whole that comes from the
// file: the extended header and the kept frames are copied as ranges of the old file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/id3v2_tag.h"
#include "playlist/playlist_table.h"

namespace pelorin {

// Reads the file being rewritten, as the ID3v2 step finds it, at `offset`: bytes read, fewer than
// asked only at its end, -1 on a read error.
using Id3v2Reader =
    std::function<std::int64_t(unsigned char* out, std::size_t size, std::uint64_t offset)>;

// Where the new tag goes.
class Id3v2Sink {
 public:
  virtual ~Id3v2Sink() = default;
  virtual bool Write(const unsigned char* data, std::size_t size) = 0;
  // Appends `length` bytes of the file being rewritten, from `offset` on; false when it ends
  // sooner.
  virtual bool CopyFrom(std::uint64_t offset, std::uint64_t length) = 0;
};

// Of an extended header, at most this much is held: every field that changes lies in it.
inline constexpr std::size_t kId3v2ExtendedHeadHeld = 512;

struct Id3v2Layout {
  // The header (its size field that of the new tag), where the old extended header lies, where
  // the audio starts.
  Id3v2Rewrite rewrite;
  // The extended header's first bytes with its padding size and CRC made true of the new tag;
  // the rest of it is copied from the old file unchanged.
  std::vector<unsigned char> extendedHead;
  std::string frames;          // the five new frames
  std::uint64_t keptSize = 0;  // the old frames carried over, after the new ones
  std::uint64_t padding = 0;   // zeros up to the block size, a multiple of 1024
  // The old tag's frames, walked for those carried over; empty when none may be.
  std::uint64_t oldFramesStart = 0;
  std::uint64_t oldFramesEnd = 0;
};

// The layout for the file whose first bytes are `head` (up to kId3v2HeadSize) and whose size is
// `fileSize`, read through `read`. Empty when the writer refuses the file (as PlanId3v2Rewrite),
// and on a read error, which sets `readError`.
std::optional<Id3v2Layout> LayOutId3v2Tag(std::span<const unsigned char> head,
                                          std::uint64_t fileSize, const Id3v2Reader& read,
                                          const TrackInfo& entry, int i,
                                          const Id3v2Options& options, bool& readError);

// Writes the tag of `layout` (everything before the audio) to `sink`. The new frames and their
// padding go in one write when no old frame is kept.
bool WriteId3v2Layout(const Id3v2Layout& layout, const Id3v2Reader& read, Id3v2Sink& sink);

// Why an old frame is not carried over; kKept when it is.
enum class OldFrameFate {
  kKept,
  kReplaced,       // one of the five frames the new tag writes itself
  kPositional,     // SEEK, ASPI: offsets that the rewrite moves
  kCompressed,     // or encrypted: its bytes depend on more than the frame
  kDiscardOnEdit,  // its tag-alter-preservation flag asks for that
  kEmpty,          // a frame of no content, which no reader expects
};

// An old frame's 10-byte header taken apart, in a tag of version 3 or 4 (whose flag bits differ).
struct OldFrameHeader {
  std::array<char, 4> id{};
  bool idValid = false;           // four of A-Z and 0-9
  std::uint32_t size = 0;         // of the content, after the header; bit 7 of v2.4 bytes ignored
  bool sizeValid = true;          // false for a v2.4 size with a high bit set: not syncsafe
  bool discardOnTagEdit = false;  // the tag alter preservation flag
  bool compressed = false;
  bool encrypted = false;
};

OldFrameHeader DecodeOldFrameHeader(std::span<const unsigned char, 10> frameHeader,
                                    int majorVersion);

// The fate of an old frame of a tag whose version is the new one's (3 or 4), by its header.
OldFrameFate FateOfOldFrame(const OldFrameHeader& frame);
OldFrameFate FateOfOldFrame(std::span<const unsigned char, 10> frameHeader, int majorVersion);

}  // namespace pelorin
