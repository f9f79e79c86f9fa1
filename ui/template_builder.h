// Builds a template's controls on a client widget, placing each by its dialog units in the
// template's font. Dialogs and property pages share it.
#pragma once

#include <QMenuBar>
#include <functional>
#include <map>

#include "ui/dialog_units.h"
#include "ui/resource_script.h"

class QWidget;

namespace pelorin::ui {

class ReportView;

struct BuiltControls {
  std::map<int, QWidget*> byId;  // controls with an id (not the labels)
  BaseUnits units;
  QFont font;
};

// Creates the controls as children of `client` (which gets the template's font and its size in
// pixels). Buttons and check boxes report their clicks as their id through `onCommand`.
BuiltControls BuildControls(const DialogTemplate& dialog, QWidget& client,
                            const std::function<void(int)>& onCommand);

// Fills `bar` with the menu's popups; each item reports its command id through `onCommand`.
void BuildMenu(const MenuTemplate& menu, QMenuBar& bar, const std::function<void(int)>& onCommand);

}  // namespace pelorin::ui
