// One track of a conversion run, written once: the bytes that the copy and the two tag writers
// would leave at the destination are worked out from the source and the playlist entry, written
// in one pass into a new file in the destination directory, and put in place in one step.
#pragma once

#include <string>
#include <string_view>

#include <vector>

#include "convert/id3v2_writer.h"
#include "convert/run_plan.h"
#include "platform/file_ops.h"
#include "playlist/playlist_table.h"

namespace pelorin {

// How a track ended; each failure is one message of the run's error table.
enum class TrackWriteStatus {
  kDone,
  kCopyFailed,  // message 6: no copy was made; an older file at the destination is untouched
  kMoveFailed,  // message 7: the copy is there, the source could not be deleted
  kTagFailed,   // message 8: the copy is there, a tag writer refused it
};

// A planned track is all that its step needs.
using TrackJob = PlannedTrack;

// Writes the track in one pass: the result is byte for byte what WriteTrackInSteps gives, and so
// is the status, except that a failing write (a full disk, an I/O error) leaves no copy and gives
// kCopyFailed. Tracks for which a later step would fail after an earlier one had changed
// something (a tag writer refusing the file, a source that cannot be deleted) take the steps, so
// that they end as they always did. A move without tags is a rename on one file system.
// `detail` gets the path concerned and the system's reason, in CP932, for the user.
// `written`, when given, holds the files this run has put in place: none of them is ever
// replaced (on a stick, "ONE.mp3" is the file "One.mp3" that a track before wrote: message 6),
// and the track's new file is added to it.
// A move deletes its source only when the new file is on the disk with its directory entry and
// the source has not changed since it was opened (size, change time); else message 7 with the
// source kept. A track that is done may still leave `detail` set: what it left behind.
TrackWriteStatus WriteTrack(const TrackJob& job, std::string& detail,
                            std::vector<platform::FileIdentity>* written = nullptr);

// The three steps, one after the other: copy the source to the destination, delete the source
// when moving, then the enabled tag writers on the copy (ID3v1.1, then ID3v2).
TrackWriteStatus WriteTrackInSteps(const TrackJob& job, std::string& detail,
                                   std::vector<platform::FileIdentity>* written = nullptr);

// The message of the run's error table for a failed track; -1 for kDone.
int TrackWriteMessage(TrackWriteStatus status);

}  // namespace pelorin
