/*
 * Reads the window program's arguments in two passes and holds its help and version texts.
 * AskedForHelpOrVersion looks at the raw arguments before Qt starts and skips what it does not
 * know; ParseWindowCommandLine then sorts what Qt has left into files, an action or an error.
 */
#include "app/command_line.h"

namespace pelorin {
namespace {

bool IsHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h";
}

}  // namespace

// The first match wins, and unknown options are passed over because Qt's own are still present:
// "-style X --help" gives kHelp.
WindowCommandLine::Action AskedForHelpOrVersion(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") {
      break;
    }
    if (IsHelp(arg)) {
      return WindowCommandLine::Action::kHelp;
    }
    if (arg == "--version") {
      return WindowCommandLine::Action::kVersion;
    }
  }
  return WindowCommandLine::Action::kOpen;
}

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
  WindowCommandLine line;
  // Turns false at the first "--"; a second "--" is then taken as a file.
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && (IsHelp(arg) || arg == "--version")) {
      line.action =
          IsHelp(arg) ? WindowCommandLine::Action::kHelp : WindowCommandLine::Action::kVersion;
      // Files collected so far are dropped, so an action other than kOpen comes with an empty
      // list.
      line.files.clear();
      return line;
    }
    // An option this program does not know would otherwise become an MP3 row named after it.
    if (options && arg.size() > 1 && arg.front() == '-') {
      // A lone "-" has size 1 and does not get here; it is kept as a file.
      line.action = WindowCommandLine::Action::kUsageError;
      line.error = "unknown option " + arg;
      line.files.clear();
      return line;
    }
    line.files.push_back(arg);
  }
  return line;
}

std::string WindowUsage() {
  return "usage: pelorin [FILE...]\n"
         "\n"
         "Opens the Pelorin window (its texts are Japanese). A FILE whose name ends in .asx\n"
         "(any case) is loaded as the playlist; the others join the MP3 list in the order\n"
         "given, as if dropped. A folder stands for the MP3 files in it.\n"
         "\n"
         "options:\n"
         "  --help                this text\n"
         "  --version             the program's name and version\n"
         "  --                    every argument after it is a FILE, even one beginning with -\n"
         "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
         "\n"
         "pelorin-cli runs the same conversion from a terminal (pelorin-cli --help).\n";
}

std::string WindowVersion() {
  return std::string("pelorin ") + PELORIN_VERSION + "\n";
}

}  // namespace pelorin
