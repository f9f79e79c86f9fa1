// The detail texts that go beside a run's fixed messages, in the program's CP932.
#pragma once

#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace pelorin::detail_text {

// "PATH: REASON", and the same with the system's reason for an errno value: one text for every
// layer.
using platform::PathError;
using platform::PathReason;
// A text of ours, written here in UTF-8, in CP932.
std::string Ours(std::string_view utf8);

}  // namespace pelorin::detail_text
