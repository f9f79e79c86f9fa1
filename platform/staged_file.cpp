#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <utility>

#include "platform/fault_injection.h"
#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {

// --- SourceFile ----------------------------------------------------------------------------

SourceFile::SourceFile(SourceFile&& other) noexcept {
  *this = std::move(other);
}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    host_ = std::move(other.host_);
    facts_ = other.facts_;
    unplanned_ = other.unplanned_;
    error_ = other.error_;
  }
  return *this;
}

SourceFile::~SourceFile() {
  Close();
}

void SourceFile::Close() {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
  }
}

bool SourceFile::Fail(int error) {
  return Fail(detail::Errno(error));
}

bool SourceFile::Fail(const std::error_code& error) {
  error_ = error ? error : detail::Io();
  return false;
}

SourceFile SourceFile::Open(std::string_view path, bool exclusive) {
  SourceFile file;
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    file.Fail(ENOENT);
    return file;
  }
  struct stat st {};
  std::error_code ec;
  const int fd = detail::OpenRegular(*host, O_RDONLY, &st, ec);
  if (fd < 0) {
    file.Fail(ec);
    return file;
  }
  if (!detail::TryLock(fd, exclusive, ec)) {
    file.Fail(ec);
    ::close(fd);
    return file;
  }
  file.fd_ = fd;
  file.host_ = *host;
  file.facts_ = detail::FactsFrom(st);
  struct stat named {};
  file.facts_.link = ::lstat(host->c_str(), &named) == 0 && S_ISLNK(named.st_mode);
  return file;
}

bool SourceFile::ChangedSinceOpen(std::error_code& ec) const {
  ec.clear();
  if (fd_ < 0) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return true;
  }
  struct stat open {};
  if (::fstat(fd_, &open) != 0) {
    ec = detail::Errno(errno);
    return true;
  }
  struct stat named {};
  if (::stat(host_.c_str(), &named) != 0) {
    ec = detail::Errno(errno);
    return true;
  }
  // The open file and the file the name leads to now, each against the file as it was opened.
  return !detail::FactsFrom(open).SameContentAs(facts_) ||
         !detail::FactsFrom(named).SameContentAs(facts_);
}

std::int64_t SourceFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) {
  if (fd_ < 0 || fault::ShouldFail(fault::Op::kRead)) {
    Fail(EIO);
    return -1;
  }
  std::error_code ec;
  const std::int64_t n = detail::ReadFully(fd_, buffer, size, offset, ec);
  if (n < 0) {
    Fail(ec);
  }
  return n;
}

bool SourceFile::IsSameFileAs(std::string_view path) const {
  const std::optional<std::string> host = ToHostPath(path);
  struct stat mine {};
  struct stat other {};
  return fd_ >= 0 && host && ::fstat(fd_, &mine) == 0 && ::stat(host->c_str(), &other) == 0 &&
         mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

SourceFile::MoveResult SourceFile::MoveTo(std::string_view target, Durability durability,
                                          const std::vector<FileIdentity>& ownFiles,
                                          const TargetRule& rule) {
  unplanned_ = false;
  if (rule.planned && rule.replaces) {
    Fail(EINVAL);
    return MoveResult::kFailed;
  }
  // A renamed link would still point where it did (a relative one nowhere): the file it names
  // is copied instead, and the link removed after.
  if (facts_.link) {
    return MoveResult::kOtherFileSystem;
  }
  const std::optional<std::string> hostTarget = ToHostPath(target);
  if (fd_ < 0 || !hostTarget || !detail::IsNamedBy(fd_, host_)) {
    Fail(ENOENT);
    return MoveResult::kFailed;
  }
  struct stat targetStat {};
  detail::TargetLock targetLock;
  if (::stat(hostTarget->c_str(), &targetStat) == 0) {
    if (detail::IsOneOf(targetStat, ownFiles)) {
      Fail(EEXIST);
      return MoveResult::kFailed;
    }
    if (rule.planned) {
      unplanned_ = true;
      Fail(EEXIST);
      return MoveResult::kFailed;
    }
    std::error_code locked;
    if (!targetLock.Take(*hostTarget, targetStat, locked)) {
      Fail(locked);
      return MoveResult::kFailed;
    }
  }
  // Planned free: free it must still be, or the file there stays as it is.
  if (const std::error_code renamed = rule.planned ? detail::RenameNoReplace(host_, *hostTarget)
                                                   : detail::Rename(host_, *hostTarget, 0)) {
    Fail(renamed);
    unplanned_ = rule.planned && renamed == std::errc::file_exists;
    return renamed == std::errc::cross_device_link ? MoveResult::kOtherFileSystem
                                                   : MoveResult::kFailed;
  }
  if (durability == Durability::kDisk) {
    std::error_code ec = detail::SyncDirectoryOf(*hostTarget);
    if (!ec) {
      ec = detail::SyncDirectoryOf(host_);
    }
    if (ec) {
      Fail(ec);
      Close();
      return MoveResult::kNotFlushed;
    }
  }
  Close();
  return MoveResult::kMoved;
}

bool SourceFile::Delete() {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  if (IsReadOnly()) {
    return Fail(EACCES);
  }
  // We hold the lock, so no other run of ours is using it; but the name must still be its own.
  if (!detail::IsNamedBy(fd_, host_)) {
    return Fail(ENOENT);
  }
  if (fault::ShouldFail(fault::Op::kUnlink)) {
    return Fail(EIO);
  }
  if (::unlink(host_.c_str()) != 0) {
    return Fail(errno);
  }
  Close();
  return true;
}

// --- StagedFile ----------------------------------------------------------------------------

StagedFile::StagedFile(StagedFile&& other) noexcept {
  *this = std::move(other);
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    hostTarget_ = std::move(other.hostTarget_);
    named_ = std::move(other.named_);
    error_ = other.error_;
    placed_ = other.placed_;
    unplanned_ = other.unplanned_;
    writeBack_ = other.writeBack_;
    identity_ = other.identity_;
    leftOver_ = other.leftOver_;
    partialName_ = std::move(other.partialName_);
  }
  return *this;
}

StagedFile::~StagedFile() {
  Discard();
}

void StagedFile::Discard() {
  (void)Abandon();
}

std::error_code StagedFile::Abandon() {
  if (fd_ < 0) {
    return {};
  }
  std::error_code ec;
  // Still locked by us, so the name is ours to remove.
  if (!named_.empty() && detail::IsNamedBy(fd_, named_)) {
    ec = detail::RemovePartial(fd_, named_);
    if (ec) {
      partialName_ = FromHostPath(named_).value_or(named_);
    }
  }
  named_.clear();
  ::close(std::exchange(fd_, -1));
  return ec;
}

bool StagedFile::Fail(int error) {
  return Fail(detail::Errno(error));
}

bool StagedFile::Fail(const std::error_code& error) {
  error_ = error ? error : detail::Io();
  return false;
}

StagedFile StagedFile::Create(std::string_view target) {
  StagedFile file;
  const std::optional<std::string> host = ToHostPath(target);
  if (!host) {
    file.Fail(ENOENT);
    return file;
  }
  file.hostTarget_ = *host;
  const std::string directory = detail::ParentOf(*host);
  std::error_code ec;
  int fd = detail::OpenUnnamed(AT_FDCWD, directory.c_str(), 0600, ec);
  if (fd < 0 && !ec) {
    fd = detail::CreateLockedSibling(directory, file.named_, ec);
  }
  if (fd < 0) {
    file.Fail(detail::ReadOnlyIfMissing(directory, ec));
    return file;
  }
  file.fd_ = fd;
  return file;
}

bool StagedFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  if (fault::ShouldFail(fault::Op::kWrite)) {
    return Fail(EIO);
  }
  if (const std::error_code ec = detail::WriteAll(fd_, data, size)) {
    return Fail(ec);
  }
  return true;
}

bool StagedFile::AppendFrom(SourceFile& source, std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0 || source.fd_ < 0) {
    return Fail(EBADF);
  }
  if (length == 0) {
    return true;
  }
  if (::lseek(source.fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Fail(errno);
  }
  if (const std::error_code ec = detail::CopyData(source.fd_, fd_, length, writeBack_)) {
    return Fail(ec);
  }
  fault::ShouldFail(fault::Op::kDuringCopy);
  return true;
}

bool StagedFile::TakeAttributesOf(const SourceFile& source, bool times) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  if (::fchmod(fd_, source.facts_.mode) != 0 && !detail::HoldsNoAttributes(errno)) {
    return Fail(errno);
  }
  const struct timespec both[2] = {source.facts_.accessed, source.facts_.modified};
  if (times && ::futimens(fd_, both) != 0 && !detail::HoldsNoAttributes(errno)) {
    return Fail(errno);
  }
  return true;
}

std::error_code StagedFile::LinkTo(const std::string& hostPath) {
  if (fault::ShouldFail(fault::Op::kRename)) {
    return detail::Io();
  }
  // Through /proc the link needs no privilege; without /proc, AT_EMPTY_PATH may still serve.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hostPath.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return {};
  }
  const int error = errno;
  if (error != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
    return detail::Errno(error);
  }
  if (::linkat(fd_, "", AT_FDCWD, hostPath.c_str(), AT_EMPTY_PATH) == 0) {
    return {};
  }
  return detail::Errno(errno);
}

std::error_code StagedFile::LinkToHiddenSibling() {
  // Locked before it has a name, so that no run tidying the directory takes it for a leftover.
  std::error_code ec;
  if (!detail::TryLock(fd_, true, ec)) {
    return ec;
  }
  static std::mt19937_64 random{std::random_device{}()};
  const std::string directory = detail::ParentOf(hostTarget_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The form of mkstemp's names, the one form a later run removes.
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = directory + "/" + std::string(detail::kPartialPrefix);
    for (std::size_t k = 0; k < detail::kPartialSuffixSize; ++k) {
      name += kLetters[random() % kLetters.size()];
    }
    ec = LinkTo(name);
    if (!ec) {
      named_ = std::move(name);
      return {};
    }
    if (ec != std::errc::file_exists) {
      return ec;
    }
  }
  return detail::Errno(EEXIST);
}

bool StagedFile::ReadyToPlace(Durability durability) {
  if (fd_ < 0) {
    return Fail(EBADF);
  }
  struct stat self {};
  if (::fstat(fd_, &self) != 0) {
    return Fail(errno);
  }
  identity_ = detail::IdentityFrom(self);
  if (durability == Durability::kDisk) {
    if (const std::error_code flushed = detail::Flush(fd_)) {
      return Fail(flushed);
    }
  }
  // Delayed write errors surface at a close. Closing a second descriptor reports them and keeps
  // this one, with its lock, for the steps below.
  const int probe = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (probe < 0) {
    return Fail(errno);
  }
  const bool closed = ::close(probe) == 0;
  if (!closed || fault::ShouldFail(fault::Op::kClose)) {
    return Fail(closed ? EIO : errno);
  }
  return true;
}

bool StagedFile::Placed(const std::error_code& reason) {
  ::close(std::exchange(fd_, -1));
  if (reason) {
    placed_ = true;
    return Fail(reason);
  }
  return true;
}

bool StagedFile::Commit(Durability durability, const std::vector<FileIdentity>& ownFiles,
                        const TargetRule& rule) {
  placed_ = false;
  unplanned_ = false;
  leftOver_.clear();
  if (!ReadyToPlace(durability)) {
    return false;
  }
  if (rule.planned) {
    return CommitByRule(durability, ownFiles, rule);
  }
  // Twice at most: another program may create the name between our look and our link.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat targetStat {};
    const bool exists = ::stat(hostTarget_.c_str(), &targetStat) == 0;
    // A name that this run has already given a track is one the file system takes as this one
    // (another letter case on a stick): replacing it would lose that track.
    if (exists && detail::IsOneOf(targetStat, ownFiles)) {
      return Fail(EEXIST);
    }
    detail::TargetLock targetLock;
    std::error_code ec;
    if (exists && !targetLock.Take(hostTarget_, targetStat, ec)) {
      return Fail(ec);
    }
    if (named_.empty() && !exists) {
      // The common case: a new name, given to the finished file in one step.
      if (const std::error_code linked = LinkTo(hostTarget_)) {
        if (linked == std::errc::file_exists) {
          continue;
        }
        return Fail(linked);
      }
      if (durability == Durability::kDisk) {
        ec = detail::SyncDirectoryOf(hostTarget_);
      }
    } else {
      // No call puts an unnamed file in place of an existing one: it gets a hidden name first.
      if (const std::error_code linked =
              named_.empty() ? LinkToHiddenSibling() : std::error_code()) {
        return Fail(linked);
      }
      // The old file, once the names are exchanged, bears the hidden name and is still locked by
      // us. Should it not be removed, the name is of the form a later run removes.
      bool placed = false;
      ec = detail::PlaceOver(named_, hostTarget_, exists, durability, placed, leftOver_);
      if (!placed) {
        return Fail(ec);
      }
      named_.clear();
    }
    return Placed(ec);
  }
  return Fail(EEXIST);
}

bool StagedFile::CommitByRule(Durability durability, const std::vector<FileIdentity>& ownFiles,
                              const TargetRule& rule) {
  struct stat targetStat {};
  const bool exists = ::lstat(hostTarget_.c_str(), &targetStat) == 0;
  if (exists && detail::IsOneOf(targetStat, ownFiles)) {
    return Fail(EEXIST);
  }
  if (exists && (!rule.replaces || !(detail::SeenFrom(targetStat) == *rule.replaces))) {
    unplanned_ = true;
    return Fail(EEXIST);
  }
  // The planned file is held under our lock while it is replaced, so no run of ours reads it
  // half gone; a file another opener holds is not replaced.
  detail::TargetLock targetLock;
  std::error_code ec;
  if (exists && S_ISREG(targetStat.st_mode) && !targetLock.Take(hostTarget_, targetStat, ec)) {
    return Fail(ec);
  }
  if (named_.empty() && !exists) {
    // A free name, given to the finished file in one step, and only while it is free.
    if (const std::error_code linked = LinkTo(hostTarget_)) {
      unplanned_ = linked == std::errc::file_exists;
      return Fail(linked);
    }
    if (durability == Durability::kDisk) {
      ec = detail::SyncDirectoryOf(hostTarget_);
    }
  } else {
    // No call puts an unnamed file in place of an existing one: it gets a hidden name first.
    if (const std::error_code linked = named_.empty() ? LinkToHiddenSibling() : std::error_code()) {
      return Fail(linked);
    }
    bool placed = false;
    bool unplanned = false;
    ec = detail::PlaceByRule(named_, hostTarget_, rule, durability, placed, unplanned, leftOver_);
    unplanned_ = unplanned;
    if (!placed) {
      return Fail(ec);
    }
    named_.clear();
    if (unplanned) {
      // Exchanged with a file that was not the planned one, and it could not go back: both are
      // whole, the other one beside the target (see PlaceByRule).
      return Placed(detail::Errno(EEXIST));
    }
  }
  return Placed(ec);
}

}  // namespace pelorin::platform
