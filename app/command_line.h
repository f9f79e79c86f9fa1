// The window program's command line: files to open, or --help and --version, answered on the
// terminal as pelorin-cli answers them, before any window or display is asked for.
#pragma once

#include <string>
#include <vector>

namespace pelorin {

struct WindowCommandLine {
  enum class Action { kOpen, kHelp, kVersion, kUsageError };
  Action action = Action::kOpen;
  std::vector<std::string> files;  // as given, in order
  std::string error;               // for kUsageError: what was wrong
};

// Reads the arguments after the program's name, Qt's own options already taken out. "--" ends
// the options: every argument after it is a file, even one that begins with '-'.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

// Only whether --help or --version stands among `args` (before any "--"), for the look taken
// before Qt has removed its own options.
WindowCommandLine::Action AskedForHelpOrVersion(const std::vector<std::string>& args);

// The texts the two options print, each ending in a newline.
std::string WindowUsage();
std::string WindowVersion();

}  // namespace pelorin
