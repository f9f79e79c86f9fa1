// The two ends of a file copied in one pass: the source, read whole under a lock, and the new
// file, written where it will live (unnamed where the file system allows it) and put in place
// under its name in one step, so that no half-written file ever bears a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/file_ops.h"

namespace pelorin::platform {

class SourceFile {
 public:
  SourceFile() = default;
  SourceFile(SourceFile&& other) noexcept;
  SourceFile& operator=(SourceFile&& other) noexcept;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile();

  // Opens an existing regular file (Windows-form path) under a shared lock, so that no writer of
  // ours changes it while it is read. With `exclusive`, for a file that is to be deleted once it
  // has been copied: the lock is exclusive, and fails while any other opener holds the file.
  static SourceFile Open(std::string_view path, bool exclusive);

  bool IsOpen() const { return fd_ >= 0; }
  std::uint64_t Size() const { return size_; }
  bool IsReadOnly() const;
  // errno of the last failure (EIO for an injected one); 0 when none.
  int Error() const { return error_; }

  // Bytes read at `offset`: fewer than asked only at the end of the file; -1 on a read error.
  std::int64_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset);
  // True when `path` names this very file, by another name or the same.
  bool IsSameFileAs(std::string_view path) const;

  enum class MoveResult { kMoved, kFailed, kOtherFileSystem };
  // Renames the file to `target`, replacing a file there unless it is a directory, read-only or
  // held by another opener. Nothing changes when `target` lies on another file system. Closes
  // the file once it is moved.
  MoveResult MoveTo(std::string_view target, Durability durability);
  // Removes the file's name, provided that it still names this file and the file is not
  // read-only. Closes the file on success.
  bool Delete();
  void Close();

 private:
  friend class StagedFile;
  bool Fail(int error);

  int fd_ = -1;
  std::string host_;
  std::uint64_t size_ = 0;
  std::uint32_t mode_ = 0;
  std::timespec accessed_{};
  std::timespec modified_{};
  int error_ = 0;
};

class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // A file not committed vanishes with it.
  ~StagedFile();

  // A new, empty file in the directory of `target` (Windows form), to become `target`: unnamed
  // (O_TMPFILE) where the file system offers that, so that a killed run leaves nothing behind;
  // elsewhere a hidden sibling, held locked while it is in use.
  static StagedFile Create(std::string_view target);

  bool IsOpen() const { return fd_ >= 0; }
  bool IsUnnamed() const { return fd_ >= 0 && named_.empty(); }
  int Error() const { return error_; }

  bool Write(const void* data, std::size_t size);
  // Appends `length` bytes of `source` from `offset` on, copied by the kernel where it can.
  // False on an error and when the source ends sooner.
  bool AppendFrom(SourceFile& source, std::uint64_t offset, std::uint64_t length);
  // Gives the file the source's permissions, and with `times` its access and modification times.
  bool TakeAttributesOf(const SourceFile& source, bool times);

  // Puts the file in place under its name in one step, replacing a file there unless that is a
  // directory, read-only or held by another opener; that file stays whole until the new one has
  // taken its place. With kDisk the bytes reach the disk first and the directory entry after.
  // On failure nothing bears the target's name that did not before.
  bool Commit(Durability durability);

 private:
  bool Fail(int error);
  void Discard();
  bool LinkTo(const std::string& hostPath);
  bool LinkToHiddenSibling();

  int fd_ = -1;
  std::string hostTarget_;
  std::string named_;  // the hidden sibling's host path; empty while the file has no name
  int error_ = 0;
};

}  // namespace pelorin::platform
