// Small POSIX helpers shared by the files of this layer; nothing outside platform/ uses them.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_state.h"

namespace pelorin::platform::detail {

// An errno value as the reason to pass on: the one way this layer turns a failed call's errno
// into a reason. 0 (a failure that set no errno) reads as EIO, so that a failure never passes
// on as success.
inline std::error_code Errno(int error) {
  return {error != 0 ? error : EIO, std::generic_category()};
}

// EIO: what an injected fault, or an input shorter than it was, gives as the reason.
inline std::error_code Io() {
  return std::make_error_code(std::errc::io_error);
}

// The read-only attribute: no owner write bit. Checked by the layer itself, as root passes
// every permission test of the kernel.
inline bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// Opens a host path as a regular file (never blocking on a FIFO or device), or gives -1 with
// the reason in `ec` (EISDIR for anything but a regular file).
int OpenRegular(const std::string& hostPath, int flags, struct stat* st, std::error_code& ec);

// A non-blocking flock; false when another opener holds a conflicting lock (`ec`: EWOULDBLOCK)
// or the lock could not be asked for (`ec` says why).
bool TryLock(int fd, bool exclusive, std::error_code& ec);
// The same where only whether the lock was had matters.
bool TryLock(int fd, bool exclusive);

// TryLock, tried again until `wait` has passed: another run holds a file only for the moment
// of a read or a replacement. `ec` as for TryLock.
bool LockWithin(int fd, bool exclusive, std::chrono::milliseconds wait, std::error_code& ec);

// True when no other opener holds the file locked (it may be replaced or deleted).
bool IsFree(const std::string& hostPath);

// Writes all `size` bytes at the file's position, as many calls as it takes: the one write loop
// of this layer. The reason of the failing call; ENOSPC for a write that took nothing. With
// `written`, how many bytes went in before the failure (all of them on success).
std::error_code WriteAll(int fd, const void* data, std::size_t size,
                         std::size_t* written = nullptr);

inline constexpr std::uint64_t kToEnd = UINT64_MAX;

// Reads until `size` bytes are in or the file ends: from `offset` when given (pread), else from
// the file's position. The bytes read, or -1 on a read error (`ec` tells which).
std::int64_t ReadFully(int fd, void* buffer, std::size_t size, std::optional<std::uint64_t> offset,
                       std::error_code& ec);

// Copies from `in` at its position to `out` at its position: `length` bytes, or everything up to
// the end of `in` with kToEnd. The reason on any error (EIO when `in` ends before `length`
// bytes), taken at the failing call. With `writeBack` (for a file flushed right after), each
// piece starts on its way to the disk as soon as it is copied.
std::error_code CopyData(int in, int out, std::uint64_t length = kToEnd, bool writeBack = false);

// A refusal of fchmod or futimens that means the file system holds no modes or times.
bool HoldsNoAttributes(int error);

// Whether the file described by `st` is one of `files`.
bool IsOneOf(const struct stat& st, const std::vector<FileIdentity>& files);

// Renames `from` to `to` with renameat2's `flags`; the fault seam (kRename) is asked first.
std::error_code Rename(const std::string& from, const std::string& to, unsigned flags);

// Renames `from` to `to` unless `to` exists (EEXIST): RENAME_NOREPLACE, else a hard link, else
// a look and a plain rename where the file system has neither (FAT).
std::error_code RenameNoReplace(const std::string& from, const std::string& to);

// Whether `fd` is the file that `hostPath` names now (a rename or unlink may have taken the name
// away since it was opened).
bool IsNamedBy(int fd, const std::string& hostPath);

// The names of our temporary siblings. Each is held under an exclusive lock for as long as it is
// in use, so a later run may remove every one that it can lock: those were left by a killed run.
inline constexpr std::string_view kPartialPrefix = ".pelorin-partial-";
// The prefix, then exactly this many letters and digits (mkstemp's form); only such names are
// ours to remove.
inline constexpr std::size_t kPartialSuffixSize = 6;
bool IsPartialName(std::string_view name);

// Removes from the host directory `hostDir` every regular file whose name `isOurs` accepts and
// that nobody holds: each is unlinked while we hold its lock, so its writer cannot have taken it
// up again. Gives how many went.
int RemoveUnheldFiles(const std::string& hostDir, bool (*isOurs)(std::string_view name));

// A new unnamed file (O_TMPFILE) in the directory `dir` (relative to the descriptor `at`, which
// may be AT_FDCWD), open for writing, so that a program killed while writing it leaves nothing
// behind. -1 on failure: `ec` says why, or stays empty when the file system has no unnamed
// files (the caller then writes under a name of its own). The fault seam's kUnnamedFile plays a
// file system without them.
int OpenUnnamed(int at, const char* dir, mode_t mode, std::error_code& ec);

// Creates a new temporary sibling in `hostDir`, already locked when it is returned, and sets
// `hostPath` to its name. -1 on failure (`ec` says why).
int CreateLockedSibling(const std::string& hostDir, std::string& hostPath, std::error_code& ec);

// An existing file held under an exclusive lock while it is being replaced, so that no other run
// of ours reads or writes it at that moment.
class TargetLock {
 public:
  TargetLock() = default;
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;
  ~TargetLock();

  // False when `hostTarget` (described by `st`) may not be replaced: a directory, a read-only
  // file, or a file that another opener holds. `ec` says why.
  bool Take(const std::string& hostTarget, const struct stat& st, std::error_code& ec);

 private:
  int fd_ = -1;
};

// Brings the file `fd` to the disk (fsync). The fault seam (kFlush) decides first, and the real
// call is made only when it lets it: no flush can be asked about without being made.
std::error_code Flush(int fd);

// Forces the entries of the directory holding `hostPath` (a rename, an unlink) to the disk;
// the reason when that fails.
std::error_code SyncDirectoryOf(const std::string& hostPath);

std::string ParentOf(const std::string& hostPath);

// `ec` made true for a name that could not be made or found because it is missing: ENOENT or
// ENOTDIR become EROFS when the nearest existing ancestor of `hostPath` lies on a read-only
// mount, where nothing could be made whatever is missing. Any other reason stays.
std::error_code ReadOnlyIfMissing(const std::string& hostPath, std::error_code ec);

// Gives the file named `from` the name `to`. Where `toExists`, the two names are exchanged and
// the old file, left at `from`, is removed: a whole file stands at `to` at every moment, as with a
// rename over it, but ext4 is not made to force the new file out to the disk (the caller flushes
// it first where that matters). A file system without the exchange gets the plain rename. With
// kDisk the directory is flushed after. `placed`: `to` holds the new file (also when only the
// flush failed). `leftOver`: why the old file could not be removed; it keeps the name `from`.
std::error_code PlaceOver(const std::string& from, const std::string& to, bool toExists,
                          Durability durability, bool& placed, std::error_code& leftOver);

// The file at `hostPath` now, not following a symbolic link; empty when nothing bears the name
// or it cannot be looked at (`ec` says which).
std::optional<SeenFile> SeenAt(const std::string& hostPath, std::error_code& ec);
std::optional<SeenFile> SeenAt(const std::string& hostPath);
SeenFile SeenFrom(const struct stat& st);

// What `st` tells of a file; `link` as S_ISLNK (a look that followed a link sets it itself).
FileFacts FactsFrom(const struct stat& st);
inline FileIdentity IdentityFrom(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Removes a temporary file of ours (open as `fd`, or -1), emptied first: its space comes back
// even where the file system then refuses the unlink (ntfs-3g on a full disk). The reason when
// the name could not be removed; the file is empty then. The fault seam (kUnlink) is asked.
std::error_code RemovePartial(int fd, const std::string& hostPath);

// Gives the file named `from` (a temporary file of ours, or a source being moved) the name `to`
// as the plan's `rule` allows, in one step:
// - a name that is free: only while it is free (RENAME_NOREPLACE, a link, or a look and a rename
//   where the file system has neither);
// - the planned file: exchanged with it (RENAME_EXCHANGE), then what left the name is checked to
//   be that file, and exchanged back if it is not; where the file system has no exchange, the
//   look just before the rename is the check;
// - anything else: EEXIST and `unplanned`, nothing changed.
// The replaced file, left at `from`, is removed (`leftOver`: why not). With kDisk the directory
// is flushed after. `placed`: `to` holds the new file. A rule not planned gives PlaceOver.
std::error_code PlaceByRule(const std::string& from, const std::string& to, const TargetRule& rule,
                            Durability durability, bool& placed, bool& unplanned,
                            std::error_code& leftOver);

}  // namespace pelorin::platform::detail
