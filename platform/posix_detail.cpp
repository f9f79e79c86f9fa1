#include "platform/posix_detail.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/late_close.h"

namespace pelorin::platform::detail {

// 1 MiB: measured fastest for a misaligned copy, and far from the memory a run may take.
constexpr std::size_t kCopyBufferSize = 1 << 20;

int OpenRegular(const std::string& hostPath, int flags, struct stat* st, std::error_code& ec) {
  const int fd = ::open(hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    ec = Errno(errno);
    return -1;
  }
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    ec = Errno(EISDIR);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool TryLock(int fd, bool exclusive, std::error_code& ec) {
  for (;;) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      return true;
    }
    if (errno != EINTR) {
      ec = Errno(errno);
      return false;
    }
  }
}

bool TryLock(int fd, bool exclusive) {
  std::error_code ignored;
  return TryLock(fd, exclusive, ignored);
}

std::int64_t ReadFully(int fd, void* buffer, std::size_t size, std::optional<std::uint64_t> offset,
                       std::error_code& ec) {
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
      ec = Errno(errno);
      return -1;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::error_code WriteAll(int fd, const void* data, std::size_t size, std::size_t* written) {
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  std::error_code ec;
  while (done < size) {
    const ssize_t n = ::write(fd, in + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ec = n < 0 ? Errno(errno) : std::make_error_code(std::errc::no_space_on_device);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (written != nullptr) {
    *written = done;
  }
  return ec;
}

bool LockWithin(int fd, bool exclusive, std::chrono::milliseconds wait, std::error_code& ec) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (TryLock(fd, exclusive, ec)) {
      return true;
    }
    if (ec != std::errc::operation_would_block || std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    fault::ShouldFail(fault::Op::kLockWait);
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
  return free;
}

namespace {

// Starts writing to the disk each piece a copy has put into `out`, when the copy is to be
// flushed anyway: the disk then works while the next piece is copied, and the flush at the end
// waits for the last piece only, not for the whole file. Only a hint: the flush is what counts,
// and it reports any error, so a refusal here is ignored.
struct WriteBack {
  int out = -1;
  bool on = false;
  off_t from = 0;
  void Pushed(std::uint64_t n) {
    if (on && n > 0) {
      ::sync_file_range(out, from, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
    }
    from += static_cast<off_t>(n);
  }
};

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

// The kernel copies between the files directly.
CopyResult CopyInKernel(int in, int out, Remaining& left, WriteBack& pace, std::error_code& ec) {
  bool moved = false;
  // In pieces when each is to be written back as it goes; else the kernel takes it all at once.
  const std::size_t piece = pace.on ? kCopyBufferSize : std::size_t{1} << 30;
  while (!left.done()) {
    if (fault::ShouldFail(fault::Op::kRead)) {
      ec = Io();
      return CopyResult::kFailed;
    }
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left.Chunk(piece), 0);
    if (n == 0) {
      return left.AtEnd(ec);
    }
    if (n > 0) {
      moved = true;
      left.Take(static_cast<std::uint64_t>(n));
      pace.Pushed(static_cast<std::uint64_t>(n));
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
CopyResult CopyThroughPipe(int in, int out, Remaining& left, WriteBack& pace, std::error_code& ec) {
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
    pace.Pushed(static_cast<std::uint64_t>(inPipe));
  }
  return CopyResult::kDone;
}

std::error_code CopyThroughBuffer(int in, int out, Remaining& left, WriteBack& pace) {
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
    if (const std::error_code written = WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) {
      return written;
    }
    left.Take(static_cast<std::uint64_t>(n));
    pace.Pushed(static_cast<std::uint64_t>(n));
  }
  return {};
}

}  // namespace

std::error_code CopyData(int in, int out, std::uint64_t length, bool writeBack) {
  // Where both positions lie alike within a page, the kernel's own copy is the fastest. Where
  // they do not (the audio behind a new tag), it writes every chunk across page boundaries and
  // loses to a pipe, which in turn beats a plain loop; the loop serves where neither works.
  constexpr off_t kPage = 4096;
  const off_t inPos = ::lseek(in, 0, SEEK_CUR);
  const off_t outPos = ::lseek(out, 0, SEEK_CUR);
  Remaining left{length};
  WriteBack pace{out, writeBack && outPos >= 0, outPos};
  std::error_code ec;
  CopyResult result = CopyResult::kUnsupported;
  if (inPos >= 0 && outPos >= 0 && inPos % kPage == outPos % kPage) {
    result = CopyInKernel(in, out, left, pace, ec);
  }
  if (result == CopyResult::kUnsupported) {
    result = CopyThroughPipe(in, out, left, pace, ec);
  }
  if (result == CopyResult::kUnsupported) {
    return CopyThroughBuffer(in, out, left, pace);
  }
  return ec;
}

bool HoldsNoAttributes(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

bool IsOneOf(const struct stat& st, const std::vector<FileIdentity>& files) {
  return std::find(files.begin(), files.end(), IdentityFrom(st)) != files.end();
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

int OpenUnnamed(int at, const char* dir, mode_t mode, std::error_code& ec) {
  ec.clear();
  if (fault::ShouldFail(fault::Op::kUnnamedFile)) {
    return -1;
  }
  const int fd = ::openat(at, dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  const int error = fd < 0 ? errno : 0;
  // A file system without unnamed files says so in one of these ways, depending on its age.
  if (fd < 0 && error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
    ec = Errno(error);
  }
  return fd;
}

int CreateLockedSibling(const std::string& hostDir, std::string& hostPath, std::error_code& ec) {
  // A run tidying the directory may lock a new name before we do, or remove it: such a name is
  // given up, and another one made.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = hostDir + "/" + std::string(kPartialPrefix) + "XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      ec = Errno(errno);
      return -1;
    }
    if (TryLock(fd, true) && IsNamedBy(fd, path)) {
      hostPath = std::move(path);
      return fd;
    }
    ::close(fd);
  }
  ec = Errno(EAGAIN);
  return -1;
}

TargetLock::~TargetLock() {
  if (fd_ < 0) {
    return;
  }
  // Replaced and removed: this descriptor is all that keeps the old file, and closing it frees
  // the file whole, which the run need not wait for. Unlocked now, as a close would.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_nlink == 0) {
    (void)::flock(fd_, LOCK_UN);
    UnnamedFileCloser().Close(fd_);
  } else {
    ::close(fd_);
  }
}

bool TargetLock::Take(const std::string& hostTarget, const struct stat& st, std::error_code& ec) {
  if (S_ISDIR(st.st_mode)) {
    ec = Errno(EISDIR);
    return false;
  }
  if (IsReadOnly(st)) {
    ec = Errno(EACCES);
    return false;
  }
  const int fd = ::open(hostTarget.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return true;  // nothing we can open can be held by another opener of ours
  }
  if (!TryLock(fd, true, ec)) {
    ::close(fd);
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

std::error_code ReadOnlyIfMissing(const std::string& hostPath, std::error_code ec) {
  if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    return ec;
  }
  std::string at = hostPath;
  for (int depth = 0; depth < 4096 && !at.empty(); ++depth) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      struct statvfs vfs {};
      if (S_ISDIR(st.st_mode) && ::statvfs(at.c_str(), &vfs) == 0 &&
          (vfs.f_flag & ST_RDONLY) != 0) {
        return Errno(EROFS);
      }
      return ec;
    }
    const std::string parent = ParentOf(at);
    if (parent == at) {
      break;
    }
    at = parent;
  }
  return ec;
}

std::error_code Flush(int fd) {
  if (fault::ShouldFail(fault::Op::kFlush)) {
    return Io();
  }
  return ::fsync(fd) == 0 ? std::error_code{} : Errno(errno);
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

std::error_code Rename(const std::string& from, const std::string& to, unsigned flags) {
  if (fault::ShouldFail(fault::Op::kRename)) {
    return Io();
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0) {
    return Errno(errno);
  }
  return {};
}

std::error_code RenameNoReplace(const std::string& from, const std::string& to) {
  const std::error_code renamed = Rename(from, to, RENAME_NOREPLACE);
  if (renamed != std::errc::invalid_argument && renamed != std::errc::function_not_supported) {
    return renamed;
  }
  // No flags for rename here (FUSE, older kernels): a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  const int error = errno;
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

std::error_code PlaceOver(const std::string& from, const std::string& to, bool toExists,
                          Durability durability, bool& placed, std::error_code& leftOver) {
  placed = false;
  leftOver.clear();
  if (toExists && !Rename(from, to, RENAME_EXCHANGE)) {
    if (fault::ShouldFail(fault::Op::kUnlink)) {
      leftOver = Io();
    } else if (::unlink(from.c_str()) != 0) {
      leftOver = Errno(errno);
    }
  } else if (const std::error_code renamed = Rename(from, to, 0)) {
    return renamed;
  }
  placed = true;
  return durability == Durability::kDisk ? SyncDirectoryOf(to) : std::error_code{};
}

SeenFile SeenFrom(const struct stat& st) {
  return SeenFile{IdentityFrom(st), static_cast<std::uint64_t>(st.st_size), st.st_mtim};
}

FileFacts FactsFrom(const struct stat& st) {
  FileFacts facts;
  facts.identity = IdentityFrom(st);
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  facts.accessed = st.st_atim;
  facts.modified = st.st_mtim;
  facts.changed = st.st_ctim;
  facts.regular = S_ISREG(st.st_mode);
  facts.link = S_ISLNK(st.st_mode);
  facts.directory = S_ISDIR(st.st_mode);
  return facts;
}

std::optional<SeenFile> SeenAt(const std::string& hostPath, std::error_code& ec) {
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0) {
    ec = Errno(errno);
    return std::nullopt;
  }
  return SeenFrom(st);
}

std::optional<SeenFile> SeenAt(const std::string& hostPath) {
  std::error_code ignored;
  return SeenAt(hostPath, ignored);
}

std::error_code RemovePartial(int fd, const std::string& hostPath) {
  // Emptied before the unlink: a full ntfs-3g refuses the unlink (ENOSPC) but frees the clusters
  // of a truncation, and a file left behind then holds no space.
  // Best effort: the unlink below is tried whether or not the file could be emptied.
  const int own =
      fd >= 0 ? -1
              : ::open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  const bool emptied = ::ftruncate(fd >= 0 ? fd : own, 0) == 0;
  (void)emptied;
  if (own >= 0) {
    ::close(own);
  }
  if (fault::ShouldFail(fault::Op::kUnlink)) {
    return Io();
  }
  if (::unlink(hostPath.c_str()) != 0 && errno != ENOENT) {
    return Errno(errno);
  }
  return {};
}

std::error_code PlaceByRule(const std::string& from, const std::string& to, const TargetRule& rule,
                            Durability durability, bool& placed, bool& unplanned,
                            std::error_code& leftOver) {
  placed = false;
  unplanned = false;
  leftOver.clear();
  if (!rule.planned) {
    struct stat st {};
    return PlaceOver(from, to, ::stat(to.c_str(), &st) == 0, durability, placed, leftOver);
  }
  std::error_code looked;
  const std::optional<SeenFile> there = SeenAt(to, looked);
  if (!there && looked != std::errc::no_such_file_or_directory) {
    return looked;
  }
  if (!there) {
    // Free, as the plan saw it (or its planned file has gone since): it must stay free until
    // the new file has it.
    if (const std::error_code ec = RenameNoReplace(from, to)) {
      unplanned = ec == std::errc::file_exists;
      return ec;
    }
  } else if (!rule.replaces || !(*there == *rule.replaces)) {
    unplanned = true;
    return Errno(EEXIST);
  } else if (const std::error_code exchanged = Rename(from, to, RENAME_EXCHANGE); !exchanged) {
    // Another program may have put its own file there between the look and the exchange: what
    // left the name must be the planned file, or it goes back.
    const std::optional<SeenFile> out = SeenAt(from);
    if (!out || !(*out == *rule.replaces)) {
      unplanned = true;
      if (const std::error_code back = Rename(from, to, RENAME_EXCHANGE)) {
        // Both files are whole, under each other's name. The other one leaves our temporary
        // name, which a later run would tidy away, for one of its own beside the target.
        placed = true;
        leftOver = back;
        (void)RenameNoReplace(from, to + ".pelorin-kept");
      }
      return Errno(EEXIST);
    }
    if (fault::ShouldFail(fault::Op::kUnlink)) {
      leftOver = Io();
    } else if (::unlink(from.c_str()) != 0) {
      leftOver = Errno(errno);
    }
  } else if (exchanged == std::errc::invalid_argument ||
             exchanged == std::errc::function_not_supported ||
             exchanged == std::errc::operation_not_supported) {
    // No exchange here (FUSE, FAT): the look just above is the check. Runs of ours into this
    // directory are held apart by its lock; only another program could slip in.
    if (const std::error_code renamed = Rename(from, to, 0)) {
      return renamed;
    }
  } else {
    return exchanged;
  }
  placed = true;
  return durability == Durability::kDisk ? SyncDirectoryOf(to) : std::error_code{};
}

int RemoveUnheldFiles(const std::string& hostDir, bool (*isOurs)(std::string_view name)) {
  DIR* dir = ::opendir(hostDir.c_str());
  if (dir == nullptr) {
    return 0;
  }
  int removed = 0;
  while (const struct dirent* entry = ::readdir(dir)) {
    if (!isOurs(entry->d_name)) {
      continue;
    }
    const std::string path = hostDir + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && TryLock(fd, true) && IsNamedBy(fd, path) &&
        !RemovePartial(-1, path)) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace pelorin::platform::detail
