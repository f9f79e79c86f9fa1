// The MP3 file list of the main window: one full path per row, in the order the tracks are
// converted. It enables the up, down and delete buttons from its row count and selection mark.
#pragma once

#include <string_view>
#include <vector>

#include "ui/dropped_folders.h"
#include "ui/list_ctrl.h"

class QWidget;

namespace pelorin {

class CMp3ListCtrl : public ui::ListCtrl {
 public:
  // Appends `path` (Windows form, CP932) unless a row holds exactly the same bytes.
  void AddFile(std::string_view path);
  // Up, down and delete from the row count and the selection mark.
  void UpdateButtons();
  // Adds every named path in order; the ones that cannot be named are refused in one box.
  void AddHostPaths(const std::vector<std::string>& hostPaths);
  // One box for the folders given that brought no file: without an MP3 file, or unreadable.
  void ReportFolders(const ui::DroppedFiles& dropped);

  // Not owned; set by the dialog before the list gets any notification.
  QWidget* m_pBtnUp = nullptr;
  QWidget* m_pBtnDown = nullptr;
  QWidget* m_pBtnDelete = nullptr;
  // Set while a run is under way: the buttons stay off whatever the user clicks.
  bool m_bLocked = false;

 protected:
  // A row holds the Windows form of its path; the user reads the path as the desktop names it.
  QString DisplayText(int column, std::string_view text) const override;
  // The list is narrower than its paths: the pointer shows a path whole.
  bool ShowsTextAsToolTip(int) const override { return true; }
  void OnClick() override;
  void OnKeyUp() override;
  // Shift held at the drop: the items are appended; otherwise they replace the rows. A folder
  // stands for its MP3 files (see dropped_folders.h); other items are added as they are. A
  // drop that brings no file changes no row. The buttons are not refreshed.
  void OnDropFiles(const std::vector<std::string>& hostPaths) override;

 private:
  void Enable(QWidget* button, bool enabled);
};

}  // namespace pelorin
