// One folder's entries with what each is, for the search of a tree of album folders: a link to
// a folder is told apart from a folder, so that the search never follows one (a link back up
// the tree would make it endless, and an album reached twice would be filed twice).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pelorin::platform {

enum class EntryKind {
  kFile,          // a regular file, or a link to one
  kFolder,        // a folder itself
  kLinkToFolder,  // a symbolic link whose target is a folder
  kOther,         // anything else: a device, a socket, a dangling link
};

struct FolderEntry {
  std::string name;  // as the host spells it (UTF-8 bytes, never converted)
  EntryKind kind = EntryKind::kOther;
};

// The entries of the folder `winDir` (Windows form), "." and ".." left out, unsorted. Nothing,
// with the reason in `ec`, when the folder cannot be read.
std::optional<std::vector<FolderEntry>> ReadFolder(std::string_view winDir, std::error_code& ec);

// What `winPath` is, following a link (the folders a user names are taken as they lead).
std::optional<EntryKind> KindOf(std::string_view winPath, std::error_code& ec);

}  // namespace pelorin::platform
