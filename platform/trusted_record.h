// Reading back a small record file that this program wrote for the user (a batch's record),
// whole, by the rules the journals are read by (platform/trusted_files.h): a regular file
// reached without a symbolic link, owned by the user (or root), writable by nobody else, in a
// folder that no other user could have put in its place. Anything else could have been put
// there by another user to steer what the program does next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pelorin::platform {

// The whole file at `winPath` (Windows form), or nothing with the reason in `ec`: EPERM for a
// file or folder that fails the trust rules, EFBIG for one over `maxBytes`.
std::optional<std::string> ReadTrustedRecord(std::string_view winPath, std::uint64_t maxBytes,
                                             std::error_code& ec);

}  // namespace pelorin::platform
