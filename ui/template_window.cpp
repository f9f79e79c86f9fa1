/*
 * Holds one dialog template and the controls built from it, and looks those controls up by id. The
 * constructor copies the template, Build fills the map, and GetDlgItem, Mismatch and Exchange all
 * read that map, so before Build every lookup gives null.
 */
#include "ui/template_window.h"

#include "ui/template_builder.h"

namespace pelorin::ui {
namespace {

const DialogTemplate& TemplateOf(const ResourceScript& resources, int id) {
  const DialogTemplate* found = resources.FindDialog(id);
  if (found == nullptr) {
    // qFatal does not return, so the dereference below never sees null.
    qFatal("dialog template %d is missing", id);
  }
  return *found;
}

}  // namespace

TemplateWindow::TemplateWindow(const ResourceScript& resources, int templateId)
    : m_template(TemplateOf(resources, templateId)) {}

QFont TemplateWindow::Build(QWidget& client, const std::function<void(int)>& onCommand) {
  BuiltControls built = BuildControls(m_template, client, onCommand);
  // Replaces the whole map: after a second Build, ids from the first are no longer found.
  m_controls = std::move(built.byId);
  m_units = built.units;
  return built.font;
}

QWidget* TemplateWindow::GetDlgItem(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

void TemplateWindow::Mismatch(int id, const char* expected) const {
  const QWidget* control = GetDlgItem(id);
  qFatal("control %d of template %d is %s, not %s", id, m_template.id,
         control == nullptr ? "missing" : control->metaObject()->className(), expected);
}

DataExchange TemplateWindow::Exchange(
    bool saveAndValidate, const std::function<void(DataExchange&)>& doDataExchange) const {
  // The exchange finds its controls through GetDlgItem, so an unknown id reaches it as null.
  DataExchange exchange([this](int id) { return GetDlgItem(id); }, saveAndValidate);
  doDataExchange(exchange);
  return exchange;
}

bool TemplateWindow::UpdateData(bool saveAndValidate,
                                const std::function<void(DataExchange&)>& doDataExchange) const {
  return Exchange(saveAndValidate, doDataExchange).Succeeded();
}

}  // namespace pelorin::ui
