// Taking a run back from its journal, in reverse order of its steps: a copy's new file removed;
// a moved source rebuilt at its path from its copy's audio and the bytes kept around it, with
// its mode and times, flushed, and only then the copy removed; a file that the run replaced put
// back (rebuilt for a re-tag, from the trash otherwise); the directories it created removed
// when empty. Every track is judged on disk: a copy changed since the run, or a source path
// taken again, is left as it is with its reason. Killed and repeated, it ends the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/run_journal.h"

namespace pelorin {

enum class UndoAction {
  kRemoveCopy,      // the run's new file at the destination goes
  kRebuildSource,   // the moved source comes back from its copy
  kRebuildPrior,    // the file that a re-tag replaced comes back over the copy
  kRestoreTrashed,  // the file that went to the trash comes back
};

struct UndoTrack {
  int slot = 0;
  std::string source;
  std::string destination;
  std::string trashed;              // the trashed file, for kRestoreTrashed
  std::vector<UndoAction> actions;  // done, or for a dry run to be done
  bool left = false;
  std::string reason;  // why it was left (CP932)
};

struct UndoResult {
  std::vector<UndoTrack> tracks;  // in the order they were undone
  std::vector<std::string> removedDirectories;
  std::vector<std::string> keptDirectories;  // created by the run, not empty now
  bool complete = false;
  std::string journalError;  // the journal could not be added to (CP932 detail); undo not begun
};

// Undoes `journal`'s run; with dryRun only tells what it would do.
UndoResult UndoRun(const RunJournal& journal, bool dryRun);

// The newest run in `runs` (newest first) not yet undone; with `settings`, only runs made with
// that settings file.
const RunJournal* NewestToUndo(const std::vector<RunJournal>& runs,
                               const std::optional<std::string>& settings = std::nullopt);

}  // namespace pelorin
