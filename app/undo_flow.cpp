/*
 * Words the undo of a run on both sides of the work itself. OfferUndo lists the journals, has one
 * run picked and planned, and bundles the plan with its question and its step-by-step text. Once
 * the caller has carried the plan out, ReportUndo turns the result into a status line and, where
 * something went wrong or stayed behind, a warning with detail.
 */
#include "app/undo_flow.h"

#include "app/window_texts.h"
#include "convert/journal_reader.h"
#include "platform/messages.h"
#include "platform/number_format.h"
#include "platform/win_path.h"

namespace pelorin {
namespace {

using platform::DisplayPath;
using platform::FormatDecimal;
using texts::Ours;

// "アルバム「A」の 5 曲中 2 曲の移動を…": the tracks the run did, of those it planned when it
// stopped before the end.
std::string UndoQuestion(const RunJournal& run) {
  // A run that did 5 of 12 planned tracks gets the part question, filled with the album, 12 and 5
  // in that order. When both counts are 12, the shorter question needs only the one number.
  const int planned = static_cast<int>(run.tracks.size());
  const int done = run.TracksDone();
  if (done == planned) {
    return Ours(run.move ? texts::kUndoMoveQuestion : texts::kUndoCopyQuestion,
                {run.album, FormatDecimal(done)});
  }
  return Ours(run.move ? texts::kUndoMovePartQuestion : texts::kUndoCopyPartQuestion,
              {run.album, FormatDecimal(planned), FormatDecimal(done)});
}

std::string StepText(const UndoStep& step) {
  // There is no default case, so a compiler that checks switches over enums can point out a new
  // action without a text. A value outside the cases gives an empty string.
  switch (step.action) {
    case UndoAction::kRemoveCopy:
    case UndoAction::kRemovePartial:
    case UndoAction::kRemoveTrashRecord:
      return Ours(texts::kUndoStepRemove, {DisplayPath(step.path)});
    case UndoAction::kRebuildSource:
      return Ours(texts::kUndoStepRebuild, {DisplayPath(step.path), DisplayPath(step.from)});
    case UndoAction::kRebuildPrior:
      return Ours(texts::kUndoStepRebuildPrior, {DisplayPath(step.path)});
    case UndoAction::kRestoreTrashed:
      return Ours(texts::kUndoStepRestore, {DisplayPath(step.path)});
    case UndoAction::kRemoveDirectory:
      return Ours(texts::kUndoStepRemoveDirectory, {DisplayPath(step.path)});
    case UndoAction::kRename:
      return Ours(texts::kUndoStepRename, {DisplayPath(step.path), DisplayPath(step.from)});
  }
  return {};
}

}  // namespace

std::optional<UndoOffer> OfferUndo(const std::string& runsDirectory, const std::string& iniPath) {
  // An empty directory name yields an empty list without calling ListRuns. The list is shared as
  // const, so the offer and its later users read the same journals without copying them.
  auto runs = std::make_shared<const std::vector<RunJournal>>(
      runsDirectory.empty() ? std::vector<RunJournal>{} : ListRuns(runsDirectory));
  const RunJournal* newest = NewestToUndo(*runs, iniPath);
  if (newest == nullptr) {
    return std::nullopt;
  }
  // The question shows the plan, step by step, and Yes does exactly that plan.
  auto plan = std::make_shared<const UndoPlan>(PlanUndo(*newest));
  return UndoOffer{runs, plan, UndoQuestion(*newest), UndoPlanText(*plan)};
}

std::string UndoPlanText(const UndoPlan& plan) {
  // A refused plan is described by its reason alone; its steps and tracks are not listed.
  if (!plan.refusal.empty()) {
    return plan.refusal + "\n";
  }
  std::string text;
  for (const UndoStep& step : plan.steps) {
    text += StepText(step) + "\n  " + step.check + "\n";
  }
  // Tracks that stay follow after all the steps. Slots count from 0, so slot 0 is shown as track
  // 1.
  for (const UndoTrack& track : plan.tracks) {
    if (track.left) {
      text += Ours(texts::kUndoTrackStays,
                   {FormatDecimal(track.slot + 1), DisplayPath(track.destination), track.reason}) +
              "\n";
    }
  }
  return text;
}

// The three failures that concern the whole undo are tested first, and the first one set decides
// the warning. They share one status text, and the tracks are not looked at.
UndoReport ReportUndo(const UndoResult& result) {
  if (!result.refusal.empty()) {
    return {Ours(texts::kUndoFailed), Ours(texts::kUndoJournalUntrusted), result.refusal};
  }
  if (!result.busy.empty()) {
    return {Ours(texts::kUndoFailed), Ours(platform::messages::kDirectoryBusy), result.busy};
  }
  if (!result.journalError.empty()) {
    return {Ours(texts::kUndoFailed), Ours(texts::kUndoJournalUnwritable), result.journalError};
  }
  std::string detail;
  int left = 0;
  for (const UndoTrack& track : result.tracks) {
    if (track.left) {
      ++left;
      detail += Ours(texts::kUndoTrackLeft, {FormatDecimal(track.slot + 1),
                                             DisplayPath(track.destination), track.reason}) +
                "\n";
    }
  }
  // The tracks the undo had to take back: those the run never reached are not counted.
  int total = 0;
  for (const UndoTrack& track : result.tracks) {
    // The condition covers both tests joined by ||. Of five tracks, two with actions, one left and
    // two with neither give a total of 3. A left track is always counted, so the total is never
    // below the number left.
    total += track.left || !track.actions.empty() ? 1 : 0;
  }
  // The empty warning means that no box appears, only the status line.
  if (left == 0) {
    return {Ours(texts::kUndone, {FormatDecimal(total)}), {}, {}};
  }
  // In the example above, the status names 1 track left, and the warning gets 3 and then 1.
  return {Ours(texts::kUndonePartly, {FormatDecimal(left)}),
          Ours(texts::kUndoTracksLeft, {FormatDecimal(total), FormatDecimal(left)}), detail};
}

}  // namespace pelorin
