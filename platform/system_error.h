// The system's reason for a failed call, as the user reads it beside a message.
#pragma once

#include <string>

namespace pelorin::platform {

// The text for errno value `error`, in CP932 (the layer's own refusals use EACCES for a
// read-only file and EBUSY for a file another program holds).
std::string SystemReason(int error);

}  // namespace pelorin::platform
