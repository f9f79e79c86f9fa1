// Page "一般" of the settings sheet: the output directory with its folder dialog, move instead
// of copy, the tag switches, the two tag choices for today's players, and the full-width
// forms for characters that names cannot hold.
#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "app/settings_page.h"
#include "ui/property_page.h"

namespace pelorin {

namespace ids {
inline constexpr int kGeneralPage = 129;
inline constexpr int kOutDir = 1007;
inline constexpr int kBrowse = 1008;
inline constexpr int kMove = 1009;
inline constexpr int kTag = 1010;
inline constexpr int kTagV11 = 1011;
inline constexpr int kTagV20 = 1012;
inline constexpr int kV2Unicode = 1024;
inline constexpr int kKeepFrames = 1025;
inline constexpr int kReplaceChars = 1026;
}  // namespace ids

class CSettingTab1 : public ui::PropertyPage, public SettingsPage {
 public:
  // The longest output directory the settings file gives back whole (Windows form, bytes).
  static constexpr std::size_t kMaxOutDirBytes = SettingsStore::kValueBufferSize - 1;

  CSettingTab1();

  // MOVE, TAG, TAGV11, TAGV20, OUTDIR, V2UNICODE, KEEPFRAMES, REPLACECHARS.
  void Load(const SettingsStore& settings) override;
  void Save(SettingsStore& settings) const override;

  bool OnCommand(int id) override;
  void OnTagClicked();
  void OnBrowse();

  int m_bChkTag = 0;
  int m_bChkMove = 0;
  int m_bChkTagV11 = 0;
  int m_bChkTagV20 = 0;
  // Windows form, CP932, as the settings hold it; the edit box shows it as a host path.
  std::string m_strOutDir;
  int m_bChkV2Unicode = 0;
  int m_bChkKeepFrames = 0;
  int m_bChkReplaceChars = 0;

 protected:
  void DoDataExchange(ui::DataExchange& exchange) override;
  bool OnInitDialog() override;
  // An output directory typed as neither a host path nor a Windows path of this host, or one
  // that Shift-JIS cannot spell, keeps the user on the page.
  bool OnKillActive() override;
  // An output directory longer than the settings file gives back is refused here, before
  // anything is kept.
  bool OnApply() override;

 private:
  void UpdateTagControls();
  void RefuseOutDir(const std::string& text);

  // What the edit box was given, so that an untouched text is kept as it was.
  QString m_shownOutDir;
  // Why the typed output directory was not taken (UTF-8), or empty.
  std::string m_outDirRefusal;
};

}  // namespace pelorin
