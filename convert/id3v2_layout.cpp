#include "convert/id3v2_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "convert/crc32.h"

namespace pelorin {
namespace {

constexpr std::size_t kFrameHeaderSize = 10;

// The frame flags each version puts in a frame header's status byte (8) and format byte (9).
struct FrameFlagBits {
  unsigned char tagAlterPreservation;  // status
  unsigned char compression;           // format
  unsigned char encryption;            // format
};
constexpr FrameFlagBits kV3FrameFlags{0x80, 0x80, 0x40};
constexpr FrameFlagBits kV4FrameFlags{0x40, 0x08, 0x04};

// The chunks in which old frames are walked and read for their CRC.
constexpr std::size_t kChunk = 64 * 1024;

bool IsFrameIdByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Reads the old frame area in chunks, so that walking many small frames costs few reads.
class ChunkedReader {
 public:
  ChunkedReader(const Id3v2Reader& read, std::uint64_t end) : read_(read), end_(end) {}

  // 1 when the `size` bytes at `offset` are in `out`; 0 when they run past the end; -1 on a read
  // error.
  int Get(std::uint64_t offset, unsigned char* out, std::size_t size) {
    if (offset + size > end_) {
      return 0;
    }
    if (offset < start_ || offset + size > start_ + filled_) {
      buffer_.resize(kChunk);
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end_ - offset));
      const std::int64_t got = read_(buffer_.data(), want, offset);
      if (got < 0) {
        return -1;
      }
      start_ = offset;
      filled_ = static_cast<std::size_t>(got);
      if (offset + size > start_ + filled_) {
        return 0;  // the file ends inside the tag
      }
    }
    std::memcpy(out, buffer_.data() + (offset - start_), size);
    return 1;
  }

 private:
  const Id3v2Reader& read_;
  std::uint64_t end_;
  std::vector<unsigned char> buffer_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

// Calls `each` for every run of adjacent old frames that are carried over, in file order. The
// walk stops at the padding and at anything that is no whole frame (an id of other bytes, a size
// that runs past the tag or the file): what follows cannot be taken apart with confidence.
// False on a read error, or when `each` gives false.
bool ForEachKeptRun(const Id3v2Layout& layout, const Id3v2Reader& read, int majorVersion,
                    const std::function<bool(std::uint64_t, std::uint64_t)>& each) {
  ChunkedReader frames(read, layout.oldFramesEnd);
  std::uint64_t at = layout.oldFramesStart;
  std::uint64_t runStart = at;
  std::uint64_t runEnd = at;
  for (;;) {
    std::array<unsigned char, kFrameHeaderSize> header{};
    const int got = frames.Get(at, header.data(), header.size());
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    const OldFrameHeader frame = DecodeOldFrameHeader(header, majorVersion);
    if (!frame.idValid || !frame.sizeValid) {
      break;
    }
    const std::uint64_t end = at + kFrameHeaderSize + frame.size;
    if (end > layout.oldFramesEnd) {
      break;
    }
    if (FateOfOldFrame(frame) == OldFrameFate::kKept) {
      if (runEnd != at) {
        if (runEnd > runStart && !each(runStart, runEnd - runStart)) {
          return false;
        }
        runStart = at;
      }
      runEnd = end;
    }
    at = end;
  }
  return runEnd <= runStart || each(runStart, runEnd - runStart);
}

// Where the CRC lies in the held head of an extended header, if it has one there.
std::optional<std::size_t> CrcOffset(const std::vector<unsigned char>& ext, std::uint64_t length,
                                     int majorVersion) {
  if (majorVersion == 3) {
    // Size, two flag bytes, padding size, then the CRC when the size says 10.
    if ((ext[kId3v23ExtendedFlagsOffset] & kId3v23ExtendedFlagCrc) != 0 &&
        GetBigEndian32(ext.data()) >= 10 && ext.size() >= 14) {
      return 10;
    }
    return std::nullopt;
  }
  // Size, the number of flag bytes (1), the flags, then each set flag's data in the order of the
  // flags, each with its length first: "update" before "CRC" (length 5).
  const unsigned char flags = ext[kId3v24ExtendedFlagsOffset];
  if (ext[kId3v24ExtendedFlagCountOffset] != 1 || (flags & kId3v24ExtendedFlagCrc) == 0) {
    return std::nullopt;
  }
  std::size_t at = kId3v24ExtendedFlagsOffset + 1;
  if ((flags & kId3v24ExtendedFlagUpdate) != 0) {
    if (at >= ext.size()) {
      return std::nullopt;
    }
    at += 1 + ext[at];
  }
  if (at + 6 > std::min<std::uint64_t>(ext.size(), length) || ext[at] != 5) {
    return std::nullopt;
  }
  return at + 1;
}

// The CRC of what the version covers: v2.3 the frames only, v2.4 the frames and the padding.
bool ComputeCrc(const Id3v2Layout& layout, const Id3v2Reader& read, int majorVersion,
                std::uint32_t& value) {
  Crc32 crc;
  crc.Update(reinterpret_cast<const unsigned char*>(layout.frames.data()), layout.frames.size());
  if (layout.keptSize != 0) {
    std::vector<unsigned char> buffer(kChunk);
    const bool ok =
        ForEachKeptRun(layout, read, majorVersion, [&](std::uint64_t offset, std::uint64_t length) {
          while (length != 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length));
            if (read(buffer.data(), want, offset) != static_cast<std::int64_t>(want)) {
              return false;
            }
            crc.Update(buffer.data(), want);
            offset += want;
            length -= want;
          }
          return true;
        });
    if (!ok) {
      return false;
    }
  }
  if (majorVersion == 4) {
    crc.UpdateZeros(layout.padding);
  }
  value = crc.Value();
  return true;
}

// The header and the new frames; the rest of the layout is filled in by the steps below.
Id3v2Layout StartLayout(const Id3v2Rewrite& plan, const TrackInfo& entry, int i,
                        const Id3v2Options& options) {
  Id3v2Layout layout;
  layout.rewrite = plan;
  std::array<unsigned char, kId3v2HeaderSize>& header = layout.rewrite.header;
  layout.frames = BuildId3v2FrameBytes(entry, i, header[kId3v2VersionOffset], options.unicode);
  if (options.unicode) {
    // None of the new frames is unsynchronised, and a UTF-16 text may hold the bytes FF 00 that a
    // reader would take for an unsynchronisation and cut.
    header[kId3v2FlagsOffset] =
        static_cast<unsigned char>(header[kId3v2FlagsOffset] & ~kId3v2FlagUnsynchronisation);
  }
  return layout;
}

// Finds the old frames carried over and their size, for the file whose first bytes are `head`.
// Old frames can be carried over byte for byte only from a tag of the same version whose frames
// are not unsynchronised as a whole; otherwise none are. False on a read error.
bool MeasureKeptFrames(Id3v2Layout& layout, std::span<const unsigned char> head,
                       std::uint64_t fileSize, const Id3v2Reader& read) {
  const int major = layout.rewrite.header[kId3v2VersionOffset];
  const std::optional<Id3v2Header> old = DecodeId3v2Header(head);
  if (!old || old->majorVersion != major || old->Unsynchronised()) {
    return true;
  }
  layout.oldFramesStart = kId3v2HeaderSize + layout.rewrite.extendedSize;
  layout.oldFramesEnd = std::min<std::uint64_t>(kId3v2HeaderSize + old->tagSize, fileSize);
  std::uint64_t kept = 0;
  if (!ForEachKeptRun(layout, read, major, [&kept](std::uint64_t, std::uint64_t length) {
        kept += length;
        return true;
      })) {
    return false;
  }
  layout.keptSize = kept;
  return true;
}

// The frame block that holds `used` bytes of frames: whole blocks of kId3v2FrameBlockSize.
std::uint64_t FrameBlockFor(std::uint64_t used) {
  return (used + kId3v2FrameBlockSize - 1) / kId3v2FrameBlockSize * kId3v2FrameBlockSize;
}

// Sizes the frame block and its padding, and writes the tag size into the header.
void SizeTag(Id3v2Layout& layout) {
  const std::uint64_t extended = layout.rewrite.extendedSize;
  if (extended + FrameBlockFor(layout.frames.size() + layout.keptSize) > kMaxSyncsafe) {
    // The kept frames would take the tag past what its size can say: the new tag goes without
    // them, as it would without the choice.
    layout.keptSize = 0;
    layout.oldFramesStart = layout.oldFramesEnd = 0;
  }
  const std::uint64_t used = layout.frames.size() + layout.keptSize;
  const std::uint64_t block = FrameBlockFor(used);
  layout.padding = block - used;
  EncodeSyncsafe(static_cast<std::uint32_t>(extended + block), &layout.rewrite.header[6]);
}

// Reads the held head of the old extended header and makes its padding size and CRC true of the
// new tag. False on a read error.
bool FillExtendedHead(Id3v2Layout& layout, const Id3v2Reader& read) {
  const std::uint64_t extended = layout.rewrite.extendedSize;
  const int major = layout.rewrite.header[kId3v2VersionOffset];
  std::vector<unsigned char>& ext = layout.extendedHead;
  ext.resize(static_cast<std::size_t>(std::min<std::uint64_t>(extended, kId3v2ExtendedHeadHeld)));
  if (read(ext.data(), ext.size(), kId3v2HeaderSize) != static_cast<std::int64_t>(ext.size())) {
    return false;
  }
  if (major == 3) {
    // v2.3 names the padding that follows the frames.
    PutBigEndian32(static_cast<std::uint32_t>(layout.padding), &ext[6]);
  }
  const std::optional<std::size_t> at = CrcOffset(ext, extended, major);
  if (!at) {
    return true;
  }
  std::uint32_t crc = 0;
  if (!ComputeCrc(layout, read, major, crc)) {
    return false;
  }
  if (major == 3) {
    PutBigEndian32(crc, &ext[*at]);
  } else {
    // 35 bits in five syncsafe bytes: the top four bits of the CRC in the first.
    ext[*at] = static_cast<unsigned char>(crc >> 28);
    EncodeSyncsafe(crc & kMaxSyncsafe, &ext[*at + 1]);
  }
  return true;
}

}  // namespace

OldFrameHeader DecodeOldFrameHeader(std::span<const unsigned char, 10> frameHeader,
                                    int majorVersion) {
  OldFrameHeader frame;
  std::memcpy(frame.id.data(), frameHeader.data(), frame.id.size());
  frame.idValid = std::all_of(frameHeader.begin(), frameHeader.begin() + 4, IsFrameIdByte);
  if (majorVersion == 4) {
    // A v2.4 size with a high bit set is not syncsafe: the writer used some other rule.
    frame.sizeValid = DecodeStrictSyncsafe(&frameHeader[4]).has_value();
    frame.size = DecodeSyncsafe(&frameHeader[4]);
  } else {
    frame.size = GetBigEndian32(&frameHeader[4]);
  }
  const FrameFlagBits& bits = majorVersion == 4 ? kV4FrameFlags : kV3FrameFlags;
  frame.discardOnTagEdit = (frameHeader[8] & bits.tagAlterPreservation) != 0;
  frame.compressed = (frameHeader[9] & bits.compression) != 0;
  frame.encrypted = (frameHeader[9] & bits.encryption) != 0;
  return frame;
}

OldFrameFate FateOfOldFrame(const OldFrameHeader& frame) {
  const std::string_view id(frame.id.data(), frame.id.size());
  for (const std::string_view ours : {"TMED", "TALB", "TPE1", "TIT2", "TRCK"}) {
    if (id == ours) {
      return OldFrameFate::kReplaced;
    }
  }
  if (id == "SEEK" || id == "ASPI") {
    return OldFrameFate::kPositional;
  }
  if (frame.compressed || frame.encrypted) {
    return OldFrameFate::kCompressed;
  }
  if (frame.discardOnTagEdit) {
    return OldFrameFate::kDiscardOnEdit;
  }
  if (frame.size == 0) {
    return OldFrameFate::kEmpty;
  }
  return OldFrameFate::kKept;
}

OldFrameFate FateOfOldFrame(std::span<const unsigned char, 10> frameHeader, int majorVersion) {
  return FateOfOldFrame(DecodeOldFrameHeader(frameHeader, majorVersion));
}

std::optional<Id3v2Layout> LayOutId3v2Tag(std::span<const unsigned char> head,
                                          std::uint64_t fileSize, const Id3v2Reader& read,
                                          const TrackInfo& entry, int i,
                                          const Id3v2Options& options, bool& readError) {
  readError = false;
  const std::optional<Id3v2Rewrite> plan = PlanId3v2Rewrite(head, fileSize);
  if (!plan) {
    return std::nullopt;
  }
  Id3v2Layout layout = StartLayout(*plan, entry, i, options);
  if (options.keepFrames && !MeasureKeptFrames(layout, head, fileSize, read)) {
    readError = true;
    return std::nullopt;
  }
  SizeTag(layout);
  if (plan->extendedSize != 0 && !FillExtendedHead(layout, read)) {
    readError = true;
    return std::nullopt;
  }
  return layout;
}

bool WriteId3v2Layout(const Id3v2Layout& layout, const Id3v2Reader& read, Id3v2Sink& sink) {
  const Id3v2Rewrite& rewrite = layout.rewrite;
  if (!sink.Write(rewrite.header.data(), rewrite.header.size())) {
    return false;
  }
  if (rewrite.extendedSize != 0) {
    const std::size_t held = layout.extendedHead.size();
    if (!sink.Write(layout.extendedHead.data(), held) ||
        (rewrite.extendedSize > held &&
         !sink.CopyFrom(kId3v2HeaderSize + held, rewrite.extendedSize - held))) {
      return false;
    }
  }
  const auto* frames = reinterpret_cast<const unsigned char*>(layout.frames.data());
  if (layout.keptSize == 0) {
    std::vector<unsigned char> block(frames, frames + layout.frames.size());
    block.resize(block.size() + static_cast<std::size_t>(layout.padding), 0);
    return sink.Write(block.data(), block.size());
  }
  if (!sink.Write(frames, layout.frames.size())) {
    return false;
  }
  std::uint64_t copied = 0;
  if (!ForEachKeptRun(layout, read, rewrite.header[kId3v2VersionOffset],
                      [&](std::uint64_t offset, std::uint64_t length) {
                        copied += length;
                        return sink.CopyFrom(offset, length);
                      }) ||
      copied != layout.keptSize) {
    return false;
  }
  const std::vector<unsigned char> zeros(static_cast<std::size_t>(layout.padding), 0);
  return zeros.empty() || sink.Write(zeros.data(), zeros.size());
}

}  // namespace pelorin
