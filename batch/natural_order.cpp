#include "batch/natural_order.h"

#include "platform/code_page.h"

namespace pelorin::batch {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The end of the run of digits that starts at `at`.
std::size_t DigitsEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) {
    ++at;
  }
  return at;
}

// The length of one character at `at`: two for a lead byte followed by its trail.
std::size_t CharLength(std::string_view text, std::size_t at) {
  return platform::IsCp932LeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size()
             ? 2
             : 1;
}

}  // namespace

int NaturalCompare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::size_t endA = DigitsEnd(a, i);
      const std::size_t endB = DigitsEnd(b, j);
      // Leading zeros say nothing of the number; any length of digits compares.
      std::size_t startA = i;
      std::size_t startB = j;
      while (startA + 1 < endA && a[startA] == '0') {
        ++startA;
      }
      while (startB + 1 < endB && b[startB] == '0') {
        ++startB;
      }
      const std::size_t lengthA = endA - startA;
      const std::size_t lengthB = endB - startB;
      if (lengthA != lengthB) {
        return lengthA < lengthB ? -1 : 1;
      }
      if (const int c = a.substr(startA, lengthA).compare(b.substr(startB, lengthB)); c != 0) {
        return c < 0 ? -1 : 1;
      }
      i = endA;
      j = endB;
      continue;
    }
    const std::size_t lengthA = CharLength(a, i);
    const std::size_t lengthB = CharLength(b, j);
    if (const int c = a.substr(i, lengthA).compare(b.substr(j, lengthB)); c != 0) {
      return c < 0 ? -1 : 1;
    }
    i += lengthA;
    j += lengthB;
  }
  if (i < a.size() || j < b.size()) {
    return i < a.size() ? 1 : -1;
  }
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace pelorin::batch
