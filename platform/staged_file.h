// The two ends of a file copied in one pass: the source, read whole under a lock, and the new
// file, written where it will live (unnamed where the file system allows it) and put in place
// under its name in one step, so that no half-written file ever bears a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
  std::uint64_t Size() const { return facts_.size; }
  bool IsReadOnly() const { return facts_.ReadOnly(); }
  // The name given to Open is a symbolic link: the file is the one it names.
  bool IsLink() const { return facts_.link; }
  // Why the last step failed, taken at the failing call (EIO for an injected fault); empty when
  // none did.
  std::error_code ErrorCode() const { return error_; }

  // True when the file has changed since it was opened: its size or change time, on the open
  // file or at its name, or the name now leads to another file. A source still being written
  // (an encoder appending, a rewrite in place) must not be deleted. `ec` gets the reason when
  // the file could not be looked at (that counts as changed).
  bool ChangedSinceOpen(std::error_code& ec) const;

  // Bytes read at `offset`: fewer than asked only at the end of the file; -1 on a read error.
  std::int64_t ReadAt(void* buffer, std::size_t size, std::uint64_t offset);
  // True when `path` names this very file, by another name or the same.
  bool IsSameFileAs(std::string_view path) const;

  // kNotFlushed: renamed, but a directory could not be flushed (ErrorCode() says why).
  enum class MoveResult { kMoved, kFailed, kOtherFileSystem, kNotFlushed };
  // Renames the file to `target`, replacing a file there unless it is a directory, read-only,
  // held by another opener or one of `ownFiles`. Nothing changes when `target` lies on another
  // file system, or when the name given to Open is a symbolic link (the link would be moved,
  // not the file: the caller copies instead). Closes the file once it is moved.
  // With a planned `rule`, a name that the plan saw free is taken only while it is free (else
  // kFailed, EEXIST, and Unplanned()); a rule that replaces a file is refused (kFailed, EINVAL):
  // the caller copies, so that the old file is never left at the source's name.
  MoveResult MoveTo(std::string_view target, Durability durability,
                    const std::vector<FileIdentity>& ownFiles = {}, const TargetRule& rule = {});
  // After a failed MoveTo: the target held a file that the plan did not decide to replace.
  bool Unplanned() const { return unplanned_; }
  // Removes the file's name, provided that it still names this file and the file is not
  // read-only. Closes the file on success.
  bool Delete();
  void Close();

 private:
  friend class StagedFile;
  bool Fail(int error);
  bool Fail(const std::error_code& error);

  int fd_ = -1;
  std::string host_;
  FileFacts facts_;  // the file as it was opened (through a link; `link`: its name is one)
  bool unplanned_ = false;
  std::error_code error_;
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
  // Why the last step failed, as for SourceFile.
  std::error_code ErrorCode() const { return error_; }
  // After a failed Commit: true when the file had already taken the target's name (only the
  // flush of the directory failed), so the target holds the new bytes.
  bool IsPlaced() const { return placed_; }
  // After a Commit: the file it placed (device and inode).
  const FileIdentity& Identity() const { return identity_; }
  // After a Commit that replaced a file: the reason the old file could not be removed from its
  // hidden name (a later run removes it), or none.
  std::error_code LeftOver() const { return leftOver_; }

  // The file will be committed with kDisk: what AppendFrom copies starts on its way to the disk
  // at once, so that the flush has little left to wait for.
  void WillFlush() { writeBack_ = true; }

  bool Write(const void* data, std::size_t size);
  // Appends `length` bytes of `source` from `offset` on, copied by the kernel where it can.
  // False on an error and when the source ends sooner.
  bool AppendFrom(SourceFile& source, std::uint64_t offset, std::uint64_t length);
  // Gives the file the source's permissions, and with `times` its access and modification times.
  // A file system that holds no modes or times (FAT through a user-space driver) refuses them:
  // that costs nothing, the bytes are what count.
  bool TakeAttributesOf(const SourceFile& source, bool times);

  // Puts the file in place under its name in one step, replacing a file there unless that is a
  // directory, read-only or held by another opener; that file stays whole until the new one has
  // taken its place. With kDisk the bytes reach the disk first and the directory entry after.
  // On failure nothing bears the target's name that did not before, unless IsPlaced() (the
  // directory could not be flushed). A file at the target that is one of `ownFiles` (a file
  // this run wrote) is never replaced: EEXIST. With a planned `rule`, the file is put only where
  // the plan allows (see TargetRule): otherwise EEXIST and Unplanned(), the file there untouched.
  bool Commit(Durability durability, const std::vector<FileIdentity>& ownFiles = {},
              const TargetRule& rule = {});
  // After a failed Commit: the target held a file that the plan did not decide to replace.
  bool Unplanned() const { return unplanned_; }

  // Gives up the file: an unnamed one vanishes; a named one is emptied and removed. The reason
  // when its name could not be removed (the file is then empty), and PartialName() names it.
  std::error_code Abandon();
  // The Windows form of the hidden name of a file given up but not removed; empty otherwise.
  const std::string& PartialName() const { return partialName_; }

 private:
  bool Fail(int error);
  bool Fail(const std::error_code& error);
  void Discard();
  std::error_code LinkTo(const std::string& hostPath);
  std::error_code LinkToHiddenSibling();
  // The file's identity taken, its bytes flushed with kDisk, delayed write errors asked for.
  bool ReadyToPlace(Durability durability);
  // Closes the file, which now bears the target's name. With a `reason` (the directory could not
  // be flushed; another file came back beside it) the commit fails all the same, IsPlaced().
  bool Placed(const std::error_code& reason);
  bool CommitByRule(Durability durability, const std::vector<FileIdentity>& ownFiles,
                    const TargetRule& rule);

  int fd_ = -1;
  std::string hostTarget_;
  std::string named_;  // the hidden sibling's host path; empty while the file has no name
  std::error_code error_;
  bool placed_ = false;
  bool unplanned_ = false;
  bool writeBack_ = false;
  FileIdentity identity_;
  std::error_code leftOver_;
  std::string partialName_;
};

}  // namespace pelorin::platform
