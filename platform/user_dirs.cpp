#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/win_path.h"

namespace pelorin::platform {

std::optional<std::string> UserConfigDirectory() {
  // The XDG base directory rule: a relative value is to be ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return FromHostPath(config);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const struct passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') {
    return std::nullopt;
  }
  std::string config = home;
  if (config.back() != '/') {
    config += '/';
  }
  return FromHostPath(config + ".config");
}

}  // namespace pelorin::platform
