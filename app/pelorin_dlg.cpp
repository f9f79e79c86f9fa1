#include "app/pelorin_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "app/about_dlg.h"
#include "app/batch_dlg.h"
#include "app/pattern_tab.h"
#include "app/preview_dlg.h"
#include "app/setting_tab1.h"
#include "app/settings_sheet.h"
#include "app/undo_flow.h"
#include "app/window_texts.h"
#include "convert/messages.h"
#include "convert/path_text.h"
#include "convert/run_undo.h"
#include "platform/file_ops.h"
#include "platform/text_template.h"
#include "platform/win_path.h"
#include "playlist/playlist_name.h"
#include "settings/settings_location.h"
#include "settings/settings_startup.h"
#include "ui/accessible_names.h"
#include "ui/command_table.h"
#include "ui/dropped_folders.h"
#include "ui/host_paths.h"
#include "ui/property_sheet.h"
#include "ui/qstring_conversion.h"
#include "ui/resources.h"
#include "ui/services.h"

namespace pelorin {
namespace {

using texts::Ours;

constexpr std::string_view kMp3Filter = "MP3 Files (*.MP3)|*.mp3||";
constexpr std::string_view kAsxFilter = "ASX Files (*.ASX)|*.asx||";
constexpr std::string_view kHelpFile = "readme.txt";

// In the order of the window's message map.
constexpr ui::CommandEntry<CPelorinDlg> kCommands[] = {
    {ids::kMoveUp, &CPelorinDlg::OnMoveUp},
    {ids::kMoveDown, &CPelorinDlg::OnMoveDown},
    {ids::kSettings, &CPelorinDlg::OnSettings},
    {ids::kExecute, &CPelorinDlg::OnConvert},
    {ids::kDeleteFile, &CPelorinDlg::OnDeleteFile},
    {ids::kCmdExit, &CPelorinDlg::OnExit},
    {ids::kCmdAbout, &CPelorinDlg::OnAbout},
    {ids::kCmdSettings, &CPelorinDlg::OnSettings},
    {ids::kCmdConvert, &CPelorinDlg::OnConvert},
    {ids::kCmdSelectAsx, &CPelorinDlg::OnSelectAsxFile},
    {ids::kCmdSelectMp3, &CPelorinDlg::OnSelectMp3Files},
    {ids::kCmdHelp, &CPelorinDlg::OnHelp},
    {ids::kCmdPreview, &CPelorinDlg::OnPreview},
    {ids::kCmdUndo, &CPelorinDlg::OnUndo},
    {ids::kCmdBatch, &CPelorinDlg::OnBatch},
};

// The program's CP932 texts as the message box's UTF-8.
std::string Shown(std::string_view cp932) {
  return ui::ToUtf8(ui::FromCp932(cp932));
}

void ShowStartFailure(const std::string& text) {
  ui::ShowWarning(nullptr, text);
}

}  // namespace

CPelorinDlg::CPelorinDlg(std::optional<std::string> modulePath)
    : ui::Dialog(ui::ProgramResources(), ids::kMainDialog),
      m_hIcon(ui::LoadIcon(ids::kIcon)),
      m_modulePath(std::move(modulePath)) {}

CPelorinDlg::~CPelorinDlg() {
  // A window that goes while a run is under way lets the run stop after its track first; the
  // worker may be waiting for this thread, so it keeps handling events meanwhile.
  m_bStopRequested = true;
  m_bEndAfterRun = false;
  while (m_pRun != nullptr) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (m_pRun != nullptr && m_pRun->isFinished()) {
      OnRunFinished();
    }
  }
  ReleasePatterns();
}

void CPelorinDlg::TakeRunLists() {
  // A worker reads the lists as they are now, taken on this thread; it never touches widgets.
  m_runLists = RunLists{m_asxList, m_asxList.GetItemCount(), {}};
  for (int row = 0; row < m_mp3List.GetItemCount(); ++row) {
    m_runLists->files.push_back(m_mp3List.GetItemText(row, 0));
  }
}

void CPelorinDlg::OnConvert() {
  if (m_pRun != nullptr) {
    return;  // one run at a time
  }
  TakeRunLists();
  m_bStopRequested = false;
  m_bEndAfterRun = false;
  // Every run is journaled, so that 元に戻す can take it back; a run that could not be is not
  // begun.
  const RunsFolder runs = RunsDirectory(true);
  if (!runs.problem.empty() || runs.directory.empty()) {
    m_runLists.reset();
    ui::ShowWarning(this, Shown(Ours(texts::kNoJournalNoRun)), Shown(runs.problem));
    return;
  }
  m_runsDirectory = runs.directory;
  LockForRun(true);
  StartWorker([this] { PelorinCore::OnConvert(); });
}

void CPelorinDlg::StartWorker(std::function<void()> body) {
  m_pRun = QThread::create([this, body = std::move(body)] {
    body();
    // Whatever the worker wrote, the window's thread reads once it has taken the mutex after
    // the end (OnRunFinished).
    const std::lock_guard lock(m_handover.mutex);
  });
  connect(m_pRun, &QThread::finished, this, [this] { OnRunFinished(); });
  m_pRun->start();
}

RunsFolder CPelorinDlg::RunsDirectory(bool create) const {
  if (!m_modulePath || m_szIniPath.empty()) {
    return RunsFolder{};
  }
  return RunsFolderFor(*m_modulePath, m_szIniPath, create);
}

void CPelorinDlg::OnPreview() {
  if (m_pRun != nullptr) {
    return;
  }
  // The plan of the run that 実行 would start now, with its trash decisions; it asks nothing
  // and touches nothing. Deciding what becomes of the files already at the destinations reads
  // them, seconds on a large album or a slow stick: the plan is made on a worker, as a run's
  // steps are, and the window lives meanwhile.
  TakeRunLists();
  const RunsFolder runs = RunsDirectory(false);
  m_runsDirectory = runs.directory.empty() ? std::nullopt : std::optional(runs.directory);
  m_bStopRequested = false;
  m_bEndAfterRun = false;
  const std::string before = m_strStatus;
  m_strStatus = Ours(texts::kChecking);
  UpdateData(false);
  LockForRun(true);
  GetDlgItem(ids::kExecute)->setEnabled(false);
  auto planned = std::make_shared<std::optional<std::variant<RunPlan, RunFailure>>>();
  m_afterRun = [this, planned, before] {
    GetDlgItem(ids::kExecute)->setEnabled(true);
    m_strStatus = before;
    UpdateData(false);
    // Closed while it was planned: the window ends without showing it.
    if (m_bEndAfterRun || !planned->has_value()) {
      return;
    }
    CPreviewDlg preview(this, std::move(**planned), m_szOutDir);
    preview.DoModal();
  };
  StartWorker([this, planned] { *planned = PlanConversion(); });
}

void CPelorinDlg::OnUndo() {
  if (m_pRun != nullptr) {
    return;
  }
  std::optional<UndoOffer> offer = OfferUndo(RunsDirectory(false).directory, m_szIniPath);
  if (!offer) {
    m_strStatus = Ours(texts::kNoRunToUndo);
    UpdateData(false);
    return;
  }
  if (!ui::AskYesNo(this, Shown(offer->question), true, Shown(offer->planText))) {
    return;
  }
  // The undo goes on a worker as a run does: on a slow stick it takes as long, and the window
  // keeps answering. Its result is shown once the worker has ended.
  auto result = std::make_shared<UndoResult>();
  m_strStatus = Ours(texts::kUndoing);
  UpdateData(false);
  LockForRun(true);
  GetDlgItem(ids::kExecute)->setEnabled(false);
  m_afterRun = [this, result] {
    GetDlgItem(ids::kExecute)->setEnabled(true);
    ShowUndoResult(*result);
  };
  StartWorker(
      [offer = std::move(*offer), result] { *result = PerformUndo(*offer.plan, *offer.runs); });
}

void CPelorinDlg::OnBatch() {
  if (m_pRun != nullptr) {
    return;
  }
  const std::optional<std::string> chosen = ui::CurrentServices().BrowseForFolder(
      this, std::string(texts::kChooseBatchFolder), std::string());
  if (!chosen) {
    return;
  }
  const ui::NamedPaths folder = ui::NameHostPaths({*chosen});
  if (folder.named.empty()) {
    ui::ReportRefusedPaths(this, folder.refused);
    return;
  }
  // Every album is journaled as a run of this window is, so each can be taken back; a batch
  // that could not be is not begun.
  const RunsFolder runs = RunsDirectory(true);
  if (!runs.problem.empty() || runs.directory.empty()) {
    ui::ShowWarning(this, Shown(Ours(texts::kNoJournalNoRun)), Shown(runs.problem));
    return;
  }
  m_runsDirectory = runs.directory;
  CBatchDlg batch(this, *this, folder.named.front());
  batch.DoModal();
}

void CPelorinDlg::ShowUndoResult(const UndoResult& result) {
  const UndoReport report = ReportUndo(result);
  m_strStatus = report.status;
  UpdateData(false);
  if (!report.warning.empty()) {
    ui::ShowWarning(this, Shown(report.warning), Shown(report.detail));
  }
}

void CPelorinDlg::OnRunFinished() {
  if (m_pRun == nullptr) {
    return;
  }
  m_pRun->wait();
  {
    const std::lock_guard lock(m_handover.mutex);  // the worker's last writes, seen from here
  }
  delete m_pRun;
  m_pRun = nullptr;
  m_runLists.reset();
  LockForRun(false);
  if (m_afterRun) {
    const std::function<void()> after = std::move(m_afterRun);
    m_afterRun = nullptr;
    after();
  }
  if (m_bEndAfterRun) {
    m_bEndAfterRun = false;
    EndDialog(m_nEndResult);
  }
}

void CPelorinDlg::LockForRun(bool locked) {
  QWidget* buttons[] = {GetDlgItem(ids::kMoveUp), GetDlgItem(ids::kMoveDown),
                        GetDlgItem(ids::kDeleteFile)};
  if (locked) {
    m_buttonsBeforeRun.clear();
    for (QWidget* button : buttons) {
      m_buttonsBeforeRun.push_back(button->isEnabled());
      button->setEnabled(false);
    }
  } else {
    for (std::size_t i = 0; i < m_buttonsBeforeRun.size(); ++i) {
      buttons[i]->setEnabled(m_buttonsBeforeRun[i]);
    }
  }
  m_mp3List.m_bLocked = locked;
  GetDlgItem(ids::kSettings)->setEnabled(!locked);
  for (const int command : {ids::kCmdSelectMp3, ids::kCmdSelectAsx, ids::kCmdSettings,
                            ids::kCmdPreview, ids::kCmdUndo, ids::kCmdBatch}) {
    GetMenuCommand(command)->setEnabled(!locked);
  }
  m_asxList.DragAcceptFiles(!locked);
  m_mp3List.DragAcceptFiles(!locked);
}

void CPelorinDlg::OnCancel() {
  if (m_pRun == nullptr) {
    ui::Dialog::OnCancel();
    return;
  }
  // As an interrupt does for pelorin-cli: the track under way is finished, nothing after it
  // is begun, and no box is shown.
  RequestStop();
  if (m_bClosing) {
    m_bEndAfterRun = true;
    m_nEndResult = ui::kIdCancel;
  }
}

void CPelorinDlg::RequestStop() {
  if (m_bStopRequested || m_afterRun) {
    m_bStopRequested = true;
    return;  // said already; an undo goes to its end
  }
  m_bStopRequested = true;
  // Until the track under way is whole, which on a slow stick takes a while: the user sees
  // that the stop was heard. The run's end then says "変換エラー".
  m_strStatus = Ours(texts::kStopping);
  UpdateData(false);
}

void CPelorinDlg::closeEvent(QCloseEvent* event) {
  m_bClosing = true;
  ui::Dialog::closeEvent(event);
  m_bClosing = false;
}

namespace {
// The event that wakes the window's thread for a call the worker left in the hand-over.
const QEvent::Type kHandedCall = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

void CPelorinDlg::OnWindowThread(const std::function<void()>& call) {
  if (QThread::currentThread() == thread()) {
    call();
    return;
  }
  // The call and everything it refers to are handed over under the mutex, and what the call
  // wrote comes back the same way: the worker waits until the window's thread has made it.
  std::unique_lock lock(m_handover.mutex);
  m_handover.call = &call;
  m_handover.done = false;
  QCoreApplication::postEvent(this, new QEvent(kHandedCall));
  m_handover.called.wait(lock, [this] { return m_handover.done; });
}

void CPelorinDlg::customEvent(QEvent* event) {
  // The mutex first: the event was made by the worker, and is the worker's until then.
  std::unique_lock lock(m_handover.mutex);
  if (event->type() != kHandedCall || m_handover.call == nullptr) {
    lock.unlock();
    ui::Dialog::customEvent(event);
    return;
  }
  const std::function<void()>* call = m_handover.call;
  // Made without the mutex held: the call may open a modal box, whose event loop may bring
  // another event of ours, which must find the call already taken.
  m_handover.call = nullptr;
  lock.unlock();
  (*call)();
  lock.lock();
  m_handover.done = true;
  m_handover.called.notify_all();
}

const PlaylistTable& CPelorinDlg::Playlist() const {
  return m_runLists ? m_runLists->table : m_asxList;
}

int CPelorinDlg::PlaylistRowCount() const {
  return m_runLists ? m_runLists->playlistRows : m_asxList.GetItemCount();
}

int CPelorinDlg::Mp3RowCount() const {
  return m_runLists ? static_cast<int>(m_runLists->files.size()) : m_mp3List.GetItemCount();
}

std::string CPelorinDlg::Mp3RowText(int row) const {
  if (!m_runLists) {
    return m_mp3List.GetItemText(row, 0);
  }
  return row >= 0 && row < static_cast<int>(m_runLists->files.size())
             ? m_runLists->files[static_cast<std::size_t>(row)]
             : std::string();
}

bool CPelorinDlg::OnCommand(int id) {
  // While a run is under way its lists and settings stay as they are, whatever asks: the
  // controls for these are off, and a command that comes all the same is dropped.
  constexpr int kChangingLists[] = {ids::kMoveUp,      ids::kMoveDown,    ids::kDeleteFile,
                                    ids::kSettings,    ids::kCmdSettings, ids::kCmdSelectMp3,
                                    ids::kCmdSelectAsx};
  if (m_pRun != nullptr && std::find(std::begin(kChangingLists), std::end(kChangingLists), id) !=
                               std::end(kChangingLists)) {
    return true;
  }
  if (ui::DispatchCommand<CPelorinDlg>(*this, kCommands, id)) {
    return true;
  }
  return ui::Dialog::OnCommand(id);
}

bool CPelorinDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // No string table, so nothing joins the window menu.
  setWindowIcon(m_hIcon);

  auto* asxView = GetDlgItemAs<ui::ReportView>(ids::kAsxList);
  auto* mp3View = GetDlgItemAs<ui::ReportView>(ids::kMp3List);
  QWidget* up = GetDlgItem(ids::kMoveUp);
  QWidget* down = GetDlgItem(ids::kMoveDown);
  QWidget* remove = GetDlgItem(ids::kDeleteFile);

  m_asxList.SubclassWindow(asxView);
  m_mp3List.SubclassWindow(mp3View);
  m_asxList.DragAcceptFiles(true);
  m_mp3List.DragAcceptFiles(true);
  // The status line says when a playlist was read as UTF-8, until another load or a run says
  // something else.
  m_asxList.SetReadNoteHook([this, shown = std::string()](std::string_view note) mutable {
    if (note.empty() && (shown.empty() || m_strStatus != shown)) {
      return;
    }
    m_strStatus = shown = Ours(note);
    UpdateData(false);
  });

  m_asxList.InsertColumn(0, texts::kColumnTitle, 200);
  m_asxList.InsertColumn(1, texts::kColumnArtist, 120);
  m_asxList.InsertColumn(2, texts::kColumnAlbum, 120);
  m_asxList.InsertColumn(3, texts::kColumnGenre, 80);
  m_mp3List.InsertColumn(0, texts::kColumnFileName, 500);

  m_mp3List.m_pBtnUp = up;
  m_mp3List.m_pBtnDown = down;
  m_mp3List.m_pBtnDelete = remove;
  up->setEnabled(false);
  down->setEnabled(false);
  remove->setEnabled(false);

  // What a screen reader says for the controls whose text is no word: the arrows, and the
  // status line, whose text is its value.
  up->setAccessibleName(ui::FromUtf8(texts::kMoveUpName));
  down->setAccessibleName(ui::FromUtf8(texts::kMoveDownName));
  ui::NameWithTextAsValue(*GetDlgItemAs<QLabel>(ids::kStatus), ui::FromUtf8(texts::kStatusName));

  return StartSettingsFile();
}

bool CPelorinDlg::StartSettingsFile() {
  const std::optional<std::string> iniPath =
      m_modulePath ? SettingsFileFor(*m_modulePath) : std::nullopt;
  if (!iniPath) {
    ShowStartFailure(std::string(texts::kNoSettingsPlace));
    return false;
  }
  m_szIniPath = *iniPath;
  std::string reason;
  switch (StartSettings(*this, true, reason)) {
    case SettingsStart::kUnreadable:
      // Nothing is written over a file that is there but cannot be read.
      ShowStartFailure(platform::FillIn(texts::kSettingsUnusable, {Shown(reason)}));
      return false;
    case SettingsStart::kUnsaved:
      // The window works on with the first-run values; the sheet's OK tries the file again.
      ShowStartFailure(platform::FillIn(texts::kSettingsNotSaved, {Shown(reason)}));
      return true;
    case SettingsStart::kCreated:
    case SettingsStart::kLoaded:
      break;
  }
  return true;
}

void CPelorinDlg::DoDataExchange(ui::DataExchange& exchange) {
  exchange.Text(ids::kStatus, m_strStatus);
  if (!exchange.Saving()) {
    ui::NotifyValueChanged(*GetDlgItemAs<QLabel>(ids::kStatus));
  }
}

void CPelorinDlg::UpdateStatus() {
  OnWindowThread([this] { UpdateData(false); });
}

void CPelorinDlg::ShowRunState(int lastError, std::string status) {
  OnWindowThread([this, lastError, &status] { PelorinCore::ShowRunState(lastError, status); });
}

void CPelorinDlg::EnableExecuteButton(bool enabled) {
  OnWindowThread([this, enabled] { GetDlgItem(ids::kExecute)->setEnabled(enabled); });
}

bool CPelorinDlg::AskYesNo(std::string_view question) {
  bool yes = false;
  OnWindowThread([&] { yes = ui::AskYesNo(this, Shown(question)); });
  return yes;
}

void CPelorinDlg::ShowErrorBox(std::string_view message, std::string_view detail) {
  OnWindowThread([&] { ui::ShowWarning(this, Shown(message), Shown(detail)); });
}

bool CPelorinDlg::OnTrackStarted(int i, int total, std::string_view, std::string_view) {
  if (m_bStopRequested) {
    return false;  // the tracks done so far stay; this one is not begun
  }
  OnWindowThread([this, i, total] {
    if (m_bStopRequested) {
      return;  // "中止中…" stays until the run has ended
    }
    // "変換中… k/n": k tracks done of n.
    m_strStatus =
        std::string(messages::kConverting) + " " + std::to_string(i) + "/" + std::to_string(total);
    UpdateData(false);
  });
  return !m_bStopRequested;
}

void CPelorinDlg::OnMoveUp() {
  const int a = m_mp3List.GetSelectionMark();
  // Without a mark (the rows were replaced since the buttons were set), or on the first row,
  // there is no row to move: the buttons are brought up to date instead.
  if (a > 0 && a < m_mp3List.GetItemCount()) {
    const std::string text = m_mp3List.GetItemText(a, 0);
    m_mp3List.InsertItem(a - 1, text, true);
    m_mp3List.DeleteItem(a + 1);
    m_mp3List.SetSelectionMark(a - 1);
  }
  m_mp3List.UpdateButtons();
}

void CPelorinDlg::OnMoveDown() {
  const int a = m_mp3List.GetSelectionMark();
  if (a >= 0 && a < m_mp3List.GetItemCount() - 1) {
    const std::string text = m_mp3List.GetItemText(a, 0);
    m_mp3List.InsertItem(a + 2, text, true);
    m_mp3List.DeleteItem(a);
    m_mp3List.SetSelectionMark(a + 1);
  }
  m_mp3List.UpdateButtons();
}

void CPelorinDlg::OnDeleteFile() {
  const int a = m_mp3List.GetSelectionMark();
  if (a >= 0) {
    m_mp3List.DeleteItem(a);
  }
  m_mp3List.UpdateButtons();
  const int mark = m_mp3List.GetSelectionMark();
  if (mark != -1) {
    m_mp3List.SetItemSelected(mark, true);
  }
}

void CPelorinDlg::OnSelectMp3Files() {
  const std::optional<std::vector<std::string>> chosen = ui::CurrentServices().GetOpenFileNames(
      this, ui::OpenFileRequest{std::string(kMp3Filter), true});
  if (!chosen) {
    return;
  }
  // Shift is read after the dialog has closed: held then, the files are appended.
  if (!ui::CurrentServices().IsShiftDown()) {
    m_mp3List.DeleteAllItems();
  }
  m_mp3List.AddHostPaths(*chosen);
}

void CPelorinDlg::OnSelectAsxFile() {
  const std::optional<std::vector<std::string>> chosen = ui::CurrentServices().GetOpenFileNames(
      this, ui::OpenFileRequest{std::string(kAsxFilter), false});
  if (!chosen || chosen->empty()) {
    return;
  }
  const ui::NamedPaths path = ui::NameHostPaths({chosen->front()});
  if (path.named.empty()) {
    ui::ReportRefusedPaths(this, path.refused);
    return;
  }
  m_asxList.LoadAsxFile(path.named.front());
}

void CPelorinDlg::OnSettings() {
  CSettingTab1 tab1;
  CSettingTab2 tab2;
  CSettingTab3 tab3;
  // Only OK and Cancel: the sheet has no Apply and no Help.
  CSettingsSheet sheet(std::string(texts::kSettingsCaption), this, *this);
  sheet.AddPage(&tab1);
  sheet.AddPage(&tab2);
  sheet.AddPage(&tab3);
  sheet.LoadPages();
  // OK keeps every page's values, Cancel only the pattern lists a page changed; either is saved
  // before the sheet closes, which it does not while the file cannot be written.
  sheet.DoModal();
}

void CPelorinDlg::OpenFiles(const std::vector<std::string>& hostPaths) {
  bool playlistTaken = false;
  std::vector<std::string> refused;
  // A folder stands for its MP3 files, as on a drop.
  const ui::DroppedFiles given = ui::ExpandDroppedFolders(hostPaths);
  for (const std::string& host : given.files) {
    const bool playlist = IsPlaylistName(host);
    // As on a drop onto the playlist list, only the first playlist counts.
    if (playlist && playlistTaken) {
      continue;
    }
    const std::optional<std::string> path = platform::FromHostPath(host);
    if (!path) {
      refused.push_back(host);
      continue;
    }
    if (playlist) {
      playlistTaken = true;
      m_asxList.LoadAsxFile(*path);
    } else {
      m_mp3List.AddFile(*path);
    }
  }
  ui::ReportRefusedPaths(this, refused);
  m_mp3List.ReportFolders(given);
}

void CPelorinDlg::OnExit() {
  if (m_pRun != nullptr) {
    // As the close box: the run stops after the track under way, then the window ends.
    RequestStop();
    m_bEndAfterRun = true;
    m_nEndResult = ui::kIdOk;
    return;
  }
  EndDialog(ui::kIdOk);
}

void CPelorinDlg::OnAbout() {
  CAboutDlg about(this);
  about.DoModal();
}

namespace {

// `name` in the folder of `path` (Windows form), or nothing when `path` has no folder.
std::optional<std::string> Beside(std::string_view path, std::string_view name) {
  const std::size_t cut = LastSeparator(path);
  if (cut == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(path.substr(0, cut + 1)) + std::string(name);
}

}  // namespace

void CPelorinDlg::OnHelp() {
  // The help file lies beside the settings file, wherever the path rule put that. An installed
  // program keeps its settings in the user's config folder, and its help among the installed
  // documents: <prefix>/share/doc/pelorin beside <prefix>/bin.
  std::vector<std::string> candidates;
  if (std::optional<std::string> help = Beside(m_szIniPath, kHelpFile)) {
    candidates.push_back(std::move(*help));
  }
  if (m_modulePath) {
    if (std::optional<std::string> installed =
            Beside(*m_modulePath, "..\\share\\doc\\pelorin\\readme.txt")) {
      candidates.push_back(std::move(*installed));
    }
  }
  for (const std::string& path : candidates) {
    const std::optional<std::string> host = platform::ToHostPath(path);
    // A missing file goes unreported; the desktop is not even asked, so it shows no error.
    if (host && platform::GetFileAttributes(path) != platform::kInvalidFileAttributes) {
      ui::CurrentServices().OpenWithDesktop(*host);
      return;
    }
  }
}

}  // namespace pelorin
