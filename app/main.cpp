#include <QApplication>
#include <string>
#include <vector>

#include "app/pelorin_app.h"
#include "platform/command_line_path.h"

int main(int argc, char* argv[]) {
  // Qt takes its own options (-platform, -style ...) out of argv; what is left are files.
  QApplication application(argc, argv);
  pelorin::PrepareApplication();
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    files.push_back(pelorin::platform::ResolveCommandLinePath(argv[i]));
  }
  pelorin::CPelorinApp app;
  app.InitInstance(files);
  return 0;
}
