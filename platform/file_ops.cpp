#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
  // The input ended: success only when the copy was to run to its end (else the input is
  // shorter than it was: EIO).
  CopyResult AtEnd(std::error_code& ec) const {
    if (toEnd()) {
      return CopyResult::kDone;
    }
    ec = std::make_error_code(std::errc::io_error);
    return CopyResult::kFailed;
  }
};

std::error_code Io() {
  return std::make_error_code(std::errc::io_error);
}

std::error_code Errno(int error) {
  return {error, std::generic_category()};
}

// The kernel copies between the files directly.
CopyResult CopyInKernel(int in, int out, Remaining& left, std::error_code& ec) {
  bool moved = false;
  while (!left.done()) {
    if (fault::ShouldFail(fault::Op::kRead)) {
      ec = Io();
      return CopyResult::kFailed;
    }
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left.Chunk(1 << 30), 0);
    if (n == 0) {
      return left.AtEnd(ec);
    }
    if (n > 0) {
      moved = true;
      left.Take(static_cast<std::uint64_t>(n));
      if (fault::ShouldFail(fault::Op::kWrite)) {
        ec = Io();
        return CopyResult::kFailed;
      }
      continue;
    }
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    const bool unsupported = error == EXDEV || error == EINVAL || error == ENOSYS ||
                             error == EOPNOTSUPP || error == EBADF;
    if (unsupported && !moved) {
      return CopyResult::kUnsupported;
    }
    ec = Errno(error);
    return CopyResult::kFailed;
  }
  return CopyResult::kDone;
}

// Through a pipe of kCopyBufferSize: the page-cache pages of `in` go into the pipe as they are,
// and are copied once, into `out`.
CopyResult CopyThroughPipe(int in, int out, Remaining& left, std::error_code& ec) {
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
      ec = Io();
      return CopyResult::kFailed;
    }
    ssize_t n = ::splice(in, nullptr, pipe[1], nullptr, left.Chunk(kCopyBufferSize), SPLICE_F_MOVE);
    if (n == 0) {
      return left.AtEnd(ec);
    }
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) {
        continue;
      }
      if (error == EINVAL && !moved) {
        return CopyResult::kUnsupported;
      }
      ec = Errno(error);
      return CopyResult::kFailed;
    }
    if (fault::ShouldFail(fault::Op::kWrite)) {
      ec = Io();
      return CopyResult::kFailed;
    }
    const ssize_t inPipe = n;
    while (n > 0) {
      const ssize_t w =
          ::splice(pipe[0], nullptr, out, nullptr, static_cast<std::size_t>(n), SPLICE_F_MOVE);
      const int error = w < 0 ? errno : 0;
      if (error == EINTR) {
        continue;
      }
      if (error == EINVAL && !moved) {
        // `out` takes no splice: give the bytes back to `in` for the next way of copying.
        if (::lseek(in, -n, SEEK_CUR) >= 0) {
          return CopyResult::kUnsupported;
        }
        ec = Errno(errno);
        return CopyResult::kFailed;
      }
      if (w <= 0) {
        ec = w < 0 ? Errno(error) : Io();
        return CopyResult::kFailed;
      }
      moved = true;
      n -= w;
    }
    left.Take(static_cast<std::uint64_t>(inPipe));
  }
  return CopyResult::kDone;
}

std::error_code CopyThroughBuffer(int in, int out, Remaining& left) {
  std::vector<char> buffer(kCopyBufferSize);
  while (!left.done()) {
    if (fault::ShouldFail(fault::Op::kRead)) {
      return Io();
    }
    const ssize_t n = ::read(in, buffer.data(), left.Chunk(buffer.size()));
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) {
        continue;
      }
      return Errno(error);
    }
    if (n == 0) {
      std::error_code ec;
      left.AtEnd(ec);
      return ec;
    }
    if (fault::ShouldFail(fault::Op::kWrite)) {
      return Io();
    }
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        const int error = errno;
        if (error == EINTR) {
          continue;
        }
        return Errno(error);
      }
      if (w == 0) {
        return std::make_error_code(std::errc::no_space_on_device);
      }
      done += w;
    }
    left.Take(static_cast<std::uint64_t>(n));
  }
  return {};
}

}  // namespace

std::error_code CopyData(int in, int out, std::uint64_t length) {
  // Where both positions lie alike within a page, the kernel's own copy is the fastest. Where
  // they do not (the audio behind a new tag), it writes every chunk across page boundaries and
  // loses to a pipe, which in turn beats a plain loop; the loop serves where neither works.
  constexpr off_t kPage = 4096;
  const off_t inPos = ::lseek(in, 0, SEEK_CUR);
  const off_t outPos = ::lseek(out, 0, SEEK_CUR);
  Remaining left{length};
  std::error_code ec;
  CopyResult result = CopyResult::kUnsupported;
  if (inPos >= 0 && outPos >= 0 && inPos % kPage == outPos % kPage) {
    result = CopyInKernel(in, out, left, ec);
  }
  if (result == CopyResult::kUnsupported) {
    result = CopyThroughPipe(in, out, left, ec);
  }
  if (result == CopyResult::kUnsupported) {
    return CopyThroughBuffer(in, out, left);
  }
  return ec;
}

bool HoldsNoAttributes(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

bool IsOneOf(const struct stat& st, const std::vector<FileIdentity>& files) {
  const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
  return std::find(files.begin(), files.end(), identity) != files.end();
}

bool IsPartialName(std::string_view name) {
  if (!name.starts_with(kPartialPrefix) ||
      name.size() != kPartialPrefix.size() + kPartialSuffixSize) {
    return false;
  }
  return std::all_of(
      name.begin() + static_cast<std::ptrdiff_t>(kPartialPrefix.size()), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      });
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

std::error_code SyncDirectoryOf(const std::string& hostPath) {
  const int fd = ::open(ParentOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return Errno(errno);
  }
  std::error_code ec;
  if (fault::ShouldFail(fault::Op::kFlushDirectory)) {
    ec = Io();
  } else if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    // EINVAL, EROFS: a directory (of a special or read-only file system) that cannot be
    // flushed, because nothing of it is held back.
    ec = Errno(errno);
  }
  ::close(fd);
  return ec;
}

std::error_code RenameNoReplace(const std::string& from, const std::string& to) {
  if (fault::ShouldFail(fault::Op::kRename)) {
    return Io();
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  int error = errno;
  if (error != EINVAL && error != ENOSYS) {
    return Errno(error);
  }
  // No flags for rename here (FUSE, older kernels): a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  error = errno;
  if (error == EEXIST || !(error == EPERM || error == ENOSYS || error == EOPNOTSUPP)) {
    return Errno(error);
  }
  // Neither (FAT): look, then rename; only a program racing us for this very name can slip in.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    return Errno(EEXIST);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Errno(errno);
  }
  return {};
}

}  // namespace detail

namespace {

bool Rename(const std::string& from, const std::string& to, unsigned flags) {
  if (flags == RENAME_NOREPLACE) {
    const std::error_code ec = detail::RenameNoReplace(from, to);
    errno = ec.value();
    return !ec;
  }
  if (fault::ShouldFail(fault::Op::kRename)) {
    errno = EIO;
    return false;
  }
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0;
}

// False with errno set to the reason.
bool SyncFile(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  int error = 0;
  if (fault::ShouldFail(fault::Op::kFlush)) {
    error = EIO;
  } else if (::fsync(fd) != 0) {
    error = errno;
  }
  ::close(fd);
  errno = error;
  return error == 0;
}

// Copies an open regular file into a new temporary sibling of `hostTarget` and renames it
// there. Leaves nothing behind on failure, unless only the flush of the directory failed:
// `placed` then says that the target holds the copy. The caller holds an existing target
// locked.
std::error_code CopyIntoPlace(int in, const struct stat& sourceStat, const std::string& hostTarget,
                              bool failIfExists, Durability durability, bool& placed) {
  placed = false;
  std::string temp;
  // Locked while it is written, so that another run tidying the directory leaves it alone.
  const int out = detail::CreateLockedSibling(detail::ParentOf(hostTarget), temp);
  if (out < 0) {
    return detail::Errno(errno);
  }
  std::error_code ec = detail::CopyData(in, out);
  if (!ec) {
    fault::ShouldFail(fault::Op::kDuringCopy);
  }
  // A file system without modes or times (FAT through a user-space driver) refuses them; the
  // bytes are what counts.
  if (!ec && ::fchmod(out, sourceStat.st_mode & 07777) != 0 && !detail::HoldsNoAttributes(errno)) {
    ec = detail::Errno(errno);
  }
  const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
  if (!ec && ::futimens(out, times) != 0 && !detail::HoldsNoAttributes(errno)) {
    ec = detail::Errno(errno);
  }
  if (!ec && durability == Durability::kDisk) {
    if (fault::ShouldFail(fault::Op::kFlush)) {
      ec = detail::Io();
    } else if (::fsync(out) != 0) {
      ec = detail::Errno(errno);
    }
  }
  const bool closed = ::close(out) == 0;
  if (!ec && (!closed || fault::ShouldFail(fault::Op::kClose))) {
    ec = closed ? detail::Io() : detail::Errno(errno);
  }
  if (!ec) {
    if (failIfExists) {
      ec = detail::RenameNoReplace(temp, hostTarget);
    } else if (!Rename(temp, hostTarget, 0)) {
      ec = detail::Errno(errno);
    }
  }
  if (ec) {
    ::unlink(temp.c_str());
    return ec;
  }
  placed = true;
  if (durability == Durability::kDisk) {
    return detail::SyncDirectoryOf(hostTarget);
  }
  return {};
}

}  // namespace

namespace {

FileStatus StatusFrom(const struct stat& st, bool link) {
  FileStatus status;
  status.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.changed = st.st_ctim;
  status.link = link;
  status.directory = S_ISDIR(st.st_mode);
  status.readOnly = detail::IsReadOnly(st);
  return status;
}

}  // namespace

bool FileStatus::SameContentAs(const FileStatus& other) const {
  return identity == other.identity && size == other.size &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<FileStatus> StatusOf(std::string_view path, std::error_code& ec) {
  ec.clear();
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::nullopt;
  }
  struct stat named {};
  if (::lstat(host->c_str(), &named) != 0) {
    ec = detail::Errno(errno);
    return std::nullopt;
  }
  if (!S_ISLNK(named.st_mode)) {
    return StatusFrom(named, false);
  }
  struct stat st {};
  if (::stat(host->c_str(), &st) != 0) {
    ec = detail::Errno(errno);
    return std::nullopt;
  }
  return StatusFrom(st, true);
}

std::error_code CheckRemovable(std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  const std::string parent = detail::ParentOf(*host);
  // The name goes from its directory: that must take a change from us. (access() answers for
  // this user; for root it still says EROFS on a read-only mount.)
  if (::access(parent.c_str(), W_OK | X_OK) != 0) {
    return detail::Errno(errno);
  }
  struct statvfs vfs {};
  if (::statvfs(parent.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) {
    return std::make_error_code(std::errc::read_only_file_system);
  }
  // In a sticky directory (/tmp) only the owner of the name or of the directory removes it.
  struct stat dir {};
  struct stat named {};
  if (::stat(parent.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
      ::lstat(host->c_str(), &named) == 0 && ::geteuid() != 0 && named.st_uid != ::geteuid() &&
      dir.st_uid != ::geteuid()) {
    return std::make_error_code(std::errc::permission_denied);
  }
  return {};
}

bool CopyFile(std::string_view source, std::string_view target, bool failIfExists,
              Durability durability) {
  std::error_code ec;
  const bool ok = CopyFile(source, target, failIfExists, durability, ec, nullptr);
  errno = ec.value();  // for the callers that read errno just after
  return ok;
}

bool CopyFile(std::string_view source, std::string_view target, bool failIfExists,
              Durability durability, std::error_code& ec, CopyReport* report) {
  ec.clear();
  const std::optional<std::string> hostSource = ToHostPath(source);
  const std::optional<std::string> hostTarget = ToHostPath(target);
  if (!hostSource || !hostTarget) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  struct stat sourceStat {};
  const int in = detail::OpenRegular(*hostSource, O_RDONLY, &sourceStat);
  if (in < 0) {
    ec = detail::Errno(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  if (report != nullptr) {
    struct stat named {};
    report->source =
        StatusFrom(sourceStat, ::lstat(hostSource->c_str(), &named) == 0 && S_ISLNK(named.st_mode));
  }
  if (!detail::TryLock(in, false)) {  // a source another program holds exclusively is busy
    ec = detail::Errno(errno);
    return false;
  }
  struct stat targetStat {};
  detail::TargetLock targetLock;
  if (::stat(hostTarget->c_str(), &targetStat) == 0) {
    const bool same =
        targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino;
    if (same || failIfExists) {
      ec = std::make_error_code(std::errc::file_exists);
      return false;
    }
    if (report != nullptr && detail::IsOneOf(targetStat, report->ownFiles)) {
      ec = std::make_error_code(std::errc::file_exists);
      return false;
    }
    if (!targetLock.Take(*hostTarget, targetStat)) {
      ec = detail::Errno(errno);
      return false;
    }
  }
  bool placed = false;
  ec = CopyIntoPlace(in, sourceStat, *hostTarget, failIfExists, durability, placed);
  if (report != nullptr) {
    report->placed = placed;
    struct stat copy {};
    if (placed && ::stat(hostTarget->c_str(), &copy) == 0) {
      report->copy = {static_cast<std::uint64_t>(copy.st_dev),
                      static_cast<std::uint64_t>(copy.st_ino)};
    }
  }
  return !ec;
}

bool DeleteFile(std::string_view path) {
  std::error_code ec;
  const bool ok = DeleteFile(path, ec);
  errno = ec.value();  // for the callers that read errno just after
  return ok;
}

bool DeleteFile(std::string_view path, std::error_code& ec) {
  ec.clear();
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  struct stat st {};
  if (::lstat(host->c_str(), &st) != 0) {
    ec = detail::Errno(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  if (S_ISREG(st.st_mode) && detail::IsReadOnly(st)) {
    ec = std::make_error_code(std::errc::permission_denied);
    return false;
  }
  if (S_ISREG(st.st_mode) && !detail::IsFree(*host)) {
    ec = std::make_error_code(std::errc::device_or_resource_busy);
    return false;
  }
  if (::unlink(host->c_str()) != 0) {
    ec = detail::Errno(errno);
    return false;
  }
  return true;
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
  std::error_code ec;
  const bool ok = ReplaceFile(source, target, durability, ec);
  errno = ec.value();  // for the callers that read errno just after
  return ok;
}

bool ReplaceFile(std::string_view source, std::string_view target, Durability durability,
                 std::error_code& ec) {
  ec.clear();
  const auto fail = [&ec](int error) {
    ec = detail::Errno(error != 0 ? error : EIO);
    return false;
  };
  const std::optional<std::string> hostSource = ToHostPath(source);
  const std::optional<std::string> hostTarget = ToHostPath(target);
  if (!hostSource || !hostTarget) {
    return fail(ENOENT);
  }
  struct stat sourceStat {};
  if (::stat(hostSource->c_str(), &sourceStat) != 0) {
    return fail(errno);
  }
  if (!S_ISREG(sourceStat.st_mode)) {
    return fail(EISDIR);
  }
  struct stat targetStat {};
  const bool targetExists = ::stat(hostTarget->c_str(), &targetStat) == 0;
  // Held until the old file is gone: a run that opens the source's name just after the exchange
  // below finds the old file locked, instead of taking it for a free temporary file.
  detail::TargetLock targetLock;
  if (targetExists && !targetLock.Take(*hostTarget, targetStat)) {
    return fail(errno);
  }
  // The new file is about to take the place of the old one: its bytes reach the disk first,
  // or a crash could leave an empty file where the only copy was.
  if (durability == Durability::kDisk && !SyncFile(*hostSource)) {
    return fail(errno);
  }
  if (targetExists) {
    // The user's permissions on the file stay what they were, where the file system holds them.
    if (::chmod(hostSource->c_str(), targetStat.st_mode & 07777) != 0 &&
        !detail::HoldsNoAttributes(errno)) {
      return fail(errno);
    }
  }
  // Exchanging the two names, then removing the old file left at the source's name, keeps a
  // whole file at the target at every moment, as a rename over it would; unlike that rename it
  // does not make ext4 force the new file out to the disk (where that matters, it is synced
  // above). File systems without the exchange get the plain rename.
  bool replaced = false;
  if (targetExists && Rename(*hostSource, *hostTarget, RENAME_EXCHANGE)) {
    // Locked by us through targetLock: should the unlink fail, no run takes it for a file in
    // use, and the name is the caller's temporary one, which its next use empties.
    ::unlink(hostSource->c_str());
    replaced = true;
  } else {
    replaced = Rename(*hostSource, *hostTarget, 0);
  }
  if (replaced) {
    if (durability == Durability::kDisk) {
      ec = detail::SyncDirectoryOf(*hostTarget);
    }
    return !ec;
  }
  if (errno != EXDEV) {
    return fail(errno);
  }
  struct stat st {};
  const int in = detail::OpenRegular(*hostSource, O_RDONLY, &st);
  if (in < 0) {
    return fail(errno);
  }
  bool placed = false;
  ec = CopyIntoPlace(in, st, *hostTarget, false, durability, placed);
  ::close(in);
  if (placed) {
    ::unlink(hostSource->c_str());
  }
  return !ec;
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
    // Only names of the one form our temporary files have; a user's ".pelorin-partial-notes"
    // is not ours.
    if (!detail::IsPartialName(name)) {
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
  std::error_code ec;
  return CreateDirectory(path, ec);
}

bool CreateDirectory(std::string_view path, std::error_code& ec) {
  ec.clear();
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  if (::mkdir(host->c_str(), 0777) != 0) {
    ec = detail::Errno(errno);
    return false;
  }
  return true;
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
