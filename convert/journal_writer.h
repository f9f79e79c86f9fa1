// Writing the journal of a run: written, flushed and read back before its first step, with
// everything an undo needs (the plan, and per track the source's size, mode, times and where its
// audio lies), then what each step did, appended as it goes without a flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "convert/audio_span.h"
#include "convert/journal_format.h"
#include "convert/run_plan.h"
#include "platform/run_files.h"
#include "platform/trash.h"

namespace pelorin {

// The journals kept in a runs folder: the newest this many, and together at most kRunsBytesKept
// bytes (side files included); the run under way is never removed.
inline constexpr std::size_t kRunsKept = 50;
inline constexpr std::uint64_t kRunsBytesKept = std::uint64_t{1} << 30;

// A moved source the run keeps by a second name in its folder, and where its audio lies.
struct KeptLink {
  int slot = 0;
  std::string path;
  platform::FileIdentity identity;
  AudioSpan audio;
};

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
  // The temporary name `path` the track's source is about to take (a letter-case move), noted
  // before the rename, so that an undo of a run killed there finds the file.
  void NoteAside(int slot, std::string_view path);
  void NoteEnd(std::string_view how);

 private:
  std::optional<RunFailure> CreateIn(std::string_view directory);
  std::optional<RunFailure> WriteHeader(platform::RecordFile& keptFile);
  void Append(const std::string& line);
  RunJournal journal_;
  platform::RecordFile file_;
  std::vector<KeptLink> links_;
  // The audio of removed sources being given back to the disk; waited for when the writer goes.
  std::vector<std::future<void>> punches_;
};

}  // namespace pelorin
