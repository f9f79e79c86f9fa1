#include "settings/settings_location.h"

#include "platform/file_ops.h"
#include "platform/user_dirs.h"
#include "platform/win_path.h"
#include "settings/settings_store.h"

namespace pelorin {
namespace {

// Creates `path` and its missing ancestors; what exists already is left as it is.
void CreateFolders(const std::string& path) {
  for (std::size_t at = 3; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '\\') {
      const std::string prefix = path.substr(0, at);
      if (platform::GetFileAttributes(prefix) == platform::kInvalidFileAttributes) {
        platform::CreateDirectory(prefix);
      }
    }
  }
}

bool IsInABinFolder(std::string_view modulePath) {
  const std::size_t last = modulePath.rfind('\\');  // the folder names around bin are ASCII
  if (last == std::string_view::npos) {
    return false;
  }
  const std::string_view folder = modulePath.substr(0, last);
  const std::size_t before = folder.rfind('\\');
  return before != std::string_view::npos && folder.substr(before + 1) == "bin";
}

}  // namespace

bool IsInstalledProgram(std::string_view modulePath) {
  return IsInABinFolder(modulePath);
}

std::optional<std::string> SettingsFileFor(std::string_view modulePath) {
  if (!IsInABinFolder(modulePath)) {
    return IniPathFromModulePath(modulePath);
  }
  const std::optional<std::string> config = platform::UserConfigDirectory();
  if (!config) {
    return std::nullopt;
  }
  const std::string folder = *config + "\\pelorin";
  const std::string path = folder + "\\pelorin.INI";
  if (path.size() > platform::kMaxPath) {
    return std::nullopt;
  }
  CreateFolders(folder);
  return path;
}

}  // namespace pelorin
