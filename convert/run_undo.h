// Taking a run back from its journal, planned as the run is: PlanUndo looks at the journal and
// at the disk and gives every step with the check that allows it; the dry run and the window's
// question show that list, and PerformUndo does exactly it, checking each step once more right
// before it acts. In reverse order of the run's steps: a copy's new file removed; a moved source
// rebuilt at its path from its copy's audio and the bytes kept around it, with its mode and
// times, flushed, and only then the copy removed; a file that the run replaced put back (rebuilt
// for a re-tag, from the trash otherwise); partial files and trash records of a killed step
// taken away; the directories it created removed when empty.
//
// Only what the run did is touched: destinations inside the run's directory, created
// directories on the way to it, trash entries in this user's trash that are the file that went
// there; a journal asking for anything else is refused whole. Every file is judged on disk by
// what it holds (a copy changed since the run, or a source path taken again, is left with its
// reason), so a killed run is undone like a finished one, a killed undo is finished by the next,
// and a stick plugged in again (new device and inode numbers) is still known.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/audio_span.h"
#include "convert/run_journal.h"
#include "platform/run_files.h"

namespace pelorin {

enum class UndoAction {
  kRemoveCopy,         // the run's new file at the destination goes
  kRebuildSource,      // the moved source comes back from its copy
  kRebuildPrior,       // the file that a re-tag replaced comes back over the copy
  kRestoreTrashed,     // the file that went to the trash comes back
  kRemovePartial,      // a partial file of ours that a killed step left
  kRemoveTrashRecord,  // a trash record that a killed trash step left
  kRemoveDirectory,    // a directory the run created, empty once the steps before are done
  // The moved source, whole under another name (the new spelling of a move that only changed
  // the letter case of its name, or a temporary name of ours), gets its own name back.
  kRename,
};

// One step of an undo and what allows it.
struct UndoStep {
  UndoAction action = UndoAction::kRemoveCopy;
  int slot = -1;      // the track; -1 for a directory or a partial file of no one track
  std::string path;   // the name the step makes, puts back or removes (Windows form)
  std::string from;   // a rebuild's copy, a restore's trash entry (Windows form)
  std::string check;  // what on disk allows it (CP932)
  // As the plan saw it, looked at again right before the step: `from` for a rebuild or a
  // restore, `path` for a removal of a file.
  platform::FileFacts seen;
  AudioSpan audio;  // a rebuild: the audio of `from`
  // A rename of a file whose record holds no checksum of its audio (one a re-tag replaced): the
  // CRC-32 of the audio it must hold, the source's.
  std::optional<std::uint32_t> audioChecksum;
};

struct UndoTrack {
  int slot = 0;
  std::string source;
  std::string destination;
  std::string trashed;              // the trashed file, for kRestoreTrashed
  std::vector<UndoAction> actions;  // done, or for a plan to be done
  bool left = false;
  std::string reason;  // why it was left (CP932)
};

struct UndoPlan {
  RunJournal journal;
  // The journal asks for what its run could not have done (a path outside its plan, a trash
  // entry outside this user's trash, a mode beyond 0777): nothing is planned (CP932).
  std::string refusal;
  std::vector<UndoStep> steps;    // in the order they are done
  std::vector<UndoTrack> tracks;  // newest first; `actions` planned, `left` with its reason
  std::vector<std::string> keptDirectories;  // created by the run, not empty after the steps
};

// The undo of `journal`'s run as the disk is now. Changes nothing.
UndoPlan PlanUndo(const RunJournal& journal);

struct UndoResult {
  std::vector<UndoTrack> tracks;  // in the order they were undone
  std::vector<UndoStep> steps;    // done (for a dry run: to be done), in order
  std::vector<std::string> removedDirectories;
  std::vector<std::string> keptDirectories;  // created by the run, not empty now
  // Partial files and trash records that could not go: "PATH: REASON" (CP932).
  std::vector<std::string> leftOver;
  bool complete = false;
  std::string journalError;  // the journal could not be added to (CP932 detail); undo not begun
  std::string refusal;       // the plan's refusal; undo not begun
  // Another run of ours writes the run's directory now: "PATH: REASON" (CP932), the detail a
  // second run is refused with; undo not begun, every track it would touch left with it.
  std::string busy;
};

// Does exactly `plan`'s steps, each only while what allowed it still holds, and notes in the
// journal what was done, so that a killed undo is finished by the next one. It holds the lock a
// run takes on the run's directory, refused at once (never waiting) while another run of ours
// holds it. A file put back is
// noted in the journal among `runs` of the run that wrote it, so that it can be undone in turn.
UndoResult PerformUndo(const UndoPlan& plan, const std::vector<RunJournal>& runs = {});

// What performing `plan` would do, for a dry run.
UndoResult DescribeUndo(const UndoPlan& plan);

// PlanUndo, then PerformUndo (or DescribeUndo with `dryRun`).
UndoResult UndoRun(const RunJournal& journal, bool dryRun,
                   const std::vector<RunJournal>& runs = {});

// The newest run in `runs` (newest first) not yet undone; with `settings`, only runs made with
// that settings file.
const RunJournal* NewestToUndo(const std::vector<RunJournal>& runs,
                               const std::optional<std::string>& settings = std::nullopt);

}  // namespace pelorin
