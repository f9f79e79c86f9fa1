#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace detail {

// 1 MiB: measured fastest for a misaligned copy, and far from the memory a run may take.
constexpr std::size_t kCopyBufferSize = 1 << 20;

int OpenRegular(const std::string& hostPath, int flags, struct stat* st) {
  const int fd = ::open(hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return -1;
  }
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool TryLock(int fd, bool exclusive) {
  for (;;) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

bool IsFree(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return true;  // nothing we can open can be held by another opener of ours
  }
  const bool free = TryLock(fd, true);
  ::close(fd);
  return free;
}

bool CopyData(int in, int out) {
  // The kernel copies without a trip through user space; where it cannot (other file systems,
  // older kernels) a plain loop with a large buffer takes over. So it does where the two
  // positions lie differently within a page (the audio behind a new tag): the kernel's copy
  // then writes every chunk across page boundaries and is slower than the loop.
  constexpr off_t kPage = 4096;
  const off_t inPos = ::lseek(in, 0, SEEK_CUR);
  const off_t outPos = ::lseek(out, 0, SEEK_CUR);
  bool kernelCopy = inPos >= 0 && outPos >= 0 && inPos % kPage == outPos % kPage;
  std::vector<char> buffer(kernelCopy ? 0 : kCopyBufferSize);
  for (;;) {
    if (fault::ShouldFail(fault::Op::kRead)) {
      return false;
    }
    if (kernelCopy) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) {
        if (fault::ShouldFail(fault::Op::kWrite)) {
          return false;
        }
        continue;
      }
      if (n == 0) {
        return true;
      }
      if (errno == EINTR) {
        continue;
      }
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
          errno != EBADF) {
        return false;
      }
      kernelCopy = false;
      buffer.resize(kCopyBufferSize);
    }
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      return true;
    }
    if (fault::ShouldFail(fault::Op::kWrite)) {
      return false;
    }
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      done += w;
    }
  }
}

std::string ParentOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return hostPath.substr(0, slash);
}

bool SyncDirectoryOf(const std::string& hostPath) {
  const int fd = ::open(ParentOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool ok = !fault::ShouldFail(fault::Op::kFlush) && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace detail

namespace {

bool Rename(const std::string& from, const std::string& to, unsigned flags) {
  if (fault::ShouldFail(fault::Op::kRename)) {
    errno = EIO;
    return false;
  }
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
}

bool SyncFile(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  const bool ok = !fault::ShouldFail(fault::Op::kFlush) && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A target may be replaced unless it is read-only, held by another opener, or a directory.
bool MayReplace(const std::string& hostTarget, const struct stat& st) {
  return !S_ISDIR(st.st_mode) && !detail::IsReadOnly(st) && detail::IsFree(hostTarget);
}

// Copies an open regular file into a new temporary sibling of `hostTarget` and renames it
// there. Leaves nothing behind on failure.
bool CopyIntoPlace(int in, const struct stat& sourceStat, const std::string& hostTarget,
                   bool failIfExists, Durability durability) {
  std::string temp = detail::ParentOf(hostTarget) + "/.pelorin-partial-XXXXXX";
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    return false;
  }
  bool ok = detail::CopyData(in, out);
  ok = ok && ::fchmod(out, sourceStat.st_mode & 07777) == 0;
  const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
  ok = ok && ::futimens(out, times) == 0;
  if (ok && durability == Durability::kDisk) {
    ok = !fault::ShouldFail(fault::Op::kFlush) && ::fsync(out) == 0;
  }
  const bool closed = ::close(out) == 0 && !fault::ShouldFail(fault::Op::kClose);
  ok = ok && closed && Rename(temp, hostTarget, failIfExists ? RENAME_NOREPLACE : 0);
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  if (durability == Durability::kDisk) {
    detail::SyncDirectoryOf(hostTarget);
  }
  return true;
}

}  // namespace

bool CopyFile(std::string_view source, std::string_view target, bool failIfExists,
              Durability durability) {
  const std::optional<std::string> hostSource = ToHostPath(source);
  const std::optional<std::string> hostTarget = ToHostPath(target);
  if (!hostSource || !hostTarget) {
    return false;
  }
  struct stat sourceStat {};
  const int in = detail::OpenRegular(*hostSource, O_RDONLY, &sourceStat);
  if (in < 0) {
    return false;
  }
  bool ok = detail::TryLock(in, false);  // a source another program holds exclusively is busy
  struct stat targetStat {};
  if (ok && ::stat(hostTarget->c_str(), &targetStat) == 0) {
    const bool same =
        targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino;
    ok = !same && !failIfExists && MayReplace(*hostTarget, targetStat);
  }
  ok = ok && CopyIntoPlace(in, sourceStat, *hostTarget, failIfExists, durability);
  ::close(in);
  return ok;
}

bool DeleteFile(std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    return false;
  }
  struct stat st {};
  if (::lstat(host->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return false;
  }
  if (S_ISREG(st.st_mode) && (detail::IsReadOnly(st) || !detail::IsFree(*host))) {
    return false;
  }
  return ::unlink(host->c_str()) == 0;
}

bool MoveFile(std::string_view source, std::string_view target) {
  const std::optional<std::string> hostSource = ToHostPath(source);
  const std::optional<std::string> hostTarget = ToHostPath(target);
  if (!hostSource || !hostTarget) {
    return false;
  }
  struct stat st {};
  if (::lstat(hostSource->c_str(), &st) != 0) {
    return false;
  }
  if (Rename(*hostSource, *hostTarget, RENAME_NOREPLACE)) {
    return true;
  }
  if (errno != EXDEV || !S_ISREG(st.st_mode)) {
    return false;
  }
  // Another file system: the copy must be on the disk before the source goes.
  if (!CopyFile(source, target, true, Durability::kDisk)) {
    return false;
  }
  if (!DeleteFile(source)) {
    ::unlink(hostTarget->c_str());  // no second copy of a file that could not be moved
    return false;
  }
  return true;
}

bool ReplaceFile(std::string_view source, std::string_view target, Durability durability) {
  const std::optional<std::string> hostSource = ToHostPath(source);
  const std::optional<std::string> hostTarget = ToHostPath(target);
  if (!hostSource || !hostTarget) {
    return false;
  }
  struct stat sourceStat {};
  if (::stat(hostSource->c_str(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) {
    return false;
  }
  struct stat targetStat {};
  const bool targetExists = ::stat(hostTarget->c_str(), &targetStat) == 0;
  if (targetExists && !MayReplace(*hostTarget, targetStat)) {
    return false;
  }
  // The new file is about to take the place of the old one: its bytes reach the disk first,
  // or a crash could leave an empty file where the only copy was.
  if (durability == Durability::kDisk && !SyncFile(*hostSource)) {
    return false;
  }
  if (targetExists) {
    // The user's permissions on the file stay what they were.
    if (::chmod(hostSource->c_str(), targetStat.st_mode & 07777) != 0) {
      return false;
    }
  }
  // Exchanging the two names, then removing the old file left at the source's name, keeps a
  // whole file at the target at every moment, as a rename over it would; unlike that rename it
  // does not make ext4 force the new file out to the disk (where that matters, it is synced
  // above). File systems without the exchange get the plain rename.
  bool replaced = false;
  if (targetExists && Rename(*hostSource, *hostTarget, RENAME_EXCHANGE)) {
    ::unlink(hostSource->c_str());
    replaced = true;
  } else {
    replaced = Rename(*hostSource, *hostTarget, 0);
  }
  if (replaced) {
    if (durability == Durability::kDisk) {
      detail::SyncDirectoryOf(*hostTarget);
    }
    return true;
  }
  if (errno != EXDEV) {
    return false;
  }
  struct stat st {};
  const int in = detail::OpenRegular(*hostSource, O_RDONLY, &st);
  if (in < 0) {
    return false;
  }
  const bool ok = CopyIntoPlace(in, st, *hostTarget, false, durability);
  ::close(in);
  if (ok) {
    ::unlink(hostSource->c_str());
  }
  return ok;
}

bool CreateDirectory(std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    return false;
  }
  return ::mkdir(host->c_str(), 0777) == 0;
}

std::uint32_t GetFileAttributes(std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0) {
    return kInvalidFileAttributes;
  }
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : 0;
  if (detail::IsReadOnly(st)) {
    attributes |= kFileAttributeReadOnly;
  }
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

std::optional<std::string> GetModuleFileName() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
    return std::nullopt;
  }
  buffer.resize(static_cast<std::size_t>(n));
  return FromHostPath(buffer);
}

}  // namespace pelorin::platform
