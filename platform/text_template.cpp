/*
 * Copies the pattern byte by byte in one pass, putting values in where a blank names one.
 */
#include "platform/text_template.h"

#include <cstddef>

namespace pelorin::platform {

std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string text;
  text.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A last '%' has no byte after it to read, so "50%" stays "50%".
    if (c != '%' || i + 1 == pattern.size()) {
      text += c;
      continue;
    }
    const char next = pattern[i + 1];
    if (next == '%') {
      text += '%';
      ++i;
    } else if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < values.size()) {
      // "%2" takes index 1.
      text += values.begin()[next - '1'];
      ++i;
    } else {
      text += c;  // not a blank of ours: kept as written
    }
  }
  return text;
}

}  // namespace pelorin::platform
