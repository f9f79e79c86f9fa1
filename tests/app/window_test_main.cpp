// The window tests run in one QApplication on Qt's offscreen platform, prepared as the
// program prepares it.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/pelorin_app.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  pelorin::PrepareApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
