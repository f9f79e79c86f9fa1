// What this layer knows of a file beside its bytes: which file a name leads to, how a plan saw
// it, what a step may find at a name, and whether a step must reach the disk. Plain values,
// shared by the path-level services (file_ops.h) and the POSIX helpers under them
// (posix_detail.h); nothing here calls the system.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace pelorin::platform {

// Whether a step must reach the disk before the call returns. A step that is about to leave a
// track's only copy in a new file needs kDisk; in a plain copy the source stays, so kCache
// keeps the run as fast as a copy.
enum class Durability { kCache, kDisk };

// What makes two names one file (a hard link, a symbolic link, the same name written two ways):
// the device and the inode the name leads to. Empty when the name leads nowhere.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file as a plan saw it at a name: what tells it from any other file put there since. The
// name's own file (a symbolic link is one), and its size and modification time; not its change
// time, which a rename moves.
struct SeenFile {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::timespec modified{};
  bool operator==(const SeenFile& other) const {
    return identity == other.identity && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// What a step may find at the name it gives a file, as its plan decided. A step that no plan
// checked (`planned` false) replaces any file there but the run's own, as a copy always did.
// A planned step never puts a file over a name that was free in the plan, nor over a file other
// than the one the plan saw and decided to replace: it fails with EEXIST and leaves both alone.
struct TargetRule {
  bool planned = false;
  // The file the plan decided to replace; empty when the name was free (or its file goes to
  // the trash before the step).
  std::optional<SeenFile> replaces;
  static TargetRule Free() { return {true, std::nullopt}; }
  static TargetRule Replacing(const SeenFile& file) { return {true, file}; }
};

}  // namespace pelorin::platform
