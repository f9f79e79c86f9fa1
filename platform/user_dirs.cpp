#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/win_path.h"

namespace pelorin::platform {

namespace {

// The XDG base directory rule: `variable` when it holds an absolute path (a relative value is to
// be ignored), else `fallback` under the home directory.
std::optional<std::string> BaseDirectory(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return FromHostPath(value);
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
  return FromHostPath(config + fallback);
}

}  // namespace

std::optional<std::string> UserConfigDirectory() {
  return BaseDirectory("XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> UserStateDirectory() {
  return BaseDirectory("XDG_STATE_HOME", ".local/state");
}

}  // namespace pelorin::platform
