/*
 * Sends message boxes through one replaceable set of services: the desktop's own, or the one a
 * ScopedServices has installed.
 */
#include "ui/services.h"

#include <utility>

#include "ui/desktop_services.h"

namespace pelorin::ui {
namespace {

// Gives the pointer by reference so that ScopedServices can change it; null means the desktop's
// services.
Services*& Installed() {
  static Services* installed = nullptr;
  return installed;
}

}  // namespace

Services& CurrentServices() {
  static DesktopServices desktop;
  Services* installed = Installed();
  return installed != nullptr ? *installed : desktop;
}

void ShowWarning(QWidget* owner, std::string text, std::string detail) {
  MessageBoxRequest request;
  request.text = std::move(text);
  request.detail = std::move(detail);
  request.icon = BoxIcon::kExclamation;
  CurrentServices().MessageBox(owner, request);
}

bool AskYesNo(QWidget* owner, std::string text, bool defaultNo) {
  // The fourth argument selects the overload below; without it this one would call itself.
  return AskYesNo(owner, std::move(text), defaultNo, {});
}

bool AskYesNo(QWidget* owner, std::string text, bool defaultNo, std::string detail) {
  MessageBoxRequest request;
  request.text = std::move(text);
  request.detail = std::move(detail);
  request.buttons = BoxButtons::kYesNo;
  request.icon = BoxIcon::kQuestion;
  request.defaultNo = defaultNo;
  return CurrentServices().MessageBox(owner, request) == kIdYes;
}

// The previous pointer is kept so that scopes can nest, ending in reverse order. `replacement` is
// not owned and must outlive the scope.
ScopedServices::ScopedServices(Services& replacement) : m_previous(Installed()) {
  Installed() = &replacement;
}

ScopedServices::~ScopedServices() {
  Installed() = m_previous;
}

}  // namespace pelorin::ui
