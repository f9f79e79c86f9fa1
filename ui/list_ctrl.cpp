#include "ui/list_ctrl.h"

#include <QHeaderView>
#include <algorithm>
#include <memory>

#include "ui/qstring_conversion.h"

namespace pelorin::ui {
namespace {

// The CP932 bytes of a cell, beside the text it shows.
constexpr int kBytesRole = Qt::UserRole + 1;

}  // namespace

ListCtrl::ListCtrl() : m_receiver(std::make_unique<QObject>()) {}

// The connections go with m_receiver: a widget that outlives this object by a moment (while its
// parent is destroyed) reaches nothing.
ListCtrl::~ListCtrl() = default;

void ListCtrl::SubclassWindow(ReportView* view) {
  m_pView = view;
  QObject* receiver = m_receiver.get();
  QObject::connect(view, &ReportView::clicked, receiver, [this] { OnClick(); });
  QObject::connect(view, &ReportView::keyReleased, receiver, [this] { OnKeyUp(); });
  QObject::connect(view, &ReportView::filesDropped, receiver,
                   [this](const std::vector<std::string>& paths) { OnDropFiles(paths); });
}

QString ListCtrl::DisplayText(int column, std::string_view text) const {
  (void)column;
  return FromCp932(text);
}

void ListCtrl::SetCell(QTreeWidgetItem& item, int column, std::string_view text) const {
  item.setText(column, DisplayText(column, text));
  if (ShowsTextAsToolTip(column)) {
    item.setToolTip(column, item.text(column));
  }
  item.setData(column, kBytesRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

int ListCtrl::InsertColumn(int column, std::string_view heading, int widthPixels) {
  const int count = m_pView->columnCount();
  // The windows add their columns in order; a column before others would shift their texts.
  if (column != count) {
    qFatal("column %d inserted into a list of %d columns", column, count);
  }
  QTreeWidgetItem* header = m_pView->headerItem();
  QStringList headings;
  for (int i = 0; i < count; ++i) {
    headings += header->text(i);
  }
  headings += FromUtf8(heading);
  m_pView->setColumnCount(count + 1);
  m_pView->setHeaderLabels(headings);
  m_pView->header()->resizeSection(column, widthPixels);
  return column;
}

int ListCtrl::GetColumnWidth(int column) const {
  return m_pView->header()->sectionSize(column);
}

int ListCtrl::GetItemCount() const {
  return m_pView->topLevelItemCount();
}

int ListCtrl::InsertItem(int index, std::string_view text, bool selected) {
  if (index < 0) {
    return -1;
  }
  index = std::min(index, GetItemCount());
  auto item = std::make_unique<QTreeWidgetItem>();
  SetCell(*item, 0, text);
  m_pView->insertTopLevelItem(index, item.release());  // the view owns its rows
  m_pView->RowInserted(index);
  if (selected) {
    SetItemSelected(index, true);
  }
  return index;
}

bool ListCtrl::SetItemText(int item, int subItem, std::string_view text) {
  QTreeWidgetItem* row = m_pView->topLevelItem(item);
  if (row == nullptr || subItem < 0 || subItem >= std::max(1, m_pView->columnCount())) {
    return false;
  }
  SetCell(*row, subItem, text);
  return true;
}

std::string ListCtrl::GetItemText(int item, int subItem) const {
  const QTreeWidgetItem* row = m_pView->topLevelItem(item);
  if (row == nullptr) {
    return {};
  }
  return row->data(subItem, kBytesRole).toByteArray().toStdString();
}

bool ListCtrl::DeleteItem(int item) {
  if (m_pView->topLevelItem(item) == nullptr) {
    return false;
  }
  // The view would make a neighbour current and, in a single-selection list, select it too.
  // Deleting a row selects nothing: the focus moves on its own, the selection stays.
  if (m_pView->currentIndex().row() == item) {
    const int next = item + 1 < GetItemCount() ? item + 1 : item - 1;
    m_pView->selectionModel()->setCurrentIndex(
        next >= 0 ? m_pView->model()->index(next, 0) : QModelIndex(),
        QItemSelectionModel::NoUpdate);
  }
  // A row taken out of the view is no longer the view's to release.
  const std::unique_ptr<QTreeWidgetItem> row(m_pView->takeTopLevelItem(item));
  m_pView->RowDeleted(item);
  return true;
}

bool ListCtrl::DeleteAllItems() {
  m_pView->clear();
  m_pView->SetSelectionMark(-1);
  return true;
}

bool ListCtrl::GetItemSelected(int item) const {
  const QTreeWidgetItem* row = m_pView->topLevelItem(item);
  return row != nullptr && row->isSelected();
}

bool ListCtrl::SetItemSelected(int item, bool selected) {
  QTreeWidgetItem* row = m_pView->topLevelItem(item);
  if (row == nullptr) {
    return false;
  }
  if (selected && m_pView->selectionMode() == QAbstractItemView::SingleSelection) {
    m_pView->clearSelection();
    // The keyboard goes on from the row that is selected, not from where the focus was.
    m_pView->selectionModel()->setCurrentIndex(m_pView->model()->index(item, 0),
                                               QItemSelectionModel::NoUpdate);
  }
  row->setSelected(selected);
  return true;
}

int ListCtrl::GetSelectionMark() const {
  return m_pView->SelectionMark();
}

int ListCtrl::SetSelectionMark(int item) {
  const int previous = m_pView->SelectionMark();
  m_pView->SetSelectionMark(item);
  return previous;
}

void ListCtrl::DragAcceptFiles(bool accept) {
  m_pView->AcceptFiles(accept);
}

}  // namespace pelorin::ui
