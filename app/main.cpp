#include <QApplication>

#include "app/pelorin_app.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  pelorin::PrepareApplication();
  pelorin::CPelorinApp app;
  app.InitInstance();
  return 0;
}
