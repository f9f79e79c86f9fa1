// One track of a conversion run, written once: the bytes that the copy and the two tag writers
// would leave at the destination are worked out from the source and the playlist entry, written
// in one pass into a new file in the destination directory, and put in place in one step.
#pragma once

#include <string>
#include <string_view>

#include "convert/id3v2_writer.h"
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

struct TrackJob {
  std::string source;       // Windows form, CP932
  std::string destination;  // Windows form, CP932
  TrackInfo entry;          // the playlist slot's entry
  int slot = 0;             // i: both tags number the track i + 1
  // The run's switches, each on only when it holds exactly 1.
  int tag = 0;
  int tagV11 = 0;
  int tagV20 = 0;
  bool move = false;
  // The two choices for today's players (both off gives the tag as it always was).
  Id3v2Options id3v2;
  // kDisk when moving: the new file becomes the track's only copy.
  platform::Durability durability = platform::Durability::kCache;
  // Beside the settings file: the ID3v2 writer's temporary file, for the tracks that take the
  // step-by-step path.
  std::string id3v2TempPath;
};

// Writes the track in one pass: the result is byte for byte what WriteTrackInSteps gives, and so
// is the status, except that a failing write (a full disk, an I/O error) leaves no copy and gives
// kCopyFailed. Tracks for which a later step would fail after an earlier one had changed
// something (a tag writer refusing the file, a source that cannot be deleted) take the steps, so
// that they end as they always did. A move without tags is a rename on one file system.
// `detail` gets the path concerned and the system's reason, in CP932, for the user.
TrackWriteStatus WriteTrack(const TrackJob& job, std::string& detail);

// The three steps, one after the other: copy the source to the destination, delete the source
// when moving, then the enabled tag writers on the copy (ID3v1.1, then ID3v2).
TrackWriteStatus WriteTrackInSteps(const TrackJob& job, std::string& detail);

// The message of the run's error table for a failed track; -1 for kDone.
int TrackWriteMessage(TrackWriteStatus status);

}  // namespace pelorin
