// A batch: every album folder under the folders given, each planned as one run is (the whole
// truth, nothing touched), the plans checked against each other, then the albums that planned
// cleanly run one after another, each as one ordinary run with its own journal, all grouped
// under one batch id in a record beside the journals. An album that fails stops only itself;
// a stop (Ctrl-C, Escape) ends the batch after the track under way, and the same batch started
// again skips the albums that finished and redoes the one stopped: its stopped run is undone
// first, then it is planned again against what is on the disk.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/album_folders.h"
#include "convert/batch_record.h"
#include "convert/journal_writer.h"
#include "convert/pelorin_core.h"
#include "convert/run_plan.h"
#include "convert/run_undo.h"
#include "playlist/playlist_encoding.h"
#include "playlist/playlist_table.h"

namespace pelorin::batch {

enum class AlbumState {
  kNotAlbum,     // a folder left alone (FolderVerdict says why)
  kPlanned,      // ready to run (可)
  kRefused,      // its plan, a clash with another album, or the directory question refused it
  kDoneEarlier,  // finished by an earlier start of this batch; skipped
  kRedo,         // a dry run of a resume: its stopped run would be undone, then it is redone
  kRunning,
  kDone,
  kFailed,      // its run stopped with a message; the tracks before stay
  kStopped,     // the batch was stopped during it
  kNotReached,  // the batch stopped before it
};

struct BatchAlbum {
  AlbumFolder found;
  AlbumState state = AlbumState::kNotAlbum;
  std::string title;  // the playlist's album title (CP932)
  PlaylistTable table;
  int playlistRows = 0;
  std::vector<std::string> files;  // as the run's MP3 rows
  std::optional<RunPlan> plan;
  // Why it is refused or how its run failed: message k and its detail (CP932).
  RunFailure refusal;
  std::string clashWith;  // for a clash: the other album's folder
  int tracks = 0;
  std::uint64_t bytes = 0;
  // Runs of an earlier, unfinished start of this batch, newest first, undone before the redo.
  std::vector<std::string> earlierRuns;
  std::string runId;  // this start's run of it
  int tracksDone = 0;
};

struct BatchProgress {
  std::size_t albumIndex = 0;  // of the album under way, in Albums()
  int albumsDone = 0;          // albums ended (done, failed) in this start
  int albumCount = 0;          // albums to run in this start
  int tracksDone = 0;
  int trackCount = 0;
  std::uint64_t bytesDone = 0;
  std::uint64_t byteCount = 0;
};

// What the batch asks of its host (the terminal, the window, a test).
class BatchHost {
 public:
  virtual ~BatchHost() = default;
  // The question of a missing directory, once for the batch; true only for Yes.
  virtual bool AskCreateDirectories(std::string_view question) = 0;
  // Asked before every track: true stops the batch before that track.
  virtual bool StopRequested() = 0;
  // Before each track and after each album.
  virtual void OnProgress(const BatchProgress& progress) { (void)progress; }
  // An album's state changed (it began, ended, was refused by the question or an undo).
  virtual void OnAlbumChanged(std::size_t index) { (void)index; }
  // An earlier run of the album in `folder` is being undone before the album is redone.
  virtual void OnUndoEarlier(std::string_view folder, std::string_view runId) {
    (void)folder;
    (void)runId;
  }
};

struct BatchTotals {
  int albums = 0;   // album folders found
  int planned = 0;  // ready to run
  int refused = 0;
  int doneEarlier = 0;
  int notAlbums = 0;  // folders left alone
  int tracks = 0;     // of the planned albums
  std::uint64_t bytes = 0;
  int done = 0;
  int failed = 0;
  int stopped = 0;
  int notReached = 0;
  int tracksDone = 0;
  std::uint64_t bytesDone = 0;
};

class Batch {
 public:
  // `base` gives every album its settings, this invocation's overrides and the journals'
  // folder (m_runsDirectory; empty runs without journals and without a batch record). `key`
  // names the batch's inputs: a start with the same key resumes an unfinished batch.
  Batch(const PelorinCore& base, std::string key);

  PlaylistEncoding encoding = PlaylistEncoding::kAuto;

  // Finds the albums under `roots` (Windows form) and plans each. With an unfinished batch of
  // the same key, that batch is resumed: its finished albums are skipped and (unless `dryRun`)
  // the runs of its unfinished ones undone, so that they are planned against the disk as it
  // was before them. `resumeOnly` plans nothing when there is no batch to resume.
  void Plan(const std::vector<std::string>& roots, bool dryRun, BatchHost& host);

  // Runs the planned albums in order. False when the batch could not start (its record
  // cannot be written: `StartFailure` says why); nothing is then touched.
  bool Run(BatchHost& host);

  const std::vector<BatchAlbum>& Albums() const { return m_albums; }
  BatchTotals Totals() const;
  // The batch's id: the resumed one's, or after Run the new one's.
  const std::string& Id() const { return m_id; }
  // The batch that Plan found to resume, if any.
  const std::optional<BatchRecord>& Resumed() const { return m_resumed; }
  // An unfinished batch with the key was looked for and the newest with it had finished.
  bool FinishedBefore() const { return m_finishedBefore; }
  const RunFailure& StartFailure() const { return m_startFailure; }
  bool WasStopped() const { return m_stopped; }
  // The message the batch's exit goes by: the first failed album's, else the first refused
  // one's; -1 when every album was done.
  int WorstMessage() const;

 private:
  void PlanAlbum(BatchAlbum& album);
  void CheckAgainstEachOther();
  // Undoes `runs` (newest first) of the album in `folder`; the refusal when one cannot be
  // taken back whole.
  std::optional<RunFailure> UndoEarlier(const std::string& folder,
                                        const std::vector<std::string>& runs, BatchHost& host);
  void RunAlbum(std::size_t index, BatchHost& host, BatchRecordWriter* record,
                BatchProgress& progress);
  // Every planned album's journal, written and put on the disk before the batch's first step.
  void PrepareJournals(BatchRecordWriter& record);
  // The journal made for album `index`, when the run's own plan is the one it was made for.
  std::optional<JournalWriter> TakeJournal(std::size_t index, const RunPlan& plan);
  // The journals made for albums that did not run: nothing was done under them.
  void EndUnusedJournals();

  const PelorinCore& m_base;
  std::string m_key;
  std::vector<BatchAlbum> m_albums;
  std::optional<BatchRecord> m_resumed;
  bool m_finishedBefore = false;
  std::string m_id;
  RunFailure m_startFailure;
  bool m_stopped = false;
  std::optional<bool> m_answer;
  std::map<std::size_t, JournalWriter> m_journals;  // by album, made before the first step
};

// What names a batch: its folders (Windows form) and everything in `base` that decides where
// and how its albums go. A batch started again with the same key (from the window or the
// command line, in any spelling) is resumed.
std::string BatchKey(const PelorinCore& base, const std::vector<std::string>& roots);

// The albums' runs of a batch, newest first, and their undo one after another by the rules of
// one run's undo. Runs undone already are passed over.
struct BatchUndo {
  std::string runId;
  std::string folder;
  UndoResult result;
  bool missing = false;  // no journal of that run is left
};
std::vector<BatchUndo> UndoBatch(const BatchRecord& record, std::string_view runsDirectory,
                                 bool dryRun);

}  // namespace pelorin::batch
