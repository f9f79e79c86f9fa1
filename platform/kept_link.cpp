#include "platform/kept_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fault_injection.h"
#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

using detail::Errno;

bool SameFile(const struct stat& st, const FileIdentity& identity) {
  return static_cast<std::uint64_t>(st.st_dev) == identity.device &&
         static_cast<std::uint64_t>(st.st_ino) == identity.inode;
}

}  // namespace

std::optional<FileFacts> LinkKeptSource(std::string_view source, std::string_view link,
                                        const FileIdentity& seen, std::error_code& ec) {
  ec.clear();
  const std::optional<std::string> from = ToHostPath(source);
  const std::optional<std::string> to = ToHostPath(link);
  if (!from || !to) {
    ec = Errno(EINVAL);
    return std::nullopt;
  }
  if (fault::ShouldFail(fault::Op::kRename)) {
    ec = detail::Io();
    return std::nullopt;
  }
  // linkat without AT_SYMLINK_FOLLOW names the link itself, never what a link points to.
  if (::linkat(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), 0) != 0) {
    ec = Errno(errno);
    return std::nullopt;
  }
  // Looked at through the new name, which only this user's folder holds: the file the run saw
  // (not one put at the source's name since), with the source's name and ours only.
  struct stat st {};
  if (::lstat(to->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, seen) ||
      st.st_nlink != 2 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::unlink(to->c_str());
    ec = Errno(EPERM);
    return std::nullopt;
  }
  FileFacts facts;
  facts.identity = seen;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  facts.accessed = st.st_atim;
  facts.modified = st.st_mtim;
  facts.changed = st.st_ctim;
  facts.regular = true;
  return facts;
}

bool FlushKeptLinks(const std::vector<std::string>& links, std::error_code& ec) {
  ec.clear();
  std::string host;
  for (const std::string& link : links) {
    const std::optional<std::string> converted = ToHostPath(link);
    if (!converted) {
      ec = Errno(EINVAL);
      return false;
    }
    host = *converted;
    const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      ec = Errno(errno);
      return false;
    }
    // The data only: a source long on the disk has none to write, and its names are the
    // folder's to keep.
    if (fault::ShouldFail(fault::Op::kFlush)) {
      ec = detail::Io();
    } else if (::fdatasync(fd) != 0) {
      ec = Errno(errno);
    }
    ::close(fd);
    if (ec) {
      return false;
    }
  }
  if (!host.empty()) {
    ec = detail::SyncDirectoryOf(host);
  }
  return !ec;
}

void PunchKeptAudio(std::string_view link, const FileIdentity& identity, std::uint64_t begin,
                    std::uint64_t end) {
  const std::optional<std::string> host = ToHostPath(link);
  if (!host || end <= begin) {
    return;
  }
  const int fd = ::open(host->c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  // Only a file no one else names: while the source is there (a move that did not get as far
  // as removing it, a rename that made it the copy), its audio is the user's.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && SameFile(st, identity) && st.st_nlink == 1 &&
      end <= static_cast<std::uint64_t>(st.st_size)) {
    (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(begin),
                      static_cast<off_t>(end - begin));
  }
  ::close(fd);
}

std::uint64_t KeptAloneBytes(std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  struct stat st {};
  if (!host || ::lstat(host->c_str(), &st) != 0 || st.st_nlink != 1) {
    return 0;
  }
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

}  // namespace pelorin::platform
