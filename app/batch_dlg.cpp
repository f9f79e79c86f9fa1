/*
 * Lists the album folders found under one root, then runs the batch on them, with the slow work on
 * a worker thread. OnInitDialog starts a dry plan; when it ends, OnRunFinished fills the rows and
 * enables the execute button. OnExecute plans again, refills the list and runs, while the batch
 * reports through the BatchHost calls, which OnWindowThread carries to the dialog's thread and
 * waits for. m_pRun marks work under way, m_bRan tells the run from the listing, and m_bStop
 * carries the stop request to the worker.
 */
#include "app/batch_dlg.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>

#include "app/window_texts.h"
#include "batch/album_run.h"
#include "convert/messages.h"
#include "platform/code_page.h"
#include "platform/number_format.h"
#include "platform/win_path.h"
#include "ui/accessible_names.h"
#include "ui/qstring_conversion.h"
#include "ui/report_view.h"
#include "ui/resources.h"
#include "ui/services.h"

namespace pelorin {
namespace {

using batch::AlbumState;
using batch::BatchAlbum;
using batch::FolderVerdict;

using texts::Ours;

std::string Number(std::int64_t n) {
  return platform::FormatDecimal(static_cast<int>(n));
}

// hostForm marks a folder held as a UTF-8 host path instead of the Windows form. Both branches end
// in CP932, and a fixed text stands in when the conversion fails.
std::string FolderText(const batch::AlbumFolder& folder) {
  // A host path that CP932 cannot spell is shown as near as it can be.
  return folder.hostForm ? platform::Utf8ToCp932(folder.folder).value_or(Ours(texts::kUnshownName))
                         : platform::DisplayPath(folder.folder);
}

// An album gives an empty text: StateText asks for the verdict only when the state is kNotAlbum.
std::string VerdictText(const batch::AlbumFolder& folder) {
  switch (folder.verdict) {
    case FolderVerdict::kAlbum:
      return {};
    case FolderVerdict::kNoPlaylist:
      return Ours(texts::kFolderNoPlaylist);
    case FolderVerdict::kManyPlaylists:
      return Ours(texts::kFolderManyPlaylists, {Number(folder.playlists)});
    case FolderVerdict::kNoMp3:
      return Ours(texts::kFolderNoMp3);
    case FolderVerdict::kLinkNotFollowed:
      return Ours(texts::kFolderLink);
    case FolderVerdict::kUnreadable:
      return Ours(texts::kFolderUnreadable, {folder.detail});
    case FolderVerdict::kUnnamed:
      return Ours(texts::kFolderUnnamed);
    case FolderVerdict::kMissing:
      return Ours(texts::kFolderMissing, {folder.detail});
  }
  return {};
}

// The detail follows in brackets when there is one: message M with detail D gives "M (D)".
std::string Reason(const BatchAlbum& album) {
  std::string text(messages::ErrorMessage(album.refusal.message));
  if (!album.refusal.detail.empty()) {
    text += " (" + album.refusal.detail + ")";
  }
  return text;
}

// A refused album shows its bare reason, a failed one the reason set into a longer text, and a
// stopped one the number of tracks it got done.
std::string StateText(const BatchAlbum& album) {
  switch (album.state) {
    case AlbumState::kNotAlbum:
      return VerdictText(album.found);
    case AlbumState::kPlanned:
      return Ours(texts::kAlbumPlanned);
    case AlbumState::kRefused:
      return Reason(album);
    case AlbumState::kDoneEarlier:
      return Ours(texts::kAlbumDoneEarlier);
    case AlbumState::kRedo:
      return Ours(texts::kAlbumRedo);
    case AlbumState::kRunning:
      return Ours(texts::kAlbumRunning);
    case AlbumState::kDone:
      return Ours(texts::kAlbumDone);
    case AlbumState::kFailed:
      return Ours(texts::kAlbumFailed, {Reason(album)});
    case AlbumState::kStopped:
      return Ours(texts::kAlbumStopped, {Number(album.tracksDone)});
    case AlbumState::kNotReached:
      return Ours(texts::kAlbumNotReached);
  }
  return {};
}

}  // namespace

// The batch is built on *m_base and its key from m_root, so both must stay declared before m_batch
// in the class: members are initialised in declaration order.
CBatchDlg::CBatchDlg(QWidget* owner, const PelorinCore& base, std::string root)
    : ui::Dialog(ui::ProgramResources(), ids::kBatchDialog, owner),
      m_root(std::move(root)),
      m_base(std::make_unique<batch::SettingsCore>(base)),
      m_batch(std::make_unique<batch::Batch>(*m_base, batch::BatchKey(*m_base, {m_root}))) {}

CBatchDlg::~CBatchDlg() {
  // A dialog that goes while the batch runs lets the track under way finish first; the worker
  // may be waiting for this thread, so events are handled meanwhile.
  m_bStop = true;
  // A worker blocked in OnWindowThread goes on only when this thread handles events, so a plain
  // wait() here could hang. The events may also deliver the finished signal, whose OnRunFinished
  // clears m_pRun; hence the second null test.
  while (m_pRun != nullptr) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (m_pRun != nullptr && m_pRun->isFinished()) {
      OnRunFinished();
    }
  }
}

bool CBatchDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // The column numbers given here are the ones ShowRow writes to, so the two must change together.
  m_list.SubclassWindow(GetDlgItemAs<ui::ReportView>(ids::kBatchList));
  m_list.InsertColumn(0, texts::kColumnFolder, 150);
  m_list.InsertColumn(1, texts::kColumnBatchAlbum, 110);
  m_list.InsertColumn(2, texts::kColumnTracks, 40);
  m_list.InsertColumn(3, texts::kColumnOutput, 170);
  m_list.InsertColumn(4, texts::kColumnState, 200);
  m_list.Window()->setAccessibleName(ui::FromUtf8(texts::kBatchListName));
  ui::NameWithTextAsValue(*GetDlgItemAs<QLabel>(ids::kBatchSummary),
                          ui::FromUtf8(texts::kBatchSummaryName));
  ui::NameWithTextAsValue(*GetDlgItemAs<QLabel>(ids::kBatchProgress),
                          ui::FromUtf8(texts::kBatchProgressName));

  // The plan of every album, nothing touched: a dry look at the tree. A shelf of thousands of
  // folders on a slow disk takes seconds, so it is made on a worker and the dialog lives.
  GetDlgItem(ids::kBatchExecute)->setEnabled(false);
  GetDlgItemAs<QLabel>(ids::kBatchSummary)->setText(ui::FromUtf8(texts::kBatchSearching));
  StartWorker([this] { m_batch->Plan({m_root}, true, *this); });
  return true;
}

// Takes one body at a time, since m_pRun holds a single thread until OnRunFinished deletes it. The
// signal is connected before start() so that even a very short body cannot end unnoticed, and with
// the dialog as context the slot runs on the dialog's thread.
void CBatchDlg::StartWorker(std::function<void()> body) {
  m_pRun = QThread::create(std::move(body));
  connect(m_pRun, &QThread::finished, this, [this] { OnRunFinished(); });
  m_pRun->start();
}

void CBatchDlg::FillList() {
  m_list.DeleteAllItems();
  const std::vector<BatchAlbum>& albums = m_batch->Albums();
  // ShowRow looks its row up in m_rows, so the vector gets its full size first and each entry is
  // set before the row is shown.
  m_rows.assign(albums.size(), -1);
  for (std::size_t i = 0; i < albums.size(); ++i) {
    m_rows[i] = m_list.InsertItem(m_list.GetItemCount(), FolderText(albums[i].found));
    ShowRow(i);
  }
  ShowSummary();
}

// The index must be valid for both the albums and m_rows. Title and tracks stay blank for a folder
// that is no album, and the output column stays blank without a plan.
void CBatchDlg::ShowRow(std::size_t index) {
  const BatchAlbum& album = m_batch->Albums()[index];
  const int row = m_rows[index];
  if (album.state != AlbumState::kNotAlbum) {
    m_list.SetItemText(row, 1, album.title);
    m_list.SetItemText(row, 2, Number(album.tracks));
  }
  if (album.plan) {
    m_list.SetItemText(row, 3, platform::DisplayPath(album.plan->directory));
  }
  m_list.SetItemText(row, 4, StateText(album));
}

void CBatchDlg::ShowSummary() {
  const batch::BatchTotals totals = m_batch->Totals();
  std::string text;
  if (m_bRan) {
    // Albums broken off and albums never begun count together: 1 stopped and 3 not reached give 4,
    // which selects the text for a stopped run.
    const std::int64_t notDone = totals.stopped + totals.notReached;
    text = Ours(notDone > 0 ? texts::kBatchRanStopped : texts::kBatchRan,
                {Number(totals.done), Number(totals.failed), Number(totals.refused),
                 Number(totals.tracksDone), Number(notDone)});
  } else {
    text = Ours(totals.doneEarlier > 0 ? texts::kBatchPlannedDoneEarlier : texts::kBatchPlanned,
                {Number(totals.albums), Number(totals.planned), Number(totals.tracks),
                 Number(totals.refused), Number(totals.doneEarlier)});
  }
  GetDlgItemAs<QLabel>(ids::kBatchSummary)->setText(ui::FromCp932(text));
  ui::NotifyValueChanged(*GetDlgItemAs<QLabel>(ids::kBatchSummary));
}

bool CBatchDlg::OnCommand(int id) {
  if (id == ids::kBatchExecute) {
    OnExecute();
    return true;
  }
  return ui::Dialog::OnCommand(id);
}

void CBatchDlg::OnExecute() {
  // m_bRan is never reset, so one dialog runs its batch once at most; a further call does nothing.
  if (m_pRun != nullptr || m_bRan) {
    return;
  }
  m_bStop = false;
  m_bRan = true;
  GetDlgItem(ids::kBatchExecute)->setEnabled(false);
  GetDlgItem(ui::kIdCancel)->setEnabled(false);
  StartWorker([this] {
    // The albums planned again, this time to run: the tree may have changed since the
    // listing, and a stopped batch of this folder is taken up where it stopped.
    m_batch->Plan({m_root}, false, *this);
    // Waits until the rows match the new plan, so that album changes reported by Run find their
    // rows.
    OnWindowThread([this] { FillList(); });
    // False means the batch could not start. The worker stays blocked until the box is closed, so
    // the finished signal comes after it.
    if (!m_batch->Run(*this)) {
      const RunFailure failure = m_batch->StartFailure();
      OnWindowThread([this, failure] {
        ui::ShowWarning(this, ui::ToUtf8(ui::FromCp932(messages::ErrorMessage(failure.message))),
                        ui::ToUtf8(ui::FromCp932(failure.detail)));
      });
    }
  });
}

void CBatchDlg::OnRunFinished() {
  // The destructor may have called this already when the queued signal arrives, or the other way
  // round; the second call finds null and leaves.
  if (m_pRun == nullptr) {
    return;
  }
  // The finished signal is sent shortly before the thread has really ended, and a QThread must not
  // be deleted while it still runs.
  m_pRun->wait();
  delete m_pRun;
  m_pRun = nullptr;
  if (!m_bRan) {
    // The listing is made.
    FillList();
    // With nothing planned, for example when all albums were refused, the button stays off.
    GetDlgItem(ids::kBatchExecute)->setEnabled(m_batch->Totals().planned > 0);
    if (m_bCloseWhenListed) {
      ui::Dialog::OnCancel();
    }
    return;
  }
  // Shows the final states once more; the index is held within both vectors because m_rows dates
  // from the last FillList.
  for (std::size_t i = 0; i < m_batch->Albums().size() && i < m_rows.size(); ++i) {
    ShowRow(i);
  }
  ShowSummary();
  GetDlgItem(ui::kIdCancel)->setEnabled(true);
}

void CBatchDlg::OnCancel() {
  // With no worker the dialog closes at once; otherwise the request is only noted, and
  // OnRunFinished or the batch acts on it later.
  if (m_pRun == nullptr) {
    ui::Dialog::OnCancel();
    return;
  }
  if (!m_bRan) {
    m_bCloseWhenListed = true;  // the listing cannot be cut short; the dialog goes after it
    return;
  }
  // As for one run: the track under way is finished, nothing after it begun, no box shown.
  m_bStop = true;
}

void CBatchDlg::OnWindowThread(const std::function<void()>& call) {
  // A blocking queued call to the caller's own thread would deadlock, so the call is then made
  // directly.
  if (QThread::currentThread() == thread()) {
    call();
    return;
  }
  // Blocking keeps the caller's locals alive for lambdas that capture by reference, and holds the
  // worker still while the dialog reads the batch.
  QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

bool CBatchDlg::AskCreateDirectories(std::string_view question) {
  bool yes = false;
  const std::string text(question);
  // The answer is written through a reference to yes, which works because OnWindowThread returns
  // after the box is closed.
  OnWindowThread([&] { yes = ui::AskYesNo(this, ui::ToUtf8(ui::FromCp932(text))); });
  return yes;
}

void CBatchDlg::OnProgress(const batch::BatchProgress& progress) {
  OnWindowThread([this, progress] {
    // "k/n 枚": the albums done of those to run, and the tracks likewise.
    const std::string text =
        Ours(texts::kBatchProgress, {Number(progress.albumsDone), Number(progress.albumCount),
                                     Number(progress.tracksDone), Number(progress.trackCount)});
    auto* label = GetDlgItemAs<QLabel>(ids::kBatchProgress);
    label->setText(ui::FromCp932(text));
    ui::NotifyValueChanged(*label);
  });
}

void CBatchDlg::OnAlbumChanged(std::size_t index) {
  OnWindowThread([this, index] {
    // Before the first FillList m_rows is empty, so a change reported that early is dropped.
    if (index < m_rows.size()) {
      ShowRow(index);
    }
  });
}

}  // namespace pelorin
