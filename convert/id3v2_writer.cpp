#include "convert/id3v2_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "convert/id3v2_layout.h"
#include "convert/path_text.h"
#include "platform/code_page.h"
#include "platform/file.h"
#include "platform/number_format.h"

namespace pelorin {
namespace {

using platform::File;

constexpr unsigned char kFlagExtendedHeader = 0x40;
constexpr unsigned char kFlagFooter = 0x10;  // version 4 only
constexpr std::size_t kFooterSize = 10;
// The shortest extended header each version can describe: its size field, then at least two
// bytes of flags (v3: 2 flag bytes and a 4-byte padding size, counted without the size field;
// v4: the count of flag bytes and one flag byte, counted with it).
constexpr std::uint32_t kMinExtendedCountV3 = 6;
constexpr std::uint32_t kMinExtendedSizeV4 = 6;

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

// Writes the new tag and the old audio into `temp`. False on any read or write error, and when
// the old tag is refused.
// `ec` gets the reason of the failing File call.
bool WriteRewritten(File& mp3, File& temp, const TrackInfo& entry, int i,
                    platform::Durability durability, const Id3v2Options& options,
                    std::error_code& ec) {
  const auto failed = [&]() {
    ec = temp.Error() ? temp.Error() : mp3.Error();
    if (!ec) {
      ec = std::make_error_code(std::errc::io_error);
    }
    return false;
  };
  std::array<unsigned char, kId3v2HeadSize> head{};
  const std::int64_t got = mp3.Read(head.data(), head.size());
  if (got < 0) {
    return failed();
  }
  const std::optional<std::uint64_t> fileSize = mp3.Size();
  if (!fileSize) {
    return failed();
  }
  const Id3v2Reader read = [&mp3](unsigned char* out, std::size_t size, std::uint64_t offset) {
    return mp3.ReadAt(out, size, offset);
  };
  bool readError = false;
  const std::optional<Id3v2Layout> layout =
      LayOutId3v2Tag(std::span(head.data(), static_cast<std::size_t>(got)), *fileSize, read, entry,
                     i, options, readError);
  if (!layout) {
    return readError ? failed() : false;
  }
  // The extended header and the kept frames go across through the copy's bounded buffers: their
  // sizes come from the file and may be anything up to 256 MiB.
  struct TempSink : Id3v2Sink {
    File& mp3;
    File& temp;
    TempSink(File& from, File& to) : mp3(from), temp(to) {}
    bool Write(const unsigned char* data, std::size_t size) override {
      return temp.Write(data, size) == size;
    }
    bool CopyFrom(std::uint64_t offset, std::uint64_t length) override {
      return mp3.SetFilePointer(static_cast<std::int32_t>(offset), platform::kFileBegin) !=
                 platform::kInvalidSetFilePointer &&
             mp3.CopyTo(temp, length);
    }
  } sink(mp3, temp);
  if (!WriteId3v2Layout(*layout, read, sink)) {
    return failed();
  }
  // The audio: the plan refused a start past the end of the file.
  if (mp3.SetFilePointer(static_cast<std::int32_t>(layout->rewrite.audioStart),
                         platform::kFileBegin) == platform::kInvalidSetFilePointer ||
      !mp3.CopyRestTo(temp)) {
    return failed();
  }
  // The rename below makes this file the track's only copy.
  return durability != platform::Durability::kDisk || temp.Flush() || failed();
}

}  // namespace

std::optional<Id3v2Rewrite> PlanId3v2Rewrite(std::span<const unsigned char> head,
                                             std::uint64_t fileSize) {
  if (head.size() < kId3v2HeadSize) {
    return std::nullopt;
  }
  Id3v2Rewrite plan;
  const unsigned char major = head[3];
  const unsigned char flags = head[5];
  if (std::memcmp(head.data(), "ID3", 3) != 0) {
    std::memcpy(plan.header.data(), "ID3\x03\x00\x00", 6);
    plan.audioStart = 0;
  } else {
    const std::uint32_t tagSize = DecodeSyncsafe(&head[6]);
    plan.audioStart = kId3v2HeaderSize + tagSize;
    if (major != 3 && major != 4) {
      // Version 2 (or an unknown one) lays out frames and flags differently: our v3 frames
      // would be unreadable under its header, so the new tag gets a plain v3 header.
      std::memcpy(plan.header.data(), "ID3\x03\x00\x00", 6);
    } else {
      std::memcpy(plan.header.data(), head.data(), 6);
      if (major == 4 && (flags & kFlagFooter) != 0) {
        // The footer goes with the old tag, and the new tag has none.
        plan.audioStart += kFooterSize;
        plan.header[5] = static_cast<unsigned char>(flags & ~kFlagFooter);
      }
      if ((flags & kFlagExtendedHeader) != 0) {
        // v4 counts the size field in the size (syncsafe); v3 leaves it out (plain 32 bits).
        std::uint64_t length = 0;
        if (major == 4) {
          length = DecodeSyncsafe(&head[10]);
          if (length < kMinExtendedSizeV4) {
            return std::nullopt;
          }
        } else {
          const std::uint32_t count = GetBigEndian32(&head[10]);
          if (count < kMinExtendedCountV3) {
            return std::nullopt;
          }
          length = std::uint64_t{count} + 4;
        }
        // It must lie inside the old tag and inside the file, and leave room for the frame
        // block in the new tag's 28-bit size.
        if (length > tagSize || kId3v2HeaderSize + length > fileSize ||
            length + kId3v2FrameBlockSize > kMaxSyncsafe) {
          return std::nullopt;
        }
        plan.extendedSize = length;
      }
    }
    // An old tag that claims more than the file holds leaves no audio to keep: the copy would
    // be the new tag alone.
    if (plan.audioStart > fileSize) {
      return std::nullopt;
    }
  }
  EncodeSyncsafe(static_cast<std::uint32_t>(kId3v2FrameBlockSize + plan.extendedSize),
                 &plan.header[6]);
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

std::string Id3v2TempPath(std::string_view iniPath) {
  // Only a '.' of the file name itself: a settings file without one, in a directory with one,
  // keeps its temporary file beside it.
  const std::size_t dot = iniPath.rfind('.');
  const std::size_t separator = LastSeparator(iniPath);
  const bool inName =
      dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator);
  std::string path(iniPath.substr(0, inName ? dot : iniPath.size()));
  path += ".TMP";
  return path;
}

int WriteId3v2Tag(std::string_view path, const TrackInfo& entry, int i, std::string_view tempPath,
                  platform::Durability durability, const Id3v2Options& options,
                  std::error_code* reason) {
  std::error_code ignored;
  std::error_code& ec = reason != nullptr ? *reason : ignored;
  ec.clear();
  const auto failed = [&ec](const std::error_code& error) {
    ec = error ? error : std::make_error_code(std::errc::io_error);
    return 0;
  };
  File mp3 = File::OpenExisting(path, File::Access::kRead);
  if (!mp3.IsOpen()) {
    return failed(mp3.Error());
  }
  // Exclusive from its creation until it has replaced the track: a second program sharing the
  // settings file waits here, and never empties a file that this one is about to put in place.
  File temp = File::CreateLocked(tempPath, kId3v2TempFileWait);
  if (!temp.IsOpen()) {
    return failed(temp.Error());
  }
  const bool rewritten = WriteRewritten(mp3, temp, entry, i, durability, options, ec);
  mp3.Close();
  if (!rewritten) {
    return 0;
  }
  // A delayed write error surfaces at the close; the file must not replace the track then. The
  // duplicate keeps the lock past that close.
  const File lock = temp.Duplicate();
  if (!lock.IsOpen()) {
    return failed(lock.Error());
  }
  if (!temp.Close()) {
    return failed(temp.Error());
  }
  // One step: the track is never only in the temporary file, and never half written.
  std::error_code replaced;
  if (!platform::ReplaceFile(tempPath, path, durability, replaced)) {
    return failed(replaced);
  }
  return 1;
}

}  // namespace pelorin
