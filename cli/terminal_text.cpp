#include "cli/terminal_text.h"

#include <cstdint>
#include <optional>

#include "platform/code_page.h"

namespace pelorin::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at `text[at]` and its code point; 0 for none.
std::size_t SequenceAt(std::string_view text, std::size_t at, std::uint32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (byte(k) & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return length;
}

char Hex(unsigned value) {
  return "0123456789abcdef"[value & 0xF];
}

}  // namespace

std::string Printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    std::uint32_t cp = 0;
    const std::size_t length = SequenceAt(utf8, at, cp);
    if (length == 0) {
      out += kReplacement;
      ++at;
      continue;
    }
    if (cp < 0x20 || cp == 0x7F) {
      out += "\\x";
      out += Hex(cp >> 4);
      out += Hex(cp);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      out += "\\u00";
      out += Hex(cp >> 4);
      out += Hex(cp);
    } else {
      out.append(utf8, at, length);
    }
    at += length;
  }
  return out;
}

std::string ForTerminal(std::string_view cp932) {
  if (const std::optional<std::string> whole = platform::Cp932ToUtf8(cp932)) {
    return Printable(*whole);
  }
  // Character by character, so that one unreadable byte costs only itself.
  std::string utf8;
  for (std::size_t at = 0; at < cp932.size();) {
    const bool pair =
        platform::IsCp932LeadByte(static_cast<unsigned char>(cp932[at])) && at + 1 < cp932.size();
    const std::size_t length = pair ? 2 : 1;
    if (const std::optional<std::string> one = platform::Cp932ToUtf8(cp932.substr(at, length))) {
      utf8 += *one;
      at += length;
    } else {
      utf8 += kReplacement;
      ++at;  // the next byte may begin a character of its own
    }
  }
  return Printable(utf8);
}

}  // namespace pelorin::cli
