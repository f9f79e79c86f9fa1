#include "convert/run_undo.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <set>

#include "convert/detail_text.h"
#include "convert/journal_writer.h"
#include "convert/path_text.h"
#include "convert/undo_texts.h"
#include "platform/case_rename.h"
#include "platform/code_page.h"
#include "platform/messages.h"
#include "platform/name_case.h"
#include "platform/run_lock.h"
#include "platform/system_error.h"
#include "platform/trash.h"
#include "platform/trusted_files.h"
#include "platform/win_path.h"

namespace pelorin {
namespace {

using detail_text::Ours;
using platform::FileFacts;
using platform::SameTime;

bool SameSpan(const AudioSpan& a, const AudioSpan& b) {
  return a.begin == b.begin && a.end == b.end;
}

// Not written to since it was looked at: the same inode, size and change time.
bool Unchanged(const FileFacts& now, const FileFacts& seen) {
  return now.SameContentAs(seen) && now.link == seen.link;
}

std::optional<std::uint32_t> WholeChecksum(std::string_view path, const AudioSpan& span) {
  std::error_code ec;
  return AudioChecksum(path, span, ec);
}

// --- is it the file? -------------------------------------------------------------------------

// The inode number tells a file only on the device it was taken on, and only where the file
// system keeps the numbers: a stick plugged in again has another device number, and a user-space
// driver hands out inode numbers afresh at every mount. There the rest must tell.
bool InodeTells(std::string_view path, const FileFacts& now, const platform::FileIdentity& then) {
  return now.identity.device == then.device && platform::KeepsInodeNumbers(path);
}

// The file at `path` is what the step left there: the same file (where the inode number tells),
// not written to since (size, change time), with the same audio (sampled).
bool IsStepResult(std::string_view path, const FileFacts& now, const StepRecord& step,
                  AudioSpan& span) {
  if (!now.regular || now.size != step.size || !SameTime(now.changed, step.changed)) {
    return false;
  }
  if (now.identity.inode != step.identity.inode && InodeTells(path, now, step.identity)) {
    return false;
  }
  std::error_code ec;
  const std::optional<AudioSpan> found = AudioSpanOfFile(path, now.size, ec);
  if (!found) {
    return false;
  }
  const std::optional<std::uint32_t> sample = SampledAudioChecksum(path, *found, ec);
  if (!sample || *sample != step.audioChecksum) {
    return false;
  }
  span = *found;
  return true;
}

// The file at `path` is the one `kept` describes: untouched (same inode, size, change time), or
// found again with its content (a file put back from the trash, rebuilt byte for byte, on a stick
// plugged in again): the same size, modification time, bytes around the audio where they were
// kept, and audio checksum (where none was taken, the same inode on the same device).
// Without `timeTells` the modification time is not asked (a name of ours on a stick whose driver
// gives a renamed file the time of the rename, as fusefat does): the bytes alone tell.
bool IsKeptFile(const RunJournal& journal, std::string_view path, const FileFacts& now,
                const KeptFile& kept,
                const std::function<std::optional<std::uint32_t>()>& audioChecksum = {},
                bool timeTells = true) {
  if (kept.facts.link) {
    std::error_code ec;
    const std::optional<std::string> text =
        now.link ? platform::ReadLinkText(path, ec) : std::nullopt;
    return text && *text == kept.linkText;
  }
  if (!now.regular || now.size != kept.facts.size) {
    return false;
  }
  if (now.SameContentAs(kept.facts)) {
    return true;
  }
  // A user-space driver may give a renamed file the time of the rename (fusefat does, to the
  // trash and back too): there the bytes alone tell.
  if (timeTells && platform::KeepsInodeNumbers(path) &&
      !SameTime(now.modified, kept.facts.modified)) {
    return false;
  }
  std::error_code ec;
  const std::optional<AudioSpan> span = AudioSpanOfFile(path, now.size, ec);
  if (!span || !SameSpan(*span, kept.audio)) {
    return false;
  }
  if ((kept.head && !SameAsKept(journal, *kept.head, path, 0)) ||
      (kept.tail && !SameAsKept(journal, *kept.tail, path, kept.audio.end))) {
    return false;
  }
  // The checksum taken before the run, or (a re-tag's file holds the source's audio) the one
  // the source's audio gives.
  const std::optional<std::uint32_t> expected = kept.audioChecksum ? kept.audioChecksum
                                                : audioChecksum    ? audioChecksum()
                                                                   : std::optional<std::uint32_t>();
  if (expected) {
    const std::optional<std::uint32_t> checksum = WholeChecksum(path, *span);
    return checksum && *checksum == *expected;
  }
  return now.identity == kept.facts.identity;
}

// --- the journal's own plan --------------------------------------------------------------------

std::string HostDirectory(std::string host) {
  while (host.size() > 1 && host.back() == '/') {
    host.pop_back();
  }
  return host;
}

std::string HostParent(const std::string& host) {
  const std::size_t slash = host.find_last_of('/');
  return slash == 0 ? "/" : slash == std::string::npos ? std::string() : host.substr(0, slash);
}

// An absolute host path with no empty, "." or ".." element: it names one place, as written.
bool IsPlainPath(const std::string& host) {
  if (host.empty() || host[0] != '/') {
    return false;
  }
  std::size_t at = 1;
  while (at <= host.size()) {
    const std::size_t end = std::min(host.find('/', at), host.size());
    const std::string_view element = std::string_view(host).substr(at, end - at);
    if ((element.empty() && end != host.size()) || element == "." || element == "..") {
      return false;
    }
    at = end + 1;
  }
  return true;
}

// Why the names a track's records give beside its source and destination are none a run of
// ours gives (UTF-8), or empty: the destination as the directory spelled it is another spelling
// of the destination's name in the run's directory; a temporary name of a source is of our form
// beside the source, or (a file respelled before it was replaced) in the run's directory.
std::string WhyNotOurNames(const JournalTrack& track, const std::string& source,
                           const std::string& directory) {
  if (!track.existingPath.empty()) {
    const std::optional<std::string> existing = platform::ToHostPath(track.existingPath);
    const std::size_t cut = LastSeparator(track.destination);
    const std::size_t existingCut = LastSeparator(track.existingPath);
    if (!existing || !IsPlainPath(*existing) || HostParent(*existing) != directory ||
        cut == std::string::npos || existingCut == std::string::npos ||
        platform::NameKey(std::string_view(track.existingPath).substr(existingCut + 1),
                          platform::NameCase::kFolded) !=
            platform::NameKey(std::string_view(track.destination).substr(cut + 1),
                              platform::NameCase::kFolded)) {
      return "the file found at a destination is not another spelling of its name there";
    }
  }
  for (const std::string& aside : track.asides) {
    const std::optional<std::string> host = platform::ToHostPath(aside);
    if (!host || !IsPlainPath(*host) ||
        (HostParent(*host) != HostParent(source) && HostParent(*host) != directory) ||
        !platform::IsAsideName(aside)) {
      return "a temporary name is not one of ours beside the source or in the run's directory";
    }
  }
  return {};
}

// Why the journal cannot be the record of a run of ours (UTF-8), or empty.
std::string WhyNotOurRun(const RunJournal& journal) {
  const std::optional<std::string> directoryHost = platform::ToHostPath(journal.directory);
  if (!directoryHost || !IsPlainPath(*directoryHost)) {
    return "the run's directory is not a plain path";
  }
  const std::string directory = HostDirectory(*directoryHost);
  // The directories it made: the run's directory and the missing ones above it, outermost first.
  for (std::size_t i = 0; i < journal.created.size(); ++i) {
    const std::optional<std::string> created = platform::ToHostPath(journal.created[i]);
    if (!created || !IsPlainPath(*created)) {
      return "a directory it created is not a plain path";
    }
    const std::string c = HostDirectory(*created);
    const std::string next =
        i + 1 < journal.created.size()
            ? HostDirectory(platform::ToHostPath(journal.created[i + 1]).value_or(std::string()))
            : directory;
    if (i + 1 < journal.created.size() ? HostParent(next) != c : c != directory) {
      return "a directory it created is not on the way to the run's directory";
    }
  }
  std::set<std::string> destinations;
  std::set<int> slots;
  for (const JournalTrack& track : journal.tracks) {
    const std::optional<std::string> destination = platform::ToHostPath(track.destination);
    const std::optional<std::string> source = platform::ToHostPath(track.source);
    if (!destination || !IsPlainPath(*destination) || HostParent(*destination) != directory ||
        destination->back() == '/') {
      return "a destination is not a file in the run's directory";
    }
    if (!source || !IsPlainPath(*source) || source->back() == '/' || *source == *destination) {
      return "a source is not a plain path of a file";
    }
    if (!destinations.insert(*destination).second || !slots.insert(track.slot).second) {
      return "two tracks share a destination or a slot";
    }
    // Only the permission bits are ever given back; a set-user-ID or set-group-ID file is
    // nothing a run of ours reads or replaces.
    constexpr std::uint32_t kSetId = 06000;
    if ((track.sourceFile.facts.mode & kSetId) != 0 ||
        (track.prior && (track.prior->facts.mode & kSetId) != 0)) {
      return "a file's mode has the set-user-ID or set-group-ID bit";
    }
    if (track.trashed) {
      const std::string why = platform::WhyNotTrashEntryFor(*track.trashed, track.destination);
      if (!why.empty()) {
        return "a trash entry is not this user's trash entry of the destination: " + why;
      }
    }
    if (const std::string why = WhyNotOurNames(track, *source, directory); !why.empty()) {
      return why;
    }
  }
  return {};
}

// --- the plan ------------------------------------------------------------------------------------

// Where the file that was at the track's destination stood: another spelling, or the
// destination itself.
const std::string& ExistingPathOf(const JournalTrack& track) {
  return track.existingPath.empty() ? track.destination : track.existingPath;
}

enum class AtDestination { kNothing, kPrior, kOurs, kChanged };

std::string Reason(std::string_view utf8) {
  return Ours(utf8);
}

class Planner {
 public:
  explicit Planner(UndoPlan& plan) : plan_(plan), journal_(plan.journal) {}

  void Track(const JournalTrack& track) {
    Draft draft;
    draft.result.slot = track.slot;
    draft.result.source = track.source;
    draft.result.destination = track.destination;
    draft.slot = track.slot;
    if (track.undone) {
      plan_.tracks.push_back(std::move(draft.result));  // an earlier undo took it back whole
      return;
    }
    std::string why = IsRespelling(track) ? PlanRespelled(track, draft) : PlanTrack(track, draft);
    if (!why.empty()) {
      draft.result.left = true;
      draft.result.reason = std::move(why);
      plan_.tracks.push_back(std::move(draft.result));
      return;
    }
    if (track.existing == ExistingDestination::kTrash) {
      // What a trash step killed half way left in the trash.
      for (const std::string& record : platform::StaleTrashRecordsFor(track.destination)) {
        UndoStep step;
        step.action = UndoAction::kRemoveTrashRecord;
        step.path = record;
        step.from = track.destination;
        step.check = Reason(undo_text::kTrashRecordWithoutFile);
        draft.Add(std::move(step));
      }
    }
    for (UndoStep& step : draft.steps) {
      plan_.steps.push_back(std::move(step));
    }
    plan_.tracks.push_back(std::move(draft.result));
  }

 private:
  // One track's plan while it is made: its steps reach the plan only when none of them is left.
  struct Draft {
    UndoTrack result;
    std::vector<UndoStep> steps;
    int slot = 0;

    void Add(UndoStep step) {
      step.slot = slot;
      result.actions.push_back(step.action);
      steps.push_back(std::move(step));
    }
  };

  // The steps of a track whose source and destination are two names: why it is left, or empty.
  std::string PlanTrack(const JournalTrack& track, Draft& draft) {
    std::error_code ec;
    const std::optional<FileFacts> source = platform::FactsOf(track.source, ec);
    const std::optional<FileFacts> destination = platform::FactsOf(track.destination, ec);
    AudioSpan audio;
    AtDestination at = Judge(track, source, destination, audio);
    if (at == AtDestination::kNothing && PriorBackUnderItsSpelling(track)) {
      at = AtDestination::kPrior;  // put back already, where the directory spells it otherwise
    }
    bool destinationFree = at == AtDestination::kNothing;
    std::string why = PlanSource(track, source, destination, at, audio, draft);
    if (why.empty() && at == AtDestination::kOurs) {
      destinationFree = PlanDestination(track, *destination, audio, draft);
    }
    if (why.empty() && track.existing == ExistingDestination::kTrash && track.prior &&
        at != AtDestination::kPrior) {
      why = PlanTrashed(track, destinationFree, draft);
    }
    if (why.empty() && track.existing == ExistingDestination::kReplace && track.prior &&
        !track.existingPath.empty()) {
      PlanPriorSpelling(track, at, draft);
    }
    return why;
  }

  // A file that the run gave the new spelling before replacing it ("song.mp3" to "SONG.mp3" on
  // a stick) gets its own spelling back: once rebuilt, from where it stands, or from the
  // temporary name of ours that a kill left it at.
  void PlanPriorSpelling(const JournalTrack& track, AtDestination at, Draft& draft) {
    UndoStep rename;
    rename.action = UndoAction::kRename;
    rename.path = track.existingPath;
    rename.check = Reason(undo_text::kOldSpellingFree);
    if (at == AtDestination::kPrior) {
      const Spellings spelled = SpellingsOf(track.existingPath, track.destination);
      if (spelled.first || !spelled.second) {
        return;  // under its own spelling still, or again
      }
    }
    std::error_code ec;
    std::uint64_t length = 0;
    rename.audioChecksum = SourceAudio(track, platform::FactsOf(track.source, ec), length);
    if (at == AtDestination::kOurs || at == AtDestination::kPrior) {
      rename.from = track.destination;
    } else if (at == AtDestination::kNothing) {
      rename.from = WholeAside(track, *track.prior, rename.audioChecksum);
    }
    if (!rename.from.empty()) {
      draft.Add(std::move(rename));
    }
  }

  // A move onto its own source spelled otherwise ("song.mp3" to "SONG.mp3" on a stick), where
  // both names may be one file: each spelling is looked for among the folder's entries, and the
  // source comes back under its own spelling through a temporary name of ours, never made while
  // the other spelling is taken. Why the track is left, or empty.
  std::string PlanRespelled(const JournalTrack& track, Draft& draft) {
    const Spellings spelled = SpellingsOf(track.source, track.destination);
    std::error_code ec;
    const std::optional<FileFacts> source =
        spelled.first ? platform::FactsOf(track.source, ec) : std::nullopt;
    const std::optional<FileFacts> destination =
        spelled.second ? platform::FactsOf(track.destination, ec) : std::nullopt;
    AudioSpan audio;
    const AtDestination there = Judge(track, std::nullopt, destination, audio);
    if (source) {
      if (!IsKeptFile(journal_, track.source, *source, track.sourceFile, {}, false)) {
        return Reason(undo_text::kOtherFileAtSource);
      }
      if (there == AtDestination::kOurs) {
        PlanDestination(track, *destination, audio, draft);  // both spellings at once (ntfs-3g)
      }
      return {};
    }
    UndoStep rename;
    rename.action = UndoAction::kRename;
    rename.path = track.source;
    if (destination &&
        IsKeptFile(journal_, track.destination, *destination, track.sourceFile, {}, false)) {
      // Renamed whole (no tags): the file takes its own spelling back.
      rename.from = track.destination;
      rename.check = Reason(undo_text::kRenamedIsSource);
      draft.Add(std::move(rename));
      return {};
    }
    if (destination && there != AtDestination::kOurs) {
      return Reason(undo_text::kCopyChangedNoRebuild);
    }
    rename.from = WholeAside(track, track.sourceFile);
    if (rename.from.empty()) {
      if (!destination) {
        return Reason(undo_text::kCopyMissingNoRebuild);
      }
      UndoStep rebuild;
      rebuild.action = UndoAction::kRebuildSource;
      rebuild.path = platform::AsideName(track.source);
      rebuild.from = track.destination;
      rebuild.seen = *destination;
      rebuild.audio = audio;
      rebuild.check = Reason(undo_text::kCopyWholeRebuildAside);
      rename.from = rebuild.path;
      draft.Add(std::move(rebuild));
    }
    if (destination) {
      PlanDestination(track, *destination, audio, draft);
    }
    rename.check = Reason(undo_text::kAsideIsSource);
    draft.Add(std::move(rename));
    return {};
  }

  // A move whose destination is another spelling of its source's own name in the same folder.
  bool IsRespelling(const JournalTrack& track) const {
    const std::size_t cut = LastSeparator(track.source);
    if (!journal_.move || track.sourceFile.facts.link || cut == std::string::npos ||
        LastSeparator(track.destination) != cut ||
        track.source.compare(0, cut, track.destination, 0, cut) != 0 ||
        track.source == track.destination) {
      return false;
    }
    return platform::NameKey(std::string_view(track.source).substr(cut + 1),
                             platform::NameCase::kFolded) ==
           platform::NameKey(std::string_view(track.destination).substr(cut + 1),
                             platform::NameCase::kFolded);
  }

  // Which of two spellings of one name in one folder the folder holds an entry under, as its
  // entries spell them.
  struct Spellings {
    bool first = false;
    bool second = false;
  };
  static Spellings SpellingsOf(const std::string& first, const std::string& second) {
    const std::size_t cut = LastSeparator(first);
    const auto hostName = [](const std::string& win) {
      const std::string host = platform::ToHostPath(win).value_or(std::string());
      return host.substr(host.find_last_of('/') + 1);
    };
    std::error_code ec;
    Spellings at;
    for (const std::string& name : platform::EntriesNamedAs(
             first.substr(0, cut), first.substr(cut + 1), platform::NameCase::kFolded, ec)) {
      at.first = at.first || name == hostName(first);
      at.second = at.second || name == hostName(second);
    }
    return at;
  }

  // The file the run found under another spelling of the destination is there again.
  bool PriorBackUnderItsSpelling(const JournalTrack& track) const {
    if (track.existingPath.empty() || !track.prior) {
      return false;
    }
    std::error_code ec;
    const std::optional<FileFacts> now = platform::FactsOf(track.existingPath, ec);
    return now && IsKeptFile(journal_, track.existingPath, *now, *track.prior);
  }

  // The newest temporary name journaled for the track that holds `kept` whole, or empty.
  std::string WholeAside(const JournalTrack& track, const KeptFile& kept,
                         std::optional<std::uint32_t> audioChecksum = std::nullopt) const {
    const auto audio = [audioChecksum] { return audioChecksum; };
    for (auto aside = track.asides.rbegin(); aside != track.asides.rend(); ++aside) {
      std::error_code missing;
      const std::optional<FileFacts> facts = platform::FactsOf(*aside, missing);
      if (facts && IsKeptFile(journal_, *aside, *facts, kept, audio, false)) {
        return *aside;
      }
    }
    return {};
  }

  // A moved source that is not at its path whole is rebuilt there from its copy, where its
  // path is free and the copy is what the run wrote. Why the track is left, or empty.
  std::string PlanSource(const JournalTrack& track, const std::optional<FileFacts>& source,
                         const std::optional<FileFacts>& destination, AtDestination at,
                         const AudioSpan& audio, Draft& draft) {
    const bool sourceWhole =
        journal_.move && source && IsKeptFile(journal_, track.source, *source, track.sourceFile);
    if (!journal_.move || sourceWhole) {
      return at == AtDestination::kChanged ? Reason(undo_text::kCopyChanged) : std::string();
    }
    if (source) {
      return Reason(undo_text::kOtherFileAtSource);
    }
    if (at != AtDestination::kOurs) {
      return Reason(at == AtDestination::kNothing ? undo_text::kCopyMissingNoRebuild
                                                  : undo_text::kCopyChangedNoRebuild);
    }
    UndoStep rebuild;
    rebuild.action = UndoAction::kRebuildSource;
    rebuild.path = track.source;
    rebuild.from = track.destination;
    rebuild.seen = *destination;
    rebuild.audio = audio;
    rebuild.check = Reason(track.sourceFile.facts.link ? undo_text::kLinkPlaceFree
                                                       : undo_text::kSourcePlaceFreeCopyWhole);
    draft.Add(std::move(rebuild));
    return {};
  }

  // The run's file at the destination: removed, or (a re-tag) rebuilt as the file it replaced.
  // Whether the destination is free after it.
  bool PlanDestination(const JournalTrack& track, const FileFacts& destination,
                       const AudioSpan& audio, Draft& draft) {
    UndoStep step;
    step.path = track.destination;
    step.seen = destination;
    step.audio = audio;
    const bool rebuild = track.existing == ExistingDestination::kReplace && track.prior;
    if (rebuild) {
      step.action = UndoAction::kRebuildPrior;
      step.from = track.destination;
      step.check = Reason(undo_text::kCopyWholePriorAudio);
    } else {
      step.action = UndoAction::kRemoveCopy;
      step.check = Reason(undo_text::kCopyWhole);
    }
    draft.Add(std::move(step));
    return !rebuild;
  }

  // The file the run sent to the trash comes back, found by what it holds. Why the track is
  // left, or empty.
  std::string PlanTrashed(const JournalTrack& track, bool destinationFree, Draft& draft) {
    std::optional<platform::TrashedFile> trashed;
    std::optional<FileFacts> entry;
    const auto fits = [&](const platform::TrashedFile& candidate) {
      std::error_code missing;
      entry = platform::FactsOf(candidate.file, missing);
      return entry && IsKeptFile(journal_, candidate.file, *entry, *track.prior);
    };
    if (track.trashed && fits(*track.trashed)) {
      trashed = track.trashed;
    } else {
      // Killed between the trash and its record, or the entry recorded is no longer the file
      // that went there (the trash emptied and its name given to another file): the file is
      // looked for by what it holds among the names the trash could have given it.
      for (const platform::TrashedFile& candidate : platform::TrashEntriesFor(track.destination)) {
        if (fits(candidate)) {
          trashed = candidate;
          break;
        }
      }
    }
    if (!trashed) {
      return Reason(track.trashed ? undo_text::kTrashedNotInTrash
                                  : undo_text::kPriorNotFoundInTrash);
    }
    draft.result.trashed = trashed->file;
    if (!destinationFree) {
      return Reason(undo_text::kTrashReturnOccupied);
    }
    UndoStep restore;
    restore.action = UndoAction::kRestoreTrashed;
    restore.path = ExistingPathOf(track);  // under the spelling it had, on a stick perhaps another
    restore.from = trashed->file;
    restore.seen = *entry;
    restore.check = Reason(undo_text::kTrashFileSame);
    draft.Add(std::move(restore));
    return {};
  }

  // Whether the destination holds what the run wrote there.
  AtDestination Judge(const JournalTrack& track, const std::optional<FileFacts>& source,
                      const std::optional<FileFacts>& destination, AudioSpan& audio) {
    if (!destination) {
      return AtDestination::kNothing;
    }
    const FileFacts& now = *destination;
    if (track.step && IsStepResult(track.destination, now, *track.step, audio)) {
      return AtDestination::kOurs;
    }
    const auto sourceAudio = [&]() -> std::optional<std::uint32_t> {
      if (track.existing != ExistingDestination::kReplace) {
        return std::nullopt;
      }
      std::uint64_t length = 0;
      return SourceAudio(track, source, length);
    };
    if (track.prior && IsKeptFile(journal_, track.destination, now, *track.prior, sourceAudio)) {
      return AtDestination::kPrior;  // never replaced, or put back already
    }
    if (track.step || !now.regular) {
      return AtDestination::kChanged;
    }
    // Killed between the step and its record: written since the run began, with the audio the
    // source had before the first step.
    if (now.changed.tv_sec + 1 < journal_.time) {
      return AtDestination::kChanged;
    }
    std::error_code ec;
    const std::optional<AudioSpan> span = AudioSpanOfFile(track.destination, now.size, ec);
    if (!span) {
      return AtDestination::kChanged;
    }
    std::uint64_t length = 0;
    const std::optional<std::uint32_t> expected = SourceAudio(track, source, length);
    if (!expected || span->Length() != length) {
      return AtDestination::kChanged;
    }
    const std::optional<std::uint32_t> checksum = WholeChecksum(track.destination, *span);
    if (!checksum || *checksum != *expected) {
      return AtDestination::kChanged;
    }
    audio = *span;
    return AtDestination::kOurs;
  }

  // CRC-32 of the audio the source had before the first step, and its length: taken then (a
  // move), or read from the source that is still the file the journal describes (a copy).
  std::optional<std::uint32_t> SourceAudio(const JournalTrack& track,
                                           const std::optional<FileFacts>& source,
                                           std::uint64_t& length) {
    length = track.sourceFile.audio.Length();
    if (track.sourceFile.audioChecksum) {
      return track.sourceFile.audioChecksum;
    }
    if (!source || !source->regular || !Unchanged(*source, track.sourceFile.facts)) {
      return std::nullopt;
    }
    std::error_code ec;
    const std::optional<AudioSpan> span = AudioSpanOfFile(track.source, source->size, ec);
    if (!span) {
      return std::nullopt;
    }
    length = span->Length();
    return WholeChecksum(track.source, *span);
  }

  UndoPlan& plan_;
  const RunJournal& journal_;
};

// The host paths the steps take away and make.
void PlanDirectories(UndoPlan& plan) {
  std::set<std::string> removed;
  std::set<std::string> made;
  for (const UndoStep& step : plan.steps) {
    const std::string host = platform::ToHostPath(step.path).value_or(std::string());
    switch (step.action) {
      case UndoAction::kRemoveCopy:
      case UndoAction::kRemovePartial:
      case UndoAction::kRemoveTrashRecord:
        removed.insert(host);
        break;
      case UndoAction::kRebuildSource:
      case UndoAction::kRestoreTrashed:
        made.insert(host);
        break;
      case UndoAction::kRename:
        made.insert(host);
        removed.insert(platform::ToHostPath(step.from).value_or(std::string()));
        break;
      case UndoAction::kRebuildPrior:
      case UndoAction::kRemoveDirectory:
        break;
    }
  }
  for (auto directory = plan.journal.created.rbegin(); directory != plan.journal.created.rend();
       ++directory) {
    std::error_code ec;
    const std::optional<std::vector<std::string>> names = platform::NamesIn(*directory, ec);
    if (!names) {
      continue;  // gone already
    }
    const std::string host = HostDirectory(platform::ToHostPath(*directory).value_or(""));
    bool empty = true;
    for (const std::string& name : *names) {
      empty = empty && removed.count(host + "/" + name) != 0;
    }
    for (const std::string& path : made) {
      empty = empty && HostParent(path) != host;
    }
    if (!empty) {
      plan.keptDirectories.push_back(*directory);
      continue;
    }
    removed.insert(host);
    UndoStep step;
    step.action = UndoAction::kRemoveDirectory;
    step.path = *directory;
    step.check = Reason(undo_text::kMadeDirectoryEmpty);
    plan.steps.push_back(std::move(step));
  }
}

void PlanPartialFiles(UndoPlan& plan) {
  // A killed copy of the run, or a killed rebuild of a source on a file system without unnamed
  // files, leaves a hidden partial file of ours in the run's directory or a source's folder.
  const auto folderOf = [](std::string path) {
    while (EndsWithSeparator(path)) {
      path.pop_back();
    }
    return path;
  };
  std::set<std::string> folders = {folderOf(plan.journal.directory)};
  if (plan.journal.move) {
    for (const JournalTrack& track : plan.journal.tracks) {
      const std::size_t cut = LastSeparator(track.source);
      if (cut != std::string::npos) {
        folders.insert(folderOf(track.source.substr(0, cut)));
      }
    }
  }
  for (const std::string& folder : folders) {
    for (const std::string& partial : platform::StalePartialFiles(folder)) {
      UndoStep step;
      step.action = UndoAction::kRemovePartial;
      step.path = partial;
      step.check = Reason(undo_text::kPartialUnheld);
      plan.steps.push_back(std::move(step));
    }
  }
}

const JournalTrack* TrackOfSlot(const RunJournal& journal, int slot) {
  for (const JournalTrack& track : journal.tracks) {
    if (track.slot == slot) {
      return &track;
    }
  }
  return nullptr;
}

// --- doing it -----------------------------------------------------------------------------------

// A file that changed between the plan and its step (the platform layer says ESTALE too).
std::error_code Stale() {
  return {ESTALE, std::generic_category()};
}

// Builds `kept` again at `target` from the audio of the file at `from`, the bytes around it
// streamed from the journal's side file.
bool Rebuild(const RunJournal& journal, std::string_view target, const KeptFile& kept,
             std::string_view from, const AudioSpan& audio, bool replace, std::error_code& ec) {
  ec.clear();
  if (!kept.head || !kept.tail) {
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return false;
  }
  platform::RebuiltFile file = platform::RebuiltFile::Create(target, ec);
  if (ec) {
    return false;
  }
  bool written = true;
  std::error_code writeError;
  const auto into = [&](const unsigned char* data, std::size_t size) {
    written = written && file.Write({reinterpret_cast<const char*>(data), size}, writeError);
  };
  if (!ReadKept(journal, *kept.head, into, ec) || !written ||
      !file.AppendFrom(from, audio.begin, audio.Length(), ec) ||
      !ReadKept(journal, *kept.tail, into, ec) || !written) {
    if (!ec) {
      ec = writeError;
    }
    return false;
  }
  return file.Commit(kept.facts.mode, kept.facts.accessed, kept.facts.modified, replace, ec);
}

// `sentence` with its blank filled by "PATH: REASON".
std::string ReasonWithError(std::string_view sentence, std::string_view path,
                            const std::error_code& ec) {
  const std::string where = ec == Stale()
                                ? detail_text::PathReason(path, Ours(undo_text::kChangedSincePlan))
                                : detail_text::PathError(path, ec);
  return Ours(sentence, {where});
}

// The file `prior` described at `path` is back (from the trash, or rebuilt byte for byte): the
// run that wrote it, if it was journaled beside this one, learns its new identity, so that it
// can be undone in turn.
void NoteRestored(const RunJournal& undoing, const std::vector<RunJournal>& runs,
                  std::string_view path, const KeptFile& prior) {
  const std::optional<StepRecord> now = StepRecordOf(path);
  if (!now) {
    return;
  }
  for (const RunJournal& run : runs) {
    if (run.id == undoing.id || run.path == undoing.path) {
      continue;
    }
    for (const JournalTrack& track : run.tracks) {
      if (track.step && track.destination == path && track.step->identity == prior.facts.identity &&
          track.step->size == prior.facts.size &&
          SameTime(track.step->changed, prior.facts.changed)) {
        std::error_code ec;
        platform::RecordFile record = platform::RecordFile::OpenForAppend(run.path, ec);
        record.Append(StepLine(track.slot, *now), ec);
        return;
      }
    }
  }
}

class Performer {
 public:
  using Note = std::function<void(const std::string&)>;
  Performer(const UndoPlan& plan, const std::vector<RunJournal>& runs, Note note)
      : plan_(plan), runs_(runs), note_(std::move(note)) {}

  // Does `step`; empty on success, else why not (CP932).
  std::string Do(const UndoStep& step) {
    std::error_code ec;
    const JournalTrack* track = TrackOfSlot(plan_.journal, step.slot);
    switch (step.action) {
      case UndoAction::kRebuildSource:
        return track == nullptr ? Reason(undo_text::kTrackNotJournaled)
                                : RebuildSource(step, *track);
      case UndoAction::kRename:
        return track == nullptr ? Reason(undo_text::kTrackNotJournaled) : Rename(step, *track);
      case UndoAction::kRebuildPrior:
        return track == nullptr || !track->prior ? Reason(undo_text::kTrackNotJournaled)
                                                 : RebuildPrior(step, *track->prior);
      case UndoAction::kRemoveCopy:
        // Nothing is lost if this removal does not reach the disk: the file comes back as it
        // was, so the folder is not flushed for it.
        if (!platform::RemoveFileIfUnchanged(step.path, step.seen, false, ec)) {
          return ReasonWithError(undo_text::kCannotRemoveCopy, step.path, ec);
        }
        return {};
      case UndoAction::kRestoreTrashed:
        return track == nullptr || !track->prior ? Reason(undo_text::kTrackNotJournaled)
                                                 : RestoreTrashed(step, *track->prior);
      case UndoAction::kRemovePartial:
        if (!platform::RemoveStalePartialFile(step.path, ec)) {
          return ReasonWithError(undo_text::kCannotRemovePartial, step.path, ec);
        }
        return {};
      case UndoAction::kRemoveTrashRecord:
        if (!platform::RemoveStaleTrashRecord(step.path, step.from, ec)) {
          return ReasonWithError(undo_text::kCannotRemoveTrashRecord, step.path, ec);
        }
        return {};
      case UndoAction::kRemoveDirectory:
        if (!platform::RemoveEmptyDirectory(step.path, ec)) {
          return ReasonWithError(undo_text::kCannotRemoveDirectory, step.path, ec);
        }
        return {};
    }
    return {};
  }

 private:
  // Whether the file at `path` is still the one the plan saw there.
  static bool StillSeen(const std::string& path, const UndoStep& step) {
    std::error_code missing;
    const std::optional<FileFacts> now = platform::FactsOf(path, missing);
    return now && Unchanged(*now, step.seen);
  }

  // The moved source rebuilt at `step.path` from the run's copy at `step.from` (or, a link,
  // made again).
  std::string RebuildSource(const UndoStep& step, const JournalTrack& track) {
    std::error_code ec;
    if (!StillSeen(step.from, step)) {
      return ReasonWithError(undo_text::kCannotRebuildSource, step.from, Stale());
    }
    if (track.sourceFile.facts.link &&
        !platform::CreateLinkAt(step.path, track.sourceFile.linkText, ec)) {
      // The file it named was copied and is still there: the link comes back as it was.
      return ReasonWithError(undo_text::kCannotRebuildLink, step.path, ec);
    }
    if (platform::IsAsideName(step.path)) {
      note_(AsideLine(step.slot, step.path));  // found by the next undo should this one die
    }
    if (!track.sourceFile.facts.link &&
        !Rebuild(plan_.journal, step.path, track.sourceFile, step.from, step.audio, false, ec)) {
      return ReasonWithError(undo_text::kCannotRebuildSource, step.path, ec);
    }
    return {};
  }

  // The file a re-tag replaced, rebuilt at its name from the run's file there.
  std::string RebuildPrior(const UndoStep& step, const KeptFile& prior) {
    std::error_code ec;
    if (!StillSeen(step.from, step)) {
      return ReasonWithError(undo_text::kCannotRebuildPrior, step.from, Stale());
    }
    if (!Rebuild(plan_.journal, step.path, prior, step.from, step.audio, true, ec)) {
      return ReasonWithError(undo_text::kCannotRebuildPrior, step.path, ec);
    }
    NoteRestored(plan_.journal, runs_, step.path, prior);
    return {};
  }

  // The file the run put in the trash, back at its name.
  std::string RestoreTrashed(const UndoStep& step, const KeptFile& prior) {
    std::error_code ec;
    if (!StillSeen(step.from, step)) {
      return ReasonWithError(undo_text::kCannotReturnFromTrash, step.from, Stale());
    }
    const std::string info = InfoOf(step.from);
    if (!platform::RestoreFromTrash(platform::TrashedFile{step.from, info}, step.path, ec)) {
      return ReasonWithError(undo_text::kCannotReturnFromTrash, step.path, ec);
    }
    NoteRestored(plan_.journal, runs_, step.path, prior);
    return {};
  }

  // The moved source, whole at `step.from`, gets its name `step.path` back: straight from a
  // temporary name of ours, else (another spelling of the same name) through a new one, noted
  // in the journal before the file bears it.
  std::string Rename(const UndoStep& step, const JournalTrack& track) {
    // The moved source, or the file a re-tag respelled and replaced.
    const KeptFile* kept = step.path == track.source ? &track.sourceFile
                           : track.prior             ? &*track.prior
                                                     : nullptr;
    std::error_code ec;
    const std::optional<FileFacts> now = platform::FactsOf(step.from, ec);
    const auto audio = [&step] { return step.audioChecksum; };
    if (kept == nullptr || !now ||
        !IsKeptFile(plan_.journal, step.from, *now, *kept, audio, false)) {
      return ReasonWithError(undo_text::kCannotRenameBack, step.from, Stale());
    }
    std::string from = step.from;
    if (!platform::IsAsideName(from)) {
      const std::string aside = platform::AsideName(step.path);
      note_(AsideLine(step.slot, aside));
      if (!platform::RenameNoReplace(from, aside, ec)) {
        return ReasonWithError(undo_text::kCannotRenameBack, from, ec);
      }
      from = aside;
    }
    if (!platform::RenameNoReplace(from, step.path, ec)) {
      return ReasonWithError(undo_text::kCannotRenameBack, step.path, ec);
    }
    return {};
  }

  // The trash record of a trash entry: info/NAME.trashinfo beside files/NAME.
  static std::string InfoOf(const std::string& file) {
    const std::size_t cut = LastSeparator(file);
    const std::string files = file.substr(0, cut);
    const std::size_t up = LastSeparator(files);
    return files.substr(0, up) + "\\info\\" + file.substr(cut + 1) + ".trashinfo";
  }

  const UndoPlan& plan_;
  const std::vector<RunJournal>& runs_;
  Note note_;
};

}  // namespace

UndoPlan PlanUndo(const RunJournal& journal) {
  UndoPlan plan;
  plan.journal = journal;
  const std::string why = WhyNotOurRun(journal);
  if (!why.empty()) {
    plan.refusal =
        Ours(undo_text::kJournalAsksBeyondRun, {platform::Utf8ToCp932(why).value_or(why)});
    for (auto track = journal.tracks.rbegin(); track != journal.tracks.rend(); ++track) {
      plan.tracks.push_back(
          UndoTrack{track->slot, track->source, track->destination, {}, {}, true, plan.refusal});
    }
    return plan;
  }
  Planner planner(plan);
  for (auto track = plan.journal.tracks.rbegin(); track != plan.journal.tracks.rend(); ++track) {
    planner.Track(*track);
  }
  PlanPartialFiles(plan);
  PlanDirectories(plan);
  return plan;
}

UndoResult DescribeUndo(const UndoPlan& plan) {
  UndoResult result;
  result.refusal = plan.refusal;
  result.tracks = plan.tracks;
  result.steps = plan.steps;
  result.keptDirectories = plan.keptDirectories;
  bool complete = plan.refusal.empty();
  for (const UndoTrack& track : plan.tracks) {
    complete = complete && !track.left;
  }
  for (const UndoStep& step : plan.steps) {
    if (step.action == UndoAction::kRemoveDirectory) {
      result.removedDirectories.push_back(step.path);
    }
  }
  result.complete = complete;
  return result;
}

namespace {

// A run undone whole needs nothing it kept of its sources any more. Its second names go, or each
// would hold its source whole once the user deletes it (a killed run's untouched sources among
// them), and its side file. Only once the end line is on the disk: an undo planned again, should
// that line be lost, still finds what it checks the sources against.
void DropKept(const RunJournal& journal, platform::RecordFile& record) {
  const std::vector<std::string> kept = KeptBesideJournal(journal);
  std::error_code ec;
  if (kept.empty() || !record.FlushBytes(ec)) {
    return;  // what stays is pruned with the journal
  }
  for (const std::string& path : kept) {
    platform::RemoveRecord(path);
  }
}

}  // namespace

namespace {

// What an undo refused because another program of ours is writing into the run's directory:
// every track it would have touched is left with that reason.
UndoResult BusyResult(const UndoPlan& plan) {
  UndoResult result;
  result.busy =
      detail_text::PathReason(plan.journal.directory, Ours(platform::messages::kDirectoryBusy));
  result.tracks = plan.tracks;
  for (UndoTrack& track : result.tracks) {
    if (!track.left && !track.actions.empty()) {
      track.left = true;
      track.reason = result.busy;
    }
    track.actions.clear();
  }
  return result;
}

// The tracks' steps, track by track as planned, from `next` on; a step that cannot be done
// leaves the rest of its track. Each track's end goes into the journal. False when a track was
// left.
bool UndoTracks(const UndoPlan& plan, Performer& performer,
                const std::function<void(const std::string&)>& note, std::size_t& next,
                UndoResult& result) {
  bool complete = true;
  for (const UndoTrack& planned : plan.tracks) {
    UndoTrack track = planned;
    track.actions.clear();
    for (; next < plan.steps.size() && plan.steps[next].slot == planned.slot &&
           plan.steps[next].action != UndoAction::kRemovePartial &&
           plan.steps[next].action != UndoAction::kRemoveDirectory;
         ++next) {
      const UndoStep& step = plan.steps[next];
      if (track.left) {
        continue;
      }
      std::string why = performer.Do(step);
      if (!why.empty()) {
        track.left = true;
        track.reason = std::move(why);
        continue;
      }
      track.actions.push_back(step.action);
      result.steps.push_back(step);
    }
    note(track.left ? LeftLine(track.slot, track.reason) : UndoneLine(track.slot));
    complete = complete && !track.left;
    result.tracks.push_back(std::move(track));
  }
  return complete;
}

// The steps after the tracks' (partial files, the run's directories), from `next` on. False
// when something that had to go stayed; a directory that is not empty stays by right.
bool UndoTheRest(const UndoPlan& plan, Performer& performer, std::size_t next, UndoResult& result) {
  bool complete = true;
  for (; next < plan.steps.size(); ++next) {
    const UndoStep& step = plan.steps[next];
    std::string why = performer.Do(step);
    if (step.action == UndoAction::kRemoveDirectory) {
      (why.empty() ? result.removedDirectories : result.keptDirectories).push_back(step.path);
    } else if (!why.empty()) {
      result.leftOver.push_back(std::move(why));
      complete = false;
    }
    if (why.empty()) {
      result.steps.push_back(step);
    }
  }
  return complete;
}

}  // namespace

UndoResult PerformUndo(const UndoPlan& plan, const std::vector<RunJournal>& runs) {
  if (!plan.refusal.empty()) {
    UndoResult result;
    result.refusal = plan.refusal;
    result.tracks = plan.tracks;
    return result;
  }
  // One program of ours at a time in a directory: an undo and a run there at once would each
  // judge files the other is changing. Where no lock can be had at all, every step still checks
  // its file right before it.
  const platform::DirectoryLock lock = platform::DirectoryLock::Take(plan.journal.directory);
  if (lock.state() == platform::DirectoryLock::State::kBusy) {
    return BusyResult(plan);
  }
  UndoResult result;
  std::error_code ec;
  platform::RecordFile record = platform::RecordFile::OpenForAppend(plan.journal.path, ec);
  if (!record.IsOpen() ||
      !record.Append(UndoLine(static_cast<std::int64_t>(std::time(nullptr))), ec) ||
      !record.Flush(ec)) {
    result.journalError = detail_text::PathError(plan.journal.path, ec);
    return result;
  }
  const auto note = [&](const std::string& line) {
    std::error_code ignored;
    record.Append(line, ignored);
  };
  result.keptDirectories = plan.keptDirectories;
  Performer performer(plan, runs, note);
  std::size_t next = 0;
  const bool tracksBack = UndoTracks(plan, performer, note, next, result);
  const bool restBack = UndoTheRest(plan, performer, next, result);
  result.complete = tracksBack && restBack;
  note(UndoEndLine(result.complete));
  if (result.complete) {
    DropKept(plan.journal, record);
  }
  return result;
}

UndoResult UndoRun(const RunJournal& journal, bool dryRun, const std::vector<RunJournal>& runs) {
  const UndoPlan plan = PlanUndo(journal);
  return dryRun ? DescribeUndo(plan) : PerformUndo(plan, runs);
}

bool NothingDoneUnder(const RunJournal& journal) {
  if (!journal.complete || !journal.end.empty() || journal.undos > 0) {
    return false;
  }
  for (const JournalTrack& track : journal.tracks) {
    if (track.trashed || !track.asides.empty() || track.step || track.done || track.undone) {
      return false;
    }
  }
  // Nothing recorded: the disk alone tells whether a step began (its records may not have
  // reached the disk before the copy did).
  const UndoPlan plan = PlanUndo(journal);
  if (!plan.refusal.empty() || !plan.steps.empty()) {
    return false;
  }
  for (const UndoTrack& track : plan.tracks) {
    if (track.left || !track.actions.empty()) {
      return false;
    }
  }
  return true;
}

const RunJournal* NewestToUndo(const std::vector<RunJournal>& runs,
                               const std::optional<std::string>& settings,
                               const std::set<std::string>& batched) {
  for (const RunJournal& run : runs) {
    if (run.undone) {
      continue;
    }
    if (settings && run.settings != *settings) {
      continue;
    }
    if (batched.contains(run.id) && NothingDoneUnder(run)) {
      continue;
    }
    return &run;
  }
  return nullptr;
}

}  // namespace pelorin
