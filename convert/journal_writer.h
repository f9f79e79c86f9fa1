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
  platform::OwnChange change;  // the source's change time before the link, and after it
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

  // The journals of a batch, made before the batch's first step while nothing of it waits for
  // the disk, so that their flushes do not queue behind the albums' copies. Prepare writes
  // what Begin writes (the id taken from `ids`, which a caller keeps across its journals),
  // without a flush and without pruning; Seal then puts the journal and its side file on the
  // disk (not their folder's entry: the caller flushes the folder once, FlushJournalFolder) and
  // reads the header back, and leaves the journal closed. Reopen opens a sealed journal again
  // for its run's records; it fails when the file is no longer the one sealed.
  struct RunIds {
    std::int64_t time = 0;
    int next = 0;
  };
  static std::variant<JournalWriter, RunFailure> Prepare(std::string_view directory,
                                                         const RunPlan& plan,
                                                         std::string_view settings,
                                                         std::string_view switches,
                                                         std::string_view album, RunIds& ids);
  std::optional<RunFailure> Seal();
  bool Reopen(std::error_code& ec);

  const RunJournal& Journal() const { return journal_; }
  // The change this run made to the source of `slot` by keeping it by a second name; nothing
  // when the source is not kept so.
  std::optional<platform::OwnChange> SourceLinked(int slot) const;
  // The step records: failures are not the run's (an undo checks the disk itself).
  void NoteTrashed(int slot, const platform::TrashedFile& trashed);
  void NoteStep(const PlannedTrack& track);
  void NoteDone(int slot);
  // The temporary name `path` the track's source is about to take (a letter-case move), noted
  // before the rename, so that an undo of a run killed there finds the file.
  void NoteAside(int slot, std::string_view path);
  void NoteEnd(std::string_view how);
  // A journal that Prepare made and no run took (its album was not reached, or planned
  // otherwise when it came): nothing was done under it, so it reads as stopped before its first
  // track and as undone, and no undo, resume or choice of the newest run takes it for work.
  void NoteUnused();

 private:
  static std::variant<JournalWriter, RunFailure> Make(
      std::string_view directory, const RunPlan& plan, std::string_view settings,
      std::string_view switches, std::string_view album, RunIds* ids, bool flush);
  std::optional<RunFailure> CreateIn(std::string_view directory, RunIds* ids);
  std::optional<RunFailure> WriteHeader(bool flush);
  std::optional<RunFailure> ReadBack();
  bool FlushLinks(std::string& failed, std::error_code& ec) const;
  void Append(const std::string& line);
  RunJournal journal_;
  platform::RecordFile file_;
  platform::RecordFile kept_;  // the side file, open only until the header is on the disk
  std::vector<KeptLink> links_;
  // The audio of removed sources being given back to the disk; waited for when the writer goes.
  std::vector<std::future<void>> punches_;
};

// The folder of journals made by Prepare to the disk: their names in it.
std::optional<RunFailure> FlushJournalFolder(std::string_view directory);
// Removes the oldest journals beyond what is kept (as Begin does), for journals made by Prepare.
void PruneJournals(std::string_view directory);
// What `journal`'s run kept of its sources beside it (the second names, the side file): the
// paths that are there. Derived from the journal's own path and id, never from what it records.
std::vector<std::string> KeptBesideJournal(const RunJournal& journal);

}  // namespace pelorin
