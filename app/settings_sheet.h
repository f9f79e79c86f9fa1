// The sheet "詳細設定": OK keeps what every page gives back, Cancel only the pattern lists a page
// changed; either way the settings file is written before the sheet closes. A file that cannot
// be written is named in a box with the system's reason, and the sheet stays open with what the
// user entered, so the cause can be put right (or the sheet cancelled).
#pragma once

#include <string>

#include "settings/settings_store.h"
#include "ui/property_sheet.h"

namespace pelorin {

class CSettingsSheet : public ui::PropertySheet {
 public:
  // `settings` is the block the pages load from and that a successful close replaces.
  CSettingsSheet(std::string caption, QWidget* owner, SettingsStore& settings);

  // Every page's Load, in page order.
  void LoadPages();

 protected:
  bool CanClose(int result) override;

 private:
  SettingsStore& m_settings;
  // A Cancel whose save failed once: the next Cancel closes without saving.
  bool m_bCancelSaveFailed = false;
};

// The box for a settings file that could not be written (UTF-8 text): the file, the reason and
// what the user can do after OK (`result` kIdOk) or Cancel.
std::string SaveFailureText(const SettingsStore& settings, const std::error_code& error,
                            int result);

}  // namespace pelorin
