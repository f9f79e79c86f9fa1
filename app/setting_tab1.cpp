#include "app/setting_tab1.h"

#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "app/window_texts.h"
#include "platform/code_page.h"
#include "platform/text_template.h"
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
  ui::ShowWarning(owner, std::move(text), std::move(detail));
}

// The output directory as the user knows it: the host path where there is one.
QString ShownOutDir(const std::string& windowsForm) {
  if (std::optional<std::string> host = platform::ToHostPath(windowsForm)) {
    return ui::FromUtf8(*host);
  }
  return ui::FromCp932(windowsForm);
}

bool IsDriveZ(std::string_view path) {
  return path.size() >= 3 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

struct TypedOutDir {
  std::string windowsForm;  // CP932, when taken
  std::string refusal;      // why not (UTF-8), when refused
};

// What the user typed: a host path ("/home/me/Music") or the Windows form ("Z:\home\me\Music"),
// kept in the Windows form. The length is OK's to judge, so that its box can say how long.
TypedOutDir ReadTypedOutDir(const QString& typed) {
  if (typed.isEmpty()) {
    return {};
  }
  const std::string utf8 = ui::ToUtf8(typed);
  if (typed.startsWith(QLatin1Char('/'))) {
    if (std::optional<std::string> win = platform::FromHostPath(utf8)) {
      return {std::move(*win), {}};
    }
    // Named but too long: the Windows form is kept for OK to refuse with the length.
    std::string slashes = utf8;
    std::replace(slashes.begin(), slashes.end(), '/', '\\');
    if (utf8.find('\\') == std::string::npos) {
      if (const std::optional<std::string> cp932 = platform::Utf8ToCp932(slashes);
          cp932 && platform::Cp932ToUtf8(*cp932) == slashes) {
        return {"Z:" + *cp932, {}};
      }
    }
    return {{}, ui::RefusalReason(utf8)};
  }
  const std::optional<std::string> cp932 = ui::ToCp932(typed);
  if (!cp932) {
    return {{}, std::string(texts::kOutDirNotCp932)};
  }
  if (IsDriveZ(*cp932)) {
    return {*cp932, {}};
  }
  if (cp932->size() >= 2 && (*cp932)[1] == ':') {
    return {{}, std::string(texts::kOutDirOtherDrive)};
  }
  return {{}, std::string(texts::kOutDirRelative)};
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
  {
    QLineEdit* edit = GetDlgItemAs<QLineEdit>(ids::kOutDir);
    if (!exchange.Saving()) {
      m_shownOutDir = ShownOutDir(m_strOutDir);
      edit->setText(m_shownOutDir);
      m_outDirRefusal.clear();
    } else if (edit->text() == m_shownOutDir) {
      m_outDirRefusal.clear();  // untouched: kept exactly as it was, whatever it holds
    } else {
      TypedOutDir typed = ReadTypedOutDir(edit->text());
      m_outDirRefusal = std::move(typed.refusal);
      if (m_outDirRefusal.empty()) {
        m_strOutDir = std::move(typed.windowsForm);
        m_shownOutDir = edit->text();
      }
    }
  }
  exchange.Check(ids::kV2Unicode, m_bChkV2Unicode);
  exchange.Check(ids::kKeepFrames, m_bChkKeepFrames);
  exchange.Check(ids::kReplaceChars, m_bChkReplaceChars);
}

void CSettingTab1::Load(const SettingsStore& settings) {
  m_bChkMove = settings.m_bMove;
  m_bChkTag = settings.m_bTag;
  m_bChkTagV11 = settings.m_bTagV11;
  m_bChkTagV20 = settings.m_bTagV20;
  m_strOutDir = settings.m_szOutDir;
  m_bChkV2Unicode = settings.m_bV2Unicode;
  m_bChkKeepFrames = settings.m_bKeepFrames;
  m_bChkReplaceChars = settings.m_bReplaceChars;
}

void CSettingTab1::Save(SettingsStore& settings) const {
  settings.m_bMove = m_bChkMove;
  settings.m_bTag = m_bChkTag;
  settings.m_bTagV11 = m_bChkTagV11;
  settings.m_bTagV20 = m_bChkTagV20;
  settings.m_szOutDir = m_strOutDir;
  settings.m_bV2Unicode = m_bChkV2Unicode;
  settings.m_bKeepFrames = m_bChkKeepFrames;
  settings.m_bReplaceChars = m_bChkReplaceChars;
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
  UpdateData(true);
  UpdateTagControls();
}

void CSettingTab1::OnBrowse() {
  UpdateData(true);
  // The dialog opens on the current output directory when there is one the host can name;
  // otherwise it preselects nothing.
  std::string initial;
  if (!m_strOutDir.empty()) {
    initial = platform::ToHostPath(m_strOutDir).value_or(std::string());
  }
  const std::optional<std::string> chosen =
      ui::CurrentServices().BrowseForFolder(Window(), std::string(texts::kChooseOutDir), initial);
  if (!chosen) {
    return;
  }
  std::optional<std::string> path = platform::FromHostPath(*chosen);
  if (!path) {
    // The output directory stays as it was.
    Tell(Window(), platform::FillIn(texts::kOutDirUnnamed, {*chosen}), ui::RefusalReason(*chosen));
    return;
  }
  m_strOutDir = std::move(*path);
  UpdateData(false);
}

void CSettingTab1::RefuseOutDir(const std::string& text) {
  GetParentSheet()->SetActivePage(this);
  Tell(Window(), text);
  auto* edit = GetDlgItemAs<QLineEdit>(ids::kOutDir);
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
}

bool CSettingTab1::OnKillActive() {
  if (!ui::PropertyPage::OnKillActive()) {
    return false;
  }
  if (m_outDirRefusal.empty()) {
    return true;
  }
  RefuseOutDir(platform::FillIn(texts::kOutDirRefused, {m_outDirRefusal}));
  return false;
}

bool CSettingTab1::OnApply() {
  // The settings file gives a value back cut to 255 bytes: a longer directory would send the
  // next start's tracks elsewhere.
  if (m_strOutDir.size() <= kMaxOutDirBytes) {
    return true;
  }
  RefuseOutDir(platform::FillIn(texts::kOutDirTooLong, {std::to_string(kMaxOutDirBytes),
                                                        std::to_string(m_strOutDir.size())}));
  return false;
}

}  // namespace pelorin
