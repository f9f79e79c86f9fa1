// A list-view control in report view, with the operations and notifications the windows call
// on. It is attached to the ReportView widget that the dialog built from its template (as a
// Windows control is subclassed), and the window's own list classes derive from it.
//
// Texts are the program's CP932 bytes: a row keeps them exactly and shows them converted.
#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/report_view.h"

namespace pelorin::ui {

class ListCtrl {
 public:
  ListCtrl();
  virtual ~ListCtrl();
  ListCtrl(const ListCtrl&) = delete;
  ListCtrl& operator=(const ListCtrl&) = delete;

  // Attaches the control to its widget; the notifications reach the virtual handlers below.
  void SubclassWindow(ReportView* view);
  ReportView* Window() const { return m_pView; }

  // A left-aligned column after the ones there: `column` must be their count (a template
  // mismatch fails loudly). The heading is a screen text (UTF-8), not program data.
  int InsertColumn(int column, std::string_view heading, int widthPixels);
  int GetColumnWidth(int column) const;

  int GetItemCount() const;
  // Inserts a row with `text` in column 0 at `index` (at most the row count). With `selected`
  // the row is selected (in a single-selection list, alone). Gives the row's index, or -1.
  int InsertItem(int index, std::string_view text, bool selected = false);
  bool SetItemText(int item, int subItem, std::string_view text);
  // The row's text in that column, exactly as stored; empty for a row that does not exist.
  std::string GetItemText(int item, int subItem) const;
  bool DeleteItem(int item);
  bool DeleteAllItems();

  bool GetItemSelected(int item) const;
  bool SetItemSelected(int item, bool selected);

  // The row the user last selected, or -1.
  int GetSelectionMark() const;
  int SetSelectionMark(int item);

  void DragAcceptFiles(bool accept);

 protected:
  // What a cell shows for its CP932 text; the row keeps the text itself.
  virtual QString DisplayText(int column, std::string_view text) const;
  // Whether the pointer over a cell shows what it shows, whole: for cells narrower than their
  // texts.
  virtual bool ShowsTextAsToolTip(int column) const {
    (void)column;
    return false;
  }

  // NM_CLICK: a left click in the list, on a row or not.
  virtual void OnClick() {}
  // WM_KEYUP while the list has the keyboard focus.
  virtual void OnKeyUp() {}
  // WM_DROPFILES: host paths in the drop's order.
  virtual void OnDropFiles(const std::vector<std::string>& hostPaths) { (void)hostPaths; }
  // During OnDropFiles: whether Shift was held at the drop, as the drop itself tells.
  bool IsDropShiftHeld() const { return m_pView != nullptr && m_pView->DropShiftHeld(); }

 private:
  void SetCell(QTreeWidgetItem& item, int column, std::string_view text) const;

  // A page's list goes with its window while the page object lives on.
  QPointer<ReportView> m_pView;
  // The context of the widget's notifications: they end with this object.
  std::unique_ptr<QObject> m_receiver;
};

}  // namespace pelorin::ui
