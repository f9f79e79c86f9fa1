// The system's reason for a failure, as the program shows it beside its own message.
#pragma once

#include <string>

namespace pelorin::platform {

// The text of errno value `error` (strerror), in CP932; empty for 0.
std::string ErrorText(int error);

}  // namespace pelorin::platform
