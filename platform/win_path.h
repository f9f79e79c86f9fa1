// Windows-form paths on this host. As in Wine, drive Z: is the host's root:
// "Z:\home\me\a.mp3" is "/home/me/a.mp3". The logic sees only the Windows form in CP932.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::platform {

// MAX_PATH less the terminator: the longest path the program handles.
inline constexpr std::size_t kMaxPath = 259;

// "Z:\a\b" (CP932, '\' or '/' as separators) to "/a/b" (UTF-8). Empty for what does not exist
// on this host: other drives, UNC and relative paths, paths longer than kMaxPath, and bytes that
// are not CP932.
std::optional<std::string> ToHostPath(std::string_view winPath);

// An absolute host path (UTF-8) to its Windows form "Z:\..." in CP932. Empty when it cannot be
// named: not absolute, not UTF-8, a character CP932 cannot spell, a '\' inside a name, or a
// result longer than kMaxPath.
std::optional<std::string> FromHostPath(std::string_view hostPath);

// Host paths (drops, file dialogs) named by FromHostPath, or refused.
struct NamedPaths {
  std::vector<std::string> named;    // Windows form, CP932, in the given order
  std::vector<std::string> refused;  // host paths, as given
};
NamedPaths NameHostPaths(const std::vector<std::string>& hostPaths);

// Why FromHostPath cannot name `hostPath`, in UTF-8 for the user.
std::string WhyNotNamed(std::string_view hostPath);

// A Windows-form path as the user knows it on this host ("Z:\\a\\b" as "/a/b"), still CP932,
// for messages. A path of another form is given back as it is.
std::string DisplayPath(std::string_view winPath);

}  // namespace pelorin::platform
