// An open file with the Windows kernel's semantics that the program relies on: exclusive
// access while it is open, the read-only attribute honoured even for root, and read errors
// kept apart from the end of the file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace pelorin::platform {

inline constexpr std::uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;
// Origins of SetFilePointer.
inline constexpr int kFileBegin = 0;
inline constexpr int kFileCurrent = 1;
inline constexpr int kFileEnd = 2;

class File {
 public:
  enum class Access { kRead, kReadWrite };

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // CreateFile(..., OPEN_EXISTING). Only regular files open. A reader shares the file with
  // other readers; a writer has it alone. Fails while another opener holds it in a way that
  // excludes this one (after waiting up to `wait` for it to let go), and for writing when the
  // file is read-only. Error() tells why.
  static File OpenExisting(std::string_view winPath, Access access,
                           std::chrono::milliseconds wait = {});
  // CreateFile(GENERIC_WRITE, share mode 0, CREATE_ALWAYS): an existing file is emptied, but
  // only once the lock is held, so a file another program has open is never truncated.
  static File CreateAlways(std::string_view winPath);
  // A temporary file of ours that is to stay locked until it has been put to use: always a new
  // file (O_EXCL, no symbolic link followed). A file left under the name is removed once no one
  // holds it (waiting up to `wait` for its holder, then failing with EBUSY), and never one that
  // another run has meanwhile renamed into place; a symbolic link there fails with ELOOP.
  static File CreateLocked(std::string_view winPath, std::chrono::milliseconds wait);

  // A second handle on the same open file. The lock belongs to the open file, so it lasts until
  // both handles are closed: closing one reports delayed write errors, the other keeps the lock.
  File Duplicate() const;

  bool IsOpen() const { return fd_ >= 0; }

  // Bytes read: fewer than asked only at the end of the file. -1 on a read error.
  std::int64_t Read(void* buffer, std::size_t size);
  // Bytes read at `offset`, leaving the position where it was: fewer than asked only at the end
  // of the file. -1 on a read error.
  std::int64_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset);
  // Bytes written: fewer than asked when the write failed (disk full, I/O error).
  std::size_t Write(const void* buffer, std::size_t size);
  // The new position, or kInvalidSetFilePointer when the move failed (the position is then
  // unchanged, as for a move before the start).
  std::uint32_t SetFilePointer(std::int32_t distance, int method);
  std::optional<std::uint64_t> Size() const;
  // Cuts the file (or extends it with zeros) to `size` bytes.
  bool Truncate(std::uint64_t size);
  // Forces the written bytes to the disk.
  bool Flush();
  // False when the close reported an error (delayed write errors surface here).
  bool Close();

  // Appends everything from this file's position to its end at `to`'s position, in large
  // kernel-side chunks. False on any read or write error; the end of this file is success.
  bool CopyRestTo(File& to);
  // Appends exactly `length` bytes from this file's position at `to`'s position. False on any
  // error, and when this file ends sooner.
  bool CopyTo(File& to, std::uint64_t length);

  int NativeHandle() const { return fd_; }

  // Why the last call on this file failed, taken at the failing call (EIO for an injected
  // fault, ENOSPC for a write the disk took only part of); for a file that could not be opened,
  // why not. The one place the reason is kept: errno is not a channel for it.
  std::error_code Error() const { return error_; }

 private:
  explicit File(int fd) : fd_(fd) {}
  // The reason of a failed step: an errno value, or the error code of the failing call.
  static File Failed(int error);
  static File Failed(const std::error_code& error);
  bool Fail(int error) const;
  bool Fail(const std::error_code& error) const;
  int fd_ = -1;
  mutable std::error_code error_;
};

}  // namespace pelorin::platform
