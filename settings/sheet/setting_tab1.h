// Page "一般" of the settings sheet: the output directory with its folder dialog, move instead
// of copy, the tag switches, and the two tag choices for today's players.
#pragma once

#include <string>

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
}  // namespace ids

class CSettingTab1 : public ui::PropertyPage {
 public:
  // The folder dialog's title.
  static constexpr const char* kBrowseTitle = "出力先のフォルダを指定してください。";

  CSettingTab1();

  bool OnCommand(int id) override;
  void OnTagClicked();
  void OnBrowse();

  int m_bChkTag = 0;
  int m_bChkMove = 0;
  int m_bChkTagV11 = 0;
  int m_bChkTagV20 = 0;
  std::string m_strOutDir;  // Windows form, CP932
  int m_bChkV2Unicode = 0;
  int m_bChkKeepFrames = 0;

 protected:
  void DoDataExchange(ui::DataExchange& exchange) override;
  bool OnInitDialog() override;
  // An output directory longer than a path can be is refused here, before anything is kept.
  bool OnApply() override;

 private:
  void UpdateTagControls();
};

}  // namespace pelorin
