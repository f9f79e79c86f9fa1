// A seam through which tests make single file operations fail, to prove that a failing disk
// never costs the user a file. Production code never installs a hook.
#pragma once

#include <ctime>
#include <functional>

namespace pelorin::platform::fault {

// kUnnamedFile: creating an unnamed temporary file (O_TMPFILE), which fails as on a file system
// that has none (vfat), so that the named fallback can be tried on any disk.
// kFlushDirectory: the fsync of a directory after a name in it changed.
// kUnlink: removing a name: a moved source, the old file after an exchange of names, a file
// an undo takes back.
// kDuringCopy: asked once a copy's bytes are written, before anything is checked or placed; its
// answer is not looked at. A test acts there as another program would during the copy.
// kLease: asked before a read lease is taken on a source; true makes the file system refuse
// leases (EINVAL), as some FUSE drivers and NFS do, so that the rule that stands in is tried.
// kLockWait: asked before each pause of a bounded wait for a lock another opener holds; its
// answer is not looked at. A test lets the holder go there, at a known point of the wait.
enum class Op {
  kRead,
  kWrite,
  kFlush,
  kClose,
  kRename,
  kUnnamedFile,
  kFlushDirectory,
  kUnlink,
  kDuringCopy,
  kLease,
  kLockWait
};

// Asked before each operation of the kind; returning true makes that operation fail as the
// disk would (EIO).
using Hook = std::function<bool(Op)>;

void SetHook(Hook hook);
void ClearHook();

// For the platform layer: true when the installed hook fails this operation.
bool ShouldFail(Op op);

// The wall clock as the layer reads it to judge how recently a file changed; a test sets one of
// its own, so that "two seconds ago" is a fact and not a wait.
using Clock = std::function<std::timespec()>;
void SetClock(Clock clock);
void ClearClock();
std::timespec Now();

}  // namespace pelorin::platform::fault
