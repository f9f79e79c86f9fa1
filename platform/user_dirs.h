// The user's folders on this host, in Windows form.
#pragma once

#include <optional>
#include <string>

namespace pelorin::platform {

// $XDG_CONFIG_HOME when it is set to an absolute path, else ~/.config; empty when it cannot be
// named (no home, or a name CP932 cannot spell).
std::optional<std::string> UserConfigDirectory();

// $XDG_STATE_HOME when it is set to an absolute path, else ~/.local/state; empty as above.
std::optional<std::string> UserStateDirectory();

}  // namespace pelorin::platform
