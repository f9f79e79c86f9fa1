#include "convert/run_undo.h"

#include <algorithm>
#include <ctime>

#include "convert/audio_span.h"
#include "convert/detail_text.h"
#include "platform/run_files.h"
#include "platform/system_error.h"
#include "platform/trash.h"

namespace pelorin {
namespace {

using detail_text::Ours;
using platform::FileFacts;

bool SameTime(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file is still the one `kept` describes (the file at the destination before the run).
bool IsKept(const FileFacts& now, const KeptFile& kept) {
  return now.identity == kept.facts.identity && now.size == kept.facts.size &&
         SameTime(now.changed, kept.facts.changed);
}

struct Audio {
  AudioSpan span;
  std::uint32_t checksum = 0;
};

std::optional<Audio> AudioOf(std::string_view path, const FileFacts& facts) {
  std::error_code ec;
  const std::optional<AudioSpan> span = AudioSpanOfFile(path, facts.size, ec);
  if (!span) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> checksum = AudioChecksum(path, *span, ec);
  if (!checksum) {
    return std::nullopt;
  }
  return Audio{*span, *checksum};
}

// A moved source as it was when the run read it: the same size, modification time and bytes
// around its audio (a source rebuilt by an earlier undo is that too).
bool IsWholeSource(const RunJournal& journal, std::string_view path, const FileFacts& now,
                   const KeptFile& kept) {
  if (!now.regular || now.size != kept.facts.size || !SameTime(now.modified, kept.facts.modified) ||
      !kept.head || !kept.tail) {
    return false;
  }
  return SameAsKept(journal, *kept.head, path, 0) &&
         SameAsKept(journal, *kept.tail, path, kept.audio.end);
}

enum class AtDestination { kNothing, kPrior, kOurs, kChanged };

struct Judged {
  AtDestination what = AtDestination::kNothing;
  std::optional<FileFacts> facts;
  Audio audio;
};

// Whether the destination holds what the run wrote there.
Judged JudgeDestination(const RunJournal& journal, const JournalTrack& track,
                        const std::optional<FileFacts>& source, bool sourceWhole) {
  Judged judged;
  std::error_code ec;
  judged.facts = platform::FactsOf(track.destination, ec);
  if (!judged.facts) {
    judged.what = AtDestination::kNothing;
    return judged;
  }
  const FileFacts& now = *judged.facts;
  if (track.prior && !track.trashed && IsKept(now, *track.prior)) {
    judged.what = AtDestination::kPrior;  // the step never replaced it
    return judged;
  }
  judged.what = AtDestination::kChanged;
  if (!now.regular) {
    return judged;
  }
  const std::optional<Audio> audio = AudioOf(track.destination, now);
  if (!audio) {
    return judged;
  }
  judged.audio = *audio;
  if (track.step) {
    // As the step left it: the same file, not written to since, the same audio.
    std::error_code sampled;
    const std::optional<std::uint32_t> sample =
        SampledAudioChecksum(track.destination, audio->span, sampled);
    if (now.identity == track.step->identity && now.size == track.step->size &&
        SameTime(now.changed, track.step->changed) && sample &&
        *sample == track.step->audioChecksum) {
      judged.what = AtDestination::kOurs;
    }
    return judged;
  }
  // Killed between the step and its record: written since the run began, with the source's
  // audio (compared with the source where it is still there, else by its length).
  if (now.changed.tv_sec + 1 < journal.time) {
    return judged;
  }
  if (source && sourceWhole) {
    const std::optional<Audio> original = AudioOf(track.source, *source);
    if (original && original->checksum == audio->checksum &&
        original->span.Length() == audio->span.Length()) {
      judged.what = AtDestination::kOurs;
    }
    return judged;
  }
  if (audio->span.Length() == track.sourceFile.audio.Length() ||
      now.identity == track.sourceFile.facts.identity) {
    judged.what = AtDestination::kOurs;
  }
  return judged;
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

std::string Reason(std::string_view utf8) {
  return Ours(utf8);
}

std::string ReasonWithError(std::string_view utf8, std::string_view path,
                            const std::error_code& ec) {
  return Ours(utf8) + detail_text::PathError(path, ec);
}

// The file `prior` described at `path` is back (from the trash, or rebuilt byte for byte): the
// run that wrote it, if it was journaled beside this one, learns its new identity, so that it
// can be undone in turn.
void NoteRestored(const RunJournal& undoing, std::string_view path, const KeptFile& prior) {
  const std::size_t cut = undoing.path.find_last_of('\\');
  if (cut == std::string::npos) {
    return;
  }
  const std::optional<StepRecord> now = StepRecordOf(path);
  if (!now) {
    return;
  }
  for (const RunJournal& run : ListRuns(undoing.path.substr(0, cut))) {
    if (run.id == undoing.id) {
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

class Undoer {
 public:
  Undoer(const RunJournal& journal, bool dryRun) : journal_(journal), dryRun_(dryRun) {}

  UndoTrack Track(const JournalTrack& track) {
    UndoTrack result;
    result.slot = track.slot;
    result.source = track.source;
    result.destination = track.destination;
    const auto leave = [&](std::string reason) {
      result.left = true;
      result.reason = std::move(reason);
      return result;
    };
    std::error_code ec;
    const std::optional<FileFacts> source = platform::FactsOf(track.source, ec);
    const bool link = track.sourceFile.facts.link;
    const auto sameLink = [&] {
      std::error_code unread;
      const std::optional<std::string> text = platform::ReadLinkText(track.source, unread);
      return text && *text == track.sourceFile.linkText;
    };
    const bool sourceWhole =
        journal_.move && source &&
        (link ? source->link && sameLink()
              : IsWholeSource(journal_, track.source, *source, track.sourceFile));
    const Judged at = JudgeDestination(journal_, track, source, sourceWhole || !journal_.move);

    bool destinationFree = at.what == AtDestination::kNothing;
    if (journal_.move && !sourceWhole) {
      if (source) {
        return leave(Reason("元のファイルの場所に別のファイルがあります"));
      }
      if (at.what != AtDestination::kOurs) {
        return leave(Reason(at.what == AtDestination::kNothing
                                ? "出力先のファイルがないので、元のファイルを作り直せません"
                                : "出力先のファイルが実行の後で変わっているので、元のファイルを作り"
                                  "直せません"));
      }
      result.actions.push_back(UndoAction::kRebuildSource);
      if (link) {
        // The file it named was copied and is still there: the link comes back as it was.
        if (!dryRun_ && !platform::CreateLinkAt(track.source, track.sourceFile.linkText, ec)) {
          return leave(ReasonWithError("元のリンクを作り直せません: ", track.source, ec));
        }
      } else if (!dryRun_ && !Rebuild(journal_, track.source, track.sourceFile, track.destination,
                                      at.audio.span, false, ec)) {
        return leave(ReasonWithError("元のファイルを作り直せません: ", track.source, ec));
      }
    } else if (at.what == AtDestination::kChanged) {
      return leave(
          Reason("出力先のファイルが実行の後で変わっています (大きさ、inode、変更時刻か"
                 "音声のチェックサム)"));
    }

    if (at.what == AtDestination::kOurs) {
      if (track.existing == ExistingDestination::kReplace && track.prior) {
        result.actions.push_back(UndoAction::kRebuildPrior);
        if (!dryRun_ && !Rebuild(journal_, track.destination, *track.prior, track.destination,
                                 at.audio.span, true, ec)) {
          return leave(ReasonWithError("前のファイルを作り直せません: ", track.destination, ec));
        }
        if (!dryRun_) {
          NoteRestored(journal_, track.destination, *track.prior);
        }
      } else {
        result.actions.push_back(UndoAction::kRemoveCopy);
        if (!dryRun_ && !platform::RemoveName(track.destination, ec)) {
          return leave(
              ReasonWithError("出力先のファイルを削除できません: ", track.destination, ec));
        }
        destinationFree = true;
      }
    }

    if (track.existing == ExistingDestination::kTrash && track.prior &&
        at.what != AtDestination::kPrior) {
      std::optional<platform::TrashedFile> trashed = track.trashed;
      if (!trashed) {
        // Killed between the trash and its record.
        trashed = platform::FindInTrash(track.destination, track.prior->facts.identity);
      }
      std::error_code missing;
      if (!trashed || !platform::FactsOf(trashed->file, missing)) {
        if (!track.trashed && at.what == AtDestination::kNothing) {
          return leave(Reason("前のファイルがごみ箱に見つかりません"));
        }
        return leave(Reason("ごみ箱に移した前のファイルがごみ箱にありません"));
      }
      result.trashed = trashed->file;
      if (!destinationFree) {
        return leave(Reason("ごみ箱に移した前のファイルを戻す場所に別のファイルがあります"));
      }
      result.actions.push_back(UndoAction::kRestoreTrashed);
      if (!dryRun_ && !platform::RestoreFromTrash(*trashed, track.destination, ec)) {
        return leave(ReasonWithError("ごみ箱からファイルを戻せません: ", track.destination, ec));
      }
      if (!dryRun_) {
        NoteRestored(journal_, track.destination, *track.prior);
      }
    }
    return result;
  }

 private:
  const RunJournal& journal_;
  bool dryRun_;
};

}  // namespace

UndoResult UndoRun(const RunJournal& journal, bool dryRun) {
  UndoResult result;
  platform::RecordFile record;
  if (!dryRun) {
    std::error_code ec;
    record = platform::RecordFile::OpenForAppend(journal.path, ec);
    if (!record.IsOpen() ||
        !record.Append(UndoLine(static_cast<std::int64_t>(std::time(nullptr))), ec) ||
        !record.Flush(ec)) {
      result.journalError = detail_text::PathError(journal.path, ec);
      return result;
    }
  }
  const auto note = [&](const std::string& line) {
    std::error_code ignored;
    if (!dryRun) {
      record.Append(line, ignored);
    }
  };
  Undoer undoer(journal, dryRun);
  bool complete = true;
  for (auto track = journal.tracks.rbegin(); track != journal.tracks.rend(); ++track) {
    UndoTrack undone = undoer.Track(*track);
    note(undone.left ? LeftLine(undone.slot, undone.reason) : UndoneLine(undone.slot));
    complete = complete && !undone.left;
    result.tracks.push_back(std::move(undone));
  }
  if (!dryRun) {
    // What a killed copy of the run left there (a locked hidden name where the file system has
    // no unnamed files) goes too, or the directory would stay.
    platform::RemoveStaleTemporaryFiles(journal.directory);
  }
  for (auto directory = journal.created.rbegin(); directory != journal.created.rend();
       ++directory) {
    std::error_code ec;
    std::optional<std::vector<std::string>> names = platform::NamesIn(*directory, ec);
    if (!names) {
      continue;  // gone already
    }
    if (!names->empty() || (!dryRun && !platform::RemoveEmptyDirectory(*directory, ec))) {
      result.keptDirectories.push_back(*directory);
      continue;
    }
    result.removedDirectories.push_back(*directory);
  }
  if (dryRun) {
    // What the tracks would leave decides what would stay; a dry run removes nothing.
    result.complete = complete;
    return result;
  }
  note(UndoEndLine(complete));
  result.complete = complete;
  return result;
}

const RunJournal* NewestToUndo(const std::vector<RunJournal>& runs,
                               const std::optional<std::string>& settings) {
  for (const RunJournal& run : runs) {
    if (run.undone) {
      continue;
    }
    if (settings && run.settings != *settings) {
      continue;
    }
    return &run;
  }
  return nullptr;
}

}  // namespace pelorin
