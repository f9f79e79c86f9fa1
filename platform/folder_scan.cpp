/*
 * Sorts the entries of one folder, or a single path, into the kinds a tree search needs.
 * ReadFolder hands its open descriptor and each name to KindAt, so names are looked up in the
 * folder that was opened, whatever its path leads to by then. KindOf follows links instead. Both
 * write `ec` only on failure.
 */
#include "platform/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

using detail::Errno;

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) {
    return EntryKind::kFile;
  }
  return S_ISDIR(mode) ? EntryKind::kFolder : EntryKind::kOther;
}

// The kind of `name` in the open folder `dirFd`, not following a link except to tell what it
// leads to.
EntryKind KindAt(int dirFd, const char* name, unsigned char type) {
  struct stat st {};
  // Some file systems leave the type unknown, so the entry itself is looked at; only a link goes
  // on past this block.
  if (type == DT_UNKNOWN) {
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return EntryKind::kOther;
    }
    type = S_ISLNK(st.st_mode) ? DT_LNK : (S_ISDIR(st.st_mode) ? DT_DIR : DT_REG);
    if (!S_ISLNK(st.st_mode)) {
      return KindOfMode(st.st_mode);
    }
  }
  if (type == DT_DIR) {
    return EntryKind::kFolder;
  }
  if (type == DT_REG) {
    return EntryKind::kFile;
  }
  if (type != DT_LNK) {
    return EntryKind::kOther;
  }
  if (::fstatat(dirFd, name, &st, 0) != 0) {
    return EntryKind::kOther;  // dangling
  }
  const EntryKind target = KindOfMode(st.st_mode);
  return target == EntryKind::kFolder ? EntryKind::kLinkToFolder : target;
}

}  // namespace

std::optional<std::vector<FolderEntry>> ReadFolder(std::string_view winDir, std::error_code& ec) {
  const std::optional<std::string> host = ToHostPath(winDir);
  if (!host) {
    ec = Errno(EINVAL);
    return std::nullopt;
  }
  const int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ec = Errno(errno);
    return std::nullopt;
  }
  // On success the stream owns fd and closedir closes it; only the failure branch closes it by
  // hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ec = Errno(errno);
    ::close(fd);
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  errno = 0;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      entries.push_back(FolderEntry{std::string(name), KindAt(fd, entry->d_name, entry->d_type)});
    }
    // readdir gives null both at the end and on an error, and KindAt may have set errno (ENOENT
    // for a dangling link), which would fail a folder read to its end.
    errno = 0;
  }
  // A folder that fails half way is not taken for one that ends there.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    ec = Errno(error);
    return std::nullopt;
  }
  return entries;
}

std::optional<EntryKind> KindOf(std::string_view winPath, std::error_code& ec) {
  const std::optional<std::string> host = ToHostPath(winPath);
  if (!host) {
    ec = Errno(EINVAL);
    return std::nullopt;
  }
  struct stat st {};
  // A link to a folder gives kFolder here, never kLinkToFolder; a dangling link fails with ENOENT.
  if (::stat(host->c_str(), &st) != 0) {
    ec = Errno(errno);
    return std::nullopt;
  }
  return KindOfMode(st.st_mode);
}

}  // namespace pelorin::platform
