// The search for album folders under the folders a user names. An album folder holds exactly
// one playlist (*.asx, any case) and one or more MP3 files (*.mp3, any case) directly in it;
// its files pair with the playlist's entries in the natural order of their names. Folders that
// hold MP3 files or playlists and are no album are kept too, with the reason, so the user sees
// what was left alone. The search goes down every folder but never through a symbolic link.
#pragma once

#include <string>
#include <vector>

namespace pelorin::batch {

enum class FolderVerdict {
  kAlbum,
  kNoPlaylist,       // MP3 files and no playlist
  kManyPlaylists,    // more than one playlist
  kNoMp3,            // a playlist and no MP3 file
  kLinkNotFollowed,  // a symbolic link to a folder: not searched
  kUnreadable,       // the folder could not be read (reason in `detail`)
  kUnnamed,          // a name in it that Shift-JIS (CP932) cannot spell (in `detail`, UTF-8)
  kMissing,          // a folder named on the command line that is not one (reason in `detail`)
};

struct AlbumFolder {
  std::string folder;     // Windows form, CP932; for kUnnamed and kMissing, the host path
  bool hostForm = false;  // `folder` is a host path (UTF-8), not a Windows-form one
  FolderVerdict verdict = FolderVerdict::kAlbum;
  std::string playlist;            // Windows form, for an album
  std::vector<std::string> files;  // Windows form, natural order of their names
  int playlists = 0;
  std::string detail;  // the system's reason (CP932) or the name that cannot be spelled
};

// Every album folder under each of `roots` (Windows form), and every folder that is no album
// but holds MP3 files or playlists, or could not be searched. A root that is itself a link is
// followed (the user named it); links below it are not. In the order of the roots, each tree
// folder by folder in natural order, a folder before the folders in it; a folder reached twice
// (the same root given twice) is listed once.
std::vector<AlbumFolder> FindAlbumFolders(const std::vector<std::string>& roots);

bool EndsWithNoCase(std::string_view name, std::string_view extension);

}  // namespace pelorin::batch
