// The journal of a run: written, flushed and read back before its first step, with everything an
// undo needs (the plan, and per track the source's size, mode, times and where its audio lies),
// then what each step did, appended as it goes without a flush. An undo reads it back and checks
// every track on disk itself, so a killed run is undone like a finished one.
//
// Binary, little-endian. ID.run holds a header (magic, version, length, fields, CRC-32) and then
// records (kind, length, payload, CRC-32); a record cut short by a kill, or one whose CRC fails,
// ends the reading there. Fields and record kinds this reader does not know are skipped, so new
// ones can be added without a new version. The bytes a run must keep to rebuild a file (around a
// moved source's audio, or around the audio of a file that a re-tag replaced) go to a side file
// ID.kept, streamed; the header names each piece by offset, length and CRC-32. A copy keeps
// none of its sources' bytes.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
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

inline constexpr int kJournalVersion = 2;
// The journals kept in a runs folder: the newest this many, and together at most kRunsBytesKept
// bytes (side files included); the run under way is never removed.
inline constexpr std::size_t kRunsKept = 50;
inline constexpr std::uint64_t kRunsBytesKept = std::uint64_t{1} << 30;
// What a reader takes of a journal at most: its header, and the records after it. Nothing a file
// says makes a reader hold more.
inline constexpr std::size_t kMaxJournalHeader = 1u << 20;
inline constexpr std::size_t kMaxJournalRecords = 4u << 20;

// A piece of the run's side file.
struct KeptBytes {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint32_t checksum = 0;  // CRC-32 of the piece
  bool operator==(const KeptBytes&) const = default;
};

// A file as the journal keeps it: its facts and where its audio lies, and (for a moved source and
// for a file a re-tag replaces) the bytes around the audio, in the side file, so that it can be
// rebuilt from a copy of its audio.
struct KeptFile {
  platform::FileFacts facts;
  AudioSpan audio;
  std::optional<KeptBytes> head;  // the bytes before the audio
  std::optional<KeptBytes> tail;  // the bytes after it
  std::string linkText;           // for a symbolic link, its text
  // CRC-32 of the whole audio as it was before the run (a moved source, a file at a
  // destination), so that a file found later is known to hold that audio whatever its name and
  // inode: the source once it is gone, a trashed file whose trash name was given again.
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
  bool done = false;  // every step of the track was done
  // What the latest undo wrote of this track (empty until an undo reached it).
  bool undone = false;
  std::optional<std::string> leftReason;  // CP932
};

struct RunJournal {
  std::string path;  // where it was read from (Windows form)
  std::string kept;  // its side file (Windows form); empty when the run keeps no bytes
  std::string id;
  std::int64_t time = 0;  // seconds since the epoch when it was written
  std::string settings;   // the settings file of the run (Windows form)
  std::string album;      // CP932
  bool move = false;
  std::string switches;  // the run's switches, for the reader
  std::string directory;
  std::vector<std::string> created;  // directories the run creates, outermost first
  std::vector<JournalTrack> tracks;
  std::uint64_t keptSize = 0;  // bytes in the side file
  bool complete = false;       // the header was written whole (then it was flushed)
  std::string end;             // "finished", "failed", "stopped"; empty for a killed run
  int undos = 0;               // undos begun
  bool undone = false;         // the last undo ended with every track back
  int TracksDone() const;
};

// "done", "undone" or "killed".
std::string_view RunState(const RunJournal& journal);

// The journal's bytes: the header, and the records appended after it.
std::string FormatJournalHeader(const RunJournal& journal);
std::string TrashedLine(int slot, const platform::TrashedFile& trashed);
std::string StepLine(int slot, const StepRecord& step);
std::string DoneLine(int slot);
std::string EndLine(std::string_view how);
std::string UndoLine(std::int64_t time);
std::string UndoneLine(int slot);
std::string LeftLine(int slot, std::string_view reason);
std::string UndoEndLine(bool complete);

// A journal from its bytes (at most kMaxJournalHeader of header; records as far as they are
// whole); nothing when the header is not whole or not this version. Linear in its size.
std::optional<RunJournal> ParseJournal(std::string_view bytes);

// The journal at `path`, trusted (platform/trusted_files.h) and bounded; its id must be its
// file's name. ec says why not (EILSEQ: not a journal); `distrust` is set when it was refused
// for who could have written it.
std::optional<RunJournal> ReadJournal(std::string_view path, std::error_code& ec,
                                      std::string* distrust = nullptr);

// The side file's bytes of `piece`, in pieces to `sink`; false (ec) when the side file is not
// trusted, cannot be read, or the piece's CRC-32 is not what the journal says (EILSEQ); the sink
// may have had bytes by then, so a caller commits nothing before this returns true.
bool ReadKept(const RunJournal& journal, const KeptBytes& piece,
              const std::function<void(const unsigned char*, std::size_t)>& sink,
              std::error_code& ec);
// True when the bytes `offset` to `offset` + piece.length of the file at `path` are the piece.
bool SameAsKept(const RunJournal& journal, const KeptBytes& piece, std::string_view path,
                std::uint64_t offset);

// What the file at `path` (Windows form) is now, as a step record, or nothing when it cannot be
// looked at.
std::optional<StepRecord> StepRecordOf(std::string_view path);

// A journal or folder not read, and why (CP932).
struct IgnoredJournal {
  std::string path;
  std::string reason;
};
struct RunList {
  std::vector<RunJournal> runs;  // newest first, by the time each records
  std::vector<IgnoredJournal> ignored;
};
// The journals in `directory`, headers and records only (never the side files): those not
// trusted, and those that are no whole journal, are named in `ignored`; a folder that is not
// trusted is not read at all.
RunList ListRunsIn(std::string_view directory);
std::vector<RunJournal> ListRuns(std::string_view directory);

// The journal of a run under way.
class JournalWriter {
 public:
  // Works out what the journal keeps of the plan (streams each moved source's and each replaced
  // file's bytes around their audio into the side file), writes the journal to a new file in
  // `directory` (never one that exists: the id is unique), flushes both, and reads the header
  // back. Older journals beyond what is kept are removed. On failure, message 6 with the path
  // and the reason, and nothing of the journal is left.
  static std::variant<JournalWriter, RunFailure> Begin(std::string_view directory,
                                                       const RunPlan& plan,
                                                       std::string_view settings,
                                                       std::string_view switches,
                                                       std::string_view album);

  const RunJournal& Journal() const { return journal_; }
  // The step records: failures are not the run's (an undo checks the disk itself).
  void NoteTrashed(int slot, const platform::TrashedFile& trashed);
  void NoteStep(const PlannedTrack& track);
  void NoteDone(int slot);
  void NoteEnd(std::string_view how);

 private:
  void Append(const std::string& line);
  RunJournal journal_;
  platform::RecordFile file_;
};

}  // namespace pelorin
