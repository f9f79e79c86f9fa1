// The application object: it runs the main window modally, and the program ends when the
// window closes.
#pragma once

#include <string>
#include <vector>

namespace pelorin {

class CPelorinApp {
 public:
  // Needs the QApplication. `files` (absolute host paths) are handed to the window once it
  // shows, as if dropped (CPelorinDlg::OpenFiles). Gives false, so the program ends once the
  // window has closed.
  bool InitInstance(const std::vector<std::string>& files = {});
};

// The program's name: the caption of its message boxes.
inline constexpr const char* kProgramName = "Pelorin";

// Sets the program's name, its icon and the Japanese texts of Qt's own dialogs.
void PrepareApplication();

}  // namespace pelorin
