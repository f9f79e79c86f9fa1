#include "convert/detail_text.h"

#include "platform/code_page.h"
#include "platform/system_error.h"
#include "platform/win_path.h"

namespace pelorin::detail_text {

std::string PathReason(std::string_view winPath, std::string_view reason) {
  std::string text = platform::DisplayPath(winPath);
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return text;
}

std::string PathError(std::string_view winPath, int error) {
  return PathReason(winPath, platform::SystemReason(error));
}

std::string PathError(std::string_view winPath, const std::error_code& error) {
  return PathError(winPath, error.value());
}

std::string Ours(std::string_view utf8) {
  // Every text handed in is a literal of ours that CP932 can spell; the tests check them all.
  return platform::Utf8ToCp932(utf8).value_or(std::string(utf8));
}

}  // namespace pelorin::detail_text
