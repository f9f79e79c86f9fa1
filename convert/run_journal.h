// The journal of a run: written and flushed before its first step, with everything an undo
// needs (the plan, and per track the source's size, mode, times and the bytes around its
// audio), then what each step did, appended as it goes without a flush. An undo reads it back
// and checks every track on disk itself, so a killed run is undone like a finished one.
//
// The file is text, one record a line, fields separated by blanks; texts and bytes are written
// in hexadecimal. A line cut short by a kill is ignored. Version 1 begins "PELORIN-RUN 1".
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "convert/audio_span.h"
#include "convert/run_plan.h"
#include "platform/file_ops.h"
#include "platform/run_files.h"
#include "platform/trash.h"

namespace pelorin {

inline constexpr int kJournalVersion = 1;
// Older journals beyond this many are removed when a run starts.
inline constexpr std::size_t kRunsKept = 50;

// A file as the journal keeps it: enough to rebuild it from a copy of its audio.
struct KeptFile {
  platform::FileFacts facts;
  AudioSpan audio;
  std::string head;  // the bytes before the audio; for a symbolic link, its text
  std::string tail;  // the bytes after it
  // CRC-32 of the whole audio as it was before the run (a moved source, a replaced file), so
  // that a file found later is known to hold that audio whatever its name and inode.
  std::optional<std::uint32_t> audioChecksum;
};

// What a step left at the destination, as seen right after it.
struct StepRecord {
  platform::FileIdentity identity;
  std::uint64_t size = 0;
  std::timespec changed{};
  std::uint32_t audioChecksum = 0;  // SampledAudioChecksum
};

struct JournalTrack {
  int slot = 0;
  std::string source;
  std::string destination;
  KeptFile sourceFile;
  ExistingDestination existing = ExistingDestination::kNone;
  std::optional<KeptFile> prior;  // the file that was at the destination
  // Appended as the run goes.
  std::optional<platform::TrashedFile> trashed;
  std::optional<StepRecord> step;
  bool undone = false;  // an earlier undo took this track back whole
};

struct RunJournal {
  std::string path;  // where it was read from (Windows form)
  std::string id;
  std::int64_t time = 0;  // seconds since the epoch when it was written
  std::string settings;   // the settings file of the run (Windows form)
  std::string album;      // CP932
  bool move = false;
  std::string switches;  // the run's switches, for the reader
  std::string directory;
  std::vector<std::string> created;  // directories the run creates, outermost first
  std::vector<JournalTrack> tracks;
  bool complete = false;  // the header was written whole (then it was flushed)
  std::string end;        // "finished", "failed", "stopped"; empty for a killed run
  int undos = 0;          // undos begun
  bool undone = false;    // the last undo ended with every track back
};

// "done", "undone" or "killed".
std::string_view RunState(const RunJournal& journal);

std::string FormatJournalHeader(const RunJournal& journal);
std::optional<RunJournal> ParseJournal(std::string_view text);
std::optional<RunJournal> ReadJournal(std::string_view path, std::error_code& ec);

// The appended records.
std::string TrashedLine(int slot, const platform::TrashedFile& trashed);
std::string StepLine(int slot, const StepRecord& step);
// What the file at `path` (Windows form) is now, as a step record, or nothing when it cannot be
// looked at.
std::optional<StepRecord> StepRecordOf(std::string_view path);
std::string EndLine(std::string_view how);
std::string UndoLine(std::int64_t time);
std::string UndoneLine(int slot);
std::string LeftLine(int slot, std::string_view reason);
std::string UndoEndLine(bool complete);

// Where the journals of the program at `modulePath` with settings file `iniPath` go: for an
// installed program $XDG_STATE_HOME/pelorin/runs (default ~/.local/state/pelorin/runs), for a
// portable copy a "runs" folder beside the settings file. Windows form.
std::optional<std::string> RunsDirectoryFor(std::string_view modulePath, std::string_view iniPath);

// The journals in `directory`, newest first; unreadable and unfinished headers are left out.
std::vector<RunJournal> ListRuns(std::string_view directory);

// The journal of a run under way.
class JournalWriter {
 public:
  // Works out what the journal keeps of the plan (reads each source's and each replaced file's
  // bytes around their audio), writes it to a new file in `directory` and flushes it. Older
  // journals beyond kRunsKept are removed. On failure, message 6 with the path and the reason.
  static std::variant<JournalWriter, RunFailure> Begin(std::string_view directory,
                                                       const RunPlan& plan,
                                                       std::string_view settings,
                                                       std::string_view switches,
                                                       std::string_view album);

  const RunJournal& Journal() const { return journal_; }
  // The step records: failures are not the run's (an undo checks the disk itself).
  void NoteTrashed(int slot, const platform::TrashedFile& trashed);
  void NoteStep(const PlannedTrack& track);
  void NoteEnd(std::string_view how);

 private:
  void Append(const std::string& line);
  RunJournal journal_;
  platform::RecordFile file_;
};

}  // namespace pelorin
