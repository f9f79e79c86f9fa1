#include "app/mp3_list_ctrl.h"

#include <QWidget>

#include "convert/track_file_list.h"
#include "platform/win_path.h"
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
  if (m_bLocked || s == -1 || n == 0) {
    m_pBtnUp->setEnabled(false);
    m_pBtnDown->setEnabled(false);
    m_pBtnDelete->setEnabled(false);
    return;
  }
  m_pBtnDelete->setEnabled(true);
  m_pBtnUp->setEnabled(s != 0);
  m_pBtnDown->setEnabled(s != n - 1);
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
  // The Shift key as it is when the drop is handled, not as it was at the drop's event.
  const bool append = ui::CurrentServices().IsShiftDown();
  if (hostPaths.empty()) {
    return;
  }
  if (!append) {
    DeleteAllItems();
  }
  AddHostPaths(hostPaths);
}

}  // namespace pelorin
