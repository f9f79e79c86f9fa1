/*
 * Runs the settings page for the output directory and the tag switches. The values live in public
 * members; DoDataExchange pairs them with their controls, UpdateData(true) brings the controls
 * into the members and UpdateData(false) shows the members again. Handlers therefore read the
 * controls first and then work on the members alone. The directory is kept in its Windows form and
 * is converted on the way to and from the folder dialog, which speaks host paths.
 */
#include "settings/sheet/setting_tab1.h"

#include <QLineEdit>
#include <QWidget>
#include <optional>

#include "platform/win_path.h"
#include "ui/command_table.h"
#include "ui/host_paths.h"
#include "ui/property_sheet.h"
#include "ui/qstring_conversion.h"
#include "ui/resources.h"
#include "ui/services.h"

namespace pelorin {
namespace {

constexpr ui::CommandEntry<CSettingTab1> kCommands[] = {
    {ids::kTag, &CSettingTab1::OnTagClicked},
    {ids::kBrowse, &CSettingTab1::OnBrowse},
};

void Tell(QWidget* owner, std::string text, std::string detail = {}) {
  ui::MessageBoxRequest request;
  request.text = std::move(text);
  request.detail = std::move(detail);
  request.icon = ui::BoxIcon::kExclamation;
  ui::CurrentServices().MessageBox(owner, request);
}

}  // namespace

CSettingTab1::CSettingTab1() : ui::PropertyPage(ui::ProgramResources(), ids::kGeneralPage) {}

bool CSettingTab1::OnCommand(int id) {
  return ui::DispatchCommand<CSettingTab1>(*this, kCommands, id);
}

void CSettingTab1::DoDataExchange(ui::DataExchange& exchange) {
  exchange.Check(ids::kTag, m_bChkTag);
  exchange.Check(ids::kMove, m_bChkMove);
  exchange.Check(ids::kTagV11, m_bChkTagV11);
  exchange.Check(ids::kTagV20, m_bChkTagV20);
  exchange.Text(ids::kOutDir, m_strOutDir);
  exchange.Check(ids::kV2Unicode, m_bChkV2Unicode);
  exchange.Check(ids::kKeepFrames, m_bChkKeepFrames);
}

bool CSettingTab1::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  UpdateTagControls();
  return true;
}

void CSettingTab1::UpdateTagControls() {
  // Only the two version boxes follow the tag switch; their marks stay as they are and are
  // kept with OK.
  const bool enable = m_bChkTag != 0;
  GetDlgItem(ids::kTagV11)->setEnabled(enable);
  GetDlgItem(ids::kTagV20)->setEnabled(enable);
}

void CSettingTab1::OnTagClicked() {
  // UpdateTagControls looks at m_bChkTag, not at the box, so the click has to reach the member
  // first.
  UpdateData(true);
  UpdateTagControls();
}

void CSettingTab1::OnBrowse() {
  // Takes in what was typed or ticked since the last exchange. The dialog then opens on the
  // directory now in the edit box, and the UpdateData(false) at the end does not put older values
  // back into the other controls.
  UpdateData(true);
  // The dialog opens on the current output directory when there is one the host can name;
  // otherwise it preselects nothing.
  std::string initial;
  if (!m_strOutDir.empty()) {
    initial = platform::ToHostPath(m_strOutDir).value_or(std::string());
  }
  const std::optional<std::string> chosen =
      ui::CurrentServices().BrowseForFolder(Window(), kBrowseTitle, initial);
  if (!chosen) {
    return;
  }
  std::optional<std::string> path = platform::FromHostPath(*chosen);
  if (!path) {
    // The output directory stays as it was.
    Tell(Window(), "次のフォルダは名前を扱えないため、出力先にできません。\n\n" + *chosen,
         ui::RefusalReason(*chosen));
    return;
  }
  m_strOutDir = std::move(*path);
  UpdateData(false);
}

bool CSettingTab1::OnApply() {
  // The size is in bytes, not characters, and exactly kMaxPath bytes still passes.
  if (m_strOutDir.size() <= platform::kMaxPath) {
    return true;
  }
  // OK can be pressed while another page is in front, so this page comes up before its edit box
  // takes the focus.
  GetParentSheet()->SetActivePage(this);
  Tell(Window(), "出力ディレクトリが長すぎます。\n" + std::to_string(platform::kMaxPath) +
                     " バイト (Shift-JIS) までにしてください (今は " +
                     std::to_string(m_strOutDir.size()) + " バイトです)。");
  auto* edit = static_cast<QLineEdit*>(GetDlgItem(ids::kOutDir));
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
  return false;
}

}  // namespace pelorin
