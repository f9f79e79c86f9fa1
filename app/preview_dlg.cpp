/*
 * Fills the preview dialog from a variant that holds either a run's plan or its refusal.
 * OnInitDialog sets up the list and its columns, then takes one of two paths: a refusal goes into
 * the two labels and leaves the list without rows, while a plan gives one row per track through
 * AddRow, which also counts the files bound for the trash. Cells are stored with whole paths and
 * shortened only in DisplayText, so AddRow can read the full path back for its tooltips.
 */
#include "app/preview_dlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidgetItem>

#include "app/window_texts.h"
#include "convert/messages.h"
#include "convert/path_text.h"
#include "platform/code_page.h"
#include "platform/number_format.h"
#include "platform/win_path.h"
#include "ui/accessible_names.h"
#include "ui/path_delegate.h"
#include "ui/qstring_conversion.h"
#include "ui/report_view.h"
#include "ui/resources.h"

namespace pelorin {
namespace {

using texts::Ours;

QString Shown(std::string_view cp932) {
  return ui::FromCp932(cp932);
}

}  // namespace

// Cuts the output directory off a destination, for display only. With "/home/me/Music" set,
// "/home/me/Music/A/01.mp3" shows as "A/01.mp3", but "/home/me/Music2/01.mp3" stays whole because
// the byte after the prefix must be '/'. The size test comes first: it keeps that index in range
// and leaves at least one character to show.
QString CPreviewList::DisplayText(int column, std::string_view text) const {
  if (column == kDestinationColumn && !m_outputDirectory.empty() &&
      text.size() > m_outputDirectory.size() + 1 &&
      text.substr(0, m_outputDirectory.size()) == m_outputDirectory &&
      text[m_outputDirectory.size()] == '/') {
    return Shown(text.substr(m_outputDirectory.size() + 1));
  }
  return Shown(text);
}

CPreviewDlg::CPreviewDlg(QWidget* owner, std::variant<RunPlan, RunFailure> planned,
                         std::string outputDirectory)
    : ui::Dialog(ui::ProgramResources(), ids::kPreviewDialog, owner),
      m_planned(std::move(planned)),
      m_outputDirectory(std::move(outputDirectory)) {}

bool CPreviewDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // The dialog's own member stays in the Windows form. The list needs the form AddRow stores,
  // which also comes from DisplayPath, or the prefix test in DisplayText would not match.
  std::string outputDirectory = platform::DisplayPath(m_outputDirectory);
  // Closing slashes go because DisplayText looks for the '/' itself; a lone "/" is kept. Testing
  // the last byte is enough in CP932, where '/' never occurs as the second byte of a character.
  while (outputDirectory.size() > 1 && outputDirectory.back() == '/') {
    outputDirectory.pop_back();
  }
  // Set before the first row goes in, since DisplayText reads it for destination cells.
  m_list.m_outputDirectory = outputDirectory;
  auto* view = GetDlgItemAs<ui::ReportView>(ids::kPreviewList);
  m_list.SubclassWindow(view);
  m_list.InsertColumn(0, texts::kColumnSource, 200);
  m_list.InsertColumn(1, texts::kColumnDestination, 260);
  // This column has no named constant: AddRow writes to it as 2, so both places must change
  // together.
  m_list.InsertColumn(2, texts::kColumnExisting, 120);
  // The paths are cut in their middle; the last column takes what room is left.
  auto* paths = new ui::PathDelegate(view);
  view->setItemDelegateForColumn(CPreviewList::kSourceColumn, paths);
  view->setItemDelegateForColumn(CPreviewList::kDestinationColumn, paths);
  view->header()->setStretchLastSection(true);
  auto* summary = GetDlgItemAs<QLabel>(ids::kPreviewSummary);
  auto* detail = GetDlgItemAs<QLabel>(ids::kPreviewDetail);
  detail->setWordWrap(true);
  ui::NameWithTextAsValue(*summary, ui::FromUtf8(texts::kPreviewSummaryName));
  ui::NameWithTextAsValue(*detail, ui::FromUtf8(texts::kPreviewDetailName));

  if (const RunFailure* refusal = std::get_if<RunFailure>(&m_planned)) {
    // The run would stop before anything is touched: its message, and why.
    summary->setText(Shown(messages::ErrorMessage(refusal->message)));
    // A negative track means that the refusal belongs to no single track, and the detail stands
    // alone. Otherwise the index counts from 0 and is shown from 1: track 2 is named as 3.
    detail->setText(Shown(
        refusal->track < 0 ? refusal->detail
                           : Ours(texts::kPreviewTrackRefusal,
                                  {platform::FormatDecimal(refusal->track + 1), refusal->detail})));
    // Leaving here also keeps std::get below from throwing on a variant that holds the refusal.
    return true;
  }
  const RunPlan& plan = std::get<RunPlan>(m_planned);
  const std::string count = platform::FormatDecimal(static_cast<int>(plan.tracks.size()));
  summary->setText(
      Shown(Ours(plan.createDirectory ? texts::kPreviewCreateDirectory : texts::kPreviewDirectory,
                 {platform::DisplayPath(plan.directory)})));
  summary->setToolTip(summary->text());
  // Raised by AddRow through its reference, so the detail text can be chosen only after the loop.
  int trashed = 0;
  for (const PlannedTrack& track : plan.tracks) {
    AddRow(track, trashed);
  }
  // The first track's flag speaks for the whole run. An empty plan has no first track and is
  // worded as a copy.
  const bool move = !plan.tracks.empty() && plan.tracks[0].move;
  if (trashed > 0) {
    detail->setText(Shown(Ours(move ? texts::kPreviewMoveTrash : texts::kPreviewCopyTrash,
                               {count, platform::FormatDecimal(trashed)})));
  } else {
    detail->setText(Shown(Ours(move ? texts::kPreviewMove : texts::kPreviewCopy, {count})));
  }
  return true;
}

void CPreviewDlg::AddRow(const PlannedTrack& track, int& trashed) {
  const int row = m_list.InsertItem(m_list.GetItemCount(), platform::DisplayPath(track.source));
  m_list.SetItemText(row, CPreviewList::kDestinationColumn,
                     platform::DisplayPath(track.destination));
  // On a stick the file there may bear another spelling of the name: it is named.
  const bool spelled = !track.existingPath.empty();
  const std::string_view spelling = FileNamePart(track.existingPath);
  switch (track.existing) {
    case ExistingDestination::kNone:
      // Renaming its own source takes precedence over a differently spelled name. With neither,
      // the cell stays empty.
      if (track.renamesOwnSource) {
        m_list.SetItemText(row, 2, Ours(texts::kPreviewRenameOwn));
      } else if (spelled) {
        m_list.SetItemText(row, 2, Ours(texts::kPreviewReplaceSpelled, {spelling}));
      }
      break;
    case ExistingDestination::kReplace:
      m_list.SetItemText(row, 2,
                         spelled ? Ours(texts::kPreviewReplaceSameSpelled, {spelling})
                                 : Ours(texts::kPreviewReplaceSame));
      break;
    // Only this case counts towards the trash total in the detail line.
    case ExistingDestination::kTrash:
      m_list.SetItemText(
          row, 2,
          spelled ? Ours(texts::kPreviewTrashSpelled, {spelling}) : Ours(texts::kPreviewTrash));
      ++trashed;
      break;
  }
  // What a cut cell leaves out: the whole path, on the pointer and for a screen reader.
  QTreeWidgetItem* item = m_list.Window()->topLevelItem(row);
  // Reads the stored text back, so it must follow the calls that fill both cells. Shown is used
  // rather than DisplayText, which would drop the output directory from the destination.
  for (const int column : {CPreviewList::kSourceColumn, CPreviewList::kDestinationColumn}) {
    const QString whole = Shown(m_list.GetItemText(row, column));
    item->setToolTip(column, whole);
    item->setData(column, Qt::AccessibleTextRole, whole);
  }
}

}  // namespace pelorin
