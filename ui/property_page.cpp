#include "ui/property_page.h"

#include <QLineEdit>
#include <QWidget>

#include "platform/messages.h"
#include "ui/services.h"
#include "ui/template_builder.h"

namespace pelorin::ui {

PropertyPage::PropertyPage(const ResourceScript& resources, int templateId)
    : m_core(resources, templateId) {}

PropertyPage::~PropertyPage() {
  // A sheet that was never ended (a page dropped with its sheet still open) leaves the window.
  delete m_pWindow.data();
}

QWidget* PropertyPage::GetDlgItem(int id) const {
  return m_pWindow == nullptr ? nullptr : m_core.GetDlgItem(id);
}

bool PropertyPage::UpdateData(bool saveAndValidate) {
  if (m_pWindow == nullptr) {
    return false;
  }
  return m_core.UpdateData(saveAndValidate,
                           [this](DataExchange& exchange) { DoDataExchange(exchange); });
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
  const DataExchange exchange =
      m_core.Exchange(true, [this](DataExchange& e) { DoDataExchange(e); });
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
  m_core.Build(*window, [this](int id) { OnCommand(id); });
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
  m_core.Forget();
}

}  // namespace pelorin::ui
