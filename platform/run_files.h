// The file services that a run's journal and its undo need beyond the Windows kernel's: the
// whole state of a name (mode, times, identity), an append-only record file, a file rebuilt from
// pieces and put under its name only whole and flushed, and the plain removals. Paths are
// Windows-form CP932 texts, as everywhere in this layer.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_ops.h"

namespace pelorin::platform {

// What a name is, not following a symbolic link. Empty when nothing bears the name (ec: ENOENT,
// ENOTDIR) or it cannot be looked at.
std::optional<FileFacts> FactsOf(std::string_view path, std::error_code& ec);

// Whether the file system holding `path` gives a file the same inode number for its life: not
// one driven from user space (FUSE), whose numbers are handed out afresh at every mount.
bool KeepsInodeNumbers(std::string_view path);

// Up to `length` bytes of the file at `offset` (fewer only at its end).
bool ReadRange(std::string_view path, std::uint64_t offset, std::uint64_t length, std::string& out,
               std::error_code& ec);

// Calls `sink` with the bytes `offset` to `offset` + `length` of the file, in pieces. False on a
// read error or when the file ends sooner.
bool ReadPieces(std::string_view path, std::uint64_t offset, std::uint64_t length,
                const std::function<void(const unsigned char*, std::size_t)>& sink,
                std::error_code& ec);

// ReadPieces for several ranges of one file, opened once.
bool ReadRanges(std::string_view path,
                const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                const std::function<void(const unsigned char*, std::size_t)>& sink,
                std::error_code& ec);

// Whether `length` bytes of the file at `pathA` from `offsetA` and of the file at `pathB` from
// `offsetB` are the same, read side by side and given up at the first piece that differs.
// Empty on a read error or when a file ends sooner (ec; `failedB` says which file it was).
std::optional<bool> SameBytes(std::string_view pathA, std::uint64_t offsetA, std::string_view pathB,
                              std::uint64_t offsetB, std::uint64_t length, std::error_code& ec,
                              bool& failedB);

// A file that only grows: the records of a run. Written records survive a killed program (they
// are in the system's cache); Flush puts them and the file's name on the disk.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // A new file (never one that exists), readable by its owner only.
  static RecordFile CreateNew(std::string_view path, std::error_code& ec);
  // An existing one, to add to.
  static RecordFile OpenForAppend(std::string_view path, std::error_code& ec);

  bool IsOpen() const { return fd_ >= 0; }
  bool Append(std::string_view bytes, std::error_code& ec);
  // The file's bytes and its directory entry to the disk (each a step of the fault seam).
  bool Flush(std::error_code& ec);
  // The file's bytes alone (a step of the fault seam): for many files made in one folder, whose
  // entries then go to the disk in one FlushFolder.
  bool FlushBytes(std::error_code& ec);
  // The bytes in the file: what it held when opened and what was appended since.
  std::uint64_t Size() const { return size_; }

 private:
  int fd_ = -1;
  std::string host_;
  std::uint64_t size_ = 0;
};

// The entries of the folder `folder` (Windows form) to the disk (kFlushDirectory).
bool FlushFolder(std::string_view folder, std::error_code& ec);

// A file built from pieces and given its name only when whole and on the disk: unnamed while it
// is written where the file system allows it, else a hidden sibling that the next run removes.
// Its folder is opened once, without following a symbolic link, and must be the user's (or
// root's) and not writable by others unless sticky; every name is made through that folder, so
// a link planted on the way after the check leads nowhere. Never more than the bits 0777.
class RebuiltFile {
 public:
  RebuiltFile() = default;
  RebuiltFile(RebuiltFile&& other) noexcept;
  RebuiltFile& operator=(RebuiltFile&& other) noexcept;
  RebuiltFile(const RebuiltFile&) = delete;
  RebuiltFile& operator=(const RebuiltFile&) = delete;
  ~RebuiltFile();

  static RebuiltFile Create(std::string_view target, std::error_code& ec);
  bool Write(std::string_view bytes, std::error_code& ec);
  // Appends bytes `offset` to `offset` + `length` of the file at `path`.
  bool AppendFrom(std::string_view path, std::uint64_t offset, std::uint64_t length,
                  std::error_code& ec);
  // Mode and times (best effort where the file system holds none), the bytes to the disk, then
  // the name: with `replace` over what is there in one step, else only while the name is free
  // (EEXIST). The directory entry is flushed.
  bool Commit(std::uint32_t mode, const std::timespec& accessed, const std::timespec& modified,
              bool replace, std::error_code& ec);

 private:
  void Discard();
  int fd_ = -1;
  int dirFd_ = -1;
  std::string hostTarget_;  // through the folder held: /proc/self/fd/N/NAME
  std::string named_;
};

// The text of the symbolic link at `path`, and a new link at `path` (never over a name that is
// there: EEXIST) with that text; its directory is flushed.
std::optional<std::string> ReadLinkText(std::string_view path, std::error_code& ec);
bool CreateLinkAt(std::string_view path, const std::string& text, std::error_code& ec);

// Removes the file at `path` only while it is still the one `expected` describes (the same
// inode, size and change time, and not a link unless `expected` is one), through its folder
// opened without following a link; with `flush` the folder is flushed after.
bool RemoveFileIfUnchanged(std::string_view path, const FileFacts& expected, bool flush,
                           std::error_code& ec);

// The partial files of ours (".pelorin-partial-XXXXXX", regular) in `directory` that no running
// program holds now (Windows form), and the removal of one of them while that still holds.
std::vector<std::string> StalePartialFiles(std::string_view directory);
bool RemoveStalePartialFile(std::string_view path, std::error_code& ec);

// Renames `from` to `to` unless `to` exists (EEXIST); the directories of both are flushed.
bool RenameNoReplace(std::string_view from, std::string_view to, std::error_code& ec);
// Removes a name (a file, never a directory) and flushes its directory.
bool RemoveName(std::string_view path, std::error_code& ec);
// Removes a directory when it is empty; ENOTEMPTY otherwise.
bool RemoveEmptyDirectory(std::string_view path, std::error_code& ec);
// The names in a directory (no "." or ".."), unsorted.
std::optional<std::vector<std::string>> NamesIn(std::string_view directory, std::error_code& ec);
// Creates a directory and its missing ancestors (mode 0700 for the ones made here).
bool CreateDirectories(std::string_view path, std::error_code& ec);

}  // namespace pelorin::platform
