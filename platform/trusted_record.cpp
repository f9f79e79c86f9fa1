#include "platform/trusted_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

using detail::Errno;

bool Trusted(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> ReadTrustedRecord(std::string_view winPath, std::uint64_t maxBytes,
                                             std::error_code& ec) {
  const std::optional<std::string> host = ToHostPath(winPath);
  if (!host) {
    ec = Errno(EINVAL);
    return std::nullopt;
  }
  const std::size_t cut = host->rfind('/');
  const std::string folder = cut == 0 ? "/" : host->substr(0, cut);
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (dir.get() < 0) {
    ec = Errno(errno == ELOOP ? EPERM : errno);
    return std::nullopt;
  }
  if (::fstat(dir.get(), &st) != 0) {
    ec = Errno(errno);
    return std::nullopt;
  }
  if (!Trusted(st)) {
    ec = Errno(EPERM);
    return std::nullopt;
  }
  const std::string name = host->substr(cut + 1);
  const Fd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    ec = Errno(errno == ELOOP ? EPERM : errno);
    return std::nullopt;
  }
  if (::fstat(fd.get(), &st) != 0) {
    ec = Errno(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || !Trusted(st)) {
    ec = Errno(EPERM);
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ec = Errno(EFBIG);
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      ec = Errno(errno);
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > maxBytes) {
      ec = Errno(EFBIG);
      return std::nullopt;
    }
  }
  return text;
}

}  // namespace pelorin::platform
