// The system's reason for a failed call, as the user reads it beside a message.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace pelorin::platform {

// The text for errno value `error`, in CP932 (the layer's own refusals use EACCES for a
// read-only file and EBUSY for a file another program holds).
std::string SystemReason(int error);

// "PATH: REASON", the path as the user knows it on this host; the path alone without a reason.
std::string PathReason(std::string_view winPath, std::string_view reason);
// PathReason with the system's reason for errno value `error`.
std::string PathError(std::string_view winPath, int error);
std::string PathError(std::string_view winPath, const std::error_code& error);

}  // namespace pelorin::platform
