#include "convert/id3v2_tag.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/code_page.h"
#include "platform/number_format.h"

namespace pelorin {
namespace {

// Appends one frame: id, size, two zero flag bytes, then `content`.
void PutFrame(std::string& frames, const char* id, std::string_view content, int majorVersion) {
  std::array<unsigned char, 10> header{};
  std::memcpy(header.data(), id, 4);
  const auto size = static_cast<std::uint32_t>(content.size());
  // Readers of a v2.3 tag take the size as a plain integer; only v2.4 made it syncsafe.
  if (majorVersion == 4) {
    EncodeSyncsafe(size, &header[4]);
  } else {
    PutBigEndian32(size, &header[4]);
  }
  frames.append(reinterpret_cast<const char*>(header.data()), header.size());
  frames.append(content);
}

// The text cut to the work buffer's limit after its last whole character.
std::string_view CutText(std::string_view text) {
  return text.substr(0, platform::WholeCharactersWithin(text, kId3v2MaxText));
}

// The content of a text frame: encoding byte 0 (the bytes stay CP932 all the same), the text
// and a terminating zero.
std::string TextContent(std::string_view text) {
  std::string content(1, '\0');
  content.append(CutText(text));
  content.push_back('\0');
  return content;
}

// The same text in the Unicode encoding of the version: v2.3 knows only UTF-16 (encoding 1, with
// a byte-order mark; little-endian, as most writers have it), v2.4 has UTF-8 (encoding 3). The
// cut is made on the CP932 bytes, as for the plain form, so that both forms hold one text. Bytes
// that are not CP932 have no Unicode form: they keep the plain one, which loses nothing.
std::string UnicodeTextContent(std::string_view text, int majorVersion) {
  const std::optional<std::string> utf8 = platform::Cp932ToUtf8(CutText(text));
  if (!utf8) {
    return TextContent(text);
  }
  if (majorVersion == 4) {
    return "\x03" + *utf8 + std::string(1, '\0');
  }
  const std::optional<std::string> utf16 = platform::Utf8ToUtf16(*utf8, false);
  if (!utf16) {
    return TextContent(text);
  }
  return "\x01\xFF\xFE" + *utf16 + std::string(2, '\0');
}

}  // namespace

std::optional<Id3v2Rewrite> PlanId3v2Rewrite(std::span<const unsigned char> head,
                                             std::uint64_t fileSize) {
  if (head.size() < kId3v2HeadSize) {
    return std::nullopt;
  }
  Id3v2Rewrite plan;
  const std::optional<Id3v2Header> old = DecodeId3v2Header(head);
  if (!old) {
    std::memcpy(plan.header.data(), "ID3\x03\x00\x00", 6);
    plan.audioStart = 0;
  } else {
    // The footer, if any, goes with the old tag.
    plan.audioStart = old->End();
    if (old->majorVersion != 3 && old->majorVersion != 4) {
      // Version 2 (or an unknown one) lays out frames and flags differently: our v3 frames
      // would be unreadable under its header, so the new tag gets a plain v3 header.
      std::memcpy(plan.header.data(), "ID3\x03\x00\x00", 6);
    } else {
      std::memcpy(plan.header.data(), head.data(), 6);
      if (old->HasFooter()) {
        // The new tag has none.
        plan.header[kId3v2FlagsOffset] = static_cast<unsigned char>(old->flags & ~kId3v2FlagFooter);
      }
      if (old->HasExtendedHeader()) {
        const std::optional<std::uint64_t> length =
            DecodeId3v2ExtendedLength(old->majorVersion, head.subspan(kId3v2HeaderSize).first<4>());
        if (!length) {
          return std::nullopt;
        }
        // It must lie inside the old tag and inside the file, and leave room for the frame
        // block in the new tag's 28-bit size.
        if (*length > old->tagSize || kId3v2HeaderSize + *length > fileSize ||
            *length + kId3v2FrameBlockSize > kMaxSyncsafe) {
          return std::nullopt;
        }
        plan.extendedSize = *length;
      }
    }
    // An old tag that claims more than the file holds leaves no audio to keep: the copy would
    // be the new tag alone.
    if (plan.audioStart > fileSize) {
      return std::nullopt;
    }
  }
  EncodeSyncsafe(static_cast<std::uint32_t>(kId3v2FrameBlockSize + plan.extendedSize),
                 &plan.header[kId3v2SizeOffset]);
  return plan;
}

std::string BuildId3v2FrameBytes(const TrackInfo& entry, int i, int majorVersion, bool unicode) {
  const auto text = [&](std::string_view value) {
    return unicode ? UnicodeTextContent(value, majorVersion) : TextContent(value);
  };
  std::string frames;
  PutFrame(frames, "TMED", std::string_view("\0DIG\0", 5), majorVersion);
  PutFrame(frames, "TALB", text(TextOf(entry.album)), majorVersion);
  PutFrame(frames, "TPE1", text(TextOf(entry.artist)), majorVersion);
  PutFrame(frames, "TIT2", text(TextOf(entry.name)), majorVersion);
  // The media type and the track number are ASCII, which encoding 0 holds exactly.
  const std::string track = platform::FormatDecimal02(i + 1).substr(0, 2);
  PutFrame(frames, "TRCK", TextContent(track), majorVersion);
  return frames;
}

void BuildId3v2Frames(std::span<unsigned char, kId3v2FrameBlockSize> block, const TrackInfo& entry,
                      int i, int majorVersion) {
  std::fill(block.begin(), block.end(), 0);
  // At most 65 + 3 * 255 bytes are used, so the frames always end inside the block.
  const std::string frames = BuildId3v2FrameBytes(entry, i, majorVersion, false);
  std::copy_n(frames.begin(), std::min(frames.size(), block.size()), block.begin());
}

}  // namespace pelorin
