#include "ui/services.h"

#include "ui/desktop_services.h"

namespace pelorin::ui {
namespace {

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

ScopedServices::ScopedServices(Services& replacement) : m_previous(Installed()) {
  Installed() = &replacement;
}

ScopedServices::~ScopedServices() {
  Installed() = m_previous;
}

}  // namespace pelorin::ui
