/*
 * Makes a tree widget behave as a flat list that selects whole rows. The base class handles a
 * press or a key first, then the current row becomes the selection mark; releases and accepted
 * drops go out as signals. Code that adds or removes rows has to call RowInserted or RowDeleted
 * itself, since nothing here watches the model. AcceptFiles sets the flag that the three drop
 * handlers test again for each event.
 */
#include "ui/report_view.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace pelorin::ui {

ReportView::ReportView(QWidget* parent, bool singleSelection) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setAllColumnsShowFocus(true);
  setSelectionMode(singleSelection ? QAbstractItemView::SingleSelection
                                   : QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setTextElideMode(Qt::ElideRight);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setColumnCount(0);
}

void ReportView::RowInserted(int row) {
  // A row inserted at the mark pushes the marked row down as well, hence <=: with the mark on 3,
  // inserting at 3 gives 4. A negative mark means none and stays as it is.
  if (m_nSelectionMark >= 0 && row <= m_nSelectionMark) {
    ++m_nSelectionMark;
  }
}

void ReportView::RowDeleted(int row) {
  if (m_nSelectionMark < 0) {
    return;
  }
  if (row < m_nSelectionMark) {
    --m_nSelectionMark;
  }
  // `row` is gone already: the mark stays within the rows that are left.
  if (m_nSelectionMark >= topLevelItemCount()) {
    // When the last remaining row was deleted this gives 0 - 1 = -1, which is again no mark.
    m_nSelectionMark = topLevelItemCount() - 1;
  }
}

void ReportView::AcceptFiles(bool accept) {
  m_bAcceptFiles = accept;
  setAcceptDrops(accept);
  // Drag events reach an item view through its viewport, so that widget has to accept drops too.
  viewport()->setAcceptDrops(accept);
}

void ReportView::MarkCurrentRow() {
  const QModelIndex current = currentIndex();
  // Ctrl+click can deselect a row and still make it current; such a row does not take the mark.
  if (current.isValid() && selectionModel()->isSelected(current)) {
    m_nSelectionMark = current.row();
  }
}

void ReportView::mousePressEvent(QMouseEvent* event) {
  QTreeWidget::mousePressEvent(event);
  // A press on empty space leaves the old current row in place, so it must not move the mark.
  if (indexAt(event->position().toPoint()).isValid()) {
    MarkCurrentRow();
  }
}

void ReportView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) {
    emit clicked();
  }
}

void ReportView::keyPressEvent(QKeyEvent* event) {
  QTreeWidget::keyPressEvent(event);
  MarkCurrentRow();
}

void ReportView::keyReleaseEvent(QKeyEvent* event) {
  // Only the list with the keyboard focus reports the release, as WM_KEYUP goes to it alone.
  if (hasFocus() && !event->isAutoRepeat()) {
    emit keyReleased();
  }
  QTreeWidget::keyReleaseEvent(event);
}

void ReportView::dragEnterEvent(QDragEnterEvent* event) {
  if (m_bAcceptFiles && event->mimeData()->hasUrls()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void ReportView::dragMoveEvent(QDragMoveEvent* event) {
  if (m_bAcceptFiles && event->mimeData()->hasUrls()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void ReportView::dropEvent(QDropEvent* event) {
  if (!m_bAcceptFiles || !event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) {
      paths.push_back(url.toString().toStdString());
      continue;
    }
    std::string path = url.toLocalFile().toStdString();
    // A folder may come with a closing '/'; its row names the folder itself.
    while (path.size() > 1 && path.back() == '/') {
      // The size test in the loop keeps the root folder: "/a//" becomes "/a", but "/" stays.
      path.pop_back();
    }
    paths.push_back(std::move(path));
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // Holds only while the signal is being emitted, so DropShiftHeld has to be read in a directly
  // connected slot; a queued one would find false.
  m_bDropShift = event->modifiers().testFlag(Qt::ShiftModifier);
  emit filesDropped(paths);
  m_bDropShift = false;
}

}  // namespace pelorin::ui
