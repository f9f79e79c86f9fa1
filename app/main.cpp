#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/pelorin_app.h"
#include "platform/command_line_path.h"

namespace {

constexpr int kExitUsage = 2;

// Text on standard output; a failed write (>/dev/full) is a failure, as for pelorin-cli.
int Print(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  return written && std::fflush(stdout) == 0 ? 0 : kExitUsage;
}

std::vector<std::string> Arguments(int argc, char* argv[]) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Answered on the terminal before Qt is started: no window, and no display needed.
  switch (pelorin::AskedForHelpOrVersion(Arguments(argc, argv))) {
    case pelorin::WindowCommandLine::Action::kHelp:
      return Print(pelorin::WindowUsage());
    case pelorin::WindowCommandLine::Action::kVersion:
      return Print(pelorin::WindowVersion());
    default:
      break;
  }
  // Qt takes its own options (-platform, -style ...) out of argv; what is left are files.
  QApplication application(argc, argv);
  const pelorin::WindowCommandLine line = pelorin::ParseWindowCommandLine(Arguments(argc, argv));
  if (line.action == pelorin::WindowCommandLine::Action::kUsageError) {
    std::fprintf(stderr, "pelorin: %s\nTry 'pelorin --help' for more information.\n",
                 line.error.c_str());
    return kExitUsage;
  }
  pelorin::PrepareApplication();
  std::vector<std::string> files;
  for (const std::string& arg : line.files) {
    files.push_back(pelorin::platform::ResolveCommandLinePath(arg));
  }
  pelorin::CPelorinApp app;
  app.InitInstance(files);
  return 0;
}
