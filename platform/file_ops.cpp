#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::int64_t ReadFully(int fd, void* buffer, std::size_t size,
                       std::optional<std::uint64_t> offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = offset
                          ? ::pread(fd, out + done, size - done, static_cast<off_t>(*offset + done))
                          : ::read(fd, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool LockWithin(int fd, bool exclusive, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (TryLock(fd, exclusive)) {
      return true;
    }
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    ::usleep(10'000);
  }
}

bool IsFree(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return true;  // nothing we can open can be held by another opener of ours
  }
  const bool free = TryLock(fd, true);
  ::close(fd);
  if (!free) {
    errno = EBUSY;
  }
  return free;
}

namespace {

// The three ways of copying below give this when they cannot work on these files at all, before
// they have moved a byte; the next way then takes over.
enum class CopyResult { kDone, kFailed, kUnsupported };

// How much of a copy is left: a count of bytes, or everything up to the end of the input.
struct Remaining {
  std::uint64_t bytes;
  bool toEnd() const { return bytes == kToEnd; }
  bool done() const { return !toEnd() && bytes == 0; }
  std::size_t Chunk(std::size_t most) const {
    return toEnd() ? most : static_cast<std::size_t>(std::min<std::uint64_t>(bytes, most));
  }
  void Take(std::uint64_t n) {
    if (!toEnd()) {
      bytes -= n;
    }
  }
  // The input ended: success only when the copy was to run to its end.
  CopyResult AtEnd() const { return toEnd() ? CopyResult::kDone : CopyResult::kFailed; }
};

// The kernel copies between the files directly.
CopyResult CopyInKernel(int in, int out, Remaining& left) {
  bool moved = false;
  while (!left.done()) {
    if (fault::ShouldFail(fault::Op::kRead)) {
      return CopyResult::kFailed;
    }
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left.Chunk(1 << 30), 0);
    if (n == 0) {
      return left.AtEnd();
    }
    if (n > 0) {
      moved = true;
      left.Take(static_cast<std::uint64_t>(n));
      if (fault::ShouldFail(fault::Op::kWrite)) {
        return CopyResult::kFailed;
      }
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                             errno == EOPNOTSUPP || errno == EBADF;
    return unsupported && !moved ? CopyResult::kUnsupported : CopyResult::kFailed;
  }
  return CopyResult::kDone;
}

// Through a pipe of kCopyBufferSize: the page-cache pages of `in` go into the pipe as they are,
// and are copied once, into `out`.
CopyResult CopyThroughPipe(int in, int out, Remaining& left) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    return CopyResult::kUnsupported;
  }
  struct Closer {
    int* fds;
    ~Closer() {
      ::close(fds[0]);
      ::close(fds[1]);
    }
  } closer{pipe};
  // A small pipe makes this slower than the plain loop.
  if (::fcntl(pipe[1], F_SETPIPE_SZ, static_cast<int>(kCopyBufferSize)) <
      static_cast<int>(kCopyBufferSize)) {
    return CopyResult::kUnsupported;
  }
  bool moved = false;
  while (!left.done()) {
    if (fault::ShouldFail(fault::Op::kRead)) {
      return CopyResult::kFailed;
    }
    ssize_t n = ::splice(in, nullptr, pipe[1], nullptr, left.Chunk(kCopyBufferSize), SPLICE_F_MOVE);
    if (n == 0) {
      return left.AtEnd();
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno == EINVAL && !moved ? CopyResult::kUnsupported : CopyResult::kFailed;
    }
    if (fault::ShouldFail(fault::Op::kWrite)) {
      return CopyResult::kFailed;
    }
    const ssize_t inPipe = n;
    while (n > 0) {
      const ssize_t w =
          ::splice(pipe[0], nullptr, out, nullptr, static_cast<std::size_t>(n), SPLICE_F_MOVE);
      if (w < 0 && errno == EINTR) {
        continue;
      }
      if (w < 0 && errno == EINVAL && !moved) {
        // `out` takes no splice: give the bytes back to `in` for the next way of copying.
        return ::lseek(in, -n, SEEK_CUR) >= 0 ? CopyResult::kUnsupported : CopyResult::kFailed;
      }
      if (w <= 0) {
        return CopyResult::kFailed;
      }
      moved = true;
      n -= w;
    }
    left.Take(static_cast<std::uint64_t>(inPipe));
  }
  return CopyResult::kDone;
}

bool CopyThroughBuffer(int in, int out, Remaining& left) {
  std::vector<char> buffer(kCopyBufferSize);
  while (!left.done()) {
    if (fault::ShouldFail(fault::Op::kRead)) {
      return false;
    }
    const ssize_t n = ::read(in, buffer.data(), left.Chunk(buffer.size()));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      return left.AtEnd() == CopyResult::kDone;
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
    left.Take(static_cast<std::uint64_t>(n));
  }
  return true;
}

}  // namespace

bool CopyData(int in, int out, std::uint64_t length) {
  // Where both positions lie alike within a page, the kernel's own copy is the fastest. Where
  // they do not (the audio behind a new tag), it writes every chunk across page boundaries and
  // loses to a pipe, which in turn beats a plain loop; the loop serves where neither works.
  constexpr off_t kPage = 4096;
  const off_t inPos = ::lseek(in, 0, SEEK_CUR);
  const off_t outPos = ::lseek(out, 0, SEEK_CUR);
  Remaining left{length};
  CopyResult result = CopyResult::kUnsupported;
  if (inPos >= 0 && outPos >= 0 && inPos % kPage == outPos % kPage) {
    result = CopyInKernel(in, out, left);
  }
  if (result == CopyResult::kUnsupported) {
    result = CopyThroughPipe(in, out, left);
  }
  if (result == CopyResult::kUnsupported) {
    return CopyThroughBuffer(in, out, left);
  }
  return result == CopyResult::kDone;
}

bool IsNamedBy(int fd, const std::string& hostPath) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::stat(hostPath.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int CreateLockedSibling(const std::string& hostDir, std::string& hostPath) {
  // A run tidying the directory may lock a new name before we do, or remove it: such a name is
  // given up, and another one made.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = hostDir + "/" + std::string(kPartialPrefix) + "XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      return -1;
    }
    if (TryLock(fd, true) && IsNamedBy(fd, path)) {
      hostPath = std::move(path);
      return fd;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

TargetLock::~TargetLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool TargetLock::Take(const std::string& hostTarget, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (IsReadOnly(st)) {
    errno = EACCES;
    return false;
  }
  const int fd = ::open(hostTarget.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return true;  // nothing we can open can be held by another opener of ours
  }
  if (!TryLock(fd, true)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = fd;
  return true;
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

// Copies an open regular file into a new temporary sibling of `hostTarget` and renames it
// there. Leaves nothing behind on failure. The caller holds an existing target locked.
bool CopyIntoPlace(int in, const struct stat& sourceStat, const std::string& hostTarget,
                   bool failIfExists, Durability durability) {
  std::string temp;
  // Locked while it is written, so that another run tidying the directory leaves it alone.
  const int out = detail::CreateLockedSibling(detail::ParentOf(hostTarget), temp);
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
  detail::TargetLock targetLock;
  if (ok && ::stat(hostTarget->c_str(), &targetStat) == 0) {
    const bool same =
        targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino;
    ok = !same && !failIfExists && targetLock.Take(*hostTarget, targetStat);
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
  if (::lstat(host->c_str(), &st) != 0) {
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (S_ISREG(st.st_mode) && detail::IsReadOnly(st)) {
    errno = EACCES;
    return false;
  }
  if (S_ISREG(st.st_mode) && !detail::IsFree(*host)) {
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
  // Held until the old file is gone: a run that opens the source's name just after the exchange
  // below finds the old file locked, instead of taking it for a free temporary file.
  detail::TargetLock targetLock;
  if (targetExists && !targetLock.Take(*hostTarget, targetStat)) {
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

int RemoveStaleTemporaryFiles(std::string_view directory) {
  const std::optional<std::string> host = ToHostPath(directory);
  if (!host) {
    return 0;
  }
  DIR* dir = ::opendir(host->c_str());
  if (dir == nullptr) {
    return 0;
  }
  int removed = 0;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(detail::kPartialPrefix)) {
      continue;
    }
    const std::string path = *host + "/" + std::string(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
      continue;
    }
    struct stat st {};
    // Unlinked while we hold the lock, so its writer cannot have taken it up again.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && detail::TryLock(fd, true) &&
        detail::IsNamedBy(fd, path) && ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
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
  if (!host) {
    errno = ENOENT;  // other drives and network paths do not exist here
    return kInvalidFileAttributes;
  }
  if (::stat(host->c_str(), &st) != 0) {
    return kInvalidFileAttributes;
  }
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : 0;
  if (detail::IsReadOnly(st)) {
    attributes |= kFileAttributeReadOnly;
  }
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

std::optional<FileIdentity> IdentityOf(std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0) {
    return std::nullopt;
  }
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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
