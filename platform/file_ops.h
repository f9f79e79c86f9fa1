// The Windows kernel's path-level file services, on this host. Paths are Windows-form CP932
// texts (see win_path.h); every call gives true (nonzero) on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_state.h"

namespace pelorin::platform {

inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;

// The file that `path` leads to (through a symbolic link); empty when it leads nowhere.
std::optional<FileIdentity> IdentityOf(std::string_view path);

// What `path` leads to, following a symbolic link (`link` tells that the name is one): enough to
// tell later whether the file is still the same file with the same bytes (SameContentAs).
std::optional<FileFacts> StatusOf(std::string_view path, std::error_code& ec);

// Why the name `path` could not be removed by this user now (its directory takes no change
// from us, a read-only mount, a sticky directory of someone else's), or nothing.
std::error_code CheckRemovable(std::string_view path);

// CopyFile. Refuses to copy a file onto itself before anything is opened for writing. The bytes
// go to a temporary sibling that is renamed over the target, so a target is never half
// written; the copy keeps the source's mode and modification time where the file system holds
// them. With failIfExists an existing target is left alone and the call fails. A read-only or
// locked target fails. This form tells only whether; the one below gives the reason.
bool CopyFile(std::string_view source, std::string_view target, bool failIfExists,
              Durability durability = Durability::kCache);

// What is at `path` now, not following a symbolic link; empty when nothing bears the name.
std::optional<SeenFile> SeenFileAt(std::string_view path);

// What a copy reports beside its reason.
struct CopyReport {
  // In: files that the copy must never replace (EEXIST): what this run has written.
  std::vector<FileIdentity> ownFiles;
  // In: what the copy may find at the target.
  TargetRule target;
  // Out: the source as it was opened; whether the copy took the target's name (a failure
  // after that is the flush of the directory); the copy's identity.
  FileFacts source;
  bool placed = false;
  FileIdentity copy;
  // Out: the target held a file that the plan did not decide to replace (the reason is EEXIST).
  bool unplanned = false;
  // Out: a temporary file of the copy's that could not be removed (emptied first), and why.
  std::string partialLeft;  // Windows form
  std::error_code partialError;
};
bool CopyFile(std::string_view source, std::string_view target, bool failIfExists,
              Durability durability, std::error_code& ec, CopyReport* report);

// DeleteFile: fails for a read-only file, a file another opener holds, and a directory.
bool DeleteFile(std::string_view path);
bool DeleteFile(std::string_view path, std::error_code& ec);

// MoveFile: fails when the target exists. Works across file systems (copy, then delete).
bool MoveFile(std::string_view source, std::string_view target);

// Puts `source` in place of `target` in one step: at no moment is neither there. The target
// keeps its mode. Across file systems the bytes are copied into a sibling of the target first.
// Fails for a read-only or locked target. `source` is gone afterwards on success.
bool ReplaceFile(std::string_view source, std::string_view target,
                 Durability durability = Durability::kCache);
bool ReplaceFile(std::string_view source, std::string_view target, Durability durability,
                 std::error_code& ec);

// Removes from `directory` the temporary files that a killed run of ours left there: names of
// exactly the form ours have, that no running program holds. Gives how many went.
int RemoveStaleTemporaryFiles(std::string_view directory);

// CreateDirectory: fails when the parent is missing or the name exists.
bool CreateDirectory(std::string_view path);
bool CreateDirectory(std::string_view path, std::error_code& ec);

// `ec` made true for a missing `path` (ENOENT, ENOTDIR): EROFS when the nearest existing
// ancestor lies on a read-only mount, so that the user reads of the medium, not of a folder.
std::error_code ReadOnlyIfMissing(std::string_view path, const std::error_code& ec);

// GetFileAttributes: kInvalidFileAttributes when the path cannot be found or looked at
// (StatusOf tells which).
std::uint32_t GetFileAttributes(std::string_view path);

// The longest name a host directory entry may have, in bytes of UTF-8.
inline constexpr std::size_t kMaxHostNameBytes = 255;

// GetModuleFileName: the running executable in Windows form; empty when it cannot be named.
std::optional<std::string> GetModuleFileName();

}  // namespace pelorin::platform
