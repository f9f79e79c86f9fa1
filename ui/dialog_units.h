// Dialog units to pixels, as the Windows dialog manager converts them: the horizontal base unit
// is the average width of the 52 letters A-Z a-z in the dialog's font, the vertical one the
// font's height; x = dlu_x * base_x / 4 and y = dlu_y * base_y / 8, rounded to the nearest pixel.
#pragma once

#include <QFont>
#include <QRect>
#include <string_view>

#include "ui/resource_script.h"

namespace pelorin::ui {

// The template's font; where its face is not installed, a face found by what it is takes its
// place (see stand_in_font.h): the metric-compatible IPAPGothic first, which shares
// "ＭＳ Ｐゴシック"'s widths, whatever name the locale gives it.
QFont DialogFont(std::string_view face, int pointSize);

struct BaseUnits {
  int x = 0;
  int y = 0;
};

BaseUnits BaseUnitsOf(const QFont& font);

// One length: each of x, y, width and height is converted on its own, as controls are placed.
int DluToPixelsX(int dlu, const BaseUnits& units);
int DluToPixelsY(int dlu, const BaseUnits& units);
QRect DluToPixels(const DluRect& rect, const BaseUnits& units);

}  // namespace pelorin::ui
