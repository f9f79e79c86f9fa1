#include "ui/path_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

namespace pelorin::ui {

namespace {

// How much of the start of `text` fits in `room` pixels, never half of a surrogate pair.
qsizetype FittingStart(const QString& text, const QFontMetrics& metrics, int room) {
  qsizetype low = 0;
  qsizetype high = text.size();
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (metrics.horizontalAdvance(text.left(mid)) <= room) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  if (low > 0 && text[low - 1].isHighSurrogate()) {
    --low;
  }
  return low;
}

}  // namespace

QString ElidePath(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) {
    return path;
  }
  const QString ellipsis = QStringLiteral("…");
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = slash < 0 ? path : path.mid(slash);  // with its '/'
  const int nameWidth = metrics.horizontalAdvance(ellipsis + name);
  if (slash >= 0 && nameWidth <= width) {
    // As much of the start as fits before "…/name".
    const QString head = path.left(slash);
    return head.left(FittingStart(head, metrics, width - nameWidth)) + ellipsis + name;
  }
  // Not even the name fits: its middle goes; its start and its extension (".mp3") stay.
  const QString bare = slash < 0 ? path : path.mid(slash + 1);
  const qsizetype dot = bare.lastIndexOf(QLatin1Char('.'));
  const QString tail = dot > 0 && bare.size() - dot <= 8 ? bare.mid(dot) : QString();
  const QString body = bare.left(bare.size() - tail.size());
  const int room = width - metrics.horizontalAdvance(ellipsis + tail);
  if (room <= 0) {
    return metrics.elidedText(bare, Qt::ElideRight, width);
  }
  return body.left(FittingStart(body, metrics, room)) + ellipsis + tail;
}

void PathDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const QWidget* widget = option->widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  // The room the view's style leaves for the text: the cell less its margins on both sides.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const int room = option->rect.width() - 2 * margin;
  if (room > 0) {
    option->text = ElidePath(option->text, option->fontMetrics, room);
  }
  // Cut here; the view must not cut it again at its end.
  option->textElideMode = Qt::ElideNone;
}

}  // namespace pelorin::ui
