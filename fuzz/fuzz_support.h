// What the fuzz targets share: a hard stop on a broken invariant, and a private scratch
// directory addressed in Windows form.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/win_path.h"

namespace pelorin::fuzzing {

inline void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// A file of the scratch directory, by host path and by the Windows form the logic uses.
struct ScratchPath {
  std::string host;
  std::string win;
};

// A new private directory under the system's temporary directory, removed when the fuzzer
// exits normally. One per target.
inline std::string MakeScratchDirectory(const char* prefix) {
  static std::string directory;
  directory = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  Require(::mkdtemp(directory.data()) != nullptr, "mkdtemp");
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  });
  return directory;
}

inline ScratchPath InDirectory(const std::string& directory, const char* name) {
  ScratchPath path;
  path.host = directory + "/" + name;
  const std::optional<std::string> win = platform::FromHostPath(path.host);
  Require(win.has_value(), "scratch path has a Windows form");
  path.win = *win;
  return path;
}

}  // namespace pelorin::fuzzing
