// What every window built from a dialog template holds, a dialog and a property page alike: the
// template, its controls by id once they are built, the font's base units, and the data
// exchange between the controls and the window's members.
#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "ui/data_exchange.h"
#include "ui/dialog_units.h"
#include "ui/resource_script.h"

namespace pelorin::ui {

class TemplateWindow {
 public:
  // The template of `templateId`; a program without it cannot run and stops here.
  TemplateWindow(const ResourceScript& resources, int templateId);

  const DialogTemplate& Template() const { return m_template; }
  const BaseUnits& Units() const { return m_units; }

  // Builds the controls into `client` (with the template's font and size); their commands go
  // to `onCommand`. Gives the font.
  QFont Build(QWidget& client, const std::function<void(int)>& onCommand);
  // The controls are gone with their window.
  void Forget() { m_controls.clear(); }

  // The control with `id`, or null (no such control, or none built yet).
  QWidget* GetDlgItem(int id) const;
  // The control with `id` as the kind the window expects of it. A template that does not give
  // that kind is a fault of the program: it stops here, saying which control.
  template <class T>
  T* GetDlgItemAs(int id) const {
    auto* control = qobject_cast<T*>(GetDlgItem(id));
    if (control == nullptr) {
      Mismatch(id, T::staticMetaObject.className());
    }
    return control;
  }

  // Members into the controls (false), or controls into the members (true), through
  // `doDataExchange`. False when a control could not be saved.
  bool UpdateData(bool saveAndValidate,
                  const std::function<void(DataExchange&)>& doDataExchange) const;
  // The same, handing the exchange back to look at its failure.
  DataExchange Exchange(bool saveAndValidate,
                        const std::function<void(DataExchange&)>& doDataExchange) const;

 private:
  [[noreturn]] void Mismatch(int id, const char* expected) const;

  DialogTemplate m_template;
  std::map<int, QWidget*> m_controls;
  BaseUnits m_units;
};

}  // namespace pelorin::ui
