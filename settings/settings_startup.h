// The first step of both programs: the settings file is loaded, or written with the first-run
// values when there is none. A file that exists but cannot be read is never taken for a
// missing one, and nothing is written over it.
#pragma once

#include <string>

#include "settings/settings_store.h"

namespace pelorin {

enum class SettingsStart {
  kCreated,     // there was no file: first-run values, written (unless told not to)
  kLoaded,      // the file was read
  kUnreadable,  // the file exists but cannot be read; nothing written
  kUnsaved,     // there was no file and none could be written: first-run values in memory
};

// Works on store.m_szIniPath. On kUnreadable and kUnsaved `reason` names the file and the
// system's reason, taken from the call that failed (CP932, for the user). With createMissing false
// a missing file only gives the first-run values (a dry run writes nothing), or kUnsaved when a
// save could not create it.
SettingsStart StartSettings(SettingsStore& store, bool createMissing, std::string& reason);

}  // namespace pelorin
