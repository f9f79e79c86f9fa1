/*
 * Finds where the audio lies in an MP3 file and computes CRC-32 values over that span.
 * AudioSpanOfFile reads the two ends of the file and hands them to AudioSpanOf, which does the
 * arithmetic without touching the disk. The span then goes to AudioChecksum for all its bytes or
 * to SampledAudioChecksum for a few windows. A failed read yields nullopt, with the reason left to
 * `ec`.
 */
#include "convert/audio_span.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "convert/crc32.h"
#include "convert/id3v1_writer.h"
#include "convert/id3v2_header.h"
#include "platform/run_files.h"

namespace pelorin {

AudioSpan AudioSpanOf(std::span<const unsigned char> head, std::span<const unsigned char> tail,
                      std::uint64_t size) {
  AudioSpan span{0, size};
  if (const std::optional<Id3v2Header> tag = DecodeId3v2Header(head)) {
    // The clamp keeps begin <= end, so Length() cannot wrap: a tag claiming 900 bytes in a file of
    // 500 gives begin = end = 500.
    span.begin = std::min(tag->End(), size);
  }
  // The block must fit behind the tag, or end would fall before begin. With size 1000 and a tag
  // ending at 300, a block moves end to 872, leaving 572 bytes.
  if (tail.size() == kId3v1BlockSize && size >= span.begin + kId3v1BlockSize &&
      IsId3v1Block(tail.first<kId3v1BlockSize>())) {
    span.end = size - kId3v1BlockSize;
  }
  return span;
}

std::optional<AudioSpan> AudioSpanOfFile(std::string_view path, std::uint64_t size,
                                         std::error_code& ec) {
  // Its first and last bytes, in one open.
  const std::uint64_t headSize = std::min<std::uint64_t>(size, kId3v2HeaderSize);
  const std::uint64_t tailSize = std::min<std::uint64_t>(size, kId3v1BlockSize);
  std::string both;
  // The ranges overlap in a short file: 100 bytes give a head of 10 and a tail of all 100. The
  // split below therefore counts on the head's bytes arriving first, and cuts at headSize.
  if (!platform::ReadRanges(
          path, {{0, headSize}, {size - tailSize, tailSize}},
          [&both](const unsigned char* data, std::size_t n) {
            both.append(reinterpret_cast<const char*>(data), n);
          },
          ec)) {
    return std::nullopt;
  }
  const std::string head = both.substr(0, static_cast<std::size_t>(headSize));
  const std::string tail = both.substr(static_cast<std::size_t>(headSize));
  const auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  return AudioSpanOf(bytes(head), bytes(tail), size);
}

std::optional<std::uint32_t> AudioChecksum(std::string_view path, const AudioSpan& span,
                                           std::error_code& ec) {
  Crc32 crc;
  if (!platform::ReadPieces(
          path, span.begin, span.Length(),
          [&crc](const unsigned char* data, std::size_t size) { crc.Update(data, size); }, ec)) {
    return std::nullopt;
  }
  return crc.Value();
}

std::optional<std::uint32_t> SampledAudioChecksum(std::string_view path, const AudioSpan& span,
                                                  std::error_code& ec) {
  Crc32 crc;
  const std::uint64_t length = span.Length();
  unsigned char size[8];
  // The length goes in lowest byte first, whatever the host's byte order, so a recorded value
  // stays comparable.
  for (int k = 0; k < 8; ++k) {
    size[k] = static_cast<unsigned char>(length >> (8 * k));
  }
  crc.Update(size, sizeof size);
  // Audio shorter than a window shrinks it, and all three starts then equal begin. For 10000 bytes
  // from 0 the starts are 0, 2952 and 5904.
  const std::uint64_t window = std::min(length, kAudioSampleSize);
  const std::uint64_t starts[] = {span.begin, span.begin + (length - window) / 2,
                                  span.end - window};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const std::uint64_t start : starts) {
    ranges.emplace_back(start, window);
  }
  if (!platform::ReadRanges(
          path, ranges, [&crc](const unsigned char* data, std::size_t n) { crc.Update(data, n); },
          ec)) {
    return std::nullopt;
  }
  return crc.Value();
}

}  // namespace pelorin
