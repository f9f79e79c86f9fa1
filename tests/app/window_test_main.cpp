// The window tests run in one QApplication on Qt's offscreen platform, prepared as the
// program prepares it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/pelorin_app.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Runs from the window are journaled and may send replaced files to the trash: neither the
  // user's trash nor the user's state folder is any test's to touch.
  std::string home = (std::filesystem::temp_directory_path() / "pelorin-window-home-XXXXXX");
  if (::mkdtemp(home.data()) != nullptr) {
    ::setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
  }
  QApplication application(argc, argv);
  pelorin::PrepareApplication();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
