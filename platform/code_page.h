// Conversion between the program's texts (CP932, the Japanese Windows code page) and the
// host's UTF-8. The logic never converts; only the edges (paths, screen, terminal) do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelorin::platform {

// CP932 bytes to UTF-8. Empty when the bytes are not valid CP932 (a lone lead byte, an
// unassigned code).
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);

// UTF-8 to CP932. Empty when the text is not valid UTF-8 or holds a character that CP932
// cannot spell.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

// UTF-16 (without its byte-order mark) to UTF-8. Empty for a lone surrogate or an odd length.
std::optional<std::string> Utf16ToUtf8(std::string_view utf16, bool bigEndian);

// UTF-8 to UTF-16 (without a byte-order mark). Empty when the text is not valid UTF-8.
std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian);

// The code point at `utf8[at]` and the length of its sequence in bytes; nothing where no
// well-formed sequence starts (overlong forms, surrogates and cut-off sequences included).
std::optional<std::pair<std::uint32_t, std::size_t>> DecodeUtf8At(std::string_view utf8,
                                                                  std::size_t at);

// The UTF-8 bytes of a Unicode scalar value.
std::string CodePointToUtf8(std::uint32_t codePoint);

}  // namespace pelorin::platform

namespace pelorin::platform {

// True for a byte that begins a double-byte CP932 character; the byte after it is its trail
// byte, whatever its value (a trail byte may be 0x5C, the path separator).
inline bool IsCp932LeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The length of the longest start of `text` that has at most `limit` bytes and ends after a
// whole character, so that a text cut there never ends on a lone lead byte. A lead byte that
// ends the text itself counts as a character of its own.
inline std::size_t WholeCharactersWithin(std::string_view text, std::size_t limit) {
  std::size_t length = 0;
  while (length < text.size()) {
    const bool pair =
        IsCp932LeadByte(static_cast<unsigned char>(text[length])) && length + 1 < text.size();
    const std::size_t next = length + (pair ? 2 : 1);
    if (next > limit) {
      break;
    }
    length = next;
  }
  return length;
}

}  // namespace pelorin::platform
