/*
 * Turns the character references in a playlist value into the CP932 characters they stand for, in
 * one pass from left to right. Plain text is copied up to each '&', and what follows is first
 * checked for the shape of a reference, then looked up among the named ones, then read as a
 * number. Whatever fails a step goes to the output unchanged, so decoding has no error result.
 */
#include "playlist/character_references.h"

#include <array>
#include <cstdio>

#include "platform/code_page.h"

namespace pelorin {
namespace {

struct NamedReference {
  std::string_view name;
  char character;
};

constexpr std::array<NamedReference, 5> kNamed = {{
    {"amp", '&'},
    {"lt", '<'},
    {"gt", '>'},
    {"quot", '"'},
    {"apos", '\''},
}};

// No reference is longer than "&#x10FFFF;" with a few leading zeros; a ';' further on belongs
// to the text.
constexpr std::size_t kLongestReference = 16;

// Tests the shape only: a misplaced '#', as in "a#b", passes here and is turned down by
// NumericReference.
bool IsReferenceLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

// XML's Char production: what a numeric reference may name.
bool IsXmlCharacter(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The code point of "#NN" or "#xHH" (the text between '&' and ';'), or nothing.
std::optional<std::uint32_t> NumericReference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') {
    return std::nullopt;
  }
  // Only a small 'x' marks hexadecimal. In "#X26" the 'X' is taken for a decimal digit and
  // refused.
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) {
    return std::nullopt;
  }
  std::uint32_t cp = 0;
  for (const char c : digits) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    cp = cp * (hex ? 16 : 10) + digit;
    if (cp > 0x10FFFF) {
      return std::nullopt;  // also keeps the sum from overflowing
    }
  }
  return IsXmlCharacter(cp) ? std::optional(cp) : std::nullopt;
}

}  // namespace

std::string CodePointName(std::uint32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

DecodedValue DecodeCharacterReferences(std::string_view text) {
  DecodedValue decoded;
  // Enough for the whole result: a reference takes at least four bytes and gives at most two.
  decoded.cp932.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    decoded.cp932.append(text.substr(at, amp == std::string_view::npos ? amp : amp - at));
    if (amp == std::string_view::npos) {
      break;
    }
    // A reference is '&', letters, digits or '#', and ';'; anything else ends the look early.
    std::size_t semicolon = amp + 1;
    while (semicolon < text.size() && semicolon - amp < kLongestReference &&
           IsReferenceLetter(text[semicolon])) {
      ++semicolon;
    }
    // Only the '&' is consumed, so a reference starting inside the scanned stretch is still found:
    // "&a&lt;" gives "&a<".
    if (semicolon >= text.size() || text[semicolon] != ';') {
      decoded.cp932 += '&';
      at = amp + 1;
      continue;
    }
    const std::string_view body = text.substr(amp + 1, semicolon - amp - 1);
    const std::string_view written = text.substr(amp, semicolon - amp + 1);
    // Moves past the reference before it is decoded, so its result is never scanned again:
    // "&amp;lt;" becomes "&lt;", not '<'.
    at = semicolon + 1;
    bool named = false;
    for (const NamedReference& reference : kNamed) {
      if (body == reference.name) {
        decoded.cp932 += reference.character;
        named = true;
      }
    }
    if (named) {
      continue;
    }
    const std::optional<std::uint32_t> cp = NumericReference(body);
    if (!cp) {
      decoded.cp932.append(written);
      continue;
    }
    // NumericReference has already refused surrogates, so the code point has a UTF-8 form to
    // convert from.
    const std::optional<std::string> cp932 = platform::Utf8ToCp932(CodePointToUtf8(*cp));
    if (!cp932) {
      if (!decoded.unspellable) {
        decoded.unspellable = *cp;
      }
      decoded.cp932.append(written);
      continue;
    }
    decoded.cp932 += *cp932;
  }
  return decoded;
}

}  // namespace pelorin
