#include "app/mp3_list_ctrl.h"

#include <QWidget>

#include "app/window_texts.h"
#include "convert/track_file_list.h"
#include "platform/win_path.h"
#include "ui/dropped_folders.h"
#include "ui/host_paths.h"
#include "ui/qstring_conversion.h"
#include "ui/services.h"

namespace pelorin {

void CMp3ListCtrl::AddFile(std::string_view path) {
  const int count = GetItemCount();
  if (IsNewTrackRow(path, count, [this](int row) { return GetItemText(row, 0); })) {
    InsertItem(count, path);
  }
}

void CMp3ListCtrl::UpdateButtons() {
  const int n = GetItemCount();
  const int s = GetSelectionMark();
  const bool any = !m_bLocked && s != -1 && n != 0;
  Enable(m_pBtnUp, any && s != 0);
  Enable(m_pBtnDown, any && s != n - 1);
  Enable(m_pBtnDelete, any);
}

void CMp3ListCtrl::Enable(QWidget* button, bool enabled) {
  // A button that goes off with the focus would hand it on to the next one: after ↓ at the
  // bottom that is 削除, and one Space too many would remove a row. The list takes it back.
  if (!enabled && button->hasFocus() && Window() != nullptr) {
    Window()->setFocus(Qt::OtherFocusReason);
  }
  button->setEnabled(enabled);
}

void CMp3ListCtrl::AddHostPaths(const std::vector<std::string>& hostPaths) {
  const ui::NamedPaths paths = ui::NameHostPaths(hostPaths);
  for (const std::string& path : paths.named) {
    AddFile(path);
  }
  ui::ReportRefusedPaths(Window(), paths.refused);
}

QString CMp3ListCtrl::DisplayText(int, std::string_view text) const {
  return ui::FromCp932(platform::DisplayPath(text));
}

void CMp3ListCtrl::OnClick() {
  UpdateButtons();
}

void CMp3ListCtrl::OnKeyUp() {
  UpdateButtons();
}

void CMp3ListCtrl::OnDropFiles(const std::vector<std::string>& hostPaths) {
  // Shift as the drop carries it: asked of the keyboard instead, the answer on Wayland is "not
  // held" while another program's window has the keyboard.
  const bool append = IsDropShiftHeld();
  if (hostPaths.empty()) {
    return;
  }
  const ui::DroppedFiles dropped = ui::ExpandDroppedFolders(hostPaths);
  // A drop that brings no file at all leaves the rows as they were: the order the user made
  // is not lost to a folder dropped by mistake.
  if (!dropped.files.empty()) {
    if (!append) {
      DeleteAllItems();
    }
    AddHostPaths(dropped.files);
  }
  ReportFolders(dropped);
}

void CMp3ListCtrl::ReportFolders(const ui::DroppedFiles& dropped) {
  std::string text;
  std::string detail;
  if (!dropped.withoutMp3.empty()) {
    text += texts::kFoldersWithoutMp3;
    for (const std::string& folder : dropped.withoutMp3) {
      text += "\n" + folder;
    }
  }
  if (!dropped.unreadable.empty()) {
    text.append(text.empty() ? "" : "\n\n").append(texts::kFoldersUnreadable);
    // Appended piece by piece: "\n" + a temporary string makes GCC 12 warn of an overlapping
    // copy (-Wrestrict) that cannot happen.
    for (const std::string& folder : dropped.unreadable) {
      text.append("\n").append(folder, 0, folder.rfind(": "));
      detail.append(detail.empty() ? "" : "\n").append(folder);
    }
  }
  if (!text.empty()) {
    ui::ShowWarning(Window(), text, detail);
  }
}

}  // namespace pelorin
