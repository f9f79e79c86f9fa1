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

// Where the journals of runs go, and whether one can be written there.
struct RunsFolder {
  std::string directory;  // Windows form; empty when no folder can be named
  // Why no journal can be written there: "PATH: REASON" (CP932); empty when one can.
  std::string problem;
  // A portable copy's own runs folder that was passed over for the state folder, and why
  // (CP932); both empty when none was.
  std::string passedOver;
  std::string passedOverReason;
};

// The runs folder of the program at `modulePath` running with the settings file `iniPath`. Every
// run keeps its journal in $XDG_STATE_HOME/pelorin/runs (default ~/.local/state/pelorin/runs),
// whatever settings file it uses: a settings file may lie in a folder that others can write, or
// that this user cannot. Only a portable copy, whose settings file lies beside its executable,
// keeps a "runs" folder beside that file, while that folder is usable (writable by this user and
// by no one else, owned by this user or root, no symbolic link); otherwise it too uses the state
// folder. With `create` the chosen folder is made when missing (mode 0700); without, a missing
// one is no problem (a dry run, the preview, a listing).
RunsFolder RunsFolderFor(std::string_view modulePath, std::string_view iniPath, bool create);

}  // namespace pelorin
