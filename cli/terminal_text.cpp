/*
 * Turns text into UTF-8 that a terminal displays instead of obeying: control characters become
 * visible escapes and undecodable bytes become U+FFFD. CP932 input is converted first, then takes
 * the same escaping pass as UTF-8.
 */
#include "cli/terminal_text.h"

#include <cstdint>
#include <optional>

#include "platform/code_page.h"

namespace pelorin::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Only the low four bits count, so callers need not mask the last digit.
char Hex(unsigned value) {
  return "0123456789abcdef"[value & 0xF];
}

}  // namespace

std::string Printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto decoded = platform::DecodeUtf8At(utf8, at);
    if (!decoded) {
      out += kReplacement;
      ++at;
      continue;
    }
    const auto [cp, length] = *decoded;
    // ESC (0x1B) comes out as \x1b; newline and tab are escaped too, so callers write their own
    // separators outside the call.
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
    // A lead byte at the very end has no partner and is tried alone.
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
