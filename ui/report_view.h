// The widget of a list-view control in report view: a list of rows with column headings, no
// tree, no sorting. It keeps the selection mark (the row the user last selected) and reports
// the user's clicks, key releases and dropped files to the list control attached to it.
#pragma once

#include <QTreeWidget>
#include <string>
#include <vector>

namespace pelorin::ui {

class ReportView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ReportView(QWidget* parent, bool singleSelection);

  int SelectionMark() const { return m_nSelectionMark; }
  void SetSelectionMark(int row) { m_nSelectionMark = row; }
  // Keeps the mark on its row when rows are inserted or deleted before it. A deleted marked
  // row leaves the mark on the row that takes its place, or on the new last row.
  void RowInserted(int row);
  void RowDeleted(int row);

  // Whether files dropped from the desktop are taken (DragAcceptFiles).
  void AcceptFiles(bool accept);
  // Whether Shift was held at the drop being reported, as the drop event itself says: on
  // Wayland the program cannot ask the keyboard while the pointer drags from another program.
  bool DropShiftHeld() const { return m_bDropShift; }

 signals:
  // NM_CLICK: a left click in the list, on a row or not.
  void clicked();
  // WM_KEYUP while the list has the keyboard focus.
  void keyReleased();
  // WM_DROPFILES: host paths (UTF-8) in the drop's order; items that are no local file come as
  // their URL.
  void filesDropped(const std::vector<std::string>& hostPaths);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void MarkCurrentRow();

  int m_nSelectionMark = -1;
  bool m_bAcceptFiles = false;
  bool m_bDropShift = false;
};

}  // namespace pelorin::ui
