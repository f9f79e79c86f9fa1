// A journaled run keeps what it replaces: a file at a track's destination whose audio is not
// the new track's goes to the user's trash before the new file takes its name.
#pragma once

#include <optional>

#include "convert/run_journal.h"
#include "convert/run_plan.h"

namespace pelorin {

// Sets track.existing: kReplace for a file there with the source's audio (the album run again
// to re-tag it), kTrash for any other file. Refuses the run (message 6, the file and the reason)
// when that file could not go to the trash. Touches nothing.
std::optional<RunFailure> DecideExistingDestination(PlannedTrack& track);

// The text of a trash refusal (CP932).
std::string TrashRefusalText(const platform::TrashPlan& plan);

// Before the track's step: its destination to the trash, and where it went into the journal.
std::optional<RunFailure> TrashExistingDestination(const PlannedTrack& track,
                                                   JournalWriter& journal);

}  // namespace pelorin
