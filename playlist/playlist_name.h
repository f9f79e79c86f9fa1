// Which of the files handed to the programs is the playlist.
#pragma once

#include <string_view>

namespace pelorin {

// True when the name ends in ".asx", in any letter case: the one file of a drop, a command
// line or an "open with" that is loaded as the playlist.
bool IsPlaylistName(std::string_view path);

}  // namespace pelorin
