// The desktop's services with scripted answers: every request is recorded, with what the
// window showed at that moment, and answered from the script.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/services.h"

namespace pelorin::testing {

class ScriptedServices : public ui::Services {
 public:
  struct Box {
    ui::MessageBoxRequest request;
    std::string seen;  // what `onBox` noted while the box was up
  };

  int MessageBox(QWidget* owner, const ui::MessageBoxRequest& request) override;
  std::optional<std::vector<std::string>> GetOpenFileNames(
      QWidget* owner, const ui::OpenFileRequest& request) override;
  std::optional<std::string> BrowseForFolder(QWidget* owner, const std::string& title,
                                             const std::string& initial) override;
  bool IsShiftDown() override { return shift; }
  void OpenWithDesktop(const std::string& hostPath) override { opened.push_back(hostPath); }

  std::vector<Box> boxes;
  // The answer to a Yes/No box.
  bool answerYes = true;
  // Notes what the window shows while a box is up.
  std::function<std::string()> onBox;

  std::vector<ui::OpenFileRequest> fileRequests;
  // One answer per file dialog; a dialog beyond the script is cancelled.
  std::deque<std::optional<std::vector<std::string>>> fileAnswers;
  // Shift as the next question finds it; `shiftAfterDialog` replaces it once a file dialog
  // has closed.
  bool shift = false;
  std::optional<bool> shiftAfterDialog;

  std::vector<std::string> opened;

  struct FolderRequest {
    std::string title;
    std::string initial;
  };
  std::vector<FolderRequest> folderRequests;
  // One answer per folder dialog (a host path, or nothing for Cancel); a dialog beyond the
  // script is cancelled.
  std::deque<std::optional<std::string>> folderAnswers;
};

}  // namespace pelorin::testing
