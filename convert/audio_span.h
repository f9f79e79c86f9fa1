// The audio of an MP3 file: the bytes between a leading ID3v2 tag (with its footer, if it has
// one) and a trailing 128-byte ID3v1 block. A run changes only what lies around it, so the
// audio tells whether two files hold the same track and lets a source be rebuilt from its copy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace pelorin {

struct AudioSpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t Length() const { return end - begin; }
};

// The span of a file of `size` bytes from its first bytes (`head`, up to 10) and its last
// (`tail`, 128 or fewer when the file is shorter). A tag that claims more than the file holds
// leaves no audio.
AudioSpan AudioSpanOf(std::span<const unsigned char> head, std::span<const unsigned char> tail,
                      std::uint64_t size);

// The same, read from the file at `path` (Windows form) of `size` bytes.
std::optional<AudioSpan> AudioSpanOfFile(std::string_view path, std::uint64_t size,
                                         std::error_code& ec);

// CRC-32 of the bytes of `span` in the file at `path`.
std::optional<std::uint32_t> AudioChecksum(std::string_view path, const AudioSpan& span,
                                           std::error_code& ec);

// What a step records of the audio it left, cheap enough for every track of every run: CRC-32
// of the audio's length and of three windows of it (its first, middle and last
// kAudioSampleSize bytes). Any write to the file also moves its change time; this tells a copy
// whose audio was replaced under the same name and times.
inline constexpr std::uint64_t kAudioSampleSize = 4 * 1024;
std::optional<std::uint32_t> SampledAudioChecksum(std::string_view path, const AudioSpan& span,
                                                  std::error_code& ec);

}  // namespace pelorin
