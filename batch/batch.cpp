#include "batch/batch.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <tuple>

#include "batch/album_run.h"
#include "batch/batch_texts.h"
#include "convert/detail_text.h"
#include "convert/messages.h"
#include "convert/run_journal.h"
#include "platform/name_case.h"
#include "platform/system_error.h"
#include "platform/win_path.h"

namespace pelorin::batch {
namespace {

using detail_text::Ours;
using platform::PathReason;

// Names as a case-folding destination files them: the wider net, narrowed below for albums
// whose destination compares names byte for byte.
std::string FoldedKey(std::string_view path) {
  return platform::NameKey(path, platform::NameCase::kFolded);
}

bool Folds(const RunPlan& plan) {
  return plan.nameCase == platform::NameCase::kFolded;
}

// The same run: the same tracks from and to the same files, each found as the other plan found
// it, into the same directory made the same way. A journal made for one plan then says all
// that an undo of the other needs.
bool SameRun(const RunPlan& a, const RunPlan& b) {
  if (a.directory != b.directory || a.createDirectory != b.createDirectory ||
      a.tracks.size() != b.tracks.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.tracks.size(); ++i) {
    const PlannedTrack& x = a.tracks[i];
    const PlannedTrack& y = b.tracks[i];
    const bool sameSource = x.sourceSeen.has_value() == y.sourceSeen.has_value() &&
                            (!x.sourceSeen || (x.sourceSeen->SameContentAs(*y.sourceSeen) &&
                                               x.sourceSeen->link == y.sourceSeen->link &&
                                               x.sourceSeen->directory == y.sourceSeen->directory));
    if (x.slot != y.slot || x.source != y.source || x.destination != y.destination ||
        x.move != y.move || x.existing != y.existing || x.existingPath != y.existingPath ||
        x.renamesOwnSource != y.renamesOwnSource || x.destinationSeen != y.destinationSeen ||
        !sameSource) {
      return false;
    }
  }
  return true;
}

std::map<std::string, const RunJournal*> ById(const std::vector<RunJournal>& runs) {
  std::map<std::string, const RunJournal*> byId;
  for (const RunJournal& run : runs) {
    byId.emplace(run.id, &run);
  }
  return byId;
}

}  // namespace

Batch::Batch(const PelorinCore& base, std::string key) : m_base(base), m_key(std::move(key)) {}

void Batch::Plan(const std::vector<std::string>& roots, bool dryRun, BatchHost& host) {
  m_albums.clear();
  m_resumed.reset();
  m_finishedBefore = false;
  if (m_base.m_runsDirectory) {
    // Only the newest batch of these inputs can be resumed: an older one was either finished
    // or given up when a newer one began.
    for (const BatchRecord& record : ListBatches(*m_base.m_runsDirectory)) {
      if (record.key == m_key) {
        if (record.undos == 0 && !record.Finished()) {
          m_resumed = record;
          m_id = record.id;
        } else {
          m_finishedBefore = true;
        }
        break;
      }
    }
  }
  // The runs of the albums the resumed batch did not finish, newest first, not undone yet.
  std::map<std::string, std::vector<std::string>> earlier;
  // What the newest run of each album of the resumed batch filed: its title and tracks.
  std::map<std::string, std::pair<std::string, int>> filed;
  if (m_resumed) {
    const std::vector<RunJournal> journals = ListRuns(*m_base.m_runsDirectory);
    const std::map<std::string, const RunJournal*> byId = ById(journals);
    for (const std::string& folder : m_resumed->albums) {
      const bool finished = m_resumed->LastEnd(folder) == "finished";
      std::vector<std::string> runs = m_resumed->RunsOf(folder);
      for (auto id = runs.rbegin(); id != runs.rend(); ++id) {
        const auto journal = byId.find(*id);
        if (journal == byId.end()) {
          continue;
        }
        filed.emplace(folder, std::pair{journal->second->album,
                                        static_cast<int>(journal->second->tracks.size())});
        if (!finished && !journal->second->undone) {
          earlier[folder].push_back(*id);
        }
      }
    }
  }
  // A stopped album's half is taken back before the tree is searched: a move may have taken
  // every MP3 file out of its folder, which would then be no album at all.
  std::map<std::string, RunFailure> undoRefused;
  if (!dryRun) {
    for (auto& [folder, runs] : earlier) {
      if (std::optional<RunFailure> refused = UndoEarlier(folder, runs, host)) {
        undoRefused.emplace(folder, std::move(*refused));
      }
    }
  }

  for (AlbumFolder& found : FindAlbumFolders(roots)) {
    BatchAlbum& album = m_albums.emplace_back();
    album.found = std::move(found);
    const std::string& folder = album.found.folder;
    const bool held = m_resumed && !album.found.hostForm && m_resumed->Holds(folder);
    if (held && m_resumed->LastEnd(folder) == "finished") {
      // Whatever the folder holds now (a move leaves only its playlist), it was filed.
      album.state = AlbumState::kDoneEarlier;
      const std::vector<std::string> runs = m_resumed->RunsOf(folder);
      album.runId = runs.empty() ? std::string() : runs.back();
      if (filed.contains(folder)) {
        std::tie(album.title, album.tracks) = filed[folder];
      }
      continue;
    }
    if (album.found.verdict != FolderVerdict::kAlbum) {
      album.state = AlbumState::kNotAlbum;
      continue;
    }
    if (held && undoRefused.contains(folder)) {
      album.state = AlbumState::kRefused;
      album.refusal = undoRefused[folder];
      continue;
    }
    if (held && dryRun && earlier.contains(folder)) {
      // What is on the disk now is the stopped run's half; the redo is planned only once that
      // is undone, which a dry run does not do.
      album.earlierRuns = earlier[folder];
      PlanAlbum(album);
      album.state = AlbumState::kRedo;
      album.plan.reset();
      // The folder may lack what the stopped run moved away; the undo brings it back.
      if (filed.contains(folder)) {
        std::tie(album.title, album.tracks) = filed[folder];
      }
      continue;
    }
    PlanAlbum(album);
  }
  CheckAgainstEachOther();
}

void Batch::PlanAlbum(BatchAlbum& album) {
  AlbumRun run(m_base);
  run.encoding = encoding;
  RunFailure refusal;
  if (!run.Load(album.found, refusal)) {
    album.state = AlbumState::kRefused;
    album.refusal = std::move(refusal);
    return;
  }
  album.title = std::string(TextOf(run.Table().m_pszHeaderName));
  album.table = run.Table();
  album.playlistRows = run.Rows();
  album.files = run.Files();
  album.tracks = static_cast<int>(album.files.size());
  std::variant<RunPlan, RunFailure> planned = run.PlanConversion();
  if (RunFailure* failure = std::get_if<RunFailure>(&planned)) {
    album.state = AlbumState::kRefused;
    album.refusal = std::move(*failure);
    return;
  }
  album.plan = std::move(std::get<RunPlan>(planned));
  album.bytes = 0;
  for (const PlannedTrack& track : album.plan->tracks) {
    album.bytes += track.sourceSeen ? track.sourceSeen->size : 0;
  }
  album.state = AlbumState::kPlanned;
}

void Batch::CheckAgainstEachOther() {
  // Every destination and every source of the albums that planned, under the key a
  // case-folding directory files it by; a clash is confirmed when the names are the same bytes
  // or the destination folds.
  struct Claim {
    std::size_t album;
    std::string path;
    bool source;
  };
  std::multimap<std::string, Claim> claims;
  for (std::size_t a = 0; a < m_albums.size(); ++a) {
    const BatchAlbum& album = m_albums[a];
    if (album.state != AlbumState::kPlanned) {
      continue;
    }
    for (const PlannedTrack& track : album.plan->tracks) {
      claims.emplace(FoldedKey(track.destination), Claim{a, track.destination, false});
      claims.emplace(FoldedKey(track.source), Claim{a, track.source, true});
    }
  }
  std::vector<std::pair<std::size_t, std::string>> refusals;  // album, the other folder
  std::vector<std::string> paths;
  for (auto at = claims.begin(); at != claims.end();) {
    const auto end = claims.upper_bound(at->first);
    for (auto x = at; x != end; ++x) {
      if (x->second.source) {
        continue;
      }
      const BatchAlbum& mine = m_albums[x->second.album];
      for (auto y = at; y != end; ++y) {
        if (y->second.album == x->second.album) {
          continue;  // within one album the album's own plan has judged
        }
        if (!Folds(*mine.plan) && y->second.path != x->second.path) {
          continue;
        }
        const BatchAlbum& other = m_albums[y->second.album];
        refusals.emplace_back(
            x->second.album,
            PathReason(x->second.path,
                       Ours(y->second.source ? texts::kDestinationIsOtherAlbumsSource
                                             : texts::kSameDestinationAsOtherAlbum,
                            {platform::DisplayPath(other.found.folder)})));
        refusals.emplace_back(
            y->second.album,
            PathReason(y->second.path, Ours(y->second.source ? texts::kOtherAlbumsDestination
                                                             : texts::kSameDestinationAsOtherAlbum,
                                            {platform::DisplayPath(mine.found.folder)})));
        paths.push_back(other.found.folder);
        paths.push_back(mine.found.folder);
      }
    }
    at = end;
  }
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    BatchAlbum& album = m_albums[refusals[i].first];
    if (album.state == AlbumState::kRefused) {
      continue;  // the first clash found is the one told
    }
    album.state = AlbumState::kRefused;
    album.refusal = RunFailure{messages::kCopyFailed, -1, refusals[i].second};
    album.clashWith = paths[i];
  }
}

std::optional<RunFailure> Batch::UndoEarlier(const std::string& folder,
                                             const std::vector<std::string>& runs,
                                             BatchHost& host) {
  const std::vector<RunJournal> journals = ListRuns(*m_base.m_runsDirectory);
  const std::map<std::string, const RunJournal*> byId = ById(journals);
  for (const std::string& id : runs) {
    const auto journal = byId.find(id);
    if (journal == byId.end() || journal->second->undone) {
      continue;
    }
    host.OnUndoEarlier(folder, id);
    const UndoResult result = UndoRun(*journal->second, false, journals);
    std::string left = !result.busy.empty() ? result.busy : result.journalError;
    for (const UndoTrack& track : result.tracks) {
      if (track.left && left.empty()) {
        left = PathReason(track.destination, track.reason);
      }
    }
    if (!left.empty()) {
      // Redone over a half that could not be taken back, the album would be filed twice or
      // lose what the user changed since: it waits for the user.
      return RunFailure{messages::kCopyFailed, -1, Ours(texts::kStoppedRunNotUndone, {id, left})};
    }
  }
  return std::nullopt;
}

bool Batch::Run(BatchHost& host) {
  m_stopped = false;
  std::optional<BatchRecordWriter> record;
  if (m_base.m_runsDirectory) {
    std::error_code ec;
    record = m_resumed ? BatchRecordWriter::Continue(*m_resumed, ec)
                       : BatchRecordWriter::Begin(*m_base.m_runsDirectory, m_key,
                                                  m_base.m_bMove == 1, ec);
    if (!record) {
      m_startFailure =
          RunFailure{messages::kCopyFailed, -1,
                     PathReason(m_resumed ? m_resumed->path : *m_base.m_runsDirectory,
                                Ours(texts::kBatchRecordUnwritable, {platform::SystemReason(ec)}))};
      return false;
    }
    m_id = record->Record().id;
    for (const BatchAlbum& album : m_albums) {
      if (album.found.verdict == FolderVerdict::kAlbum) {
        record->NoteAlbum(album.found.folder);
      }
      if (album.state == AlbumState::kRefused) {
        record->NoteEnd(album.found.folder, "refused");
      }
    }
  }
  // The question of a missing directory, once for every album that needs one.
  const bool anyToCreate = std::any_of(m_albums.begin(), m_albums.end(), [](const BatchAlbum& a) {
    return a.state == AlbumState::kPlanned && a.plan->createDirectory;
  });
  if (anyToCreate) {
    m_answer = host.AskCreateDirectories(messages::kAskCreateDirectory);
    if (!*m_answer) {
      for (std::size_t i = 0; i < m_albums.size(); ++i) {
        BatchAlbum& album = m_albums[i];
        if (album.state == AlbumState::kPlanned && album.plan->createDirectory) {
          album.state = AlbumState::kRefused;
          album.refusal =
              RunFailure{messages::kDirectoryNotCreated, -1, PathReason(album.plan->directory, {})};
          if (record) {
            record->NoteEnd(album.found.folder, "refused");
          }
          host.OnAlbumChanged(i);
        }
      }
    }
  }
  if (record) {
    PrepareJournals(*record);
  }
  BatchProgress progress;
  for (const BatchAlbum& album : m_albums) {
    if (album.state == AlbumState::kPlanned) {
      ++progress.albumCount;
      progress.trackCount += album.tracks;
      progress.byteCount += album.bytes;
    }
  }
  for (std::size_t i = 0; i < m_albums.size(); ++i) {
    if (m_albums[i].state != AlbumState::kPlanned) {
      continue;
    }
    if (!m_stopped && host.StopRequested()) {
      m_stopped = true;
    }
    if (m_stopped) {
      m_albums[i].state = AlbumState::kNotReached;
      continue;
    }
    RunAlbum(i, host, record ? &*record : nullptr, progress);
    m_stopped = m_albums[i].state == AlbumState::kStopped;
  }
  EndUnusedJournals();
  return true;
}

void Batch::PrepareJournals(BatchRecordWriter& record) {
  // Each album's journal must be on the disk before its first step. Flushed one at a time as
  // the albums come, each flush would wait behind the write-back of every album copied before
  // it (the disk writes the cached copies first), and the batch would go at the pace of the
  // disk instead of the cache. Made and flushed here, while nothing of the batch is waiting to
  // be written, they cost what a few small files cost; the albums' copies then flush nothing
  // that a copy does not need.
  m_journals.clear();
  const std::string& runs = *m_base.m_runsDirectory;
  JournalWriter::RunIds ids;
  // Sealed a few dozen at a time: a journal is open from its making to its seal, and a shelf of
  // thousands of albums must not hold thousands of files open.
  constexpr std::size_t kOpenAtOnce = 64;
  std::vector<std::size_t> open;
  const auto seal = [this, &open] {
    for (const std::size_t index : open) {
      if (m_journals.at(index).Seal()) {
        m_journals.erase(index);
      }
    }
    open.clear();
  };
  for (std::size_t i = 0; i < m_albums.size(); ++i) {
    const BatchAlbum& album = m_albums[i];
    if (album.state != AlbumState::kPlanned) {
      continue;
    }
    if (open.size() == kOpenAtOnce) {
      seal();
    }
    std::variant<JournalWriter, RunFailure> made =
        JournalWriter::Prepare(runs, *album.plan, m_base.m_szIniPath, m_base.SwitchesText(),
                               TextOf(album.table.m_pszHeaderName), ids);
    // A journal that cannot be made now is made again by the album's own run, which then stops
    // with the reason before its first step.
    if (JournalWriter* journal = std::get_if<JournalWriter>(&made)) {
      std::error_code ec;
      // Named by the record at once: a run that prunes old journals keeps the batch's.
      if (record.NoteRun(album.found.folder, journal->Journal().id, ec, false)) {
        m_journals.emplace(i, std::move(*journal));
        open.push_back(i);
      }
    }
  }
  seal();
  std::error_code ec;
  if (m_journals.empty() || FlushJournalFolder(runs) || !record.Flush(ec)) {
    // Not on the disk: every album makes its own journal, as a single run does.
    m_journals.clear();
  }
  PruneJournals(runs);
}

std::optional<JournalWriter> Batch::TakeJournal(std::size_t index, const RunPlan& plan) {
  const auto at = m_journals.find(index);
  std::error_code ec;
  // Planned again when its turn came, the album may find the disk changed (another program
  // filled its directory, say): then its run writes a journal of its own, and this one is
  // ended unused.
  if (at == m_journals.end() || !SameRun(*m_albums[index].plan, plan) || !at->second.Reopen(ec)) {
    return std::nullopt;
  }
  std::optional<JournalWriter> journal(std::move(at->second));
  m_journals.erase(at);
  return journal;
}

void Batch::EndUnusedJournals() {
  for (auto& [index, journal] : m_journals) {
    std::error_code ec;
    if (journal.Reopen(ec)) {
      journal.NoteUnused();
    }
  }
  m_journals.clear();
}

void Batch::RunAlbum(std::size_t index, BatchHost& host, BatchRecordWriter* record,
                     BatchProgress& progress) {
  BatchAlbum& album = m_albums[index];
  AlbumRun run(m_base);
  run.Load(album.table, album.playlistRows, album.files);
  const int tracksBefore = progress.tracksDone;
  const std::uint64_t bytesBefore = progress.bytesDone;
  std::vector<std::uint64_t> sizes;
  for (const PlannedTrack& track : album.plan->tracks) {
    sizes.push_back(track.sourceSeen ? track.sourceSeen->size : 0);
  }
  const auto bytesOf = [&sizes](int tracks) {
    std::uint64_t bytes = 0;
    for (int t = 0; t < tracks && t < static_cast<int>(sizes.size()); ++t) {
      bytes += sizes[static_cast<std::size_t>(t)];
    }
    return bytes;
  };
  run.answer = [this, &host] {
    if (!m_answer) {
      m_answer = host.AskCreateDirectories(messages::kAskCreateDirectory);
    }
    return *m_answer;
  };
  run.trackStarted = [&](int i, int) {
    if (host.StopRequested()) {
      return false;
    }
    progress.albumIndex = index;
    progress.tracksDone = tracksBefore + i;
    progress.bytesDone = bytesBefore + bytesOf(i);
    host.OnProgress(progress);
    return true;
  };
  bool prepared = false;
  run.preparedJournal = [&](const RunPlan& plan) {
    std::optional<JournalWriter> journal = TakeJournal(index, plan);
    prepared = journal.has_value();
    return journal;
  };
  run.journalBegun = [&](std::string_view runId) {
    album.runId = std::string(runId);
    if (record != nullptr && !prepared) {
      std::error_code ignored;  // the run's own journal is on the disk; an undo by id works
      record->NoteRun(album.found.folder, runId, ignored);
    }
  };
  album.state = AlbumState::kRunning;
  host.OnAlbumChanged(index);
  run.OnConvert();
  const RunOutcome& outcome = run.Outcome();
  album.tracksDone = outcome.tracksDone;
  std::string how;
  if (outcome.stopped) {
    album.state = AlbumState::kStopped;
    how = "stopped";
  } else if (outcome.message >= 0) {
    album.state = AlbumState::kFailed;
    album.refusal = RunFailure{outcome.message, run.Failure().track, run.Failure().detail};
    how = "failed";
  } else {
    album.state = AlbumState::kDone;
    how = "finished";
  }
  if (record != nullptr) {
    record->NoteEnd(album.found.folder, how);
  }
  if (album.state != AlbumState::kStopped) {
    ++progress.albumsDone;
  }
  progress.tracksDone = tracksBefore + outcome.tracksDone;
  progress.bytesDone = bytesBefore + bytesOf(outcome.tracksDone);
  host.OnProgress(progress);
  host.OnAlbumChanged(index);
}

BatchTotals Batch::Totals() const {
  BatchTotals totals;
  for (const BatchAlbum& album : m_albums) {
    if (album.state == AlbumState::kNotAlbum) {
      ++totals.notAlbums;
      continue;
    }
    ++totals.albums;
    switch (album.state) {
      case AlbumState::kPlanned:
      case AlbumState::kRunning:
      case AlbumState::kRedo:
        ++totals.planned;
        totals.tracks += album.tracks;
        totals.bytes += album.bytes;
        break;
      case AlbumState::kRefused:
        ++totals.refused;
        break;
      case AlbumState::kDoneEarlier:
        ++totals.doneEarlier;
        break;
      case AlbumState::kDone:
      case AlbumState::kFailed:
      case AlbumState::kStopped:
      case AlbumState::kNotReached:
        ++totals.planned;
        totals.tracks += album.tracks;
        totals.bytes += album.bytes;
        break;
      case AlbumState::kNotAlbum:
        break;
    }
    if (album.state == AlbumState::kDone) {
      ++totals.done;
    } else if (album.state == AlbumState::kFailed) {
      ++totals.failed;
    } else if (album.state == AlbumState::kStopped) {
      ++totals.stopped;
    } else if (album.state == AlbumState::kNotReached) {
      ++totals.notReached;
    }
    if (album.state == AlbumState::kDone || album.state == AlbumState::kFailed ||
        album.state == AlbumState::kStopped) {
      totals.tracksDone += album.tracksDone;
      std::uint64_t bytes = 0;
      if (album.plan) {
        for (int t = 0; t < album.tracksDone && t < static_cast<int>(album.plan->tracks.size());
             ++t) {
          const PlannedTrack& track = album.plan->tracks[static_cast<std::size_t>(t)];
          bytes += track.sourceSeen ? track.sourceSeen->size : 0;
        }
      }
      totals.bytesDone += bytes;
    }
  }
  return totals;
}

int Batch::WorstMessage() const {
  for (const AlbumState worst : {AlbumState::kFailed, AlbumState::kRefused}) {
    for (const BatchAlbum& album : m_albums) {
      if (album.state == worst) {
        return album.refusal.message >= 0 ? album.refusal.message : messages::kCopyFailed;
      }
    }
  }
  return -1;
}

std::string BatchKey(const PelorinCore& base, const std::vector<std::string>& roots) {
  std::string key = "roots";
  for (const std::string& root : roots) {
    key += '\n' + root;
  }
  key += "\nsettings\n" + base.m_szIniPath;
  key += "\nout\n" + base.m_szOutDir;
  key += "\nswitches\n" + base.SwitchesText();
  const std::string* dir = base.SelectedDirPattern();
  const std::string* file = base.SelectedFilePattern();
  key += "\ndir\n" + (dir ? *dir : std::string("-"));
  key += "\nfile\n" + (file ? *file : std::string("-"));
  return key;
}

std::vector<BatchUndo> UndoBatch(const BatchRecord& record, std::string_view runsDirectory,
                                 bool dryRun) {
  const std::vector<RunJournal> journals = ListRuns(runsDirectory);
  const std::map<std::string, const RunJournal*> byId = ById(journals);
  std::optional<BatchRecordWriter> writer;
  if (!dryRun) {
    std::error_code ignored;
    writer = BatchRecordWriter::Continue(record, ignored);
    if (writer) {
      writer->NoteUndo(static_cast<std::int64_t>(std::time(nullptr)));
    }
  }
  std::vector<BatchUndo> undos;
  bool whole = true;
  for (auto run = record.runs.rbegin(); run != record.runs.rend(); ++run) {
    const auto journal = byId.find(run->id);
    if (journal == byId.end()) {
      undos.push_back(BatchUndo{run->id, run->folder, {}, true});
      whole = false;
      continue;
    }
    if (journal->second->undone) {
      continue;
    }
    BatchUndo& undo = undos.emplace_back();
    undo.runId = run->id;
    undo.folder = run->folder;
    // Read again: the undo of a newer run may have put back a file of this one and noted it in
    // its journal since the list was read.
    std::error_code ec;
    const std::optional<RunJournal> now =
        dryRun ? std::nullopt : ReadJournal(journal->second->path, ec);
    // Files put back are noted in the journals of the runs that wrote them, as by the CLI's and
    // the window's undo, so that an older batch or run can be undone in turn.
    undo.result = UndoRun(now ? *now : *journal->second, dryRun, journals);
    const bool left = std::any_of(undo.result.tracks.begin(), undo.result.tracks.end(),
                                  [](const UndoTrack& t) { return t.left; });
    whole = whole && !left && undo.result.journalError.empty() && undo.result.busy.empty();
  }
  if (writer && whole) {
    writer->NoteUndone();
  }
  return undos;
}

}  // namespace pelorin::batch
