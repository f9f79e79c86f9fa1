// The preview of a run (dialog 133): per track the MP3 file and its destination, what becomes
// of a file already there, and the directory the run would create; or the plan's refusal with
// its message and detail. It only shows: nothing is changed. The dialog can be made larger,
// and its paths are cut in the middle, never in the file name; each path cell gives the whole
// path as its tooltip and to a screen reader.
#pragma once

#include <string>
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

// The preview's rows keep whole host paths (CP932); a destination shows as the path below the
// output directory.
class CPreviewList : public ui::ListCtrl {
 public:
  static constexpr int kSourceColumn = 0;
  static constexpr int kDestinationColumn = 1;
  // The output directory as the user knows it (host form, CP932), without a closing '/'.
  std::string m_outputDirectory;

 protected:
  QString DisplayText(int column, std::string_view text) const override;
};

class CPreviewDlg : public ui::Dialog {
 public:
  // `outputDirectory`: the settings' output directory (Windows form), which the destinations
  // are shown below.
  CPreviewDlg(QWidget* owner, std::variant<RunPlan, RunFailure> planned,
              std::string outputDirectory);

  CPreviewList m_list;

 protected:
  bool OnInitDialog() override;

 private:
  void AddRow(const PlannedTrack& track, int& trashed);

  std::variant<RunPlan, RunFailure> m_planned;
  std::string m_outputDirectory;
};

}  // namespace pelorin
