#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/fault_injection.h"
#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, {})) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::exchange(other.error_, {});
  }
  return *this;
}

File File::Failed(int error) {
  return Failed(detail::Errno(error));
}

File File::Failed(const std::error_code& error) {
  File file;
  file.Fail(error);
  return file;
}

bool File::Fail(int error) const {
  return Fail(detail::Errno(error));
}

bool File::Fail(const std::error_code& error) const {
  error_ = error ? error : detail::Io();
  return false;
}

File::~File() {
  Close();
}

File File::OpenExisting(std::string_view winPath, Access access, std::chrono::milliseconds wait) {
  const std::optional<std::string> host = ToHostPath(winPath);
  if (!host) {
    return Failed(ENOENT);
  }
  struct stat st {};
  std::error_code ec;
  const int fd = detail::OpenRegular(*host, access == Access::kRead ? O_RDONLY : O_RDWR, &st, ec);
  if (fd < 0) {
    return Failed(ec);
  }
  File file(fd);
  if (access == Access::kReadWrite && detail::IsReadOnly(st)) {
    file.Close();
    return Failed(EACCES);
  }
  // Readers never exclude each other: two runs may read one settings file or one source.
  if (!detail::LockWithin(fd, access == Access::kReadWrite, wait, ec)) {
    file.Close();
    return Failed(EBUSY);
  }
  return file;
}

File File::CreateAlways(std::string_view winPath) {
  // Lock first, truncate second, and never a file that its holder has just put in place under
  // this name.
  const std::optional<std::string> host = ToHostPath(winPath);
  if (!host) {
    return Failed(ENOENT);
  }
  for (int renamedAway = 0; renamedAway < 100;) {
    const int fd =
        ::open(host->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
      return Failed(errno);
    }
    File file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      file.Close();
      return Failed(error);
    }
    if (!S_ISREG(st.st_mode) || detail::IsReadOnly(st)) {
      file.Close();
      return Failed(S_ISREG(st.st_mode) ? EACCES : EISDIR);
    }
    std::error_code locked;
    if (detail::TryLock(fd, true, locked)) {
      // Locked, but perhaps only after its holder had put it in place under another name: then
      // it is that run's finished file, and the name is free for a new one.
      if (!detail::IsNamedBy(fd, *host)) {
        ++renamedAway;
        continue;
      }
      if (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        file.Close();
        return Failed(error);
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return file;
    }
    file.Close();
    return Failed(locked == std::errc::operation_would_block ? detail::Errno(EBUSY) : locked);
  }
  return Failed(EBUSY);
}

File File::CreateLocked(std::string_view winPath, std::chrono::milliseconds wait) {
  const std::optional<std::string> host = ToHostPath(winPath);
  if (!host) {
    return Failed(ENOENT);
  }
  // Only ever a new file: an existing name is never opened for writing, so a symbolic link
  // planted under the name cannot lead the write to the file it points to. What a failed write
  // left there is removed once no one holds it, and the name made anew.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  for (int attempt = 0; attempt < 100;) {
    const int fd = ::open(host->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      File file(fd);
      // Another run that found the name may lock it to tidy it away: then it is not ours.
      if (detail::TryLock(fd, true) && detail::IsNamedBy(fd, *host)) {
        return file;
      }
      file.Close();
      ++attempt;
      continue;
    }
    if (errno != EEXIST) {
      return Failed(errno);
    }
    // Looked at and locked read-only, never opened for writing.
    const int old =
        ::open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (old < 0) {
      if (errno == ENOENT) {
        ++attempt;  // gone meanwhile
        continue;
      }
      return Failed(errno);  // ELOOP: a symbolic link, left as it is
    }
    File held(old);
    struct stat st {};
    if (::fstat(old, &st) != 0) {
      return Failed(errno);
    }
    if (!S_ISREG(st.st_mode)) {
      return Failed(S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
    }
    if (detail::IsReadOnly(st)) {
      return Failed(EACCES);
    }
    std::error_code locked;
    if (!detail::TryLock(old, true, locked)) {
      const bool busy = locked == std::errc::operation_would_block;
      if (!busy || Clock::now() >= deadline) {
        return Failed(busy ? detail::Errno(EBUSY) : locked);
      }
      held.Close();
      fault::ShouldFail(fault::Op::kLockWait);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // Locked, but perhaps only after its holder had put it in place under another name: then it
    // is that run's finished file, and the name is free. Else a failed write's leftover.
    if (detail::IsNamedBy(old, *host) && ::unlink(host->c_str()) != 0 && errno != ENOENT) {
      return Failed(errno);
    }
    ++attempt;
  }
  return Failed(EBUSY);
}

File File::Duplicate() const {
  if (fd_ < 0) {
    return Failed(EBADF);
  }
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? Failed(errno) : File(fd);
}

std::int64_t File::Read(void* buffer, std::size_t size) {
  if (fd_ < 0 || fault::ShouldFail(fault::Op::kRead)) {
    Fail(fd_ < 0 ? EBADF : EIO);
    return -1;
  }
  std::error_code ec;
  const std::int64_t n = detail::ReadFully(fd_, buffer, size, std::nullopt, ec);
  if (n < 0) {
    Fail(ec);
  }
  return n;
}

std::int64_t File::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
  if (fd_ < 0 || fault::ShouldFail(fault::Op::kRead)) {
    Fail(fd_ < 0 ? EBADF : EIO);
    return -1;
  }
  std::error_code ec;
  const std::int64_t n = detail::ReadFully(fd_, buffer, size, offset, ec);
  if (n < 0) {
    Fail(ec);
  }
  return n;
}

std::size_t File::Write(const void* buffer, std::size_t size) {
  if (fd_ < 0 || fault::ShouldFail(fault::Op::kWrite)) {
    Fail(fd_ < 0 ? EBADF : EIO);
    return 0;
  }
  std::size_t done = 0;
  if (const std::error_code ec = detail::WriteAll(fd_, buffer, size, &done)) {
    Fail(ec);
  }
  return done;
}

std::uint32_t File::SetFilePointer(std::int32_t distance, int method) {
  int whence = SEEK_SET;
  switch (method) {
    case kFileBegin:
      whence = SEEK_SET;
      break;
    case kFileCurrent:
      whence = SEEK_CUR;
      break;
    case kFileEnd:
      whence = SEEK_END;
      break;
    default:
      Fail(EINVAL);
      return kInvalidSetFilePointer;
  }
  if (fd_ < 0) {
    Fail(EBADF);
    return kInvalidSetFilePointer;
  }
  const off_t before = ::lseek(fd_, 0, SEEK_CUR);
  const off_t pos = ::lseek(fd_, distance, whence);
  if (pos < 0) {
    Fail(errno);
    return kInvalidSetFilePointer;
  }
  if (pos >= static_cast<off_t>(kInvalidSetFilePointer)) {
    // No 32-bit answer names this place: fail as Windows does, and stay where we were.
    ::lseek(fd_, before, SEEK_SET);
    Fail(EOVERFLOW);
    return kInvalidSetFilePointer;
  }
  return static_cast<std::uint32_t>(pos);
}

std::optional<std::uint64_t> File::Size() const {
  struct stat st {};
  if (fd_ < 0) {
    Fail(EBADF);
    return std::nullopt;
  }
  if (::fstat(fd_, &st) != 0) {
    Fail(errno);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

bool File::Truncate(std::uint64_t size) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 || Fail(errno);
}

bool File::Flush() {
  if (fd_ < 0 || fault::ShouldFail(fault::Op::kFlush)) {
    return Fail(fd_ < 0 ? EBADF : EIO);
  }
  return ::fsync(fd_) == 0 || Fail(errno);
}

bool File::Close() {
  if (fd_ < 0) {
    return true;
  }
  const int fd = std::exchange(fd_, -1);
  const bool injected = fault::ShouldFail(fault::Op::kClose);
  if (::close(fd) != 0) {
    return Fail(errno);
  }
  return !injected || Fail(EIO);
}

bool File::CopyRestTo(File& to) {
  if (fd_ < 0 || to.fd_ < 0) {
    return Fail(EBADF);
  }
  const std::error_code ec = detail::CopyData(fd_, to.fd_);
  return !ec || Fail(ec);
}

bool File::CopyTo(File& to, std::uint64_t length) {
  if (fd_ < 0 || to.fd_ < 0 || length == detail::kToEnd) {
    return Fail(EBADF);
  }
  const std::error_code ec = detail::CopyData(fd_, to.fd_, length);
  return !ec || Fail(ec);
}

}  // namespace pelorin::platform
