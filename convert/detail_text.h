// The detail texts that go beside a run's fixed messages, in the program's CP932.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace pelorin::detail_text {

// "PATH: REASON" with the path as the user knows it on this host.
std::string PathReason(std::string_view winPath, std::string_view reason);
// PathReason with the system's reason for errno value `error`.
std::string PathError(std::string_view winPath, int error);
std::string PathError(std::string_view winPath, const std::error_code& error);
// A text of ours, written here in UTF-8, in CP932.
std::string Ours(std::string_view utf8);

}  // namespace pelorin::detail_text
