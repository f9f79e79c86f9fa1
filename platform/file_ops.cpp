#include "platform/file_ops.h"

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
namespace {

// Brings the file at `hostPath` to the disk; the reason when that fails.
std::error_code SyncFile(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return detail::Errno(errno);
  }
  const std::error_code flushed = detail::Flush(fd);
  ::close(fd);
  return flushed;
}

// Copies an open regular file into a new temporary sibling of `hostTarget` and renames it
// there. Leaves nothing behind on failure, unless only the flush of the directory failed:
// `placed` then says that the target holds the copy. The caller holds an existing target
// locked.
std::error_code CopyIntoPlace(int in, const struct stat& sourceStat, const std::string& hostTarget,
                              bool failIfExists, Durability durability, bool& placed,
                              CopyReport* report = nullptr) {
  placed = false;
  std::string temp;
  std::error_code ec;
  // Locked while it is written, so that another run tidying the directory leaves it alone.
  const int out = detail::CreateLockedSibling(detail::ParentOf(hostTarget), temp, ec);
  if (out < 0) {
    return detail::ReadOnlyIfMissing(detail::ParentOf(hostTarget), ec);
  }
  ec = detail::CopyData(in, out, detail::kToEnd, durability == Durability::kDisk);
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
    ec = detail::Flush(out);
  }
  if (ec) {
    // Emptied while it is still open and ours: its space comes back even if the unlink below is
    // refused (a full ntfs-3g).
    if (::ftruncate(out, 0) != 0) {
      // nothing more can be done for it here; the unlink below is tried all the same
    }
  }
  const bool closed = ::close(out) == 0;
  if (!ec && (!closed || fault::ShouldFail(fault::Op::kClose))) {
    ec = closed ? detail::Io() : detail::Errno(errno);
  }
  const auto removeTemp = [&]() {
    if (const std::error_code left = detail::RemovePartial(-1, temp); left && report != nullptr) {
      report->partialLeft = FromHostPath(temp).value_or(temp);
      report->partialError = left;
    }
  };
  if (ec) {
    removeTemp();
    return ec;
  }
  if (report != nullptr && report->target.planned) {
    bool unplanned = false;
    std::error_code leftOver;
    ec = detail::PlaceByRule(temp, hostTarget, report->target, durability, placed, unplanned,
                             leftOver);
    report->unplanned = unplanned;
    if (!placed) {
      removeTemp();
    }
    return ec;
  }
  ec = failIfExists ? detail::RenameNoReplace(temp, hostTarget)
                    : detail::Rename(temp, hostTarget, 0);
  if (ec) {
    removeTemp();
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

// What the followed look `st` tells, for a name that is a link or not.
FileFacts StatusFrom(const struct stat& st, bool link) {
  FileFacts status = detail::FactsFrom(st);
  status.link = link;
  return status;
}

}  // namespace

std::optional<FileFacts> StatusOf(std::string_view path, std::error_code& ec) {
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
  return CopyFile(source, target, failIfExists, durability, ec, nullptr);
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
  const int in = detail::OpenRegular(*hostSource, O_RDONLY, &sourceStat, ec);
  if (in < 0) {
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
  if (!detail::TryLock(in, false, ec)) {  // a source another program holds exclusively is busy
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
    // A file that the plan did not see there, or not this one: left alone.
    if (report != nullptr && report->target.planned) {
      const std::optional<SeenFile> there = detail::SeenAt(*hostTarget);
      if (there && (!report->target.replaces || !(*there == *report->target.replaces))) {
        report->unplanned = true;
        ec = std::make_error_code(std::errc::file_exists);
        return false;
      }
    }
    if (!targetLock.Take(*hostTarget, targetStat, ec)) {
      return false;
    }
  }
  bool placed = false;
  ec = CopyIntoPlace(in, sourceStat, *hostTarget, failIfExists, durability, placed, report);
  if (report != nullptr) {
    report->placed = placed;
    struct stat copy {};
    if (placed && ::stat(hostTarget->c_str(), &copy) == 0) {
      report->copy = detail::IdentityFrom(copy);
    }
  }
  return !ec;
}

bool DeleteFile(std::string_view path) {
  std::error_code ec;
  return DeleteFile(path, ec);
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
  if (fault::ShouldFail(fault::Op::kUnlink)) {
    ec = detail::Io();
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
  const std::error_code renamed = detail::RenameNoReplace(*hostSource, *hostTarget);
  if (!renamed) {
    return true;
  }
  if (renamed != std::errc::cross_device_link || !S_ISREG(st.st_mode)) {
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
  return ReplaceFile(source, target, durability, ec);
}

bool ReplaceFile(std::string_view source, std::string_view target, Durability durability,
                 std::error_code& ec) {
  ec.clear();
  const auto fail = [&ec](int error) {
    ec = detail::Errno(error);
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
  if (targetExists && !targetLock.Take(*hostTarget, targetStat, ec)) {
    return false;
  }
  // The new file is about to take the place of the old one: its bytes reach the disk first,
  // or a crash could leave an empty file where the only copy was.
  if (durability == Durability::kDisk && (ec = SyncFile(*hostSource))) {
    return false;
  }
  if (targetExists) {
    // The user's permissions on the file stay what they were, where the file system holds them.
    if (::chmod(hostSource->c_str(), targetStat.st_mode & 07777) != 0 &&
        !detail::HoldsNoAttributes(errno)) {
      return fail(errno);
    }
  }
  // An old file that could not be removed is locked by us through targetLock, so no run takes
  // it for a file in use, and its name is the caller's temporary one, which its next use empties.
  bool replaced = false;
  std::error_code leftOver;
  ec = detail::PlaceOver(*hostSource, *hostTarget, targetExists, durability, replaced, leftOver);
  if (replaced) {
    return !ec;
  }
  if (ec != std::errc::cross_device_link) {
    return false;
  }
  struct stat st {};
  const int in = detail::OpenRegular(*hostSource, O_RDONLY, &st, ec);
  if (in < 0) {
    return false;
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
  // Only names of the one form our temporary files have; a user's ".pelorin-partial-notes" is
  // not ours.
  return detail::RemoveUnheldFiles(*host, detail::IsPartialName);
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
    // A missing parent on a read-only medium: the medium is the reason, not the parent.
    ec = detail::ReadOnlyIfMissing(*host, detail::Errno(errno));
    return false;
  }
  return true;
}

std::error_code ReadOnlyIfMissing(std::string_view path, const std::error_code& ec) {
  const std::optional<std::string> host = ToHostPath(path);
  return host ? detail::ReadOnlyIfMissing(*host, ec) : ec;
}

std::uint32_t GetFileAttributes(std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  struct stat st {};
  if (!host) {
    return kInvalidFileAttributes;  // other drives and network paths do not exist here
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

std::optional<SeenFile> SeenFileAt(std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  return host ? detail::SeenAt(*host) : std::nullopt;
}

std::optional<FileIdentity> IdentityOf(std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0) {
    return std::nullopt;
  }
  return detail::IdentityFrom(st);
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
