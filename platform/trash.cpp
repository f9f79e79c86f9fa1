#include "platform/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixmounts.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_ops.h"
#include "platform/messages.h"
#include "platform/posix_detail.h"
#include "platform/system_error.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

using detail::Errno;

// A failure of GIO's, kept as GIO's code: one of its file errors as the code GIO itself gives
// for it, anything else (or no error at all) as GIO's general failure.
std::error_code GioReason(const GError* error) {
  if (error != nullptr && error->domain == G_IO_ERROR) {
    return GioError(error->code);
  }
#if GLIB_CHECK_VERSION(2, 74, 0)
  if (error != nullptr && error->domain == G_FILE_ERROR) {
    return GioError(g_io_error_from_file_error(static_cast<GFileError>(error->code)));
  }
#endif
  return GioError(G_IO_ERROR_FAILED);
}

std::string HomeDirectory() {
  // GIO reads $HOME the same way.
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' ? std::string(home) : std::string(g_get_home_dir());
}

std::string HomeTrash() {
  // GIO's user data directory: $XDG_DATA_HOME when absolute, else ~/.local/share.
  return std::string(g_get_user_data_dir()) + "/Trash";
}

// The mount point holding `hostPath`: the highest ancestor on its device.
std::string TopDirectoryOf(const std::string& hostPath, dev_t device) {
  std::string top = hostPath;
  while (top.size() > 1) {
    std::string parent = detail::ParentOf(top);
    while (parent.size() > 1 && parent.back() == '/') {
      parent.pop_back();
    }
    if (parent.empty()) {
      parent.assign(1, '/');  // not = "/": GCC 12 takes that for an overlapping copy (-Wrestrict)
    }
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) {
      break;
    }
    top = parent;
  }
  return top;
}

// The nearest existing ancestor of `hostPath` (or itself): writable by us and on `device`.
bool CanBeMadeOn(const std::string& hostPath, dev_t device) {
  std::string at = hostPath;
  for (;;) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) {
      return S_ISDIR(st.st_mode) && st.st_dev == device && ::access(at.c_str(), W_OK | X_OK) == 0;
    }
    if (errno != ENOENT || at.size() <= 1) {
      return false;
    }
    at = detail::ParentOf(at);
    while (at.size() > 1 && at.back() == '/') {
      at.pop_back();
    }
  }
}

std::string Uid() {
  return std::to_string(::getuid());
}

// The trash folders of the top directory `top`, in GIO's order of choice.
std::vector<std::string> DriveTrashes(const std::string& top) {
  const std::string base = top == "/" ? std::string() : top;
  return {base + "/.Trash/" + Uid(), base + "/.Trash-" + Uid()};
}

std::optional<std::string> WinForm(const std::string& host) {
  return FromHostPath(host);
}

bool InfoNameFor(const std::string& filesDir, const std::string& name, std::string& info) {
  // files/ and info/ are siblings in every trash.
  info = filesDir.substr(0, filesDir.size() - std::string_view("files").size()) + "info/" + name +
         ".trashinfo";
  return true;
}

// A FUSE file system, whose directory entries need not carry the inode numbers that stat gives.
bool IsUserSpace(DIR* dir) {
  struct statfs fs {};
  constexpr long kFuseMagic = 0x65735546;
  return ::fstatfs(::dirfd(dir), &fs) == 0 && fs.f_type == kFuseMagic;
}

std::optional<TrashedFile> Find(const std::string& host, const FileIdentity& identity) {
  std::vector<std::string> candidates = {HomeTrash() + "/files"};
  const std::string directory = detail::ParentOf(host);
  struct stat st {};
  if (::stat(directory.c_str(), &st) == 0) {
    for (const std::string& trash : DriveTrashes(TopDirectoryOf(directory, st.st_dev))) {
      candidates.push_back(trash + "/files");
    }
  }
  for (const std::string& files : candidates) {
    DIR* dir = ::opendir(files.c_str());
    if (dir == nullptr) {
      continue;
    }
    std::optional<std::string> found;
    while (const struct dirent* entry = ::readdir(dir)) {
      // Not by d_ino alone: a user-space file system may give other numbers there than stat.
      if (entry->d_ino != identity.inode && entry->d_type != DT_UNKNOWN && entry->d_ino > 1 &&
          !IsUserSpace(dir)) {
        continue;
      }
      const std::string candidate = files + "/" + entry->d_name;
      struct stat file {};
      if (::lstat(candidate.c_str(), &file) == 0 &&
          static_cast<std::uint64_t>(file.st_dev) == identity.device &&
          static_cast<std::uint64_t>(file.st_ino) == identity.inode) {
        found = entry->d_name;
        break;
      }
    }
    ::closedir(dir);
    if (found) {
      std::string info;
      InfoNameFor(files, *found, info);
      const std::optional<std::string> winFile = WinForm(files + "/" + *found);
      const std::optional<std::string> winInfo = WinForm(info);
      if (winFile && winInfo) {
        return TrashedFile{*winFile, *winInfo};
      }
    }
  }
  return std::nullopt;
}

// The nearest existing directory at or above `hostPath`'s folder, and its device.
bool ExistingFolderOf(const std::string& hostPath, std::string& folder, struct stat& st) {
  folder = detail::ParentOf(hostPath);
  for (;;) {
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return true;
    }
    if (folder.size() <= 1) {
      return false;
    }
    folder = detail::ParentOf(folder);
  }
}

// The trash folders (host form) a file at `hostPath` could have gone to, in GIO's order.
std::vector<std::string> HostTrashesFor(const std::string& hostPath) {
  std::vector<std::string> trashes = {HomeTrash()};
  std::string folder;
  struct stat st {};
  if (ExistingFolderOf(hostPath, folder, st)) {
    for (std::string& trash : DriveTrashes(TopDirectoryOf(folder, st.st_dev))) {
      if (std::find(trashes.begin(), trashes.end(), trash) == trashes.end()) {
        trashes.push_back(std::move(trash));
      }
    }
  }
  return trashes;
}

std::string BaseName(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// GIO names a trashed file as it was, or, when that name is taken, with a number from 2 on put
// after its stem (the part before its first '.'). Letters are compared without case: on a stick
// the file trashed may be spelled otherwise than the run's destination names it.
bool IsTrashNameFor(std::string_view name, std::string_view base) {
  const auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
             return lower(x) == lower(y);
           });
  };
  if (same(name, base)) {
    return true;
  }
  const std::size_t dot = base.find('.');
  const std::string_view stem = base.substr(0, dot == std::string_view::npos ? base.size() : dot);
  const std::string_view rest =
      dot == std::string_view::npos ? std::string_view() : base.substr(dot);
  if (name.size() < stem.size() + rest.size() + 2 || !same(name.substr(0, stem.size()), stem) ||
      !same(name.substr(name.size() - rest.size()), rest) || name[stem.size()] != '.') {
    return false;
  }
  const std::string_view number =
      name.substr(stem.size() + 1, name.size() - stem.size() - 1 - rest.size());
  return !number.empty() && number[0] != '0' &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A folder of this user's own, not a symbolic link.
bool IsOwnFolder(const std::string& hostPath) {
  struct stat st {};
  return ::lstat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool IsOwnTrash(const std::string& trash) {
  return IsOwnFolder(trash) && IsOwnFolder(trash + "/files") && IsOwnFolder(trash + "/info");
}

std::vector<std::string> NamesInFolder(const std::string& hostDir) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(hostDir.c_str());
  if (dir == nullptr) {
    return names;
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A .trashinfo record of `trash` that a killed trash step of `hostPath` could have left:
// empty (made to hold the name, not yet written), or naming that path.
bool IsRecordOf(const std::string& record, const std::string& trash, const std::string& hostPath) {
  struct stat st {};
  constexpr off_t kLargestRecord = 64 << 10;
  if (::lstat(record.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
      st.st_size > kLargestRecord) {
    return false;
  }
  if (st.st_size == 0) {
    return true;
  }
  std::string text;
  const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  text.resize(static_cast<std::size_t>(st.st_size));
  std::error_code read;
  const std::int64_t n = detail::ReadFully(fd, text.data(), text.size(), std::nullopt, read);
  ::close(fd);
  if (n < 0) {
    return false;
  }
  text.resize(static_cast<std::size_t>(n));
  const std::size_t at = text.find("\nPath=");
  if (at == std::string::npos) {
    return false;
  }
  const std::size_t end = std::min(text.find('\n', at + 1), text.size());
  const std::string path = PercentDecoded(std::string_view(text).substr(at + 6, end - at - 6));
  if (!path.empty() && path[0] == '/') {
    return path == hostPath;
  }
  // A drive's trash names its files from the top of the drive.
  const bool shared = trash.ends_with("/.Trash/" + Uid());
  const std::string drive =
      shared ? detail::ParentOf(detail::ParentOf(trash)) : detail::ParentOf(trash);
  return (drive == "/" ? "/" + path : drive + "/" + path) == hostPath;
}

// The stem of a record's name ("NAME.trashinfo", or GIO's "NAME.trashinfo.XXXXXX" while it
// writes it), or nothing.
std::optional<std::string> RecordStem(std::string_view name) {
  constexpr std::string_view kInfo = ".trashinfo";
  if (name.ends_with(kInfo)) {
    return std::string(name.substr(0, name.size() - kInfo.size()));
  }
  constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
  if (name.size() > kInfo.size() + kSuffix &&
      name.substr(name.size() - kSuffix - kInfo.size(), kInfo.size()) == kInfo &&
      name[name.size() - kSuffix] == '.') {
    return std::string(name.substr(0, name.size() - kSuffix - kInfo.size()));
  }
  return std::nullopt;
}

bool IsStaleRecord(const std::string& trash, const std::string& name, const std::string& hostPath) {
  const std::optional<std::string> stem = RecordStem(name);
  struct stat st {};
  return stem && IsTrashNameFor(*stem, BaseName(hostPath)) &&
         ::lstat((trash + "/files/" + *stem).c_str(), &st) != 0 && errno == ENOENT &&
         IsRecordOf(trash + "/info/" + name, trash, hostPath);
}
}  // namespace

std::optional<TrashedFile> FindInTrash(std::string_view path, const FileIdentity& identity) {
  const std::optional<std::string> host = ToHostPath(path);
  return host ? Find(*host, identity) : std::nullopt;
}

std::vector<std::string> TrashFoldersFor(std::string_view path) {
  std::vector<std::string> folders;
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    return folders;
  }
  for (const std::string& trash : HostTrashesFor(*host)) {
    if (std::optional<std::string> win = WinForm(trash)) {
      folders.push_back(std::move(*win));
    }
  }
  return folders;
}

std::string WhyNotTrashEntryFor(const TrashedFile& trashed, std::string_view path) {
  const std::optional<std::string> host = ToHostPath(path);
  const std::optional<std::string> file = ToHostPath(trashed.file);
  const std::optional<std::string> info = ToHostPath(trashed.info);
  if (!host || !file || !info) {
    return "not a path of this system";
  }
  const std::string files = detail::ParentOf(*file);
  const std::string name = BaseName(*file);
  if (!files.ends_with("/files")) {
    return "not in the files folder of a trash";
  }
  const std::string trash = files.substr(0, files.size() - 6);
  const std::vector<std::string> trashes = HostTrashesFor(*host);
  if (std::find(trashes.begin(), trashes.end(), trash) == trashes.end()) {
    return "not in a trash of this user that the file could have gone to";
  }
  if (!IsTrashNameFor(name, BaseName(*host))) {
    return "not a name the trash gives this file";
  }
  if (*info != trash + "/info/" + name + ".trashinfo") {
    return "its record is not the trash's record of it";
  }
  if (!IsOwnTrash(trash)) {
    return "the trash is not a folder of this user's own";
  }
  return {};
}

std::vector<TrashedFile> TrashEntriesFor(std::string_view path) {
  std::vector<TrashedFile> entries;
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    return entries;
  }
  const std::string base = BaseName(*host);
  for (const std::string& trash : HostTrashesFor(*host)) {
    if (!IsOwnTrash(trash)) {
      continue;
    }
    for (const std::string& name : NamesInFolder(trash + "/files")) {
      if (!IsTrashNameFor(name, base)) {
        continue;
      }
      const std::optional<std::string> file = WinForm(trash + "/files/" + name);
      const std::optional<std::string> info = WinForm(trash + "/info/" + name + ".trashinfo");
      if (file && info) {
        entries.push_back(TrashedFile{*file, *info});
      }
    }
  }
  return entries;
}

std::vector<std::string> StaleTrashRecordsFor(std::string_view path) {
  std::vector<std::string> records;
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    return records;
  }
  for (const std::string& trash : HostTrashesFor(*host)) {
    if (!IsOwnTrash(trash)) {
      continue;
    }
    for (const std::string& name : NamesInFolder(trash + "/info")) {
      if (IsStaleRecord(trash, name, *host)) {
        if (std::optional<std::string> win = WinForm(trash + "/info/" + name)) {
          records.push_back(std::move(*win));
        }
      }
    }
  }
  std::sort(records.begin(), records.end());
  return records;
}

bool RemoveStaleTrashRecord(std::string_view record, std::string_view path, std::error_code& ec) {
  ec.clear();
  const std::optional<std::string> host = ToHostPath(path);
  const std::optional<std::string> hostRecord = ToHostPath(record);
  if (!host || !hostRecord) {
    ec = Errno(EINVAL);
    return false;
  }
  const std::string info = detail::ParentOf(*hostRecord);
  const std::string trash = detail::ParentOf(info);
  const std::vector<std::string> trashes = HostTrashesFor(*host);
  if (!info.ends_with("/info") ||
      std::find(trashes.begin(), trashes.end(), trash) == trashes.end() || !IsOwnTrash(trash) ||
      !IsStaleRecord(trash, BaseName(*hostRecord), *host)) {
    ec = Errno(ESTALE);
    return false;
  }
  if (fault::ShouldFail(fault::Op::kUnlink)) {
    ec = detail::Io();
    return false;
  }
  if (::unlink(hostRecord->c_str()) != 0 && errno != ENOENT) {
    ec = Errno(errno);
    return false;
  }
  return true;
}

TrashPlan PlanTrash(std::string_view path) {
  TrashPlan plan;
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    plan.refusal = TrashRefusal::kNotRemovable;
    plan.ec = Errno(EINVAL);
    return plan;
  }
  if (const std::error_code removable = CheckRemovable(path)) {
    plan.refusal = TrashRefusal::kNotRemovable;
    plan.ec = removable;
    return plan;
  }
  struct stat file {};
  struct stat home {};
  if (::lstat(host->c_str(), &file) != 0) {
    plan.refusal = TrashRefusal::kNotRemovable;
    plan.ec = Errno(errno);
    return plan;
  }
  if (::stat(HomeDirectory().c_str(), &home) == 0 && home.st_dev == file.st_dev) {
    // GIO renames into the home trash, so it must be on the same file system.
    const std::string trash = HomeTrash();
    if (!CanBeMadeOn(trash + "/files", file.st_dev) || !CanBeMadeOn(trash + "/info", file.st_dev)) {
      plan.refusal = TrashRefusal::kHomeTrashUnfit;
      return plan;
    }
    plan.trashDirectory = WinForm(trash).value_or(trash);
    return plan;
  }
  const std::string top = TopDirectoryOf(*host, file.st_dev);
  GUnixMountEntry* mount = g_unix_mount_at(top.c_str(), nullptr);
  const bool internal = mount == nullptr || g_unix_mount_is_system_internal(mount);
  if (mount != nullptr) {
    g_unix_mount_free(mount);
  }
  if (internal) {
    plan.refusal = TrashRefusal::kSystemMount;
    return plan;
  }
  const std::string base = top == "/" ? std::string() : top;
  // .Trash shared by all users: a real directory with the sticky bit, holding ours.
  struct stat shared {};
  const std::string sharedTrash = base + "/.Trash";
  if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0) {
    // Ours in the shared folder, or not usable at all: GIO refuses someone else's folder or a
    // link there only once it is trashing, so the plan refuses it first.
    struct stat mine {};
    const std::string ownShared = sharedTrash + "/" + Uid();
    if (::lstat(ownShared.c_str(), &mine) == 0 &&
        (!S_ISDIR(mine.st_mode) || mine.st_uid != ::getuid())) {
      plan.refusal = TrashRefusal::kForeignTrash;
      plan.trashDirectory = WinForm(ownShared).value_or(ownShared);
      return plan;
    }
  }
  if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0 &&
      CanBeMadeOn(sharedTrash + "/" + Uid() + "/files", file.st_dev)) {
    plan.trashDirectory = WinForm(sharedTrash + "/" + Uid()).value_or(sharedTrash);
    return plan;
  }
  const std::string own = base + "/.Trash-" + Uid();
  struct stat ownStat {};
  if (::lstat(own.c_str(), &ownStat) == 0 &&
      (!S_ISDIR(ownStat.st_mode) || ownStat.st_uid != ::getuid())) {
    plan.refusal = TrashRefusal::kNoDriveTrash;  // GIO would refuse someone else's or a link
    return plan;
  }
  if (!CanBeMadeOn(own + "/files", file.st_dev)) {
    plan.refusal = TrashRefusal::kNoDriveTrash;
    return plan;
  }
  plan.trashDirectory = WinForm(own).value_or(own);
  return plan;
}

std::optional<TrashedFile> MoveToTrash(std::string_view path, std::error_code& ec,
                                       std::string& reason) {
  ec.clear();
  reason.clear();
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    ec = Errno(EINVAL);
    return std::nullopt;
  }
  struct stat before {};
  if (::lstat(host->c_str(), &before) != 0) {
    ec = Errno(errno);
    return std::nullopt;
  }
  GFile* file = g_file_new_for_path(host->c_str());
  GError* error = nullptr;
  const gboolean trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (!trashed) {
    reason = error != nullptr && error->message != nullptr ? error->message : "";
    // GIO's own code, in its own category: the user reads its Japanese text.
    ec = GioReason(error);
    if (error != nullptr) {
      g_error_free(error);
    }
    return std::nullopt;
  }
  // GIO renamed it within its file system: the same inode under files/ of one of the trashes.
  const FileIdentity identity{static_cast<std::uint64_t>(before.st_dev),
                              static_cast<std::uint64_t>(before.st_ino)};
  if (std::optional<TrashedFile> found = Find(*host, identity)) {
    return found;
  }
  ec = Errno(ENOENT);
  reason = messages::kTrashedButNotFound;
  return std::nullopt;
}

bool RestoreFromTrash(const TrashedFile& trashed, std::string_view path, std::error_code& ec) {
  const std::optional<std::string> from = ToHostPath(trashed.file);
  const std::optional<std::string> to = ToHostPath(path);
  const std::optional<std::string> info = ToHostPath(trashed.info);
  if (!from || !to || !info) {
    ec = Errno(EINVAL);
    return false;
  }
  if ((ec = detail::RenameNoReplace(*from, *to))) {
    return false;
  }
  if ((ec = detail::SyncDirectoryOf(*to))) {
    return false;
  }
  // The file is back; a .trashinfo left over would show a stale entry in the trash, so it is
  // named when it cannot go (a later undo takes it away).
  if (fault::ShouldFail(fault::Op::kUnlink)) {
    ec = detail::Io();
    return false;
  }
  if (::unlink(info->c_str()) != 0 && errno != ENOENT) {
    ec = Errno(errno);
    return false;
  }
  return true;
}

}  // namespace pelorin::platform
