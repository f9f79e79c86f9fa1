/*
 * Works out where the settings file and the run journals live, from the path of the executable.
 * One test, whether the executable's folder is named "bin", steers both: such a program uses the
 * per-user folders, another one looks beside itself. For journals, a portable copy's own folder is
 * tried first, and the state folder is the fallback. Problems come back as text in the result,
 * where an empty text means none was found.
 */
#include "settings/settings_location.h"

#include "platform/code_page.h"
#include "platform/file_ops.h"
#include "platform/messages.h"
#include "platform/run_files.h"
#include "platform/system_error.h"
#include "platform/trusted_files.h"
#include "platform/user_dirs.h"
#include "platform/win_path.h"
#include "settings/settings_store.h"

namespace pelorin {
namespace {

// Creates `path` and its missing ancestors; what exists already is left as it is.
void CreateFolders(const std::string& path) {
  // Starts past a drive prefix such as "C:\", so for "C:\a\b" the prefixes tried are "C:\a" and
  // then "C:\a\b", parents first.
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

// The folder part of a Windows-form path, by characters: the trail byte 0x5C of a double-byte
// character (ソ, 表) is no separator.
std::string FolderOf(std::string_view path) {
  std::size_t cut = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::IsCp932LeadByte(static_cast<unsigned char>(path[i]))) {
      // Steps over the trail byte, so that it is never tested as a separator.
      ++i;
    } else if (path[i] == '\\') {
      cut = i;
    }
  }
  return std::string(cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut));
}

// Why no journal can be written in `folder` (CP932 "PATH: REASON"), or empty.
std::string ProblemOf(const std::string& folder, bool create) {
  std::error_code ec;
  if (create && !platform::CreateDirectories(folder, ec)) {
    return platform::PathError(folder, ec);
  }
  const platform::Trust trust = platform::TrustOfFolder(folder);
  // Must come before the general test below, which would report a missing folder as a problem even
  // when nothing is to be created.
  if (trust.why == platform::Distrust::kMissing && !create) {
    return {};
  }
  if (!trust.Trusted()) {
    return platform::PathReason(trust.where, platform::DistrustReason(trust));
  }
  if (!platform::CanWriteIn(folder, ec)) {
    return platform::PathError(folder, ec);
  }
  return {};
}

// Why a portable copy's runs folder cannot be used, or empty when it can (it may be missing,
// when the folder of the settings file can take it).
std::string PortableProblem(const std::string& runs, const std::string& settingsFolder) {
  const platform::Trust trust = platform::TrustOfFolder(runs);
  std::error_code ec;
  // A missing folder is judged by its parent, where it would have to be made; nothing is created
  // here.
  if (trust.why == platform::Distrust::kMissing) {
    const platform::Trust parent = platform::TrustOfFolder(settingsFolder);
    if (!parent.Trusted()) {
      return platform::PathReason(parent.where, platform::DistrustReason(parent));
    }
    return platform::CanWriteIn(settingsFolder, ec) ? std::string{}
                                                    : platform::PathError(settingsFolder, ec);
  }
  if (!trust.Trusted()) {
    return platform::PathReason(trust.where, platform::DistrustReason(trust));
  }
  return platform::CanWriteIn(runs, ec) ? std::string{} : platform::PathError(runs, ec);
}

}  // namespace

RunsFolder RunsFolderFor(std::string_view modulePath, std::string_view iniPath, bool create) {
  RunsFolder folder;
  const std::string settingsFolder = FolderOf(iniPath);
  // The test for an empty folder matters: two bare file names both give an empty folder and would
  // compare equal.
  const bool portable = !IsInstalledProgram(modulePath) && !settingsFolder.empty() &&
                        settingsFolder == FolderOf(modulePath);
  if (portable) {
    const std::string runs = settingsFolder + "\\runs";
    std::string problem = PortableProblem(runs, settingsFolder);
    if (problem.empty()) {
      folder.directory = runs;
      // From here on the choice stands: a failure to create the folder is reported, with no
      // fallback to the state folder.
      folder.problem = ProblemOf(runs, create);
      return folder;
    }
    folder.passedOver = runs;
    folder.passedOverReason = std::move(problem);
  }
  const std::optional<std::string> state = platform::UserStateDirectory();
  if (!state) {
    folder.problem = platform::Utf8ToCp932(platform::messages::kStateFolderUnknown).value_or("");
    return folder;
  }
  // The added "x" lets FolderOf tell a real final separator from a trail byte: "C:\s\" gives
  // "C:\s", 4 + 1 = 5, its full size, while "C:\s" gives "C:", 2 + 1, not 4.
  const bool endsWithSeparator = FolderOf(*state + "x").size() + 1 == state->size();
  folder.directory = *state + (endsWithSeparator ? "" : "\\") + "pelorin\\runs";
  folder.problem = ProblemOf(folder.directory, create);
  return folder;
}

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
  // Checked before any folder is made, so a path that is refused leaves nothing behind on disk.
  if (path.size() > platform::kMaxPath) {
    return std::nullopt;
  }
  CreateFolders(folder);
  return path;
}

}  // namespace pelorin
