/*
 * Walks the trees under the given roots depth first and files an entry for each album, near miss
 * or place that could not be searched. FindAlbumFolders trims each root and hands it to one
 * Search, whose set of visited paths and list of results span all the roots. Root checks that the
 * path is a folder; Folder then sorts the entries by kind, judges the folder by what lies directly
 * in it and calls itself for the subfolders.
 */
#include "batch/album_folders.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "batch/natural_order.h"
#include "convert/path_text.h"
#include "platform/code_page.h"
#include "platform/folder_scan.h"
#include "platform/system_error.h"
#include "platform/win_path.h"

namespace pelorin::batch {
namespace {

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '\\') {
    path += '\\';
  }
  path += name;
  return path;
}

std::string HostOf(const std::string& winPath) {
  return platform::ToHostPath(winPath).value_or(winPath);
}

class Search {
 public:
  std::vector<AlbumFolder> found;

  void Root(const std::string& root) {
    std::error_code ec;
    const std::optional<platform::EntryKind> kind = platform::KindOf(root, ec);
    if (!kind || *kind != platform::EntryKind::kFolder) {
      AlbumFolder missing;
      missing.folder = HostOf(root);
      missing.hostForm = true;
      missing.verdict = FolderVerdict::kMissing;
      missing.detail = platform::SystemReason(kind ? ENOTDIR : ec.value());
      found.push_back(std::move(missing));
      return;
    }
    Folder(root);
  }

 private:
  // Each folder is searched once, whatever names lead to it.
  std::set<std::string> m_seen;

  void Folder(const std::string& folder) {
    // Paths are compared as spelled, byte for byte. With the roots Z:\a\b and Z:\a in that order,
    // b is filed under the first and passed over when the walk of Z:\a comes to it.
    if (!m_seen.insert(folder).second) {
      return;
    }
    std::error_code ec;
    const std::optional<std::vector<platform::FolderEntry>> entries =
        platform::ReadFolder(folder, ec);
    if (!entries) {
      AlbumFolder unreadable;
      unreadable.folder = folder;
      unreadable.verdict = FolderVerdict::kUnreadable;
      unreadable.detail = platform::SystemReason(ec);
      found.push_back(std::move(unreadable));
      return;
    }
    AlbumFolder here;
    here.folder = folder;
    std::vector<std::string> subfolders;
    std::vector<std::string> links;
    std::vector<std::string> playlists;
    std::string unnamed;
    for (const platform::FolderEntry& entry : *entries) {
      const bool mp3 = EndsWithNoCase(entry.name, ".mp3");
      const bool asx = EndsWithNoCase(entry.name, ".asx");
      const bool folderLike = entry.kind == platform::EntryKind::kFolder ||
                              entry.kind == platform::EntryKind::kLinkToFolder;
      if (!folderLike && !(entry.kind == platform::EntryKind::kFile && (mp3 || asx))) {
        continue;  // a cover, a log, a cue sheet: none of ours
      }
      // Converted only after the filter above, so that the unspellable name of a cover or a log
      // does not cost the folder its place as an album.
      const std::optional<std::string> name = platform::Utf8ToCp932(entry.name);
      if (!name || name->find('\\') != std::string::npos) {
        // A name the program cannot write down cannot be filed, and a folder it cannot name
        // cannot be searched: both are told, never passed over in silence.
        AlbumFolder bad;
        bad.folder = HostOf(folder) + "/" + entry.name;
        bad.hostForm = true;
        bad.verdict = FolderVerdict::kUnnamed;
        bad.detail = entry.name;
        // An unspellable folder gets an entry of its own, since its tree goes unsearched. An
        // unspellable file marks the folder that holds it instead, and just the first one met is
        // named.
        if (folderLike) {
          found.push_back(std::move(bad));
        } else if (unnamed.empty()) {
          unnamed = entry.name;
        }
        continue;
      }
      // The kind is asked before the extension: a folder called live.mp3 is a subfolder, not a
      // track.
      if (entry.kind == platform::EntryKind::kFolder) {
        subfolders.push_back(*name);
      } else if (entry.kind == platform::EntryKind::kLinkToFolder) {
        links.push_back(*name);
      } else if (mp3) {
        here.files.push_back(*name);
      } else {
        playlists.push_back(*name);
      }
    }
    here.playlists = static_cast<int>(playlists.size());
    std::sort(here.files.begin(), here.files.end(), NaturalLess);
    for (std::string& file : here.files) {
      file = Join(folder, file);
    }
    // Tested first, because the lists lack the unspellable name: with MP3 files and two playlists,
    // one of them unspellable, the count is 1 and the folder would pass for an album.
    if (!unnamed.empty()) {
      here.verdict = FolderVerdict::kUnnamed;
      here.detail = unnamed;
      found.push_back(std::move(here));
    } else if (here.playlists == 1 && !here.files.empty()) {
      here.playlist = Join(folder, playlists.front());
      found.push_back(std::move(here));
    } else if (here.playlists > 1) {
      here.verdict = FolderVerdict::kManyPlaylists;
      found.push_back(std::move(here));
    } else if (here.playlists == 1) {
      here.verdict = FolderVerdict::kNoMp3;
      found.push_back(std::move(here));
    } else if (!here.files.empty()) {
      here.verdict = FolderVerdict::kNoPlaylist;
      found.push_back(std::move(here));
    }
    std::vector<std::pair<std::string, bool>> below;
    for (std::string& name : subfolders) {
      below.emplace_back(std::move(name), false);
    }
    for (std::string& name : links) {
      below.emplace_back(std::move(name), true);
    }
    // Sorted together, so that a skipped link is listed among the subfolders where its name
    // belongs.
    std::sort(below.begin(), below.end(),
              [](const auto& x, const auto& y) { return NaturalLess(x.first, y.first); });
    for (const auto& [name, link] : below) {
      if (link) {
        AlbumFolder skipped;
        skipped.folder = Join(folder, name);
        skipped.verdict = FolderVerdict::kLinkNotFollowed;
        found.push_back(std::move(skipped));
      } else {
        Folder(Join(folder, name));
      }
    }
  }
};

}  // namespace

bool EndsWithNoCase(std::string_view name, std::string_view extension) {
  // `extension` must be in lower case, as only the name's A to Z are lowered. A name that is
  // nothing but the extension, such as ".mp3", does not match.
  if (name.size() <= extension.size()) {
    return false;
  }
  const std::string_view tail = name.substr(name.size() - extension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != extension[i]) {
      return false;
    }
  }
  return true;
}

std::vector<AlbumFolder> FindAlbumFolders(const std::vector<std::string>& roots) {
  Search search;
  for (const std::string& root : roots) {
    std::string folder = root;
    while (folder.size() > 3 && folder.back() == '\\') {
      folder.pop_back();
    }
    search.Root(folder);
  }
  // A member is not moved by a plain return, which would copy the whole list.
  return std::move(search.found);
}

}  // namespace pelorin::batch
