#include "settings/settings_startup.h"

#include "platform/file_ops.h"

namespace pelorin {

SettingsStart StartSettings(SettingsStore& store, bool createMissing, std::string& reason) {
  reason.clear();
  if (platform::GetFileAttributes(store.m_szIniPath) == platform::kInvalidFileAttributes) {
    store.SetDefaultSettings();
    if (createMissing) {
      store.SaveSettings();
    }
    return SettingsStart::kCreated;
  }
  store.LoadSettings();
  return SettingsStart::kLoaded;
}

}  // namespace pelorin
