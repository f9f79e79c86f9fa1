// The record of a batch: which album folders it holds, which run (journal) filed each one and
// how that run ended, so that a stopped batch can be resumed and a whole batch undone. It lives
// beside the journals as BATCH-ID.batch, is created new (never over a file), readable by its
// owner only, and grows by appended lines; it is read back only when the user owns it and
// nobody else can write it or its folder. The journals themselves stay as they are: a batch is
// only a name for a group of ordinary runs.
//
// Text, one record a line, texts in hexadecimal; a line cut short by a kill is ignored.
//   PELORIN-BATCH 1
//   id ID / time SECONDS / key HEX / move 0|1
//   album FOLDER            an album folder of the batch (at its start or a resume)
//   run FOLDER RUN-ID       a run of that album began, or its journal was made before the
//                           batch's first step (flushed before the run's first step)
//   end FOLDER HOW          finished, failed, stopped or refused
//   undo SECONDS / undone   an undo of the whole batch began / took every album back
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/run_files.h"

namespace pelorin {

inline constexpr std::string_view kBatchIdPrefix = "batch-";
// Records kept; the oldest beyond this go when a batch starts, and their runs are then kept
// as any other run is.
inline constexpr std::size_t kBatchesKept = 20;

struct BatchRecord {
  std::string path;  // Windows form
  std::string id;
  std::int64_t time = 0;
  std::string key;  // what the batch was started with; the same again resumes it
  bool move = false;
  std::vector<std::string> albums;  // folders, Windows form, in the order first listed
  struct Run {
    std::string folder;
    std::string id;
  };
  std::vector<Run> runs;  // in the order they began
  struct End {
    std::string folder;
    std::string how;
  };
  std::vector<End> ends;
  int undos = 0;
  bool undone = false;

  // How the album's last run ended: "finished", "failed", "stopped", "refused"; empty when none
  // ended (not begun, or killed).
  std::string LastEnd(std::string_view folder) const;
  // The runs of `folder`, oldest first.
  std::vector<std::string> RunsOf(std::string_view folder) const;
  bool Holds(std::string_view folder) const;
  // Every album of the batch finished.
  bool Finished() const;
};

bool IsBatchId(std::string_view id);

std::optional<BatchRecord> ParseBatchRecord(std::string_view text);
std::optional<BatchRecord> ReadBatchRecord(std::string_view path, std::error_code& ec);
// The batches in `runsDirectory`, newest first; records that cannot be trusted are left out.
std::vector<BatchRecord> ListBatches(std::string_view runsDirectory);
// The run IDs that a batch record in `runsDirectory` names: their journals are kept while the
// record is.
std::set<std::string> RunsHeldByBatches(std::string_view runsDirectory);

class BatchRecordWriter {
 public:
  // A new record with a new id in `runsDirectory`, flushed. The oldest records beyond
  // kBatchesKept go.
  static std::optional<BatchRecordWriter> Begin(std::string_view runsDirectory,
                                                std::string_view key, bool move,
                                                std::error_code& ec);
  // The record `record` again, to add to (a resume).
  static std::optional<BatchRecordWriter> Continue(const BatchRecord& record, std::error_code& ec);

  const BatchRecord& Record() const { return m_record; }
  void NoteAlbum(std::string_view folder);
  // Flushed: an undo of the batch must find every run that may have touched the disk. Runs
  // noted before the batch's first step may leave the flush to one Flush for all of them.
  bool NoteRun(std::string_view folder, std::string_view runId, std::error_code& ec,
               bool flush = true);
  bool Flush(std::error_code& ec);
  void NoteEnd(std::string_view folder, std::string_view how);
  void NoteUndo(std::int64_t time);
  void NoteUndone();

 private:
  void Append(const std::string& line);
  BatchRecord m_record;
  platform::RecordFile m_file;
};

}  // namespace pelorin
