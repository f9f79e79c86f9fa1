// Cells that show a path: cut where a cut hurts least, in the directories in the middle, so
// that the file name, the part that tells one track from another, stays whole.
#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

namespace pelorin::ui {

// `path` ('/'-separated) in at most `width` pixels: whole when it fits; else its start and its
// file name with "…" between them, as much of the start as there is room for; a name too long
// on its own is cut in its middle.
QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);

class PathDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace pelorin::ui
