#include "app/settings_sheet.h"

#include <string>
#include <utility>

#include "app/settings_page.h"
#include "app/window_texts.h"
#include "platform/system_error.h"
#include "platform/text_template.h"
#include "platform/win_path.h"
#include "ui/property_page.h"
#include "ui/qstring_conversion.h"
#include "ui/services.h"

namespace pelorin {
namespace {

std::string Utf8(std::string_view cp932) {
  return ui::ToUtf8(ui::FromCp932(cp932));
}

}  // namespace

std::string SaveFailureText(const SettingsStore& settings, const std::error_code& error,
                            int result) {
  return platform::FillIn(
      result == ui::kIdOk ? texts::kSaveFailedOnOk : texts::kSaveFailedOnCancel,
      {Utf8(platform::DisplayPath(settings.m_szIniPath)), Utf8(platform::SystemReason(error))});
}

CSettingsSheet::CSettingsSheet(std::string caption, QWidget* owner, SettingsStore& settings)
    : ui::PropertySheet(std::move(caption), owner, 0), m_settings(settings) {}

void CSettingsSheet::LoadPages() {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (auto* page = dynamic_cast<SettingsPage*>(GetPage(i))) {
      page->Load(m_settings);
    }
  }
}

bool CSettingsSheet::CanClose(int result) {
  // What the pages give back goes into a copy: the block changes only once the file holds it.
  SettingsStore next = m_settings;
  bool changed = false;
  for (int i = 0; i < GetPageCount(); ++i) {
    auto* page = dynamic_cast<SettingsPage*>(GetPage(i));
    if (page == nullptr) {
      continue;
    }
    if (result == ui::kIdOk) {
      page->Save(next);
      changed = true;
    } else if (page->SaveOnCancel(next)) {
      changed = true;
    }
  }
  if (!changed) {
    return true;  // Cancel with nothing to keep writes nothing
  }
  const std::error_code error = next.SaveSettings();
  if (!error || (result != ui::kIdOk && m_bCancelSaveFailed)) {
    // A second Cancel after a failed save closes: the pattern edits then hold until the program
    // ends, as the box said.
    m_settings = next;
    return true;
  }
  if (result != ui::kIdOk) {
    m_bCancelSaveFailed = true;
  }
  ui::ShowWarning(this, SaveFailureText(next, error, result));
  return false;
}

}  // namespace pelorin
