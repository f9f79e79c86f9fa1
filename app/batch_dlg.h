// The batch dialog (template 134): every album folder found under the chosen folder, with its
// album title, tracks, destination and whether it can go (可) or why not; 実行 files them one
// after another on a worker, as a run goes, while the dialog shows the albums done ("k/n 枚")
// and the tracks, and each album's state as it ends. Escape stops after the track under way;
// 閉じる closes the dialog once nothing runs.
#pragma once

#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "batch/batch.h"
#include "ui/dialog.h"
#include "ui/list_ctrl.h"

namespace pelorin {

namespace ids {
inline constexpr int kBatchDialog = 134;
inline constexpr int kBatchSummary = 1050;
inline constexpr int kBatchList = 1051;
inline constexpr int kBatchProgress = 1052;
inline constexpr int kBatchExecute = 1053;
}  // namespace ids

class CBatchDlg : public ui::Dialog, private batch::BatchHost {
 public:
  // `base`: the settings, overrides and journals' folder every album takes (the main window);
  // `root`: the chosen folder, Windows form.
  CBatchDlg(QWidget* owner, const PelorinCore& base, std::string root);
  ~CBatchDlg() override;

  bool OnCommand(int id) override;
  // 実行: the albums that can go, one after another on a worker.
  void OnExecute();
  // True while the listing is made or the batch runs, each on a worker.
  bool IsRunUnderWay() const { return m_pRun != nullptr; }
  const batch::Batch& Batch() const { return *m_batch; }

  ui::ListCtrl m_list;

 protected:
  bool OnInitDialog() override;
  // Escape, 閉じる and the close box: during the run a stop after the track under way, else the
  // dialog closes.
  void OnCancel() override;

 private:
  // The host of the batch: its calls come from the worker and are carried to this thread.
  bool AskCreateDirectories(std::string_view question) override;
  bool StopRequested() override { return m_bStop; }
  void OnProgress(const batch::BatchProgress& progress) override;
  void OnAlbumChanged(std::size_t index) override;

  void OnWindowThread(const std::function<void()>& call);
  void FillList();
  void ShowRow(std::size_t index);
  void ShowSummary();
  void StartWorker(std::function<void()> body);
  // The listing or the run has ended on its worker.
  void OnRunFinished();

  std::string m_root;
  // The window's settings as they were when the dialog opened: nothing the window does
  // meanwhile reaches the batch.
  std::unique_ptr<PelorinCore> m_base;
  std::unique_ptr<batch::Batch> m_batch;
  // The row of each album of the batch.
  std::vector<int> m_rows;
  QThread* m_pRun = nullptr;
  std::atomic<bool> m_bStop{false};
  bool m_bRan = false;
  bool m_bCloseWhenListed = false;
};

}  // namespace pelorin
