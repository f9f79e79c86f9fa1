/*
 * Judges folders and record files by owner, kind and write permissions, and reads the files that
 * pass. The first test that fails becomes a Trust holding the reason, the place and any system
 * error, which DistrustReason turns into text. TrustOfFolder goes on to the folders above, while
 * TrustedFile::Open judges the file alone. An opened TrustedFile owns its descriptor, and Read and
 * ReadPieces work on that and not on the name, so renaming the file later does not change which
 * file they read.
 */
#include "platform/trusted_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/fault_injection.h"
#include "platform/messages.h"
#include "platform/posix_detail.h"
#include "platform/system_error.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

using detail::Errno;

// Root counts as us, since it can change a file whatever its mode says.
bool OwnedByUs(const struct stat& st) {
  return st.st_uid == ::getuid() || st.st_uid == 0;
}

// Falls back to the host form, so that a refusal still names a place when there is no Windows
// form.
std::string WinOf(const std::string& host) {
  return FromHostPath(host).value_or(host);
}

Trust Refused(Distrust why, const std::string& host, std::error_code ec = {}) {
  return Trust{why, WinOf(host), ec};
}

// The folders above `host` after links are resolved, each owned by us or root and writable by
// no one else unless sticky.
Trust TrustOfAncestors(const std::string& host) {
  std::string parent = detail::ParentOf(host);
  char* resolved = ::realpath(parent.c_str(), nullptr);
  if (resolved == nullptr) {
    return Refused(errno == ENOENT ? Distrust::kMissing : Distrust::kUnreadable, parent,
                   Errno(errno));
  }
  std::string path = resolved;
  std::free(resolved);
  while (true) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return Refused(Distrust::kUnreadable, path, Errno(errno));
    }
    if (!OwnedByUs(st)) {
      return Refused(Distrust::kNotOwned, path);
    }
    // 022 is the write bits of group and others: 0755 passes and 0775 is refused. 01777 passes,
    // because in a sticky folder other users cannot rename or remove entries that are not theirs.
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
      return Refused(Distrust::kWritableByOthers, path);
    }
    if (path == "/") {
      return {};
    }
    path = detail::ParentOf(path);
  }
}

std::string HostOf(std::string_view path) {
  std::string host = ToHostPath(path).value_or("");
  // With a slash at its end, lstat would follow a link to its folder and the link test would never
  // see it. The root keeps its single slash.
  while (host.size() > 1 && host.back() == '/') {
    host.pop_back();
  }
  return host;
}

}  // namespace

Trust TrustOfFolder(std::string_view folder) {
  const std::string host = HostOf(folder);
  if (host.empty() || host[0] != '/') {
    return Trust{Distrust::kUnreadable, std::string(folder), Errno(EINVAL)};
  }
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) {
    // ENOTDIR means that a part of the path above is no folder, so nothing can exist under this
    // name.
    return Refused(errno == ENOENT || errno == ENOTDIR ? Distrust::kMissing : Distrust::kUnreadable,
                   host, Errno(errno));
  }
  if (S_ISLNK(st.st_mode)) {
    return Refused(Distrust::kLink, host);
  }
  if (!S_ISDIR(st.st_mode)) {
    return Refused(Distrust::kWrongKind, host);
  }
  if (!OwnedByUs(st)) {
    return Refused(Distrust::kNotOwned, host);
  }
  // No exception for the sticky bit here, unlike in the folders above: others could still add
  // entries of their own, so a folder of mode 01777 is refused.
  if ((st.st_mode & 022) != 0) {
    return Refused(Distrust::kWritableByOthers, host);
  }
  return TrustOfAncestors(host);
}

std::string DistrustReason(const Trust& trust) {
  std::string_view text;
  switch (trust.why) {
    case Distrust::kNone:
      return {};
    case Distrust::kMissing:
    case Distrust::kUnreadable:
      // Falls back to EIO when the Trust carries no system error, so that SystemReason is given a
      // failure to describe.
      return SystemReason(trust.ec ? trust.ec : Errno(EIO));
    case Distrust::kLink:
      text = messages::kRecordIsLink;
      break;
    case Distrust::kNotOwned:
      text = messages::kRecordNotOwned;
      break;
    case Distrust::kWritableByOthers:
      text = messages::kRecordWritableByOthers;
      break;
    case Distrust::kWrongKind:
      text = messages::kRecordWrongKind;
      break;
  }
  return Utf8ToCp932(text).value_or("");
}

// Uses stat, so a link to a folder is accepted here, though TrustOfFolder refuses one.
bool CanWriteIn(std::string_view folder, std::error_code& ec) {
  ec.clear();
  const std::string host = HostOf(folder);
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0) {
    ec = Errno(host.empty() ? EINVAL : errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    ec = Errno(ENOTDIR);
    return false;
  }
  // Making an entry needs both write and search permission. access also reports a file system
  // mounted read-only, which the mode bits would not show.
  if (::access(host.c_str(), W_OK | X_OK) != 0) {
    ec = Errno(errno);
    return false;
  }
  return true;
}

// A link is removed itself, not its target. A file already gone gives false, as any other failure
// does.
bool RemoveRecord(std::string_view path) {
  const std::string host = HostOf(path);
  if (host.empty() || fault::ShouldFail(fault::Op::kUnlink)) {
    return false;
  }
  return ::unlink(host.c_str()) == 0;
}

TrustedFile::TrustedFile(TrustedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), modified_(other.modified_) {}

// Closes the file held so far before taking the other's. Without the test for self-assignment it
// would close its own descriptor and keep the dead number.
TrustedFile& TrustedFile::operator=(TrustedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    modified_ = other.modified_;
  }
  return *this;
}

TrustedFile::~TrustedFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

namespace {

// The checks of a record file, on what lstat or fstat gave.
Trust TrustOfRecord(const struct stat& st, const std::string& host) {
  // Asked before the kind, since a link is no regular file either and would be reported as
  // kWrongKind.
  if (S_ISLNK(st.st_mode)) {
    return Refused(Distrust::kLink, host);
  }
  if (!S_ISREG(st.st_mode)) {
    return Refused(Distrust::kWrongKind, host);
  }
  if (!OwnedByUs(st)) {
    return Refused(Distrust::kNotOwned, host);
  }
  if ((st.st_mode & 022) != 0) {
    return Refused(Distrust::kWritableByOthers, host);
  }
  return {};
}

}  // namespace

TrustedFile TrustedFile::Open(std::string_view path, Trust& trust) {
  TrustedFile file;
  trust = {};
  const std::string host = HostOf(path);
  if (host.empty()) {
    trust = Trust{Distrust::kUnreadable, std::string(path), Errno(EINVAL)};
    return file;
  }
  // Judged by the name first, so that a file this user may not even open is named for what it
  // is; then opened without following a link and judged again, as the same file.
  struct stat named {};
  if (::lstat(host.c_str(), &named) != 0) {
    trust =
        Refused(errno == ENOENT ? Distrust::kMissing : Distrust::kUnreadable, host, Errno(errno));
    return file;
  }
  if (trust = TrustOfRecord(named, host); !trust.Trusted()) {
    return file;
  }
  // O_NONBLOCK: a FIFO put under the name meanwhile must not hold the reader.
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    trust = Refused(error == ELOOP    ? Distrust::kLink
                    : error == ENOENT ? Distrust::kMissing
                                      : Distrust::kUnreadable,
                    host, Errno(error));
    return file;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    trust = Refused(Distrust::kUnreadable, host, Errno(errno));
  } else if (st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
    trust = Refused(Distrust::kLink, host);  // replaced between the look and the open
  } else {
    trust = TrustOfRecord(st, host);
  }
  if (!trust.Trusted()) {
    ::close(fd);
    return file;
  }
  // The object takes the descriptor over only here; each earlier return came before the open
  // succeeded or after the close.
  file.fd_ = fd;
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  // Whole seconds: two changes within the same second look alike.
  file.modified_ = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  return file;
}

// Cut to the size seen at opening: with 100 bytes, offset 90 and length 64 give 10 bytes. An
// offset at or past the end is a success with empty `out`, and leaves `ec` untouched.
bool TrustedFile::Read(std::uint64_t offset, std::size_t length, std::string& out,
                       std::error_code& ec) const {
  out.clear();
  if (fd_ < 0) {
    ec = Errno(EBADF);
    return false;
  }
  if (offset >= size_) {
    return true;
  }
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset)));
  const std::int64_t n = detail::ReadFully(fd_, out.data(), out.size(), offset, ec);
  if (n < 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(n));
  return true;
}

// Unlike Read, a range reaching past the end is an error, but the sink may have had pieces by
// then, so the caller must drop them on false. The buffer is reused, so a piece holds only during
// the call to the sink. A length of 600000 comes as 262145, 262145 and 75710 bytes when each read
// is filled.
bool TrustedFile::ReadPieces(std::uint64_t offset, std::uint64_t length,
                             const std::function<void(const unsigned char*, std::size_t)>& sink,
                             std::error_code& ec) const {
  if (fd_ < 0) {
    ec = Errno(EBADF);
    return false;
  }
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(length, 256 * 1024)) + 1);
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    std::error_code read;
    const std::int64_t n = detail::ReadFully(fd_, buffer.data(), want, offset, read);
    if (n <= 0) {
      ec = n < 0 ? read : Errno(EIO);  // EIO: the file ends sooner than it should
      return false;
    }
    sink(buffer.data(), static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace pelorin::platform
