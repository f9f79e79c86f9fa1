/*
 * Gives a run's journal and its undo their file operations: comparing and reading files, appending
 * records, rebuilding a file, and making, renaming or removing names. Paths arrive in Windows form
 * and pass through HostOf before a system call sees them; failures come back in an error_code. A
 * RecordFile is appended to and then flushed, while a RebuiltFile goes through Create, then Write
 * and AppendFrom, then Commit, and is thrown away by Discard if it never gets that far. Where a
 * changed name is followed by a folder flush, a false result can mean that the change was made and
 * only its flush failed.
 */
#include "platform/run_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/fault_injection.h"
#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

// The piece ReadRanges reads at a time.
constexpr std::uint64_t kReadPiece = 64 << 10;

using detail::Errno;

// Sets `ec` only on failure and leaves it alone on success. Functions that end with `return !ec`
// but assign it only in their failing branches, such as RemoveStalePartialFile, therefore clear it
// first; otherwise an old error would turn their success into a failure.
bool HostOf(std::string_view path, std::string& host, std::error_code& ec) {
  const std::optional<std::string> converted = ToHostPath(path);
  if (!converted) {
    ec = Errno(EINVAL);
    return false;
  }
  host = *converted;
  return true;
}

// The writes of the journal and the undo keep out of the fault seam (a test that fails the Nth
// write of a run means the run's own); their flushes go through it as every flush does.
bool WriteAll(int fd, const void* data, std::size_t size, std::error_code& ec) {
  if (const std::error_code written = detail::WriteAll(fd, data, size)) {
    ec = written;
    return false;
  }
  return true;
}

// A folder that a name of the undo is made or removed in: opened without following a link at its
// own name, and everything after goes through the descriptor held. One that a file is made in
// must be this user's or root's. Others being able to write it (a stick mounted for everyone, a
// shared folder) is no reason to refuse: the undo only puts back a name the run itself took
// from there, never over a name that is taken, so it gives no one more than the folder already
// gives them; refusing would only leave the user's sources in the copies.
int OpenCheckedFolder(const std::string& hostDir, std::error_code& ec, bool toMake = true) {
  const int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ec = Errno(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = Errno(errno);
    ::close(fd);
    return -1;
  }
  const bool owned = st.st_uid == ::getuid() || st.st_uid == 0;
  // With `toMake` false, as RemoveFileIfUnchanged passes it, the owner does not matter: whether a
  // name may be removed is left to the kernel's answer to unlinkat.
  if (toMake && !owned) {
    ec = Errno(EPERM);
    ::close(fd);
    return -1;
  }
  return fd;
}

// EINVAL and EROFS are how fsync says that the descriptor cannot be synced at all, so they count
// as done; any other error means that the new or removed name may not be on the disk.
std::error_code SyncFolder(int dirFd) {
  if (fault::ShouldFail(fault::Op::kFlushDirectory)) {
    return detail::Io();
  }
  if (::fsync(dirFd) != 0 && errno != EINVAL && errno != EROFS) {
    return Errno(errno);
  }
  return {};
}

}  // namespace

// Uses lstat, so a symbolic link yields the facts of the link itself, not of what it points to.
std::optional<FileFacts> FactsOf(std::string_view path, std::error_code& ec) {
  ec.clear();
  std::string host;
  if (!HostOf(path, host, ec)) {
    return std::nullopt;
  }
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) {
    ec = Errno(errno);
    return std::nullopt;
  }
  return detail::FactsFrom(st);
}

// True for any file system other than FUSE. A path that cannot be converted or examined gives
// false too, so false alone does not prove that the file is on FUSE.
bool KeepsInodeNumbers(std::string_view path) {
  std::string host;
  std::error_code ec;
  if (!HostOf(path, host, ec)) {
    return false;
  }
  struct statfs fs {};
  constexpr long kFuseMagic = 0x65735546;
  return ::statfs(host.c_str(), &fs) == 0 && fs.f_type != kFuseMagic;
}

// Feeds the ranges to `sink` in the order given, each in pieces. The sink has already seen the
// earlier pieces when a later read fails, so whatever it gathered counts only if the result is
// true. On success `ec` keeps whatever it held before the call.
bool ReadRanges(std::string_view path,
                const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                const std::function<void(const unsigned char*, std::size_t)>& sink,
                std::error_code& ec) {
  std::string host;
  if (!HostOf(path, host, ec)) {
    return false;
  }
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOFOLLOW makes a
  // link at the last name an error instead of reading its target.
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    ec = Errno(errno);
    return false;
  }
  std::uint64_t largest = 0;
  for (const auto& range : ranges) {
    // The longest range sizes the one buffer that all ranges share; the extra byte added below
    // keeps it from being empty when every range has length 0.
    largest = std::max(largest, range.second);
  }
  // In pieces small enough to stay in the processor's cache between the read and the sink, which
  // mostly checksums them: a large piece would be fetched from memory twice.
  std::vector<unsigned char> buffer(std::min<std::uint64_t>(largest, kReadPiece) + 1);
  bool ok = true;
  for (auto [offset, length] : ranges) {
    // The break below leaves only this inner loop; `ok` being false is what makes the remaining
    // ranges pass without a read.
    while (ok && length > 0) {
      // The buffer holds at most 65536 + 1 bytes, so a range of 200000 bytes goes out as three
      // pieces of 65537 and a last one of 3389.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
      std::error_code read;
      const std::int64_t n = detail::ReadFully(fd, buffer.data(), want, offset, read);
      if (n <= 0) {
        ec = n < 0 ? read : Errno(EIO);  // EIO: shorter than it was
        ok = false;
        break;
      }
      sink(buffer.data(), static_cast<std::size_t>(n));
      offset += static_cast<std::uint64_t>(n);
      length -= static_cast<std::uint64_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

namespace {

// A file opened for reading that closes itself.
struct ReadFd {
  // -1 means there is nothing to close, which is also what a failed open leaves here. A copy would
  // close the same descriptor twice, so the struct is handed on by reference.
  int fd = -1;
  ~ReadFd() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

// On failure `file` still closes itself, so SameBytes can return from any point without cleaning
// up.
bool OpenToRead(std::string_view path, ReadFd& file, std::error_code& ec) {
  std::string host;
  if (!HostOf(path, host, ec)) {
    return false;
  }
  file.fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file.fd < 0) {
    ec = Errno(errno);
    return false;
  }
  // Read once from start to end: the kernel may read ahead as far as it likes.
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

}  // namespace

// True when both ranges match, false at the first piece that differs, and no value when a file
// could not be read; `failedB` then tells which of the two it was. A length of 0 still opens both
// files, so a missing one is reported even though there is nothing to compare.
std::optional<bool> SameBytes(std::string_view pathA, std::uint64_t offsetA, std::string_view pathB,
                              std::uint64_t offsetB, std::uint64_t length, std::error_code& ec,
                              bool& failedB) {
  // Pieces large enough that the two files' reads do not chase each other's seeks on a disk,
  // small enough that a difference near the start costs little.
  constexpr std::size_t kPiece = 256 * 1024;
  failedB = false;
  ReadFd a;
  ReadFd b;
  if (!OpenToRead(pathA, a, ec)) {
    return std::nullopt;
  }
  if (!OpenToRead(pathB, b, ec)) {
    failedB = true;
    return std::nullopt;
  }
  // Sized by the smaller of the length and the piece: comparing 600000 bytes takes two pieces of
  // 262144 and one of 75712, while a range of 100 bytes allocates only 100.
  std::vector<unsigned char> pieceA(
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece)));
  std::vector<unsigned char> pieceB(pieceA.size());
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, pieceA.size()));
    // The fault seam is asked once for each file's read, so a test can make either side fail and
    // see `failedB` set to match.
    if (fault::ShouldFail(fault::Op::kRead)) {
      ec = Errno(EIO);
      return std::nullopt;
    }
    std::error_code read;
    const std::int64_t gotA = detail::ReadFully(a.fd, pieceA.data(), want, offsetA, read);
    // A short read is a failure, not a difference: the caller asked for a range that the file no
    // longer has, and false would claim that the contents were compared.
    if (gotA != static_cast<std::int64_t>(want)) {
      ec = gotA < 0 ? read : Errno(EIO);  // EIO: shorter than it was
      return std::nullopt;
    }
    if (fault::ShouldFail(fault::Op::kRead)) {
      ec = Errno(EIO);
      failedB = true;
      return std::nullopt;
    }
    const std::int64_t gotB = detail::ReadFully(b.fd, pieceB.data(), want, offsetB, read);
    if (gotB != static_cast<std::int64_t>(want)) {
      ec = gotB < 0 ? read : Errno(EIO);
      failedB = true;
      return std::nullopt;
    }
    if (std::memcmp(pieceA.data(), pieceB.data(), want) != 0) {
      return false;
    }
    offsetA += want;
    offsetB += want;
    length -= want;
  }
  return true;
}

bool ReadPieces(std::string_view path, std::uint64_t offset, std::uint64_t length,
                const std::function<void(const unsigned char*, std::size_t)>& sink,
                std::error_code& ec) {
  return ReadRanges(path, {{offset, length}}, sink, ec);
}

// Gathers the range in memory, so `length` should be one that fits there. After a failure `out`
// holds the bytes read before it, not an empty string.
bool ReadRange(std::string_view path, std::uint64_t offset, std::uint64_t length, std::string& out,
               std::error_code& ec) {
  out.clear();
  std::error_code local;
  const bool ok = ReadPieces(
      path, offset, length,
      [&out](const unsigned char* data, std::size_t size) {
        out.append(reinterpret_cast<const char*>(data), size);
      },
      local);
  // Assigned on success as well, so an error left in `ec` from an earlier call is cleared here,
  // which ReadRanges by itself does not do.
  ec = local;
  return ok;
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps exactly
// one owner.
RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), host_(std::move(other.host_)), size_(other.size_) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    host_ = std::move(other.host_);
    size_ = other.size_;
  }
  return *this;
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

// O_EXCL makes a name that is already taken fail with EEXIST, even when it is a dangling link, so
// an existing record is never opened or cut. On failure the returned object has no descriptor, and
// Append and Flush on it give EBADF.
RecordFile RecordFile::CreateNew(std::string_view path, std::error_code& ec) {
  RecordFile file;
  if (!HostOf(path, file.host_, ec)) {
    return file;
  }
  file.fd_ = ::open(file.host_.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file.fd_ < 0) {
    ec = Errno(errno);
  }
  return file;
}

// Has no O_CREAT, so a missing file is an error here and not an empty record. The size starts at
// the file's present length, and Append counts on from there.
RecordFile RecordFile::OpenForAppend(std::string_view path, std::error_code& ec) {
  RecordFile file;
  if (!HostOf(path, file.host_, ec)) {
    return file;
  }
  file.fd_ = ::open(file.host_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (file.fd_ < 0) {
    ec = Errno(errno);
    return file;
  }
  struct stat st {};
  if (::fstat(file.fd_, &st) == 0) {
    file.size_ = static_cast<std::uint64_t>(st.st_size);
  }
  return file;
}

bool RecordFile::Append(std::string_view bytes, std::error_code& ec) {
  if (fd_ < 0) {
    ec = Errno(EBADF);
    return false;
  }
  if (!WriteAll(fd_, bytes.data(), bytes.size(), ec)) {
    return false;
  }
  // Counted only once all the bytes are written; after a failed Append the file may hold part of
  // them beyond `size_`.
  size_ += bytes.size();
  return true;
}

// Flushes the contents first and then the folder that holds the name. A new file needs both to
// survive a crash; once its name is on the disk, FlushBytes is enough for later appends.
bool RecordFile::Flush(std::error_code& ec) {
  if (!FlushBytes(ec)) {
    return false;
  }
  ec = detail::SyncDirectoryOf(host_);
  return !ec;
}

bool RecordFile::FlushBytes(std::error_code& ec) {
  if (fd_ < 0) {
    ec = Errno(EBADF);
    return false;
  }
  ec = detail::Flush(fd_);
  return !ec;
}

// O_DIRECTORY refuses anything but a folder. A link to a folder is followed, since O_NOFOLLOW is
// not given.
bool FlushFolder(std::string_view folder, std::error_code& ec) {
  std::string host;
  if (!HostOf(folder, host, ec)) {
    return false;
  }
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ec = Errno(errno);
    return false;
  }
  ec = SyncFolder(fd);
  ::close(fd);
  return !ec;
}

// `hostTarget_` contains the number of `dirFd_` as text, so the two must move together. Moving
// keeps the number, and with it the path, valid.
RebuiltFile::RebuiltFile(RebuiltFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dirFd_(std::exchange(other.dirFd_, -1)),
      hostTarget_(std::move(other.hostTarget_)),
      named_(std::move(other.named_)) {}

// Whatever this object was still building is discarded first, its temporary name included.
RebuiltFile& RebuiltFile::operator=(RebuiltFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    dirFd_ = std::exchange(other.dirFd_, -1);
    hostTarget_ = std::move(other.hostTarget_);
    named_ = std::move(other.named_);
  }
  return *this;
}

RebuiltFile::~RebuiltFile() {
  Discard();
}

// The order matters: a temporary name is reached through the folder's descriptor, so it is
// unlinked before `dirFd_` is closed. After a successful Commit both descriptors are -1, and this
// leaves the finished file alone.
void RebuiltFile::Discard() {
  if (fd_ >= 0) {
    if (!named_.empty()) {
      ::unlink(named_.c_str());
    }
    ::close(fd_);
  }
  if (dirFd_ >= 0) {
    ::close(dirFd_);
  }
  fd_ = -1;
  dirFd_ = -1;
  named_.clear();
}

// Prepares an empty file in the target's folder without touching the target, which may or may not
// exist. On failure the returned object has no file descriptor, and its destructor closes the
// folder if that was opened.
RebuiltFile RebuiltFile::Create(std::string_view target, std::error_code& ec) {
  RebuiltFile file;
  std::string host;
  if (!HostOf(target, host, ec)) {
    return file;
  }
  const std::size_t slash = host.find_last_of('/');
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  // These cannot name a file: a path ending in a slash leaves an empty name, and the other two are
  // folders.
  if (name.empty() || name == "." || name == "..") {
    ec = Errno(EINVAL);
    return file;
  }
  file.dirFd_ = OpenCheckedFolder(detail::ParentOf(host), ec);
  if (file.dirFd_ < 0) {
    return file;
  }
  // Everything below goes through the folder held, never again through its path.
  const std::string directory = "/proc/self/fd/" + std::to_string(file.dirFd_);
  // With the folder open as descriptor 7, a target ending in "/Music/a.flac" becomes
  // "/proc/self/fd/7/a.flac". Renaming or replacing the folder in the meantime cannot lead the
  // file elsewhere.
  file.hostTarget_ = directory + "/" + name;
  std::error_code made;
  int fd = detail::OpenUnnamed(file.dirFd_, ".", 0600, made);
  // No descriptor and no error together mean that unnamed files are not to be had here, so a named
  // one is made instead; a real error ends the attempt below.
  if (fd < 0 && !made) {
    // The same locked, recognisable name a killed copy leaves: the next run or undo removes it.
    fd = detail::CreateLockedSibling(directory, file.named_, made);
  }
  if (fd < 0) {
    ec = made;
    return file;
  }
  file.fd_ = fd;
  return file;
}

bool RebuiltFile::Write(std::string_view bytes, std::error_code& ec) {
  return fd_ >= 0 && WriteAll(fd_, bytes.data(), bytes.size(), ec);
}

// Appends at the current end of the rebuilt file, so Write and AppendFrom must be called in the
// order in which the parts belong.
bool RebuiltFile::AppendFrom(std::string_view path, std::uint64_t offset, std::uint64_t length,
                             std::error_code& ec) {
  std::string host;
  if (fd_ < 0 || !HostOf(path, host, ec)) {
    // HostOf is not run when there is no file, so the error is set here for that case; otherwise
    // the one HostOf gave is kept.
    ec = fd_ < 0 ? Errno(EBADF) : ec;
    return false;
  }
  const int in = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in < 0) {
    ec = Errno(errno);
    return false;
  }
  // Copied by the kernel, each piece on its way to the disk at once: the file is flushed before
  // it takes its name.
  if (::lseek(in, static_cast<off_t>(offset), SEEK_SET) < 0) {
    ec = Errno(errno);
  } else {
    ec = detail::CopyData(in, fd_, length, true);
  }
  ::close(in);
  return !ec;
}

// Gives the file its mode and times, flushes it, and only then its name, so that a crash cannot
// leave the target name on unfinished contents. Without `replace`, a taken target name is an error
// and stays as it is. If a step before the naming fails, the object still owns the file and
// Discard clears it up.
bool RebuiltFile::Commit(std::uint32_t mode, const std::timespec& accessed,
                         const std::timespec& modified, bool replace, std::error_code& ec) {
  if (fd_ < 0) {
    ec = Errno(EBADF);
    return false;
  }
  // The permission bits alone: a journal never makes a file set-user-ID, set-group-ID or sticky.
  if (::fchmod(fd_, static_cast<mode_t>(mode & 0777)) != 0 && !detail::HoldsNoAttributes(errno)) {
    ec = Errno(errno);
    return false;
  }
  // Set after the last write, because each write would move the modification time again.
  const struct timespec times[2] = {accessed, modified};
  if (::futimens(fd_, times) != 0 && !detail::HoldsNoAttributes(errno)) {
    ec = Errno(errno);
    return false;
  }
  if ((ec = detail::Flush(fd_))) {
    return false;
  }
  // An empty `named_` means that the file has no name yet and must be linked through its
  // descriptor; one made by the fallback in Create goes straight to the rename below.
  if (named_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (fault::ShouldFail(fault::Op::kRename)) {
      ec = detail::Io();
      return false;
    }
    if (replace) {
      // Linked under a hidden name first, then renamed over the target in one step.
      const std::string directory = "/proc/self/fd/" + std::to_string(dirFd_);
      std::string hidden;
      // The sibling is made only to find a free name: linkat cannot replace, so it is unlinked
      // again and the rebuilt file takes over its name.
      const int holder = detail::CreateLockedSibling(directory, hidden, ec);
      if (holder < 0) {
        return false;
      }
      ::unlink(hidden.c_str());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        ec = Errno(errno);
        ::close(holder);
        return false;
      }
      ::close(holder);
      // Recorded before the rename, so that Discard removes the hidden name if the rename fails.
      named_ = hidden;
    } else if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hostTarget_.c_str(), AT_SYMLINK_FOLLOW) !=
               0) {
      // linkat never follows a link at the new name and never replaces one: EEXIST.
      ec = Errno(errno);
      return false;
    }
  }
  // Skipped when the file was linked directly to its target, as it then already has its final
  // name.
  if (!named_.empty()) {
    if (replace) {
      if ((ec = detail::Rename(named_, hostTarget_, 0))) {
        return false;
      }
    } else if ((ec = detail::RenameNoReplace(named_, hostTarget_))) {
      return false;
    }
    named_.clear();
  }
  ::close(fd_);
  fd_ = -1;
  // The file stands under its target name by now; a failure here gives false without taking it
  // back.
  ec = SyncFolder(dirFd_);
  ::close(dirFd_);
  dirFd_ = -1;
  return !ec;
}

std::optional<std::string> ReadLinkText(std::string_view path, std::error_code& ec) {
  std::string host;
  if (!HostOf(path, host, ec)) {
    return std::nullopt;
  }
  std::string text(4096, '\0');
  const ssize_t n = ::readlink(host.c_str(), text.data(), text.size());
  // readlink cuts a long text without saying so, so a completely filled buffer is treated as cut.
  // The longest text returned is therefore 4095 bytes.
  if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
    ec = Errno(n < 0 ? errno : ENAMETOOLONG);
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// The text is stored as given, neither converted nor checked, so the link may point to nothing.
// symlinkat does not replace: a taken name gives EEXIST.
bool CreateLinkAt(std::string_view path, const std::string& text, std::error_code& ec) {
  std::string host;
  if (!HostOf(path, host, ec)) {
    return false;
  }
  const std::size_t slash = host.find_last_of('/');
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  const int dirFd = OpenCheckedFolder(detail::ParentOf(host), ec);
  if (dirFd < 0) {
    return false;
  }
  if (fault::ShouldFail(fault::Op::kRename)) {
    ec = detail::Io();
  } else if (::symlinkat(text.c_str(), dirFd, name.c_str()) != 0) {
    ec = Errno(errno);
  } else {
    ec = SyncFolder(dirFd);
  }
  ::close(dirFd);
  return !ec;
}

bool RenameNoReplace(std::string_view from, std::string_view to, std::error_code& ec) {
  std::string hostFrom;
  std::string hostTo;
  if (!HostOf(from, hostFrom, ec) || !HostOf(to, hostTo, ec)) {
    return false;
  }
  if ((ec = detail::RenameNoReplace(hostFrom, hostTo))) {
    return false;
  }
  // The folder that gains the name is flushed before the one that loses it; the other way round, a
  // crash in between could leave the file under neither name. Within one folder a single flush
  // covers both.
  ec = detail::SyncDirectoryOf(hostTo);
  if (!ec && detail::ParentOf(hostFrom) != detail::ParentOf(hostTo)) {
    ec = detail::SyncDirectoryOf(hostFrom);
  }
  return !ec;
}

bool RemoveName(std::string_view path, std::error_code& ec) {
  std::string host;
  if (!HostOf(path, host, ec)) {
    return false;
  }
  if (fault::ShouldFail(fault::Op::kUnlink)) {
    ec = detail::Io();
    return false;
  }
  if (::unlink(host.c_str()) != 0) {
    ec = Errno(errno);
    return false;
  }
  ec = detail::SyncDirectoryOf(host);
  return !ec;
}

// Looks at the name and removes it through the same folder descriptor, so both act on the same
// folder even if its path changes. A missing file is an error (ENOENT), a folder is refused. With
// `flush` false the removal is not yet forced to the disk; one FlushFolder can then cover many of
// them.
bool RemoveFileIfUnchanged(std::string_view path, const FileFacts& expected, bool flush,
                           std::error_code& ec) {
  ec.clear();
  std::string host;
  if (!HostOf(path, host, ec)) {
    return false;
  }
  const std::size_t slash = host.find_last_of('/');
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  const int dirFd = OpenCheckedFolder(detail::ParentOf(host), ec, false);
  if (dirFd < 0) {
    return false;
  }
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    ec = Errno(errno);
  } else if (const FileFacts now = detail::FactsFrom(st);
             !now.SameContentAs(expected) || now.directory || now.link != expected.link) {
    ec = Errno(ESTALE);  // changed since it was looked at: left as it is
  } else if (fault::ShouldFail(fault::Op::kUnlink)) {
    ec = detail::Io();
  } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
    ec = Errno(errno);
  } else if (flush) {
    ec = SyncFolder(dirFd);
  }
  ::close(dirFd);
  return !ec;
}

// Only lists, and removes nothing. An unreadable folder gives an empty list, and files that cannot
// be opened or whose path has no Windows form are left out, so an empty result does not prove that
// none exist.
std::vector<std::string> StalePartialFiles(std::string_view directory) {
  std::vector<std::string> stale;
  std::string host;
  std::error_code ec;
  if (!HostOf(directory, host, ec)) {
    return stale;
  }
  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) {
    return stale;
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    if (!detail::IsPartialName(entry->d_name)) {
      continue;
    }
    const std::string path = host + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
      continue;
    }
    struct stat st {};
    // Tried, not kept: a program that holds it is writing it.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && detail::TryLock(fd, true)) {
      if (std::optional<std::string> win = FromHostPath(path)) {
        stale.push_back(std::move(*win));
      }
    }
    ::close(fd);
  }
  ::closedir(dir);
  // readdir gives names in no set order; sorting makes the result repeatable.
  std::sort(stale.begin(), stale.end());
  return stale;
}

// Repeats the checks of StalePartialFiles, since a listed file may have been taken up again by the
// time it is to be removed. The folder is not flushed.
bool RemoveStalePartialFile(std::string_view path, std::error_code& ec) {
  ec.clear();
  std::string host;
  if (!HostOf(path, host, ec)) {
    return false;
  }
  const std::size_t slash = host.find_last_of('/');
  // Checked before anything is opened, so a path that does not have the form of a temporary name
  // can never be deleted through here.
  if (!detail::IsPartialName(slash == std::string::npos ? host : host.substr(slash + 1))) {
    ec = Errno(EINVAL);
    return false;
  }
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) {
      return true;  // gone already
    }
    ec = Errno(errno);
    return false;
  }
  struct stat st {};
  // Once the lock is held, the name must still belong to the file that was opened, or the unlink
  // would hit another file put there since. The lock stays until the close, after the unlink.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !detail::TryLock(fd, true) ||
      !detail::IsNamedBy(fd, host)) {
    ec = Errno(EBUSY);
  } else if (fault::ShouldFail(fault::Op::kUnlink)) {
    ec = detail::Io();
  } else if (::unlink(host.c_str()) != 0) {
    ec = Errno(errno);
  }
  ::close(fd);
  return !ec;
}

bool RemoveEmptyDirectory(std::string_view path, std::error_code& ec) {
  std::string host;
  if (!HostOf(path, host, ec)) {
    return false;
  }
  // "/a/b/" becomes "/a/b", so that the flush below takes the folder above the removed one; "/"
  // alone is kept.
  while (host.size() > 1 && host.back() == '/') {
    host.pop_back();
  }
  if (fault::ShouldFail(fault::Op::kUnlink)) {
    ec = detail::Io();
    return false;
  }
  if (::rmdir(host.c_str()) != 0) {
    // Systems may report a folder that still has entries with either code; callers need to test
    // only for ENOTEMPTY.
    ec = Errno(errno == EEXIST ? ENOTEMPTY : errno);
    return false;
  }
  ec = detail::SyncDirectoryOf(host);
  return !ec;
}

// Gives bare names as the host stores them, unsorted and including hidden ones, subfolders and
// links.
std::optional<std::vector<std::string>> NamesIn(std::string_view directory, std::error_code& ec) {
  std::string host;
  if (!HostOf(directory, host, ec)) {
    return std::nullopt;
  }
  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) {
    ec = Errno(errno);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

// Works from the top down and leaves existing folders as they are, their permissions included.
// Those made before a failure are not removed again.
bool CreateDirectories(std::string_view path, std::error_code& ec) {
  std::string host;
  if (!HostOf(path, host, ec)) {
    return false;
  }
  // For "/a/b/c" the prefixes tried are "/a", "/a/b" and "/a/b/c", at 2, 4 and 6. Starting at 1
  // skips the empty prefix before the leading slash.
  for (std::size_t at = 1; at <= host.size(); ++at) {
    if (at != host.size() && host[at] != '/') {
      continue;
    }
    const std::string prefix = host.substr(0, at);
    struct stat st {};
    // stat follows links, so a link to a folder serves as a folder on the way.
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        ec = Errno(ENOTDIR);
        return false;
      }
      continue;
    }
    if (::mkdir(prefix.c_str(), 0700) != 0) {
      // EEXIST means that something took the name after the stat above, such as another program
      // making the same folder, and is not a failure.
      if (errno != EEXIST) {
        ec = Errno(errno);
        return false;
      }
    } else if ((ec = detail::SyncDirectoryOf(prefix))) {
      return false;  // a journal in a folder whose name may not reach the disk is no journal
    }
  }
  return true;
}

}  // namespace pelorin::platform
