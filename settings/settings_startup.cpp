#include "settings/settings_startup.h"

#include <cerrno>

#include "platform/file_ops.h"
#include "platform/system_error.h"
#include "platform/win_path.h"

namespace pelorin {

SettingsStart StartSettings(SettingsStore& store, bool createMissing, std::string& reason) {
  reason.clear();
  const auto unreadable = [&](int error) {
    reason = platform::DisplayPath(store.m_szIniPath) + ": " + platform::SystemReason(error);
    return SettingsStart::kUnreadable;
  };
  errno = 0;
  const std::uint32_t attributes = platform::GetFileAttributes(store.m_szIniPath);
  if (attributes == platform::kInvalidFileAttributes) {
    if (errno != 0 && errno != ENOENT && errno != ENOTDIR) {
      return unreadable(errno);
    }
    store.SetDefaultSettings();
    if (!createMissing) {
      return SettingsStart::kCreated;
    }
    if (const std::error_code error = store.SaveSettings()) {
      unreadable(error.value());
      return SettingsStart::kUnsaved;
    }
    return SettingsStart::kCreated;
  }
  if ((attributes & platform::kFileAttributeDirectory) != 0) {
    return unreadable(EISDIR);
  }
  int error = 0;
  if (!store.LoadSettings(&error)) {
    return unreadable(error);
  }
  return SettingsStart::kLoaded;
}

}  // namespace pelorin
