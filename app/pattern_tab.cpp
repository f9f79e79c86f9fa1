#include "app/pattern_tab.h"

#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "app/window_texts.h"
#include "platform/code_page.h"
#include "platform/text_template.h"
#include "ui/command_table.h"
#include "ui/qstring_conversion.h"
#include "ui/report_view.h"
#include "ui/resources.h"
#include "ui/services.h"

namespace pelorin {

CPatternTab::CPatternTab(const PatternTabIds& ids, const PatternFields& fields)
    : ui::PropertyPage(ui::ProgramResources(), ids.page), m_ids(ids), m_fields(fields) {}

void CPatternTab::Load(const SettingsStore& settings) {
  m_nSelected = settings.*m_fields.index;
  m_nPatternCount = std::clamp(settings.*m_fields.count, 0, SettingsStore::kMaxPatterns);
  m_patterns = settings.*m_fields.list;
  m_bChkEnable = settings.*m_fields.enable;
  m_bModified = 0;
}

int CPatternTab::SelectedShown() const {
  if (m_list.Window() == nullptr) {
    return m_nSelected;
  }
  // The list is single-selection: the mark names the row shown selected when there is one.
  const int mark = m_list.GetSelectionMark();
  if (mark >= 0 && mark < m_list.GetItemCount() && m_list.GetItemSelected(mark)) {
    return mark;
  }
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    if (m_list.GetItemSelected(row)) {
      return row;
    }
  }
  return -1;
}

void CPatternTab::Save(SettingsStore& settings) const {
  settings.*m_fields.index = SelectedShown();
  settings.*m_fields.enable = m_bChkEnable;
  settings.*m_fields.count = m_nPatternCount;
  settings.*m_fields.list = m_patterns;
}

bool CPatternTab::SaveOnCancel(SettingsStore& settings) const {
  if (m_bModified != 1) {
    return false;
  }
  // The rows moved under the old index: the one the user saw selected is the one kept.
  settings.*m_fields.count = m_nPatternCount;
  settings.*m_fields.list = m_patterns;
  settings.*m_fields.index = SelectedShown();
  return true;
}

bool CPatternTab::OnCommand(int id) {
  const ui::CommandEntry<CPatternTab> commands[] = {
      {m_ids.enable, &CPatternTab::OnEnableClicked},
      {m_ids.add, &CPatternTab::OnAdd},
      {m_ids.remove, &CPatternTab::OnDelete},
  };
  return ui::DispatchCommand<CPatternTab>(*this, commands, id);
}

void CPatternTab::DoDataExchange(ui::DataExchange& exchange) {
  exchange.Check(m_ids.enable, m_bChkEnable);
}

bool CPatternTab::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  m_bModified = 0;
  m_list.SubclassWindow(GetDlgItemAs<ui::ReportView>(m_ids.list));
  // No label stands above the edit box and the list: they are named for what they hold.
  const std::string page = Template().caption;
  GetDlgItem(m_ids.edit)
      ->setAccessibleName(ui::FromUtf8(platform::FillIn(texts::kPatternEditName, {page})));
  GetDlgItem(m_ids.list)
      ->setAccessibleName(ui::FromUtf8(platform::FillIn(texts::kPatternListName, {page})));
  FillPatternList();
  UpdateListEnable();
  return true;
}

void CPatternTab::FillPatternList() {
  m_list.InsertColumn(0, texts::kColumnPattern, 150);
  for (int i = 0; i < m_nPatternCount; ++i) {
    AppendPatternRow(m_list, m_patterns[static_cast<std::size_t>(i)]);
  }
  // Only a row that exists can carry the mark: the page's answer is a row or -1.
  if (m_nSelected >= 0 && m_nSelected < m_list.GetItemCount()) {
    m_list.SetSelectionMark(m_nSelected);
    m_list.SetItemSelected(m_nSelected, true);
  }
}

void CPatternTab::AppendPatternRow(ui::ListCtrl& list, std::string_view text) {
  list.InsertItem(list.GetItemCount(), text);
}

void CPatternTab::UpdateListEnable() {
  // Only the list follows the switch: the edit box, Add and Delete stay as they are.
  UpdateData(true);
  GetDlgItem(m_ids.list)->setEnabled(m_bChkEnable != 0);
}

void CPatternTab::OnEnableClicked() {
  UpdateListEnable();
}

void CPatternTab::Tell(const std::string& text) {
  ui::ShowWarning(Window(), text);
}

void CPatternTab::OnAdd() {
  // The main window's list has 32 slots; a full list takes nothing more.
  if (m_nPatternCount >= SettingsStore::kMaxPatterns) {
    Tell(platform::FillIn(texts::kPatternListFull, {std::to_string(SettingsStore::kMaxPatterns)}));
    return;
  }
  const std::optional<std::string> typed = ui::ToCp932(GetDlgItemAs<QLineEdit>(m_ids.edit)->text());
  if (!typed) {
    Tell(std::string(texts::kPatternNotCp932));
    return;
  }
  // Any text goes in as it is, even an empty one, cut after the last whole character that fits.
  const std::string text =
      typed->substr(0, platform::WholeCharactersWithin(*typed, kMaxPatternBytes));
  AppendPatternRow(m_list, text);
  m_patterns[static_cast<std::size_t>(m_nPatternCount)] = text;
  ++m_nPatternCount;
  m_bModified = 1;
}

void CPatternTab::OnDelete() {
  const int i = m_list.GetSelectionMark();
  if (i < 0 || i >= m_nPatternCount) {
    return;
  }
  PatternSlots& patterns = m_patterns;
  const auto at = [](int k) { return static_cast<std::size_t>(k); };
  std::string().swap(patterns[at(i)]);
  m_list.DeleteItem(i);
  for (int k = i; k + 1 < m_nPatternCount; ++k) {
    patterns[at(k)] = std::move(patterns[at(k + 1)]);
  }
  std::string().swap(patterns[at(m_nPatternCount - 1)]);
  const int mark = m_list.GetSelectionMark();
  if (mark != -1) {
    m_list.SetSelectionMark(mark);
    m_list.SetItemSelected(mark, true);
  }
  m_bModified = 1;
  --m_nPatternCount;
}

void CPatternTab::OnDestroy() {
  m_nSelected = SelectedShown();
}

}  // namespace pelorin
