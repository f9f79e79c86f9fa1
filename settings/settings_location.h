// Where the program keeps its settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// The settings file of the program at `modulePath` (Windows form). An installed program, whose
// executable sits in a folder named "bin" (/usr/bin, /usr/local/bin, ~/.local/bin), may not
// write beside itself and would share one file between users: it keeps its settings in
// $XDG_CONFIG_HOME/pelorin/pelorin.INI, and that folder is created when missing. Anywhere else
// (a portable copy, the build tree) the file lies beside the executable by the first-'.' rule.
// Empty when the path cannot be named or is too long.
std::optional<std::string> SettingsFileFor(std::string_view modulePath);

// True for an installed program: its executable sits in a folder named "bin".
bool IsInstalledProgram(std::string_view modulePath);

}  // namespace pelorin
