// What a conversion run will do, decided before anything on disk is touched: the destination
// directory (and whether it must be created), and every track with everything its step needs.
// A run that cannot be done whole is refused here, with its message and what it concerns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/id3v2_writer.h"
#include "platform/file_ops.h"
#include "platform/name_case.h"
#include "platform/read_lease.h"
#include "playlist/playlist_table.h"

namespace pelorin {

// What a journaled run does with a file already at a track's destination: one with the new
// track's audio is replaced (a re-tag), any other goes to the trash first.
enum class ExistingDestination { kNone, kReplace, kTrash };

// One track and everything its step reads: the step turns this into bytes with nothing else.
struct PlannedTrack {
  int slot = 0;             // the playlist slot (and MP3 row) of the track: its tags number i + 1
  std::string source;       // Windows form, CP932
  std::string destination;  // Windows form, CP932
  TrackInfo entry;          // the playlist slot's entry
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
  // How the destination directory compares names (a stick compares them without case).
  platform::NameCase nameCase = platform::NameCase::kExact;
  // The source as the plan saw it (a symbolic link is copied, never renamed).
  std::optional<platform::FileFacts> sourceSeen;
  // Decided only for a run with a journal; without one a file there is replaced.
  ExistingDestination existing = ExistingDestination::kNone;
  // What the plan saw at the destination (nothing: the name was free). The step never puts its
  // file over anything else: a name taken since, or another file in place of this one, stops the
  // track with the other file untouched. A track that no plan made (`destinationPlanned` false)
  // replaces whatever is there but the run's own files.
  bool destinationPlanned = false;
  std::optional<platform::SeenFile> destinationSeen;
  // On a destination that compares names without case: the file found there under another
  // spelling of the new name ("01 - one.mp3" for "01 - One.mp3"), Windows form; empty when
  // there is none or it is spelled the same. It is the file that goes to the trash or is
  // replaced, and the new spelling is the one left: before the step it takes the new name
  // (through a temporary name), or goes to the trash.
  std::string existingPath;
  // A move whose destination is its own source spelled otherwise: the source takes the new
  // spelling through a temporary name of ours (and its tags on the way); nothing is replaced.
  bool renamesOwnSource = false;
  // For such a move, the temporary name (Windows form) it takes, chosen and journaled before the
  // rename; empty: one is chosen at the step.
  std::string asideName;
  // For a moved source that the run's journal keeps by a second name: the change time that name
  // gave it, and the one before, so that the step does not take the run's own doing for a
  // program still writing the file.
  std::optional<platform::OwnChange> sourceLinked;
};

// The path of the file at the track's destination as the directory spells it.
inline const std::string& ExistingPathOf(const PlannedTrack& track) {
  return track.existingPath.empty() ? track.destination : track.existingPath;
}

struct RunPlan {
  // The directory every track goes into (Windows form, CP932).
  std::string directory;
  // Missing now: the run asks, then creates it with every missing ancestor.
  bool createDirectory = false;
  // How names are compared there.
  platform::NameCase nameCase = platform::NameCase::kExact;
  // FAT, exFAT, NTFS, SMB: only names that Windows takes.
  bool windowsNames = false;
  std::vector<PlannedTrack> tracks;
};

// Why a run stops: message k of the error table, the track it concerns (or -1), and a detail
// for the user beside the fixed text: the path concerned and the system's reason (CP932).
struct RunFailure {
  int message = -1;
  int track = -1;
  std::string detail;
};

// How a run ended, handed to the host at its end.
struct RunOutcome {
  int message = -1;      // the message the run stopped with, or -1
  bool stopped = false;  // the host asked to stop before a track
  int tracksDone = 0;    // tracks whose every step was done
  int trackCount = 0;    // tracks the run was to do
  // Tracks that were done but left something behind for a later run to tidy (an old file that
  // could not be removed): the path and the reason, CP932, one text each.
  std::vector<std::string> notes = {};
};

}  // namespace pelorin
