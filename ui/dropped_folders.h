// A folder dropped onto the MP3 list stands for the MP3 files in it: its own files (not those of
// its subfolders) whose names end in ".mp3" in any case, in the order a file manager shows them.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace pelorin::ui {

// File names as a file manager orders them: runs of digits by their value ("2" before "10"),
// the rest without regard to letter case; names equal so far by their code points.
bool NaturalLess(const QString& a, const QString& b);

struct DroppedFiles {
  std::vector<std::string> files;  // host paths, a folder's in its place
  // Folders that could not be read, each "PATH: REASON" (UTF-8), and those without an MP3 file.
  std::vector<std::string> unreadable;
  std::vector<std::string> withoutMp3;
};

// The dropped host paths with every folder replaced by its MP3 files. Other items are kept as
// they came. Hidden files (a leading '.', such as the "._01.mp3" that other systems leave
// beside a track) are no tracks and stay out.
DroppedFiles ExpandDroppedFolders(const std::vector<std::string>& hostPaths);

}  // namespace pelorin::ui
