/*
 * Answers each request at once from queues and flags the test sets beforehand, recording it first
 * so that cancelled dialogs are counted too.
 */
#include "tests/app/scripted_services.h"

namespace pelorin::testing {

int ScriptedServices::MessageBox(QWidget*, const ui::MessageBoxRequest& request) {
  // `onBox` runs before the push, so inside it `boxes` does not yet hold this box.
  boxes.push_back(Box{request, onBox ? onBox() : std::string()});
  if (request.buttons == ui::BoxButtons::kYesNo) {
    return answerYes ? ui::kIdYes : ui::kIdNo;
  }
  return ui::kIdOk;
}

std::optional<std::vector<std::string>> ScriptedServices::GetOpenFileNames(
    QWidget*, const ui::OpenFileRequest& request) {
  fileRequests.push_back(request);
  // Applied on a cancelled dialog too, and never reset: it holds for each later file dialog.
  if (shiftAfterDialog) {
    shift = *shiftAfterDialog;
  }
  if (fileAnswers.empty()) {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> answer = std::move(fileAnswers.front());
  fileAnswers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedServices::BrowseForFolder(QWidget*, const std::string& title,
                                                             const std::string& initial) {
  folderRequests.push_back(FolderRequest{title, initial});
  if (folderAnswers.empty()) {
    return std::nullopt;
  }
  // Moved out first, since pop_front destroys the element; a queued nullopt uses up its turn as a
  // Cancel.
  std::optional<std::string> answer = std::move(folderAnswers.front());
  folderAnswers.pop_front();
  return answer;
}

}  // namespace pelorin::testing
