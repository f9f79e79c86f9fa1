// The journal's record format: what a journal holds, and its bytes.
//
// Binary, little-endian. ID.run holds a header (magic, version, length, fields, CRC-32) and then
// records (kind, length, payload, CRC-32); a record cut short by a kill, or one whose CRC fails,
// ends the reading there. Fields and record kinds this reader does not know are skipped, so new
// ones can be added without a new version. The bytes a run must keep to rebuild a file (around a
// moved source's audio, or around the audio of a file that a re-tag replaced) go to a side file
// ID.kept, streamed; the header names each piece by offset, length and CRC-32. A copy keeps
// none of its sources' bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/audio_span.h"
#include "convert/run_plan.h"
#include "platform/file_ops.h"
#include "platform/run_files.h"
#include "platform/trash.h"

namespace pelorin {

inline constexpr int kJournalVersion = 2;
// What a reader takes of a journal at most: its header, and the records after it. Nothing a file
// says makes a reader hold more.
inline constexpr std::size_t kMaxJournalHeader = 1u << 20;
inline constexpr std::size_t kMaxJournalRecords = 4u << 20;

inline constexpr std::string_view kJournalMagic{"PELORIN-RUN\0", 12};
// Magic, version, header length; the header's fields and then its CRC-32 follow it.
inline constexpr std::size_t kJournalPrefixSize = kJournalMagic.size() + 4 + 4;
inline constexpr std::size_t kJournalChecksumSize = 4;
// A journal's file name is its id and this; its side file's, the id and kKeptSuffix.
inline constexpr std::string_view kJournalSuffix = ".run";
inline constexpr std::string_view kKeptSuffix = ".kept";

// A piece of the run's side file, or of a file the run keeps by a second name in its folder.
struct KeptBytes {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint32_t checksum = 0;  // CRC-32 of the piece
  // Empty: the side file. Else the name, in the journal's folder, of a moved source the run
  // linked there (KeptLinkName): the piece lies at its own place in that file.
  std::string file{};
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
  // Where `prior` was: the destination's name as the directory spelled it, when that was another
  // spelling (on a stick, "song.mp3" for a destination "SONG.mp3"); empty when the same.
  std::string existingPath;
  // Appended as the run goes.
  std::optional<platform::TrashedFile> trashed;
  // The temporary names of ours that the source was to take on the way to another spelling of
  // its own name (a letter-case move), each noted before the rename, by the run or an undo.
  std::vector<std::string> asides;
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
std::string AsideLine(int slot, std::string_view path);
std::string EndLine(std::string_view how);
std::string UndoLine(std::int64_t time);
std::string UndoneLine(int slot);
std::string LeftLine(int slot, std::string_view reason);
std::string UndoEndLine(bool complete);

// A journal from its bytes (at most kMaxJournalHeader of header; records as far as they are
// whole); nothing when the header is not whole or not this version. Linear in its size.
std::optional<RunJournal> ParseJournal(std::string_view bytes);

// The header's length from the fixed prefix (kJournalPrefixSize bytes), or nothing when it is no
// journal of this version or longer than a reader takes.
std::optional<std::uint32_t> JournalHeaderLength(std::string_view prefix);
// The time a journal records, from its first bytes alone (it is the second field written); nothing
// when those bytes do not hold it whole.
std::optional<std::int64_t> RecordedTimeIn(std::string_view firstBytes);

// The side file of the journal at `journalPath`.
std::string KeptPathOf(std::string_view journalPath);
// The name of the second name a run gives the moved source of `slot` in its folder, and whether
// `name` is one of the run `id`'s.
std::string KeptLinkName(std::string_view id, int slot);
bool IsKeptLinkOf(std::string_view name, std::string_view id);

}  // namespace pelorin
