// Pages "ディレクトリ名" and "ファイル名" of the settings sheet: a pattern list with its selection
// and its switch. The two pages are built alike and differ only in their template, ids and the
// settings they serve. They add and delete patterns in their own copy of the list, which OK, and
// Cancel too, give back to the settings.
#pragma once

#include <array>
#include <string>

#include "app/settings_page.h"
#include "settings/settings_store.h"
#include "ui/list_ctrl.h"
#include "ui/property_page.h"

namespace pelorin {

// One pattern page's template and control ids.
struct PatternTabIds {
  int page;
  int enable;  // check box: make directories, or rename files
  int edit;    // the pattern to add
  int add;
  int list;
  int remove;
};

// The settings one pattern page serves.
struct PatternFields {
  int SettingsStore::*index;
  int SettingsStore::*count;
  std::array<std::string, SettingsStore::kMaxPatterns> SettingsStore::*list;
  int SettingsStore::*enable;
};

namespace ids {
inline constexpr PatternTabIds kDirPage{130, 1021, 1012, 1013, 1014, 1015};
inline constexpr PatternTabIds kFilePage{131, 1022, 1016, 1018, 1017, 1019};
}  // namespace ids

class CPatternTab : public ui::PropertyPage, public SettingsPage {
 public:
  using PatternSlots = std::array<std::string, SettingsStore::kMaxPatterns>;
  // The longest pattern the edit box hands over, in bytes.
  static constexpr std::size_t kMaxPatternBytes = 254;

  CPatternTab(const PatternTabIds& ids, const PatternFields& fields);

  void Load(const SettingsStore& settings) override;
  // OK: the selection, the switch and the list.
  void Save(SettingsStore& settings) const override;
  // Cancel: the list and the selection shown, once a pattern was added or deleted.
  bool SaveOnCancel(SettingsStore& settings) const override;

  bool OnCommand(int id) override;
  void OnEnableClicked();
  void OnAdd();
  void OnDelete();

  const PatternTabIds& Ids() const { return m_ids; }

  int m_nSelected = -1;     // in: the selected pattern; out: the row shown selected, or -1
  int m_nPatternCount = 0;  // patterns in use in m_patterns
  PatternSlots m_patterns{};
  int m_bModified = 0;  // 1 once a pattern was added or deleted
  int m_bChkEnable = 0;

 protected:
  void DoDataExchange(ui::DataExchange& exchange) override;
  bool OnInitDialog() override;
  // The row shown selected is the page's answer, OK or Cancel.
  void OnDestroy() override;

 private:
  // While the page has its window, the row the list shows selected (-1 for none); else what
  // the page was given.
  int SelectedShown() const;

  void FillPatternList();
  void UpdateListEnable();
  void AppendPatternRow(ui::ListCtrl& list, std::string_view text);
  void Tell(const std::string& text);

  PatternTabIds m_ids;
  PatternFields m_fields;
  ui::ListCtrl m_list;
};

// "ディレクトリ名": m_nDirIndex, m_nDirCount, m_pszDirList, m_bMakeDir.
class CSettingTab2 : public CPatternTab {
 public:
  CSettingTab2()
      : CPatternTab(ids::kDirPage, {&SettingsStore::m_nDirIndex, &SettingsStore::m_nDirCount,
                                    &SettingsStore::m_pszDirList, &SettingsStore::m_bMakeDir}) {}
};

// "ファイル名": m_nFileIndex, m_nFileCount, m_pszFileList, m_bChgFile.
class CSettingTab3 : public CPatternTab {
 public:
  CSettingTab3()
      : CPatternTab(ids::kFilePage, {&SettingsStore::m_nFileIndex, &SettingsStore::m_nFileCount,
                                     &SettingsStore::m_pszFileList, &SettingsStore::m_bChgFile}) {}
};

}  // namespace pelorin
