/*
 * Turns a directory into one lock file and holds an flock on it. Take looks up the directory,
 * picks the lock folder from the environment, opens that folder as a private one, then opens and
 * locks a file in it. The open descriptor is the lock: moving the object hands it over, and
 * closing it gives it up. Returns before the flock leave the state at kNotHeld with the cause in
 * reason_. The lock file is not unlinked on release, since a run could then lock a new file of the
 * same name while another still held the old one.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

using detail::Errno;

std::string Home() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const struct passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  return home != nullptr && home[0] == '/' ? home : "";
}

// Creates `path` and its missing ancestors, the new ones private (0700).
bool MakeDirectories(const std::string& path) {
  // The search starts at 1 to skip the root's slash: "/a/b" makes "/a", then, with slash at npos,
  // the whole "/a/b". EEXIST also covers a name that is no directory; the caller's O_DIRECTORY
  // open refuses that.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) {
      return true;
    }
  }
}

// The folder, opened without following a link, and trusted only as a private folder of this
// user: owned by us, writable by nobody else.
int OpenPrivateDirectory(const std::string& path, std::error_code& ec) {
  if (!MakeDirectories(path)) {
    ec = Errno(errno);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ec = Errno(errno);
    return -1;
  }
  struct stat st {};
  // 022 is the write bit of group and others: 0755 passes, 0775 is refused.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    ::close(fd);
    ec = Errno(EACCES);
    return -1;
  }
  return fd;
}

}  // namespace

std::string LockDirectory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    return std::string(runtime) + "/pelorin";
  }
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return std::string(cache) + "/pelorin/locks";
  }
  const std::string home = Home();
  return home.empty() ? "" : home + "/.cache/pelorin/locks";
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept {
  *this = std::move(other);
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    // The source ends with no descriptor and kNotHeld, so its destructor cannot release the lock
    // that moved here.
    state_ = std::exchange(other.state_, State::kNotHeld);
    reason_ = other.reason_;
    file_ = std::move(other.file_);
  }
  return *this;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

DirectoryLock DirectoryLock::Take(std::string_view winDir) {
  DirectoryLock lock;
  const std::optional<std::string> host = ToHostPath(winDir);
  struct stat dir {};
  // stat follows links, so a link and its directory yield the same device and inode, hence the
  // same lock.
  if (!host || ::stat(host->c_str(), &dir) != 0) {
    lock.reason_ = Errno(host ? errno : ENOENT);
    return lock;
  }
  const std::string folder = LockDirectory();
  if (folder.empty()) {
    lock.reason_ = Errno(ENOENT);
    return lock;
  }
  const int dirFd = OpenPrivateDirectory(folder, lock.reason_);
  if (dirFd < 0) {
    return lock;
  }
  char name[64];
  // Device 0x801 and inode 0x1a2b give "dir-801-1a2b.lock"; two 16-digit numbers still fit.
  std::snprintf(name, sizeof name, "dir-%llx-%llx.lock",
                static_cast<unsigned long long>(dir.st_dev),
                static_cast<unsigned long long>(dir.st_ino));
  lock.file_ = folder + "/" + name;
  // Opened through the descriptor just checked, not by path again, so a folder swapped in
  // meanwhile is not used.
  const int fd = ::openat(dirFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  const int openError = errno;
  ::close(dirFd);
  if (fd < 0) {
    lock.reason_ = Errno(openError);
    return lock;
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock.fd_ = fd;
      lock.state_ = State::kOurs;
      return lock;
    }
    if (errno != EINTR) {
      break;
    }
  }
  const int error = errno;
  ::close(fd);
  lock.reason_ = Errno(error);
  // flock belongs to the open file, not the process, so a second Take within this program also
  // gets kBusy.
  lock.state_ = error == EWOULDBLOCK ? State::kBusy : State::kNotHeld;
  return lock;
}

}  // namespace pelorin::platform
