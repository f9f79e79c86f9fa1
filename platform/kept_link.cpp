#include "platform/kept_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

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
  const int fd = ::open(from->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ec = Errno(errno);
    return std::nullopt;
  }
  // The file the run saw, the user's alone: regular, of one name, owned by this user, writable
  // by no one else.
  struct stat st {};
  const auto alone = [&](nlink_t names) {
    return S_ISREG(st.st_mode) && SameFile(st, seen) && st.st_nlink == names &&
           st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  if (::fstat(fd, &st) != 0 || !alone(1)) {
    ::close(fd);
    ec = Errno(EPERM);
    return std::nullopt;
  }
  if (fault::ShouldFail(fault::Op::kRename)) {
    ::close(fd);
    ec = detail::Io();
    return std::nullopt;
  }
  // linkat without AT_SYMLINK_FOLLOW names the link itself, never what a link points to; and
  // the name made must still be the file held (not one put at the source's name since).
  if (::linkat(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), 0) != 0) {
    ec = Errno(errno);
    ::close(fd);
    return std::nullopt;
  }
  struct stat named {};
  if (::lstat(to->c_str(), &named) != 0 || ::fstat(fd, &st) != 0 || !SameFile(named, seen) ||
      !alone(2)) {
    ::unlink(to->c_str());
    ::close(fd);
    ec = Errno(EPERM);
    return std::nullopt;
  }
  ::close(fd);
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

bool FlushKeptLinks(const std::vector<std::string>& links, std::string& failed,
                    std::error_code& ec) {
  ec.clear();
  // Asked in order, as a loop of flushes would ask, and the first that fails ends it.
  for (const std::string& link : links) {
    if (fault::ShouldFail(fault::Op::kFlush)) {
      failed = link;
      ec = detail::Io();
      return false;
    }
  }
  // Each flush of a clean file still waits for the disk's cache to be written; side by side,
  // the disk writes it once for all of them.
  std::vector<std::error_code> results(links.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < links.size(); i = next++) {
      const std::optional<std::string> host = ToHostPath(links[i]);
      const int fd =
          host ? ::open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
      if (fd < 0) {
        results[i] = Errno(host ? errno : EINVAL);
        continue;
      }
      if (::fdatasync(fd) != 0) {
        results[i] = Errno(errno);
      }
      ::close(fd);
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < std::min<std::size_t>(links.size(), 8); ++i) {
    threads.emplace_back(work);
  }
  work();
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (results[i]) {
      failed = links[i];
      ec = results[i];
      return false;
    }
  }
  if (!links.empty()) {
    failed = links.front();
    ec = detail::SyncDirectoryOf(*ToHostPath(links.front()));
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
