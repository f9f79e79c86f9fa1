// Small POSIX helpers shared by the files of this layer; nothing outside platform/ uses them.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace pelorin::platform::detail {

// The read-only attribute: no owner write bit. Checked by the layer itself, as root passes
// every permission test of the kernel.
inline bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// Opens a host path as a regular file (never blocking on a FIFO or device), or gives -1.
int OpenRegular(const std::string& hostPath, int flags, struct stat* st);

// A non-blocking flock; false when another opener holds a conflicting lock.
bool TryLock(int fd, bool exclusive);

// TryLock, tried again until `wait` has passed: another run holds a file only for the moment
// of a read or a replacement.
bool LockWithin(int fd, bool exclusive, std::chrono::milliseconds wait);

// True when no other opener holds the file locked (it may be replaced or deleted).
bool IsFree(const std::string& hostPath);

// Copies all bytes from `in` to `out` from their current positions on. False on any error.
bool CopyData(int in, int out);

// Forces a directory's entries (a rename, an unlink) to the disk.
bool SyncDirectoryOf(const std::string& hostPath);

std::string ParentOf(const std::string& hostPath);

}  // namespace pelorin::platform::detail
