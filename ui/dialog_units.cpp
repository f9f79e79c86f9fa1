#include "ui/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/stand_in_font.h"

namespace pelorin::ui {
namespace {

// MulDiv: the product divided, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

// The family Qt is to be asked for: the face's name as Qt lists it. Qt lists a face under the
// name its locale puts first and knows the others only as aliases, so each of the stand-in's
// names is tried. Looked up once per face: the fonts do not change while the program runs.
QStringList FamiliesFor(std::string_view face) {
  static std::mutex lock;
  static std::map<std::string, QStringList, std::less<>> found;
  const std::lock_guard<std::mutex> guard(lock);
  if (const auto it = found.find(face); it != found.end()) {
    return it->second;
  }
  const QString wanted = QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
  const QStringList listed = QFontDatabase::families();
  QStringList families;
  if (listed.contains(wanted)) {
    families += wanted;
  } else {
    QStringList names;
    for (const std::string& name : StandInFamilies(face)) {
      names += QString::fromStdString(name);
    }
    for (const QString& name : names) {
      if (listed.contains(name)) {
        families += name;
      }
    }
    for (const QString& name : names) {
      if (!families.contains(name)) {
        families += name;
      }
    }
    if (families.isEmpty()) {
      families += wanted;  // no Japanese face at all: Qt's own fallback is all there is
    }
  }
  found.emplace(std::string(face), families);
  return families;
}

}  // namespace

QFont DialogFont(std::string_view face, int pointSize) {
  const QStringList families = FamiliesFor(face);
  QFont font(families.front());
  font.setFamilies(families);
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
