// The preview of a run (dialog 133): per track the MP3 file and its destination, what becomes
// of a file already there, and the directory the run would create; or the plan's refusal with
// its message and detail. It only shows: nothing is changed.
#pragma once

#include <variant>

#include "convert/run_plan.h"
#include "ui/dialog.h"
#include "ui/list_ctrl.h"

namespace pelorin {

namespace ids {
inline constexpr int kPreviewDialog = 133;
inline constexpr int kPreviewSummary = 1040;
inline constexpr int kPreviewList = 1041;
inline constexpr int kPreviewDetail = 1042;
}  // namespace ids

class CPreviewDlg : public ui::Dialog {
 public:
  CPreviewDlg(QWidget* owner, std::variant<RunPlan, RunFailure> planned);

  ui::ListCtrl m_list;

 protected:
  bool OnInitDialog() override;

 private:
  std::variant<RunPlan, RunFailure> m_planned;
};

}  // namespace pelorin
