// The user's trash (as freedesktop.org lays out the trash), through GIO: the home trash for files
// on the home directory's file system, a .Trash/UID or .Trash-UID folder at the top of any other
// mount. Paths are Windows-form CP932 texts. Nothing of GIO shows outside this layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"

namespace pelorin::platform {

// Why a file could not go to the trash, judged before anything is touched.
enum class TrashRefusal {
  kNone,
  kNotRemovable,    // its directory takes no change from us (ec says why)
  kHomeTrashUnfit,  // on the home file system, but the home trash is elsewhere or not writable
  kNoDriveTrash,    // on another mount, with no .Trash/UID or .Trash-UID that could be had
  kSystemMount,     // a mount that GIO never trashes on (system internal)
  kForeignTrash,    // .Trash/UID there is another user's, or not a folder (trashDirectory)
};

struct TrashPlan {
  TrashRefusal refusal = TrashRefusal::kNone;
  std::error_code ec;
  std::string trashDirectory;  // Windows form: the trash folder that would take it
};

// Where `path` would go to the trash, or why it cannot: what can be told without writing. A
// trash folder that does not exist yet counts when the place where it would be made is
// writable (GIO creates it).
TrashPlan PlanTrash(std::string_view path);

// A file in the trash: the file under files/ and its .trashinfo under info/ (Windows form).
struct TrashedFile {
  std::string file;
  std::string info;
};

// Moves `path` to the trash with g_file_trash and finds where it went (the same inode under
// files/). On failure `ec` holds GIO's code (GioCategory) or an errno value, and `reason` GIO's
// own message (UTF-8, in the C locale English: for a log, not for the user) or, where no call
// failed, our own text.
std::optional<TrashedFile> MoveToTrash(std::string_view path, std::error_code& ec,
                                       std::string& reason);

// The trashed file that was `identity` at `path` before it went to the trash, if one of the
// trashes that could have taken it holds it.
std::optional<TrashedFile> FindInTrash(std::string_view path, const FileIdentity& identity);

// The trash folders of this user that a file at `path` could have gone to (Windows form): the
// home trash, and .Trash/UID and .Trash-UID at the top of the mount holding `path`.
std::vector<std::string> TrashFoldersFor(std::string_view path);

// Whether `trashed` is an entry that trashing `path` could have made: files/NAME and
// info/NAME.trashinfo of one of TrashFoldersFor(path), a real folder of this user reached
// through no symbolic link, NAME being the name GIO gives `path`'s file there (its own, or
// numbered after its stem when that is taken). Empty when it is; else why not (UTF-8).
std::string WhyNotTrashEntryFor(const TrashedFile& trashed, std::string_view path);

// The entries now in those trashes under a name GIO could have given `path`'s file.
std::vector<TrashedFile> TrashEntriesFor(std::string_view path);

// The records that a killed trash step of `path` left: NAME.trashinfo (and GIO's half-written
// NAME.trashinfo.XXXXXX) in info/ of those trashes, empty or naming `path`, whose files/NAME is
// not there. Windows form.
std::vector<std::string> StaleTrashRecordsFor(std::string_view path);

// Removes one such record, if it is still one.
bool RemoveStaleTrashRecord(std::string_view record, std::string_view path, std::error_code& ec);

// Puts a trashed file back at `path`, only while nothing bears that name (EEXIST), and removes
// its .trashinfo.
bool RestoreFromTrash(const TrashedFile& trashed, std::string_view path, std::error_code& ec);

}  // namespace pelorin::platform
