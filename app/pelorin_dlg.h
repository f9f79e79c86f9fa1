// The main window: the MP3 file list, the playlist list, the five buttons, the menu and the
// status line. It is the conversion's host: the run reads the two lists and reports through the
// status line, the Execute button and the message boxes.
#pragma once

#include <QIcon>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/asx_list_ctrl.h"
#include "app/mp3_list_ctrl.h"
#include "convert/pelorin_core.h"
#include "convert/run_undo.h"
#include "settings/settings_location.h"
#include "ui/dialog.h"

class QCloseEvent;
class QThread;

namespace pelorin {

// Control and command ids of template 102 and menu 132.
namespace ids {
inline constexpr int kMainDialog = 102;
inline constexpr int kAsxList = 1000;
inline constexpr int kMp3List = 1002;
inline constexpr int kMoveUp = 1003;
inline constexpr int kMoveDown = 1004;
inline constexpr int kDeleteFile = 1005;
inline constexpr int kSettings = 3;
inline constexpr int kExecute = 1006;
inline constexpr int kStatus = 1023;
inline constexpr int kCmdAbout = 32771;
inline constexpr int kCmdHelp = 32772;
inline constexpr int kCmdSelectMp3 = 32773;
inline constexpr int kCmdSelectAsx = 32774;
inline constexpr int kCmdExit = 32775;
inline constexpr int kCmdSettings = 32776;
inline constexpr int kCmdConvert = 32777;
// After a separator at the end of 機能(&F): the preview of a run, and the undo of the last one.
inline constexpr int kCmdPreview = 32778;
inline constexpr int kCmdUndo = 32779;
// After them: every album folder under a chosen folder, in the batch dialog.
inline constexpr int kCmdBatch = 32780;
inline constexpr int kIcon = 128;
}  // namespace ids

class CPelorinDlg : public ui::Dialog, public PelorinCore {
 public:
  // `modulePath`: the executable's path in Windows form (empty when it cannot be named); the
  // settings file and the help file are found from it.
  explicit CPelorinDlg(std::optional<std::string> modulePath);
  ~CPelorinDlg() override;

  bool OnCommand(int id) override;

  // Button 1006 and command 32777: the run. Its steps go on a worker of their own, so the
  // window keeps answering; the hooks come back to the window's thread, and its boxes stay
  // modal on the window. Returns once the run is under way; a call while one is does nothing.
  void OnConvert();
  // True from OnConvert (or an undo's start) until the worker has ended.
  bool IsRunUnderWay() const { return m_pRun != nullptr; }

  void OnMoveUp();
  void OnMoveDown();
  // Button 3 and command 32776: the settings sheet "詳細設定".
  void OnSettings();
  void OnDeleteFile();
  void OnSelectMp3Files();
  void OnSelectAsxFile();
  void OnExit();
  void OnAbout();
  void OnHelp();
  // Command 32778 "出力先の確認(&P)...": the plan of a run as the lists and settings are now,
  // in dialog 133; nothing is changed. The plan is made on a worker (status "確認中…"); the
  // dialog shows once it is made.
  void OnPreview();
  // Command 32779 "元に戻す(&U)": asks, then undoes the newest run made with this settings file.
  void OnUndo();
  // Command 32780 "フォルダーを一括変換(&B)...": asks for a folder, then lists and files every
  // album folder under it in dialog 134.
  void OnBatch();

  // Files handed to the program (its command line, the desktop's "open with"), taken as a drop
  // takes them: the first whose name ends in ".asx", in any case, is loaded as the playlist;
  // every other one joins the MP3 list in the given order, a folder as its MP3 files. Host paths,
  // absolute; the ones the program cannot name are refused in one box.
  void OpenFiles(const std::vector<std::string>& hostPaths);

  CAsxListCtrl m_asxList;
  CMp3ListCtrl m_mp3List;
  QIcon m_hIcon;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& exchange) override;
  // Escape and the close box: during a run they stop it after the track under way; the close
  // box then ends the window once the run has stopped.
  void OnCancel() override;
  void closeEvent(QCloseEvent* event) override;
  // The worker's call handed to this thread (OnWindowThread).
  void customEvent(QEvent* event) override;

  // While a run is under way these give the lists as they were when it started, taken on the
  // window's thread before the worker began.
  const PlaylistTable& Playlist() const override;
  int PlaylistRowCount() const override;
  int Mp3RowCount() const override;
  std::string Mp3RowText(int row) const override;
  void UpdateStatus() override;
  // From the worker: handed to the window's thread, which stores and shows them.
  void ShowRunState(int lastError, std::string status) override;
  void EnableExecuteButton(bool enabled) override;
  bool AskYesNo(std::string_view question) override;
  void ShowErrorBox(std::string_view message, std::string_view detail) override;
  bool OnTrackStarted(int i, int total, std::string_view source,
                      std::string_view destination) override;

 private:
  // The lists as they are now, for a worker to read (see Playlist() and the others).
  void TakeRunLists();
  // Where this window's runs keep their journals; with `create` the folder is made when
  // missing. Its problem says why no journal can be written there.
  RunsFolder RunsDirectory(bool create) const;
  // Start-up's last step: the settings file is loaded, or created with the first-run values.
  // False, after telling the user, when it can be neither.
  bool StartSettingsFile();
  // Runs `call` on the window's thread, waiting for it when called from the run's worker.
  void OnWindowThread(const std::function<void()>& call);
  // Starts `body` on the run's worker.
  void StartWorker(std::function<void()> body);
  // The controls that would change the lists or the settings, off for a run and back after.
  void LockForRun(bool locked);
  void OnRunFinished();
  // Escape, the close box or Exit during a run: no track is begun after the one under way.
  void RequestStop();
  // The status line and, for tracks left, an exclamation box.
  void ShowUndoResult(const UndoResult& result);

  std::optional<std::string> m_modulePath;

  // The run under way: its worker and the lists it started with.
  struct RunLists {
    PlaylistTable table;
    int playlistRows = 0;
    std::vector<std::string> files;
  };
  QThread* m_pRun = nullptr;
  // The hand-over between the worker and the window's thread: the worker leaves a call here
  // and waits until the window's thread has made it; the worker's end is noted here too. All
  // that one thread wrote before it let go of the mutex the other sees once it has taken it.
  struct Handover {
    std::mutex mutex;
    std::condition_variable called;
    const std::function<void()>* call = nullptr;  // left by the worker, taken by the window
    bool done = false;                            // the window has made it
  } m_handover;
  std::optional<RunLists> m_runLists;
  std::atomic<bool> m_bStopRequested{false};
  bool m_bEndAfterRun = false;
  // What the window does on its thread once the worker has ended (an undo shows its result).
  std::function<void()> m_afterRun;
  int m_nEndResult = 0;
  bool m_bClosing = false;
  // The up, down and delete buttons as the run found them.
  std::vector<bool> m_buttonsBeforeRun;
};

}  // namespace pelorin
