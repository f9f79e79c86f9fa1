// What a conversion run will do, decided before anything on disk is touched: the destination
// directory (and whether it must be created), and every track's source and destination. A run
// that cannot be done whole is refused here, with its message and what it concerns.
#pragma once

#include <string>
#include <vector>

namespace pelorin {

struct PlannedTrack {
  int slot = 0;             // the playlist slot (and MP3 row) of the track
  std::string source;       // Windows form, CP932
  std::string destination;  // Windows form, CP932
};

struct RunPlan {
  // The directory every track goes into (Windows form, CP932).
  std::string directory;
  // Missing now: the run asks, then creates it with every missing ancestor.
  bool createDirectory = false;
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
};

}  // namespace pelorin
