#include "settings/settings_startup.h"

#include <cerrno>

#include "platform/file_ops.h"
#include "platform/profile_file.h"
#include "platform/system_error.h"

namespace pelorin {

SettingsStart StartSettings(SettingsStore& store, bool createMissing, std::string& reason) {
  reason.clear();
  const auto unreadable = [&](int error) {
    reason = platform::PathError(store.m_szIniPath, error);
    return SettingsStart::kUnreadable;
  };
  const auto load = [&]() {
    int error = 0;
    if (!store.LoadSettings(&error)) {
      return unreadable(error);
    }
    return SettingsStart::kLoaded;
  };
  // What killed saves left beside the file goes first (only names of their form, unheld).
  if (createMissing) {
    platform::RemoveStaleSaveFiles(store.m_szIniPath);
  }
  std::error_code ec;
  const std::optional<platform::FileFacts> status = platform::StatusOf(store.m_szIniPath, ec);
  if (status) {
    return status->directory ? unreadable(EISDIR) : load();
  }
  if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    return unreadable(ec.value());
  }
  store.SetDefaultSettings();
  if (!createMissing) {
    // Nothing is written, but what the save would refuse is refused all the same, so that a
    // dry run says what the run would say.
    if (const std::error_code why = platform::WhyNotCreatable(store.m_szIniPath)) {
      reason = platform::PathError(store.m_szIniPath, why);
      return SettingsStart::kUnsaved;
    }
    return SettingsStart::kCreated;
  }
  // Only where no file is: one that another program saved since the look above is loaded.
  switch (store.CreateSettings(ec)) {
    case SettingsStore::CreateResult::kCreated:
      return SettingsStart::kCreated;
    case SettingsStore::CreateResult::kExists:
      return load();
    case SettingsStore::CreateResult::kFailed:
      break;
  }
  // Nothing could be written: the first-run values stay in memory, and the host says why.
  unreadable(ec ? ec.value() : EACCES);
  return SettingsStart::kUnsaved;
}

}  // namespace pelorin
