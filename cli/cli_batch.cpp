/*
 * Runs, lists and undoes batches of albums from the command line, turning each outcome into
 * terminal text and an exit status. BatchMain prepares the settings and the folders, lets the
 * Batch plan, and then either prints a listing for a dry run or reports the plan, runs it and
 * prints totals. While the batch works it calls back into TerminalBatch, which asks the one
 * question, passes on stop signals and draws progress, reading album states from the same Batch it
 * serves. Two further commands work from the records and journals on the disk alone: one lists
 * runs grouped under their batches, the other undoes a batch by its id.
 */
#include "cli/cli_batch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "batch/album_run.h"
#include "batch/batch.h"
#include "cli/cli_run.h"
#include "cli/cli_shared.h"
#include "cli/terminal_text.h"
#include "convert/batch_record.h"
#include "convert/messages.h"
#include "convert/run_journal.h"
#include "convert/run_undo.h"

namespace pelorin::cli {
namespace {

using batch::AlbumState;
using batch::BatchAlbum;
using batch::FolderVerdict;

// A folder marked hostForm is printed as it stands; the others go through HostPathText, as the
// paths of a plan do.
std::string FolderText(const batch::AlbumFolder& folder) {
  return folder.hostForm ? Printable(folder.folder) : HostPathText(folder.folder);
}

std::string VerdictText(const batch::AlbumFolder& folder) {
  switch (folder.verdict) {
    case FolderVerdict::kAlbum:
      return "an album";
    case FolderVerdict::kNoPlaylist:
      return "MP3 files and no playlist (*.asx)";
    case FolderVerdict::kManyPlaylists:
      return std::to_string(folder.playlists) + " playlists (*.asx); an album folder holds one";
    case FolderVerdict::kNoMp3:
      return "a playlist and no MP3 file";
    case FolderVerdict::kLinkNotFollowed:
      return "a symbolic link to a folder, not followed";
    case FolderVerdict::kUnreadable:
      return "cannot be read: " + ForTerminal(folder.detail);
    case FolderVerdict::kUnnamed:
      // This detail is a name that has no CP932 form, so it goes through Printable and not through
      // ForTerminal as the other details do.
      return "the name " + Printable(folder.detail) + " cannot be written in Shift-JIS (CP932)";
    case FolderVerdict::kMissing:
      return "no folder: " + ForTerminal(folder.detail);
  }
  // The switch has no default, so a compiler that checks enum switches can point out a new
  // verdict; this return only covers a value outside the enum.
  return {};
}

// Serves refused and failed albums alike, since both keep their reason in `refusal`. The detail is
// optional: without one the message stands alone, with no colon after it.
std::string RefusalText(const BatchAlbum& album) {
  std::string text = ForTerminal(messages::ErrorMessage(album.refusal.message));
  if (!album.refusal.detail.empty()) {
    text += ": " + ForTerminal(album.refusal.detail);
  }
  return text;
}

// Counts in units of 1024 * 1024 bytes with one decimal: 1572864 bytes give "1.5". Even the
// largest 64-bit count needs only 16 characters, so the buffer is large enough.
std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Holds references to the options and the batch, so both must outlive it. Progress is drawn on
// standard error only, which leaves standard output to listings.
class TerminalBatch : public batch::BatchHost {
 public:
  TerminalBatch(const Options& options, const batch::Batch& run)
      : m_options(options), m_batch(run), m_tty(::isatty(STDERR_FILENO) != 0) {}

  bool AskCreateDirectories(std::string_view question) override {
    // An answer given in the options settles the question either way, before the terminal is
    // looked at, so a run without a terminal can still create directories.
    if (m_options.answer) {
      return *m_options.answer;
    }
    if (CurrentStopSignal() != 0 || !::isatty(STDIN_FILENO)) {
      return false;  // nobody to ask
    }
    ClearLine();
    std::cerr << ForTerminal(question) << " (" << m_toCreate << " albums) [y/N] " << std::flush;
    std::string reply;
    // End of input counts as No, and so does a stop signal that arrived while waiting, whatever
    // was typed.
    if (!std::getline(std::cin, reply) || CurrentStopSignal() != 0) {
      return false;
    }
    // An empty line or any other word is No, as the capital N in the prompt promises.
    return reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes";
  }

  bool StopRequested() override { return CurrentStopSignal() != 0; }

  void OnProgress(const batch::BatchProgress& progress) override {
    // Kept before the early return, because OnAlbumChanged needs the album count exactly when
    // there is no terminal and nothing is drawn here.
    m_last = progress;
    if (m_options.quiet || !m_tty) {
      return;
    }
    // At most ten redraws a second: a terminal over a slow link must not set the pace.
    const auto now = std::chrono::steady_clock::now();
    // The first call is drawn at once, and the one with every track done is never held back, so
    // the line does not end on stale figures.
    if (m_drawn && now - m_lastDraw < std::chrono::milliseconds(100) &&
        progress.tracksDone < progress.trackCount) {
      return;
    }
    m_lastDraw = now;
    m_drawn = true;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    // The rate is the average since this host was made, not the speed of the moment. At 5 MB/s
    // with 100 MB to go, the time left is 20 seconds, shown as "0:20".
    const double rate = seconds > 0 ? static_cast<double>(progress.bytesDone) / seconds : 0;
    std::string left = "--:--";
    // The counts are unsigned: if more bytes were done than planned, the subtraction would wrap to
    // a huge number, so the time then stays "--:--".
    if (rate > 0 && progress.byteCount >= progress.bytesDone) {
      const auto remaining =
          static_cast<long>(static_cast<double>(progress.byteCount - progress.bytesDone) / rate);
      char text[32];
      std::snprintf(text, sizeof text, "%ld:%02ld", remaining / 60, remaining % 60);
      left = text;
    }
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.1f", rate / (1024.0 * 1024.0));
    // The carriage return and the erase sequence clear the old line first, so a shorter text
    // leaves no remains. The album under way counts from one; the minimum keeps the end of a batch
    // of three at 3/3 and not 4/3.
    std::cerr << "\r\x1b[K"
              << "albums " << std::min(progress.albumsDone + 1, progress.albumCount) << '/'
              << progress.albumCount << "  tracks " << progress.tracksDone << '/'
              << progress.trackCount << "  " << Megabytes(progress.bytesDone) << " of "
              << Megabytes(progress.byteCount) << " MB  " << rateText << " MB/s  " << left
              << " left" << std::flush;
  }

  // Failures and refusals are told even when quiet is set. The second part is only for output
  // without a terminal, so a failed album gets two lines there: its reason, then its place in the
  // count with the tracks it finished.
  void OnAlbumChanged(std::size_t index) override {
    const BatchAlbum& album = m_batch.Albums()[index];
    const std::string folder = FolderText(album.found);
    switch (album.state) {
      case AlbumState::kFailed:
        ClearLine();
        std::cerr << "pelorin-cli: failed: " << folder << ": " << RefusalText(album) << '\n';
        break;
      case AlbumState::kRefused:
        ClearLine();
        std::cerr << "pelorin-cli: refused: " << folder << ": " << RefusalText(album) << '\n';
        break;
      default:
        break;
    }
    if (m_options.quiet || m_tty) {
      return;
    }
    // Without a terminal, one line per album as it ends.
    const char* how = nullptr;
    switch (album.state) {
      case AlbumState::kDone:
        how = "done";
        break;
      case AlbumState::kFailed:
        how = "failed";
        break;
      case AlbumState::kStopped:
        how = "stopped";
        break;
      default:
        // Leaving here keeps albums that merely began or were refused out of m_ended, which
        // numbers only those that ran to some end.
        return;
    }
    ++m_ended;
    std::cerr << "album " << m_ended << '/' << m_last.albumCount << ": " << folder << ": " << how
              << " (" << album.tracksDone << " of " << album.tracks << " tracks)\n";
  }

  void OnUndoEarlier(std::string_view folder, std::string_view runId) override {
    std::cerr << "pelorin-cli: undoing the stopped run " << runId << " of " << HostPathText(folder)
              << " to redo the album\n";
  }

  // Wipes the progress line so that a message does not start in the middle of it. The conditions
  // match those under which OnProgress draws; otherwise escape codes would land in a log.
  void ClearLine() {
    if (m_drawn && m_tty && !m_options.quiet) {
      std::cerr << "\r\x1b[K";
    }
  }

  // Unlike ClearLine, this leaves the last progress on the screen and moves below it. Resetting
  // m_drawn makes a second call do nothing.
  void EndLine() {
    if (m_drawn && m_tty && !m_options.quiet) {
      std::cerr << '\n';
      m_drawn = false;
    }
  }

  // Filled by ReportPlan and read by the question, so the plan must be reported before the batch
  // runs or the prompt says 0 albums.
  int m_toCreate = 0;

 private:
  const Options& m_options;
  const batch::Batch& m_batch;
  // Tells of standard error only; whether someone can answer the question is checked on standard
  // input.
  const bool m_tty;
  bool m_drawn = false;
  int m_ended = 0;
  batch::BatchProgress m_last;
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point m_lastDraw{};
};

// Names only the states a plan can leave on an album; the states of a running batch give an empty
// text, since a dry run never gets that far.
std::string StateText(const BatchAlbum& album) {
  switch (album.state) {
    case AlbumState::kPlanned:
      return "ok";
    case AlbumState::kRefused:
      return "refused: " + RefusalText(album);
    case AlbumState::kDoneEarlier:
      return "done earlier";
    case AlbumState::kRedo:
      return "redo: its stopped run is undone first";
    default:
      return "";
  }
}

// The listing of a dry run: per album its line and its tracks, per folder left alone its line.
void PrintListing(const batch::Batch& run) {
  for (const BatchAlbum& album : run.Albums()) {
    if (album.state == AlbumState::kNotAlbum) {
      std::cout << "skip\t" << FolderText(album.found) << '\t' << VerdictText(album.found) << '\n';
      continue;
    }
    // The fields are separated by tabs, and "-" holds the directory's place when there is no plan,
    // so the state stays in the same column.
    std::cout << "album\t" << FolderText(album.found) << '\t' << ForTerminal(album.title) << '\t'
              << album.tracks << " tracks\t"
              << (album.plan ? HostPathText(album.plan->directory) : std::string("-")) << '\t'
              << StateText(album) << '\n';
    // Having a plan decides this, not the state: a refused album that still holds its plan has its
    // tracks listed too.
    if (album.plan) {
      for (const PlannedTrack& track : album.plan->tracks) {
        std::cout << HostPathText(track.source) << '\t' << HostPathText(track.destination) << '\n';
      }
    }
  }
}

// The real run's counterpart of the listing's "skip" lines, on standard error.
void ReportFoldersLeftAlone(const batch::Batch& run) {
  for (const BatchAlbum& album : run.Albums()) {
    if (album.state == AlbumState::kNotAlbum) {
      std::cerr << "pelorin-cli: not an album: " << FolderText(album.found) << ": "
                << VerdictText(album.found) << '\n';
    }
  }
}

// `base` with the settings, the overrides and the journals' folder of a batch; 0, or the exit
// status after a message.
int PrepareBatchBase(batch::SettingsCore& base, const Options& options) {
  if (const int failed = PrepareBase(base, options); failed != kExitConverted) {
    return failed;
  }
  // Without journals m_runsDirectory is not set here, and the batch then keeps no record either,
  // so it can be neither resumed nor undone.
  if (!options.noJournal) {
    base.m_runsDirectory = RunsFolderOf(
        base.m_szIniPath.empty() ? std::nullopt : std::optional<std::string>(base.m_szIniPath));
    if (!base.m_runsDirectory) {
      // Going on without a journal must be the user's own choice, so a missing folder for it ends
      // the command before anything is planned.
      std::cerr << "pelorin-cli: the journal of the run cannot be written, so the run could not "
                   "be undone; --no-journal runs without undo\n";
      return kExitMessageBase + messages::kCopyFailed;
    }
  }
  // The dry run is carried by the options instead: Plan takes it as an argument, and BatchMain
  // returns before Run.
  base.m_bDryRun = false;
  return kExitConverted;
}

// The folders of the command line in Windows form; 0, or the exit status after a message.
int BatchRoots(const Options& options, std::vector<std::string>& roots) {
  for (const std::string& dir : options.batchDirs) {
    const std::optional<std::string> win = CommandLinePath(dir);
    // One folder that cannot be named ends the whole command, so a batch never starts with part of
    // its folders.
    if (!win) {
      return ReportUsageError("cannot name the folder: " + dir);
    }
    roots.push_back(*win);
  }
  return kExitConverted;
}

// --resume of a batch that was finished or undone: says so. Only whether there is a batch to
// go on with: the plan finds it again.
bool NothingToResume(const batch::SettingsCore& base, const std::vector<std::string>& roots) {
  // Built from the same base and roots as the key of the Batch in BatchMain; otherwise the two
  // would look for different batches.
  const std::string key = batch::BatchKey(base, roots);
  // The caller must have checked that m_runsDirectory is set. The first record with the key
  // decides, and later ones are not looked at.
  for (const BatchRecord& record : ListBatches(*base.m_runsDirectory)) {
    if (record.key != key) {
      continue;
    }
    const bool finished = record.undos > 0 || record.Finished();
    if (finished) {
      std::cerr << "pelorin-cli: batch " << ForTerminal(record.id)
                << (record.undos > 0 ? " was undone" : " is finished") << "; nothing to resume\n";
    }
    return finished;
  }
  return false;
}

// A message number becomes an exit status by adding kExitMessageBase. Zero is a message too, so
// only a negative value means that every album was done.
int ExitOfWorstMessage(const batch::Batch& run) {
  const int worst = run.WorstMessage();
  return worst >= 0 ? kExitMessageBase + worst : kExitConverted;
}

// A dry run's listing on standard output and its totals on standard error.
int EndDryRun(const batch::Batch& run) {
  const batch::BatchTotals planned = run.Totals();
  PrintListing(run);
  // If the listing could not be written whole, that outweighs the plan's own result, and no totals
  // are printed.
  if (!StdoutWritten()) {
    return kExitUsage;
  }
  std::cerr << "dry run: " << planned.albums << " albums (" << planned.planned << " to run, "
            << planned.refused << " refused, " << planned.doneEarlier << " done earlier), "
            << planned.notAlbums << " folders left alone, " << planned.tracks << " tracks, "
            << Megabytes(planned.bytes) << " MB, nothing changed\n";
  if (planned.albums == 0) {
    return kExitMessageBase + messages::kNoLists;
  }
  return ExitOfWorstMessage(run);
}

// Before the batch runs: the folders left alone and the albums refused are named, and the
// directories to create counted for the question.
void ReportPlan(const batch::Batch& run, TerminalBatch& host) {
  ReportFoldersLeftAlone(run);
  for (std::size_t i = 0; i < run.Albums().size(); ++i) {
    const BatchAlbum& album = run.Albums()[i];
    if (album.state == AlbumState::kRefused) {
      host.OnAlbumChanged(i);
    }
    // The state is tested first because only a planned album is sure to hold a plan to look into.
    // With three planned albums, two of them lacking their directory, the prompt says "(2
    // albums)".
    if (album.state == AlbumState::kPlanned && album.plan->createDirectory) {
      ++host.m_toCreate;
    }
  }
}

void PrintTotals(const batch::Batch& run) {
  const batch::BatchTotals totals = run.Totals();
  // The id is empty when the batch ran without journals.
  std::cerr << "batch " << (run.Id().empty() ? std::string("(no journal)") : run.Id()) << ": "
            << totals.done << " albums done, " << totals.refused << " refused, " << totals.failed
            << " failed";
  if (totals.doneEarlier > 0) {
    std::cerr << ", " << totals.doneEarlier << " done earlier";
  }
  // Albums stopped midway and albums never reached are added together, since both are still to do:
  // one stopped and four not reached give "5 not done".
  if (totals.stopped + totals.notReached > 0) {
    std::cerr << ", " << (totals.stopped + totals.notReached) << " not done (stopped)";
  }
  std::cerr << "; " << totals.tracksDone << " tracks, " << Megabytes(totals.bytesDone) << " MB\n";
}

}  // namespace

int BatchMain(const Options& options) {
  batch::SettingsCore base;
  if (const int failed = PrepareBatchBase(base, options); failed != kExitConverted) {
    return failed;
  }
  std::vector<std::string> roots;
  if (const int failed = BatchRoots(options, roots); failed != kExitConverted) {
    return failed;
  }
  // The batch keeps a reference to `base`, and the host one to the batch, so the three must be
  // declared in this order and live to the end of the function.
  batch::Batch run(base, batch::BatchKey(base, roots));
  run.encoding = options.playlistEncoding;
  TerminalBatch host(options, run);
  // Without a runs folder there are no records to search, and NothingToResume would dereference an
  // empty optional.
  if (options.resume && base.m_runsDirectory && NothingToResume(base, roots)) {
    return kExitConverted;
  }
  // Outside a dry run this may already change the disk: the stopped runs of a resumed batch are
  // undone here, before Run is called.
  run.Plan(roots, options.dryRun, host);
  if (run.Resumed()) {
    std::cerr << "pelorin-cli: resuming batch " << ForTerminal(run.Resumed()->id) << '\n';
  }
  if (options.dryRun) {
    return EndDryRun(run);
  }
  // Comes before the check for no albums, so that the reason each folder was left alone is shown
  // even when none of them qualifies.
  ReportPlan(run, host);
  if (run.Totals().albums == 0) {
    std::cerr << ForTerminal(messages::ErrorMessage(messages::kNoLists)) << '\n'
              << "pelorin-cli: no album folder (one *.asx and its *.mp3 files) found\n";
    return kExitMessageBase + messages::kNoLists;
  }
  // False means only that the batch could not start. Albums that fail later do not end up here;
  // they show in the totals and the exit status.
  if (!run.Run(host)) {
    std::cerr << ForTerminal(messages::ErrorMessage(run.StartFailure().message)) << '\n'
              << ForTerminal(run.StartFailure().detail) << '\n';
    return kExitMessageBase + run.StartFailure().message;
  }
  host.EndLine();
  PrintTotals(run);
  if (!base.m_runsDirectory) {
    std::cerr << "pelorin-cli: no journal was kept (--no-journal): this batch cannot be "
                 "resumed or undone\n";
  }
  if (!StdoutWritten()) {
    return kExitUsage;
  }
  // Tested before the worst message, so a stopped batch exits by its signal even if some albums
  // had failed.
  if (run.WasStopped()) {
    if (base.m_runsDirectory) {
      std::cerr << "pelorin-cli: stopped; the same command again (or --resume) goes on\n";
    } else {
      std::cerr << "pelorin-cli: stopped; without journals the batch cannot go on where it "
                   "stopped: the albums not done must be filed again\n";
    }
    // The shell's convention for a signal: Ctrl-C is signal 2 and gives 130.
    return 128 + CurrentStopSignal();
  }
  return ExitOfWorstMessage(run);
}

int ListRunsGrouped(const std::string& runsDirectory) {
  const std::vector<RunJournal> runs = ListRuns(runsDirectory);
  const std::vector<BatchRecord> batches = ListBatches(runsDirectory);
  std::map<std::string, std::size_t> batchOf;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    for (const BatchRecord::Run& run : batches[b].runs) {
      // Stores the index of the batch. Should two records name the same run, emplace keeps the
      // first, so the run is listed once.
      batchOf.emplace(run.id, b);
    }
  }
  // Newest first: a batch stands where it began, its runs under it.
  struct Item {
    std::int64_t time;
    std::string id;
    // Exactly one of the two pointers is set, and it tells the kinds apart. They point into `runs`
    // and `batches`, which must not change while the items are in use.
    const RunJournal* run;
    const BatchRecord* batch;
  };
  std::vector<Item> items;
  for (const RunJournal& run : runs) {
    if (!batchOf.contains(run.id)) {
      items.push_back(Item{run.time, run.id, &run, nullptr});
    }
  }
  for (const BatchRecord& record : batches) {
    items.push_back(Item{record.time, record.id, nullptr, &record});
  }
  // The later time comes first; at equal times the greater id does, so the order does not hang on
  // how the lists were read.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.time != b.time) {
      return a.time > b.time;
    }
    return a.id > b.id;
  });
  for (const Item& item : items) {
    if (item.run != nullptr) {
      std::cout << RunLine(*item.run) << '\n';
      continue;
    }
    const BatchRecord& record = *item.batch;
    // Undone is tested first, because a batch that finished and was then undone would otherwise
    // show as done.
    const char* state = record.undone ? "undone" : (record.Finished() ? "done" : "unfinished");
    std::cout << ForTerminal(record.id) << '\t' << LocalTimeText(record.time) << "\tbatch\t"
              << record.albums.size() << " albums\t" << (record.move ? "move" : "copy") << '\t'
              << state << '\n';
    for (const RunJournal& run : runs) {
      const auto owner = batchOf.find(run.id);
      // Comparing addresses works because `record` refers to an element of `batches` itself and
      // not to a copy. A run whose journal is no longer listed gets no line.
      if (owner != batchOf.end() && &batches[owner->second] == &record) {
        std::cout << "  " << RunLine(run) << '\n';
      }
    }
  }
  return StdoutWritten() ? kExitConverted : kExitUsage;
}

int UndoBatchCommand(const std::string& runsDirectory, const Options& options) {
  std::optional<BatchRecord> record;
  for (BatchRecord& candidate : ListBatches(runsDirectory)) {
    if (candidate.id == *options.undoId) {
      // Moving out of the list is fine, as the loop ends at once and the list is not used again.
      record = std::move(candidate);
      break;
    }
  }
  if (!record) {
    std::cerr << "pelorin-cli: no batch " << Printable(*options.undoId) << " in "
              << HostPathText(runsDirectory) << '\n';
    return kExitNothingToUndo;
  }
  if (record->undone) {
    std::cerr << "pelorin-cli: batch " << ForTerminal(record->id)
              << " is undone already; nothing to undo\n";
    return kExitNothingToUndo;
  }
  const std::vector<batch::BatchUndo> undos =
      batch::UndoBatch(*record, runsDirectory, options.dryRun);
  // Counts runs that could not be undone at all and single tracks left behind in one sum: a run
  // without its journal and two tracks left elsewhere give "3 left".
  int left = 0;
  int total = 0;
  int runsUndone = 0;
  for (const batch::BatchUndo& undo : undos) {
    if (undo.missing) {
      std::cerr << "pelorin-cli: left: run " << undo.runId << " of " << HostPathText(undo.folder)
                << ": its journal is gone\n";
      ++left;
      continue;
    }
    const UndoResult& result = undo.result;
    // A run that could not be undone adds one to `left`, however many tracks it has, and its steps
    // and tracks are passed over.
    if (!result.journalError.empty()) {
      std::cerr << "pelorin-cli: cannot undo run " << undo.runId
                << ": the journal cannot be written: " << ForTerminal(result.journalError) << '\n';
      ++left;
      continue;
    }
    if (!result.busy.empty()) {
      std::cerr << "pelorin-cli: cannot undo run " << undo.runId << ": " << ForTerminal(result.busy)
                << '\n';
      ++left;
      continue;
    }
    // Counts runs whose undo went ahead, even with tracks left; the number is printed only when
    // nothing was left.
    ++runsUndone;
    for (const UndoStep& step : result.steps) {
      PrintUndoStep(step, options.dryRun);
    }
    for (const UndoTrack& track : result.tracks) {
      ++total;
      if (track.left) {
        ++left;
        // Slots count from zero, so slot 0 is reported as track 1.
        std::cerr << "pelorin-cli: left: run " << undo.runId << " track " << (track.slot + 1)
                  << ": " << HostPathText(track.destination) << ": " << ForTerminal(track.reason)
                  << '\n';
      }
    }
  }
  if (!StdoutWritten()) {
    return kExitUsage;
  }
  // UndoBatch passes over runs undone already, so an empty list means there was nothing to do,
  // which is not the same as success.
  if (undos.empty()) {
    std::cerr << "pelorin-cli: batch " << ForTerminal(record->id) << " has no run left to undo\n";
    return kExitNothingToUndo;
  }
  // Both endings share this verb, so a dry run reads "would be undone" and a real one "is undone";
  // the exit status follows the same rule for both.
  const std::string verb = options.dryRun ? " would be" : " is";
  if (left > 0) {
    std::cerr << "pelorin-cli: batch " << ForTerminal(record->id) << verb
              << " undone in part: " << left << " left\n";
    return kExitUndonePartly;
  }
  std::cerr << "pelorin-cli: batch " << ForTerminal(record->id) << verb << " undone: " << runsUndone
            << " runs, " << total << " tracks\n";
  return kExitConverted;
}

}  // namespace pelorin::cli
