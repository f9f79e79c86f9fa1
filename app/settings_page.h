// What every page of the settings sheet does with the settings block: it takes its values from
// the block when the sheet opens, and gives back what OK keeps, or what Cancel keeps (only the
// pattern lists a page changed), when the sheet closes. A new setting touches the block, its
// page and the command line only.
#pragma once

#include "settings/settings_store.h"

namespace pelorin {

class SettingsPage {
 public:
  virtual ~SettingsPage() = default;
  // The block's values into the page's members, before the sheet is shown.
  virtual void Load(const SettingsStore& settings) = 0;
  // The page's members into the block: what OK keeps.
  virtual void Save(SettingsStore& settings) const = 0;
  // What Cancel keeps: true when the page put anything into the block (patterns added or
  // deleted), which is then saved.
  virtual bool SaveOnCancel(SettingsStore& settings) const {
    (void)settings;
    return false;
  }
};

}  // namespace pelorin
