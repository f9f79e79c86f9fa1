#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

#include "platform/code_page.h"
#include "platform/messages.h"
#include "platform/win_path.h"

namespace pelorin::platform {

std::string SystemReason(int error) {
  // The layer's own refusals, and what a user most often meets, in the program's language.
  switch (error) {
    case 0:
      return {};
    case ENOENT:
      return Utf8ToCp932(messages::kNoSuchFile).value_or("");
    case EACCES:
    case EPERM:
      return Utf8ToCp932(messages::kNotPermitted).value_or("");
    case EBUSY:
    case EWOULDBLOCK:
      return Utf8ToCp932(messages::kInUse).value_or("");
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return Utf8ToCp932(messages::kDiskFull).value_or("");
    case EISDIR:
      return Utf8ToCp932(messages::kNotARegularFile).value_or("");
    case ENAMETOOLONG:
      return Utf8ToCp932(messages::kNameTooLong).value_or("");
    case EOVERFLOW:
      return Utf8ToCp932(messages::kFileTooLarge).value_or("");
    case EROFS:
      return Utf8ToCp932(messages::kReadOnlyFileSystem).value_or("");
    default:
      break;
  }
  // strerror's text is ASCII in the C locale, and ASCII is CP932 as it stands.
  std::string text = std::strerror(error);
  return Utf8ToCp932(text).value_or("errno " + std::to_string(error));
}

std::string PathReason(std::string_view winPath, std::string_view reason) {
  std::string text = DisplayPath(winPath);
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return text;
}

std::string PathError(std::string_view winPath, int error) {
  return PathReason(winPath, SystemReason(error));
}

std::string PathError(std::string_view winPath, const std::error_code& error) {
  return PathError(winPath, error.value());
}

}  // namespace pelorin::platform
