#include "platform/trash.h"

#include <dirent.h>
#include <gio/gio.h>
#include <gio/gunixmounts.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/file_ops.h"
#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

std::error_code Errno(int error) {
  return {error != 0 ? error : EIO, std::generic_category()};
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

}  // namespace

std::optional<TrashedFile> FindInTrash(std::string_view path, const FileIdentity& identity) {
  const std::optional<std::string> host = ToHostPath(path);
  return host ? Find(*host, identity) : std::nullopt;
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
    ec = Errno(error != nullptr && error->code == G_IO_ERROR_NOT_SUPPORTED ? ENOTSUP : EIO);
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
  reason = "trashed, but not found in the trash";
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
  // The file is back; a .trashinfo left over would only show a stale entry in the trash.
  ::unlink(info->c_str());
  return true;
}

}  // namespace pelorin::platform
