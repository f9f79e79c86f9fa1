// Paths given on a command line, as the programs' arguments name them.
#pragma once

#include <string>

namespace pelorin::platform {

// A command-line path as the kernel reads it: relative to the working directory, and ".."
// taken after the symbolic links before it are followed, so "link/../x.mp3" is the file the
// shell names, not "x.mp3" beside the link. The last element keeps its own name (a track named
// by a link keeps the link's name), and elements that do not exist yet are taken as written.
// The result is an absolute host path; an empty argument stays empty.
std::string ResolveCommandLinePath(const std::string& hostPath);

}  // namespace pelorin::platform
