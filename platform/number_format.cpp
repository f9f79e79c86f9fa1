/*
 * Formats integers through snprintf into fixed local buffers and parses them by hand, so that
 * overflow has a defined result.
 */
#include "platform/number_format.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace pelorin::platform {

std::string FormatDecimal(int value) {
  // The longest value, "-2147483648", takes 12 bytes with its final zero.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

std::string FormatDecimal02(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string FormatItemKey(int index) {
  char buffer[24];
  // Index 10 gives "ITEM0A". A negative index becomes a large unsigned value of eight hex digits,
  // which still fits.
  std::snprintf(buffer, sizeof buffer, "ITEM%02X", static_cast<unsigned>(index));
  return buffer;
}

std::optional<int> ScanDecimal(std::string_view text) {
  std::size_t pos = 0;
  // The C locale's white space, as sscanf skips it.
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
    return std::nullopt;
  }
  std::int64_t magnitude = 0;
  // One above INT_MAX, so that "-2147483648" gets through exactly. Clamping at each digit also
  // keeps the multiplication by 10 far inside 64 bits.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT_MAX) + 1;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > kLimit) {
      magnitude = kLimit;  // keep reading the digits, but the value is already saturated
    }
  }
  if (negative) {
    return static_cast<int>(-magnitude);
  }
  return static_cast<int>(magnitude > INT_MAX ? INT_MAX : magnitude);
}

}  // namespace pelorin::platform
