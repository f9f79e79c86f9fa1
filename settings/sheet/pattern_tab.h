// Pages "ディレクトリ名" and "ファイル名" of the settings sheet: a pattern list with its selection
// and its switch. The two pages are built alike and differ only in their template and ids. They
// add and delete patterns in the main window's own array, so those changes hold at once.
#pragma once

#include <array>
#include <string>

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

namespace ids {
inline constexpr PatternTabIds kDirPage{130, 1021, 1012, 1013, 1014, 1015};
inline constexpr PatternTabIds kFilePage{131, 1022, 1016, 1018, 1017, 1019};
}  // namespace ids

class CPatternTab : public ui::PropertyPage {
 public:
  using PatternSlots = std::array<std::string, SettingsStore::kMaxPatterns>;
  // The longest pattern the edit box hands over, in bytes.
  static constexpr std::size_t kMaxPatternBytes = 254;

  explicit CPatternTab(const PatternTabIds& ids);

  bool OnCommand(int id) override;
  void OnEnableClicked();
  void OnAdd();
  void OnDelete();

  const PatternTabIds& Ids() const { return m_ids; }

  int m_nSelected = -1;     // in: the selected pattern; out: the list's selection mark
  int m_nPatternCount = 0;  // patterns in use in *m_ppszPatterns
  PatternSlots* m_ppszPatterns = nullptr;  // the main window's list, edited in place
  int m_bModified = 0;                     // 1 once a pattern was added or deleted
  int m_bChkEnable = 0;

 protected:
  void DoDataExchange(ui::DataExchange& exchange) override;
  bool OnInitDialog() override;
  // The selection mark is the page's answer, OK or Cancel.
  void OnDestroy() override;

 private:
  void FillPatternList();
  void UpdateListEnable();
  void AppendPatternRow(ui::ListCtrl& list, std::string_view text);
  void Tell(const std::string& text);

  PatternTabIds m_ids;
  ui::ListCtrl m_list;
};

// "ディレクトリ名": m_nDirIndex, m_nDirCount, m_pszDirList, m_bMakeDir.
class CSettingTab2 : public CPatternTab {
 public:
  CSettingTab2() : CPatternTab(ids::kDirPage) {}
};

// "ファイル名": m_nFileIndex, m_nFileCount, m_pszFileList, m_bChgFile.
class CSettingTab3 : public CPatternTab {
 public:
  CSettingTab3() : CPatternTab(ids::kFilePage) {}
};

}  // namespace pelorin
