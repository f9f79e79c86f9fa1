#include "platform/error_text.h"

#include <string.h>

#include <array>
#include <optional>

#include "platform/code_page.h"

namespace pelorin::platform {

std::string ErrorText(int error) {
  if (error == 0) {
    return {};
  }
  std::array<char, 256> buffer{};
  // The GNU strerror_r: the text may be in `buffer` or in static storage.
  const char* text = ::strerror_r(error, buffer.data(), buffer.size());
  // A translated text comes in the locale's code set, taken here to be UTF-8.
  const std::optional<std::string> cp932 = Utf8ToCp932(text);
  return cp932 ? *cp932 : "errno " + std::to_string(error);
}

}  // namespace pelorin::platform
