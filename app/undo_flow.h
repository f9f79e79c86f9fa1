// The window's 元に戻す without its widgets: which run is taken back, the question with the plan
// as its detail, and what the status line and a box then say. The window asks, runs the undo on
// its worker and shows; what is decided and said is here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/run_journal.h"
#include "convert/run_undo.h"

namespace pelorin {

// The undo offered for the newest run made with a settings file, planned as the disk is now.
struct UndoOffer {
  // The runs listed once for the whole undo: the choice of the run, and the runs that learn of
  // files put back. Shared with the worker that performs the plan.
  std::shared_ptr<const std::vector<RunJournal>> runs;
  std::shared_ptr<const UndoPlan> plan;
  std::string question;  // CP932
  std::string planText;  // CP932: each step with what allows it, and the tracks left
};

// The undo of the newest run made with `iniPath` among the journals in `runsDirectory`;
// nothing when there is no run to undo (or no folder of journals).
std::optional<UndoOffer> OfferUndo(const std::string& runsDirectory, const std::string& iniPath);

// The steps of an undo, each with what allows it, and the tracks it leaves (CP932).
std::string UndoPlanText(const UndoPlan& plan);

// What the window says once an undo has ended (CP932): its status line, and a warning box when
// `warning` is not empty.
struct UndoReport {
  std::string status;
  std::string warning;
  std::string detail;
};
UndoReport ReportUndo(const UndoResult& result);

}  // namespace pelorin
