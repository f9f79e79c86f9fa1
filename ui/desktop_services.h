// The services on the real desktop: Qt's message box and dialogs, the keyboard's state and
// the desktop's document opener.
#pragma once

#include <QStringList>

#include "ui/services.h"

namespace pelorin::ui {

class DesktopServices : public Services {
 public:
  int MessageBox(QWidget* owner, const MessageBoxRequest& request) override;
  std::optional<std::vector<std::string>> GetOpenFileNames(QWidget* owner,
                                                           const OpenFileRequest& request) override;
  std::optional<std::string> BrowseForFolder(QWidget* owner, const std::string& title,
                                             const std::string& initial) override;
  bool IsShiftDown() override;
  void OpenWithDesktop(const std::string& hostPath) override;
};

// A Windows filter ("desc|pattern||") as Qt name filters. Patterns match without regard to
// letter case, as they do on Windows: "*.mp3" finds "TRACK.MP3" too.
QStringList QtNameFilters(const std::string& windowsFilter);

}  // namespace pelorin::ui
