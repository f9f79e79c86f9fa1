#include "ui/property_page.h"

#include <QLineEdit>
#include <QWidget>

#include "platform/messages.h"
#include "ui/services.h"
#include "ui/template_builder.h"

namespace pelorin::ui {
namespace {

const DialogTemplate& TemplateOf(const ResourceScript& resources, int id) {
  const DialogTemplate* page = resources.FindDialog(id);
  if (page == nullptr) {
    qFatal("page template %d is missing", id);
  }
  return *page;
}

}  // namespace

PropertyPage::PropertyPage(const ResourceScript& resources, int templateId)
    : m_template(TemplateOf(resources, templateId)) {}

PropertyPage::~PropertyPage() {
  // A sheet that was never ended (a page dropped with its sheet still open) leaves the window.
  delete m_pWindow.data();
}

QWidget* PropertyPage::GetDlgItem(int id) const {
  if (m_pWindow == nullptr) {
    return nullptr;
  }
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

bool PropertyPage::UpdateData(bool saveAndValidate) {
  if (m_pWindow == nullptr) {
    return false;
  }
  DataExchange exchange([this](int id) { return GetDlgItem(id); }, saveAndValidate);
  DoDataExchange(exchange);
  return exchange.Succeeded();
}

bool PropertyPage::OnCommand(int id) {
  (void)id;
  return false;
}

bool PropertyPage::OnInitDialog() {
  UpdateData(false);
  return true;
}

bool PropertyPage::OnSetActive() {
  UpdateData(false);
  return true;
}

bool PropertyPage::OnKillActive() {
  DataExchange exchange([this](int id) { return GetDlgItem(id); }, true);
  DoDataExchange(exchange);
  if (exchange.Succeeded()) {
    return true;
  }
  // The only text a control cannot hand over is one the program's code page cannot spell.
  MessageBoxRequest request;
  request.text = std::string(platform::messages::kFieldNotCp932);
  request.icon = BoxIcon::kExclamation;
  CurrentServices().MessageBox(m_pWindow, request);
  if (QWidget* control = GetDlgItem(exchange.FailedControl())) {
    control->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->selectAll();
    }
  }
  return false;
}

void PropertyPage::CreatePageWindow(QWidget& holder) {
  auto* window = new QWidget(&holder);  // the sheet owns it from here
  BuiltControls built = BuildControls(m_template, *window, [this](int id) { OnCommand(id); });
  m_controls = std::move(built.byId);
  m_units = built.units;
  m_pWindow = window;
  window->move(0, 0);
  OnInitDialog();
  window->show();
}

void PropertyPage::DestroyPageWindow() {
  if (m_pWindow == nullptr) {
    return;
  }
  OnDestroy();
  delete m_pWindow.data();
  m_controls.clear();
}

}  // namespace pelorin::ui
