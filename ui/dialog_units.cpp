#include "ui/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace pelorin::ui {
namespace {

constexpr const char* kStandIn = "IPAPGothic";

// MulDiv: the product divided, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

}  // namespace

QFont DialogFont(std::string_view face, int pointSize) {
  const QString wanted = QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
  const QStringList families = QFontDatabase::families();
  QString family = wanted;
  if (!families.contains(wanted) && families.contains(QString::fromLatin1(kStandIn))) {
    family = QString::fromLatin1(kStandIn);
  }
  QFont font(family);
  font.setPointSize(pointSize);
  return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average of the 52 widths, rounded as the dialog manager rounds it.
  return BaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

int DluToPixelsX(int dlu, const BaseUnits& units) {
  return MulDiv(dlu, units.x, 4);
}

int DluToPixelsY(int dlu, const BaseUnits& units) {
  return MulDiv(dlu, units.y, 8);
}

QRect DluToPixels(const DluRect& rect, const BaseUnits& units) {
  return QRect(DluToPixelsX(rect.x, units), DluToPixelsY(rect.y, units),
               DluToPixelsX(rect.width, units), DluToPixelsY(rect.height, units));
}

}  // namespace pelorin::ui
