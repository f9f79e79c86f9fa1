#include "convert/pelorin_core.h"

#include <algorithm>
#include <cerrno>

#include "convert/detail_text.h"
#include "convert/id3v1_writer.h"
#include "convert/messages.h"
#include "convert/name_pattern.h"
#include "convert/path_text.h"
#include "convert/replaced_files.h"
#include "convert/run_journal.h"
#include "convert/tag_sequence.h"
#include "convert/track_writer.h"
#include "platform/case_rename.h"
#include "platform/code_page.h"
#include "platform/messages.h"
#include "platform/run_lock.h"
#include "platform/win_path.h"

namespace pelorin {
namespace {

// Bytes that the directory creation refuses from the third byte on.
constexpr std::string_view kRefusedInDirectory = "/,:;*\"<>|";

const std::string* PatternAt(const std::array<std::string, SettingsStore::kMaxPatterns>& list,
                             int count, int index) {
  const int inUse = std::clamp(count, 0, SettingsStore::kMaxPatterns);
  if (index < 0 || index >= inUse) {
    return nullptr;
  }
  return &list[static_cast<std::size_t>(index)];
}

// Takes the lock of `directory` for this run; the refusal when another run holds it. A lock
// that cannot be had at all (no folder for it) costs only the waiting: every step still puts
// its file only where the plan saw it may.
std::optional<RunFailure> LockDirectory(const std::string& directory,
                                        platform::DirectoryLock& lock) {
  lock = platform::DirectoryLock::Take(directory);
  if (lock.state() == platform::DirectoryLock::State::kBusy) {
    return RunFailure{
        messages::kCopyFailed, -1,
        detail_text::PathReason(directory, detail_text::Ours(platform::messages::kDirectoryBusy))};
  }
  return std::nullopt;
}

// Every destination still as the plan saw it (free, or the same file).
bool StillAsPlanned(const RunPlan& plan) {
  return std::all_of(plan.tracks.begin(), plan.tracks.end(), [](const PlannedTrack& track) {
    return platform::SeenFileAt(ExistingPathOf(track)) == track.destinationSeen;
  });
}

}  // namespace

const TrackInfo& PelorinCore::EntryOf(const PlaylistTable& table, int i) {
  static const TrackInfo kEmpty;
  if (i < 0 || i >= PlaylistTable::kMaxEntries) {
    return kEmpty;
  }
  return table.m_entries[static_cast<std::size_t>(i)];
}

const std::string* PelorinCore::SelectedDirPattern() const {
  if (m_dirPatternOverride) {
    return &*m_dirPatternOverride;
  }
  return PatternAt(m_pszDirList, m_nDirCount, m_nDirIndex);
}

const std::string* PelorinCore::SelectedFilePattern() const {
  if (m_filePatternOverride) {
    return &*m_filePatternOverride;
  }
  return PatternAt(m_pszFileList, m_nFileCount, m_nFileIndex);
}

void PelorinCore::ShowRunState(int lastError, std::string status) {
  m_nLastError = lastError;
  m_strStatus = std::move(status);
  UpdateStatus();
}

void PelorinCore::Finish(const RunOutcome& outcome) {
  EnableExecuteButton(true);
  ShowRunState(outcome.message, outcome.message < 0 && !outcome.stopped
                                    ? std::string(messages::kFinished)
                                    : std::string(messages::kFailed));
}

void PelorinCore::End(const RunOutcome& outcome) {
  Finish(outcome);
  OnRunEnded(outcome);
}

void PelorinCore::Fail(const RunFailure& failure, int tracksDone, int trackCount,
                       std::vector<std::string> notes) {
  const RunOutcome outcome{failure.message, false, tracksDone, trackCount, std::move(notes)};
  Finish(outcome);
  // The status line shows the error before the box does.
  ShowErrorBox(messages::ErrorMessage(failure.message), failure.detail);
  OnRunEnded(outcome);
}

std::optional<JournalWriter> PelorinCore::PreparedJournal(const RunPlan& plan) {
  (void)plan;
  return std::nullopt;
}

PelorinCore::Snapshot PelorinCore::TakeSnapshot() const {
  Snapshot lists{Playlist(), PlaylistRowCount(), {}};
  const int rows = Mp3RowCount();
  lists.files.reserve(static_cast<std::size_t>(std::max(rows, 0)));
  for (int i = 0; i < rows; ++i) {
    lists.files.push_back(Mp3RowText(i));
  }
  return lists;
}

std::variant<RunPlan, RunFailure> PelorinCore::PlanConversion() const {
  return Plan(TakeSnapshot());
}

void PelorinCore::OnConvert() {
  if (m_running) {
    return;  // one run at a time; the first one's lists stay as they were
  }
  m_running = TakeSnapshot();
  struct EndOfRun {
    std::optional<Snapshot>& running;
    ~EndOfRun() { running.reset(); }
  } endOfRun{m_running};

  const int a = m_running->playlistRows;
  std::variant<RunPlan, RunFailure> planned = Plan(*m_running);
  const RunFailure* refusal = std::get_if<RunFailure>(&planned);
  // The two counts are tested before the run shows any sign of starting: their refusals come
  // before the status changes.
  if (refusal != nullptr &&
      (refusal->message == messages::kNoLists || refusal->message == messages::kCountMismatch)) {
    return Fail(*refusal, 0, 0);
  }
  EnableExecuteButton(false);
  ShowRunState(-1, std::string(messages::kConverting));
  if (refusal != nullptr) {
    return Fail(*refusal, 0, a);
  }
  const RunPlan& plan = std::get<RunPlan>(planned);
  const int total = static_cast<int>(plan.tracks.size());

  if (m_bDryRun) {
    OnDryRunPlan(plan);
    return End(RunOutcome{-1, false, 0, total});
  }

  if (plan.createDirectory && !AskYesNo(messages::kAskCreateDirectory)) {
    return Fail(
        RunFailure{messages::kDirectoryNotCreated, -1, detail_text::PathReason(plan.directory, {})},
        0, total);
  }
  // One run at a time into one directory: a second one is refused at once, never left waiting.
  platform::DirectoryLock lock;
  std::optional<RunPlan> replanned;
  if (!plan.createDirectory) {
    if (std::optional<RunFailure> busy = LockDirectory(plan.directory, lock)) {
      return Fail(*busy, 0, total);
    }
    // The plan was made before the lock was had: a run that ended meanwhile may have filled the
    // directory. Planned again, the run sees what is there now.
    if (!StillAsPlanned(plan)) {
      std::variant<RunPlan, RunFailure> again = Plan(*m_running);
      if (const RunFailure* failure = std::get_if<RunFailure>(&again)) {
        return Fail(*failure, 0, total);
      }
      replanned.emplace(std::move(std::get<RunPlan>(again)));
    }
  }
  const RunPlan& toRun = replanned ? *replanned : plan;
  // The journal is on the disk before the first step, or the run does not start.
  std::optional<JournalWriter> journal;
  if (m_runsDirectory) {
    journal = PreparedJournal(toRun);
    if (!journal) {
      std::variant<JournalWriter, RunFailure> begun =
          JournalWriter::Begin(*m_runsDirectory, toRun, m_szIniPath, SwitchesText(),
                               TextOf(m_running->table.m_pszHeaderName));
      if (const RunFailure* failure = std::get_if<RunFailure>(&begun)) {
        return Fail(*failure, 0, total);
      }
      journal.emplace(std::move(std::get<JournalWriter>(begun)));
    }
    OnJournalBegun(journal->Journal().id);
  }
  if (toRun.createDirectory) {
    std::string copy = toRun.directory;
    std::error_code ec;
    if (CreateDirectoryTree(copy, ec) == 0) {
      if (journal) {
        journal->NoteEnd("failed");
      }
      return Fail(RunFailure{messages::kDirectoryCreationFailed, -1,
                             detail_text::PathError(toRun.directory, ec)},
                  0, total);
    }
    // Made by this run, so empty: another run can only have come in through the lock.
    if (std::optional<RunFailure> busy = LockDirectory(toRun.directory, lock)) {
      if (journal) {
        journal->NoteEnd("failed");
      }
      return Fail(*busy, 0, total);
    }
  }
  RunSteps(toRun, journal ? &*journal : nullptr);
}

void PelorinCore::RunSteps(const RunPlan& plan, JournalWriter* journal) {
  const int total = static_cast<int>(plan.tracks.size());
  const auto noteEnd = [journal](std::string_view how) {
    if (journal != nullptr) {
      journal->NoteEnd(how);
    }
  };
  // What a killed run left in the directory goes before this run writes there.
  platform::RemoveStaleTemporaryFiles(plan.directory);
  std::vector<platform::FileIdentity> written;
  std::vector<std::string> notes;
  for (int i = 0; i < total; ++i) {
    const PlannedTrack& track = plan.tracks[static_cast<std::size_t>(i)];
    if (!OnTrackStarted(i, total, track.source, track.destination)) {
      noteEnd("stopped");
      return End(RunOutcome{-1, true, i, total, std::move(notes)});
    }
    std::optional<RunFailure> failure;
    // A file the plan decided to replace, given the new spelling by this run: the step may
    // replace it under that name, as it is now.
    std::optional<PlannedTrack> respelled;
    if (journal != nullptr && track.existing == ExistingDestination::kTrash) {
      failure = TrashExistingDestination(track, *journal);
    } else if (!track.existingPath.empty()) {
      failure = RespellExistingDestination(track, journal);
      if (!failure) {
        respelled = track;
        respelled->destinationSeen = platform::SeenFileAt(track.destination);
      }
    }
    std::optional<PlannedTrack> aside;
    if (!failure && journal != nullptr && track.renamesOwnSource) {
      // The temporary name is in the journal before the source bears it.
      aside = track;
      aside->asideName = platform::AsideName(track.source);
      journal->NoteAside(track.slot, aside->asideName);
    }
    // A source the journal keeps by a second name: the change time that name gave it is the
    // run's own doing, not a writer's.
    std::optional<PlannedTrack> linked;
    if (!failure && journal != nullptr) {
      if (std::optional<platform::OwnChange> change = journal->SourceLinked(track.slot)) {
        linked = aside ? *aside : respelled ? *respelled : track;
        linked->sourceLinked = change;
      }
    }
    if (!failure) {
      failure = RunTrack(linked      ? *linked
                         : aside     ? *aside
                         : respelled ? *respelled
                                     : track,
                         written, notes);
      if (journal != nullptr) {
        journal->NoteStep(track);
      }
    }
    if (failure) {
      noteEnd("failed");
      return Fail(*failure, i, total, std::move(notes));
    }
    if (journal != nullptr) {
      journal->NoteDone(track.slot);
    }
  }
  noteEnd("finished");
  End(RunOutcome{-1, false, total, total, std::move(notes)});
}

std::optional<RunFailure> PelorinCore::RespellExistingDestination(const PlannedTrack& track,
                                                                  JournalWriter* journal) {
  // The file the plan decided to replace takes the new spelling first, so that the new file
  // replaces it instead of lying beside it (ntfs-3g finds names by their exact spelling).
  // Only the file the plan saw: one changed or put there since is not ours to rename.
  if (track.destinationPlanned &&
      platform::SeenFileAt(track.existingPath) != track.destinationSeen) {
    return RunFailure{
        messages::kCopyFailed, track.slot,
        detail_text::PathReason(track.existingPath,
                                detail_text::Ours(platform::messages::kDestinationChanged))};
  }
  // The temporary name is in the journal before the file bears it.
  const std::string aside = platform::AsideName(track.existingPath);
  if (journal != nullptr) {
    journal->NoteAside(track.slot, aside);
  }
  std::error_code ec;
  std::string leftAt;
  if (platform::RenameLetterCase(track.existingPath, track.destination, track.durability, ec,
                                 &leftAt, aside)) {
    return std::nullopt;
  }
  std::string detail = detail_text::PathError(track.existingPath, ec);
  if (!leftAt.empty()) {
    detail = detail_text::Ours(detail_text::kFileIsAt, {detail, platform::DisplayPath(leftAt)});
  }
  return RunFailure{messages::kCopyFailed, track.slot, std::move(detail)};
}

std::optional<RunFailure> PelorinCore::RunTrack(const PlannedTrack& track,
                                                std::vector<platform::FileIdentity>& written,
                                                std::vector<std::string>& notes) {
  // The planned track is all the step reads.
  std::string detail;
  const TrackWriteStatus status = WriteTrack(track, detail, &written);
  if (status == TrackWriteStatus::kDone) {
    if (!detail.empty()) {
      notes.push_back(std::move(detail));
    }
    return std::nullopt;
  }
  return RunFailure{TrackWriteMessage(status), track.slot, std::move(detail)};
}

bool PelorinCore::IsCreatablePath(std::string_view path) {
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\') {
    return false;
  }
  // Characters, not bytes: the trail byte 0x7C of ポ is no '|', and the 0x5C of ソ or 表 no
  // separator, as the file system itself reads the name.
  char previous = '\0';
  for (std::size_t i = 2; i < path.size(); ++i) {
    const char c = path[i];
    if (platform::IsCp932LeadByte(static_cast<unsigned char>(c))) {
      ++i;
      previous = 'x';  // a double-byte character: neither a blank nor a separator
      continue;
    }
    if (kRefusedInDirectory.find(c) != std::string_view::npos) {
      return false;
    }
    if (c == '\\' && (previous == '\\' || previous == ' ')) {
      return false;
    }
    previous = c;
  }
  return true;
}

int PelorinCore::CreateDirectoryTree(std::string& path) {
  std::error_code ignored;
  return CreateDirectoryTree(path, ignored);
}

int PelorinCore::CreateDirectoryTree(std::string& path, std::error_code& ec) {
  if (!IsCreatablePath(path)) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return 0;
  }
  path.resize(LastSeparator(path));
  if (platform::CreateDirectory(path, ec)) {
    return 1;
  }
  std::string parent = path;
  std::error_code parentFailed;
  CreateDirectoryTree(parent, parentFailed);
  if (platform::CreateDirectory(path, ec)) {
    return 1;
  }
  // "No such directory" only says that the parent is still missing; why the parent could not be
  // made (a name the medium refuses, no permission) is what the user needs to hear. The refusal
  // at the drive ends every climb and says nothing of this path.
  if (ec == std::errc::no_such_file_or_directory && parentFailed &&
      parentFailed != std::errc::invalid_argument) {
    ec = parentFailed;
  }
  return 0;
}

int PelorinCore::WriteTags(std::string_view path, int i) {
  const std::optional<TagKind> failed = WriteEnabledTags(m_bTagV11, m_bTagV20, [&](TagKind tag) {
    return (tag == TagKind::kId3v1 ? WriteId3v1Tag(path, i) : WriteId3v2Tag(path, i)) == 1;
  });
  return failed ? 0 : 1;
}

int PelorinCore::WriteId3v1Tag(std::string_view path, int i) {
  return pelorin::WriteId3v1Tag(path, EntryOf(RunTable(), i), i);
}

int PelorinCore::WriteId3v2Tag(std::string_view path, int i) {
  // Outside a run's step (the tag call on its own), as a copy run would: the cache.
  return pelorin::WriteId3v2Tag(
      path, EntryOf(RunTable(), i), i, Id3v2TempPath(m_szIniPath),
      m_bMove == 1 ? platform::Durability::kDisk : platform::Durability::kCache, Id3v2Choices());
}

std::string PelorinCore::SwitchesText() const {
  std::string text;
  for (const auto& [name, value] : {std::pair{"tag", m_bTag},
                                    {"v1", m_bTagV11},
                                    {"v2", m_bTagV20},
                                    {"unicode", m_bV2Unicode},
                                    {"keepframes", m_bKeepFrames},
                                    {"makedir", m_bMakeDir},
                                    {"rename", m_bChgFile},
                                    {"move", m_bMove},
                                    {"replacechars", m_bReplaceChars}}) {
    text += std::string(text.empty() ? "" : " ") + name + "=" + std::to_string(value);
  }
  return text;
}

Id3v2Options PelorinCore::Id3v2Choices() const {
  // Like every switch, on only when it holds exactly 1.
  return Id3v2Options{m_bV2Unicode == 1, m_bKeepFrames == 1};
}

void PelorinCore::ExpandPattern(std::string_view pattern, std::string& output, int index) const {
  pelorin::ExpandPattern(pattern, output, index, RunTable());
}

int PelorinCore::FindToken(std::string_view text) const {
  return pelorin::FindToken(text);
}

void PelorinCore::GetTokenText(std::string& output, int token, int index) const {
  pelorin::GetTokenText(output, token, index, RunTable());
}

}  // namespace pelorin
