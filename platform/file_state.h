// What this layer knows of a file beside its bytes: which file a name leads to, what a look at it
// showed, how a plan saw it, what a step may find at a name, and whether a step must reach the
// disk. Plain values,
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

inline bool SameTime(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What a look at a name showed: the one snapshot of a file's state. A look that follows a
// symbolic link (StatusOf, a file opened by its name) describes the file the name leads to and
// sets `link` when the name itself is one; a look at the name alone (FactsOf) describes a link
// as the link.
struct FileFacts {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // the permission bits
  std::timespec accessed{};
  std::timespec modified{};
  std::timespec changed{};  // st_ctim: every write and every truncation moves it
  bool regular = false;
  bool link = false;  // the name itself is a symbolic link
  bool directory = false;

  // The read-only attribute: no owner write bit.
  bool ReadOnly() const { return (mode & 0200) == 0; }
  // Still the same file with the same bytes as `then` showed: the same file, size and change
  // time. The one test of "not written to since it was looked at"; how the name led to the
  // file is not compared (a link and the file it names are the same file).
  bool SameContentAs(const FileFacts& then) const {
    return identity == then.identity && size == then.size && SameTime(changed, then.changed);
  }
};

// A file as a plan saw it at a name: what tells it from any other file put there since. The
// name's own file (a symbolic link is one), and its size and modification time; not its change
// time, which a rename moves.
struct SeenFile {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::timespec modified{};
  bool operator==(const SeenFile& other) const {
    return identity == other.identity && size == other.size && SameTime(modified, other.modified);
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
