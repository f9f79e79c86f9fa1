// The system's reason for a failed call, as the user reads it beside a message: in Japanese for
// every reason this layer can pass on, errno values and GIO's error codes alike.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace pelorin::platform {

// The text for errno value `error`, in CP932 (the layer's own refusals use EACCES for a
// read-only file and EBUSY for a file another program holds). A value without a text of its
// own still gets a Japanese one, with its number and the C library's name for it.
std::string SystemReason(int error);
// The same for an error code of either category: errno values (generic and system) and GIO's.
std::string SystemReason(const std::error_code& error);

// The category of GIO's error codes (GIOErrorEnum), which keep their own numbers: GIO's code c
// is the value c + 1, as 0 means no error and GIO's first code (G_IO_ERROR_FAILED) is 0.
const std::error_category& GioCategory();
std::error_code GioError(int gioCode);

// The Japanese text (UTF-8) of errno value `error`; empty for one without a text of its own.
std::string_view ErrnoText(int error);
// The Japanese text (UTF-8) of GIO error code `code`; empty for one without a text of its own.
std::string_view GioErrorText(int code);

// "PATH: REASON", the path as the user knows it on this host; the path alone without a reason.
std::string PathReason(std::string_view winPath, std::string_view reason);
// PathReason with the system's reason for errno value `error`.
std::string PathError(std::string_view winPath, int error);
std::string PathError(std::string_view winPath, const std::error_code& error);

}  // namespace pelorin::platform
