#include "convert/run_journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <set>
#include <sstream>

#include "convert/batch_record.h"
#include "convert/detail_text.h"
#include "convert/messages.h"
#include "convert/path_text.h"
#include "platform/system_error.h"
#include "platform/user_dirs.h"
#include "settings/settings_location.h"

namespace pelorin {
namespace {

constexpr std::string_view kMagic = "PELORIN-RUN";
constexpr std::string_view kSuffix = ".run";

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2 + 1);
  out += '=';  // so that an empty text is still a field
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::string> Unhex(std::string_view field) {
  if (field.empty() || field[0] != '=' || field.size() % 2 == 0) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(field.size() / 2);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 1; i + 1 < field.size(); i += 2) {
    const int hi = digit(field[i]);
    const int lo = digit(field[i + 1]);
    if (hi < 0 || lo < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string Time(const std::timespec& t) {
  return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// The fields of one line.
class Fields {
 public:
  explicit Fields(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      if (end > at) {
        fields_.push_back(line.substr(at, end - at));
      }
      at = end + 1;
    }
  }
  std::size_t Count() const { return fields_.size(); }
  std::string_view Word(std::size_t i) const { return i < fields_.size() ? fields_[i] : ""; }
  bool Number(std::size_t i, std::int64_t& out) {
    const std::string_view w = Word(i);
    const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
    ok_ = ok_ && ec == std::errc() && p == w.data() + w.size() && !w.empty();
    return ok_;
  }
  template <typename T>
  T Int(std::size_t i) {
    std::int64_t v = 0;
    Number(i, v);
    return static_cast<T>(v);
  }
  std::timespec When(std::size_t i) {
    const std::string_view w = Word(i);
    const std::size_t dot = w.find('.');
    std::timespec t{};
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
    const auto whole = [](std::string_view text, std::int64_t& out) {
      const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
      return !text.empty() && ec == std::errc() && p == text.data() + text.size();
    };
    ok_ = ok_ && dot != std::string_view::npos && whole(w.substr(0, dot), sec) &&
          whole(w.substr(dot + 1), nsec);
    t.tv_sec = static_cast<std::time_t>(sec);
    t.tv_nsec = static_cast<long>(nsec);
    return t;
  }
  std::string Text(std::size_t i) {
    std::optional<std::string> t = Unhex(Word(i));
    ok_ = ok_ && t.has_value();
    return t.value_or("");
  }
  bool Ok() const { return ok_; }

 private:
  std::vector<std::string_view> fields_;
  bool ok_ = true;
};

// A kept file in 12 fields.
std::string KeptFields(const KeptFile& kept) {
  const platform::FileFacts& f = kept.facts;
  std::ostringstream out;
  out << f.identity.device << ' ' << f.identity.inode << ' ' << f.size << ' ' << f.mode << ' '
      << Time(f.accessed) << ' ' << Time(f.modified) << ' ' << Time(f.changed) << ' '
      << (f.link ? 1 : 0) << ' ' << kept.audio.begin << ' ' << kept.audio.end << ' '
      << Hex(kept.head) << ' ' << Hex(kept.tail);
  return out.str();
}

KeptFile ParseKept(Fields& f, std::size_t at) {
  KeptFile kept;
  kept.facts.identity.device = f.Int<std::uint64_t>(at);
  kept.facts.identity.inode = f.Int<std::uint64_t>(at + 1);
  kept.facts.size = f.Int<std::uint64_t>(at + 2);
  kept.facts.mode = f.Int<std::uint32_t>(at + 3);
  kept.facts.accessed = f.When(at + 4);
  kept.facts.modified = f.When(at + 5);
  kept.facts.changed = f.When(at + 6);
  kept.facts.link = f.Int<int>(at + 7) != 0;
  kept.facts.regular = !kept.facts.link;
  kept.audio.begin = f.Int<std::uint64_t>(at + 8);
  kept.audio.end = f.Int<std::uint64_t>(at + 9);
  kept.head = f.Text(at + 10);
  kept.tail = f.Text(at + 11);
  return kept;
}

JournalTrack* TrackOf(RunJournal& journal, std::int64_t slot) {
  for (JournalTrack& track : journal.tracks) {
    if (track.slot == slot) {
      return &track;
    }
  }
  return nullptr;
}

// What the journal keeps of the file at `path`: the facts, and the bytes around its audio.
std::optional<KeptFile> Keep(std::string_view path, std::error_code& ec) {
  std::optional<platform::FileFacts> facts = platform::FactsOf(path, ec);
  if (!facts) {
    return std::nullopt;
  }
  KeptFile kept;
  kept.facts = *facts;
  if (facts->link) {
    // A link is copied, never renamed, and removed after the copy: the undo makes it again.
    std::optional<std::string> text = platform::ReadLinkText(path, ec);
    if (!text) {
      return std::nullopt;
    }
    kept.head = std::move(*text);
    return kept;
  }
  const std::optional<AudioSpan> span = AudioSpanOfFile(path, facts->size, ec);
  if (!span) {
    return std::nullopt;
  }
  kept.audio = *span;
  if (!platform::ReadRange(path, 0, span->begin, kept.head, ec) ||
      !platform::ReadRange(path, span->end, facts->size - span->end, kept.tail, ec)) {
    return std::nullopt;
  }
  return kept;
}

// The directories that creating `directory` (Windows form, ending with '\') makes, outermost
// first.
std::vector<std::string> MissingDirectories(std::string directory) {
  std::vector<std::string> missing;
  while (EndsWithSeparator(directory)) {
    directory.pop_back();
  }
  while (directory.size() > 3) {
    std::error_code ec;
    if (platform::FactsOf(directory, ec) || (ec != std::errc::no_such_file_or_directory)) {
      break;
    }
    missing.insert(missing.begin(), directory);
    const std::size_t cut = LastSeparator(directory);
    if (cut == std::string::npos) {
      break;
    }
    directory.resize(cut);
  }
  return missing;
}

std::string NewRunId(std::int64_t now, int attempt) {
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, attempt);
  return text;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!EndsWithSeparator(path)) {
    path += '\\';
  }
  path += name;
  return path;
}

std::vector<std::string> JournalNames(std::string_view directory) {
  std::error_code ec;
  std::vector<std::string> names =
      platform::NamesIn(directory, ec).value_or(std::vector<std::string>{});
  std::erase_if(names, [](const std::string& name) {
    return name.size() <= kSuffix.size() || !name.ends_with(kSuffix) || name[0] == '.';
  });
  std::sort(names.begin(), names.end());  // the ids sort by time
  return names;
}

}  // namespace

std::string_view RunState(const RunJournal& journal) {
  if (journal.undone) {
    return "undone";
  }
  return journal.end.empty() ? "killed" : "done";
}

std::string FormatJournalHeader(const RunJournal& journal) {
  std::ostringstream out;
  out << kMagic << ' ' << kJournalVersion << '\n';
  out << "id " << journal.id << '\n';
  out << "time " << journal.time << '\n';
  out << "settings " << Hex(journal.settings) << '\n';
  out << "album " << Hex(journal.album) << '\n';
  out << "mode " << (journal.move ? "move" : "copy") << '\n';
  out << "switches " << Hex(journal.switches) << '\n';
  out << "directory " << Hex(journal.directory) << '\n';
  for (const std::string& created : journal.created) {
    out << "create " << Hex(created) << '\n';
  }
  for (const JournalTrack& track : journal.tracks) {
    out << "track " << track.slot << ' ' << Hex(track.source) << ' ' << Hex(track.destination)
        << ' ' << KeptFields(track.sourceFile) << '\n';
    if (track.prior) {
      out << (track.existing == ExistingDestination::kTrash ? "trash " : "replace ") << track.slot
          << ' ' << KeptFields(*track.prior) << '\n';
    }
  }
  out << "begin\n";
  return out.str();
}

std::optional<RunJournal> ParseJournal(std::string_view text) {
  RunJournal journal;
  bool first = true;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      break;  // a line cut short by a kill
    }
    Fields f(text.substr(at, end - at));
    at = end + 1;
    const std::string_view key = f.Word(0);
    if (first) {
      if (key != kMagic || f.Int<int>(1) != kJournalVersion || !f.Ok()) {
        return std::nullopt;
      }
      first = false;
      continue;
    }
    if (!journal.complete) {
      if (key == "id") {
        journal.id = std::string(f.Word(1));
      } else if (key == "time") {
        journal.time = f.Int<std::int64_t>(1);
      } else if (key == "settings") {
        journal.settings = f.Text(1);
      } else if (key == "album") {
        journal.album = f.Text(1);
      } else if (key == "mode") {
        journal.move = f.Word(1) == "move";
      } else if (key == "switches") {
        journal.switches = f.Text(1);
      } else if (key == "directory") {
        journal.directory = f.Text(1);
      } else if (key == "create") {
        journal.created.push_back(f.Text(1));
      } else if (key == "track" && f.Count() == 16) {
        JournalTrack track;
        track.slot = f.Int<int>(1);
        track.source = f.Text(2);
        track.destination = f.Text(3);
        track.sourceFile = ParseKept(f, 4);
        journal.tracks.push_back(std::move(track));
      } else if ((key == "trash" || key == "replace") && f.Count() == 14) {
        JournalTrack* track = TrackOf(journal, f.Int<int>(1));
        if (track == nullptr) {
          return std::nullopt;
        }
        track->prior = ParseKept(f, 2);
        track->existing =
            key == "trash" ? ExistingDestination::kTrash : ExistingDestination::kReplace;
      } else if (key == "begin") {
        journal.complete = true;
      } else {
        return std::nullopt;
      }
      if (!f.Ok()) {
        return std::nullopt;
      }
      continue;
    }
    // Appended records: one that cannot be read is skipped, the undo checks the disk.
    JournalTrack* track = f.Count() > 1 ? TrackOf(journal, f.Int<int>(1)) : nullptr;
    if (key == "trashed" && track != nullptr && f.Count() == 4) {
      platform::TrashedFile trashed{f.Text(2), f.Text(3)};
      if (f.Ok()) {
        track->trashed = std::move(trashed);
      }
    } else if (key == "step" && track != nullptr && f.Count() == 7) {
      StepRecord step;
      step.identity.device = f.Int<std::uint64_t>(2);
      step.identity.inode = f.Int<std::uint64_t>(3);
      step.size = f.Int<std::uint64_t>(4);
      step.changed = f.When(5);
      step.audioChecksum = f.Int<std::uint32_t>(6);
      if (f.Ok()) {
        track->step = step;
      }
    } else if (key == "end") {
      journal.end = std::string(f.Word(1));
    } else if (key == "undo") {
      ++journal.undos;
      journal.undone = false;
    } else if (key == "undo-end") {
      journal.undone = f.Word(1) == "complete";
    }
  }
  if (first || !journal.complete) {
    return std::nullopt;
  }
  return journal;
}

std::optional<RunJournal> ReadJournal(std::string_view path, std::error_code& ec) {
  std::optional<platform::FileFacts> facts = platform::FactsOf(path, ec);
  if (!facts) {
    return std::nullopt;
  }
  std::string text;
  if (!platform::ReadRange(path, 0, facts->size, text, ec)) {
    return std::nullopt;
  }
  std::optional<RunJournal> journal = ParseJournal(text);
  if (!journal) {
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return std::nullopt;
  }
  journal->path = std::string(path);
  return journal;
}

std::string TrashedLine(int slot, const platform::TrashedFile& trashed) {
  return "trashed " + std::to_string(slot) + " " + Hex(trashed.file) + " " + Hex(trashed.info) +
         "\n";
}

std::string StepLine(int slot, const StepRecord& step) {
  std::ostringstream out;
  out << "step " << slot << ' ' << step.identity.device << ' ' << step.identity.inode << ' '
      << step.size << ' ' << Time(step.changed) << ' ' << step.audioChecksum << '\n';
  return out.str();
}

std::optional<StepRecord> StepRecordOf(std::string_view path) {
  std::error_code ec;
  const std::optional<platform::FileFacts> facts = platform::FactsOf(path, ec);
  if (!facts || !facts->regular) {
    return std::nullopt;
  }
  const std::optional<AudioSpan> span = AudioSpanOfFile(path, facts->size, ec);
  const std::optional<std::uint32_t> checksum =
      span ? SampledAudioChecksum(path, *span, ec) : std::nullopt;
  if (!checksum) {
    return std::nullopt;
  }
  return StepRecord{facts->identity, facts->size, facts->changed, *checksum};
}

std::string EndLine(std::string_view how) {
  return "end " + std::string(how) + "\n";
}

std::string UndoLine(std::int64_t time) {
  return "undo " + std::to_string(time) + "\n";
}

std::string UndoneLine(int slot) {
  return "undone " + std::to_string(slot) + "\n";
}

std::string LeftLine(int slot, std::string_view reason) {
  return "left " + std::to_string(slot) + " " + Hex(reason) + "\n";
}

std::string UndoEndLine(bool complete) {
  return complete ? "undo-end complete\n" : "undo-end partial\n";
}

std::optional<std::string> RunsDirectoryFor(std::string_view modulePath, std::string_view iniPath) {
  if (IsInstalledProgram(modulePath)) {
    const std::optional<std::string> state = platform::UserStateDirectory();
    if (!state) {
      return std::nullopt;
    }
    return JoinPath(*state, "pelorin\\runs");
  }
  const std::size_t cut = LastSeparator(iniPath);
  if (cut == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(iniPath.substr(0, cut + 1)) + "runs";
}

std::vector<RunJournal> ListRuns(std::string_view directory) {
  std::vector<RunJournal> runs;
  std::vector<std::string> names = JournalNames(directory);
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    std::error_code ec;
    if (std::optional<RunJournal> journal = ReadJournal(JoinPath(directory, *name), ec)) {
      runs.push_back(std::move(*journal));
    }
  }
  return runs;
}

std::variant<JournalWriter, RunFailure> JournalWriter::Begin(std::string_view directory,
                                                             const RunPlan& plan,
                                                             std::string_view settings,
                                                             std::string_view switches,
                                                             std::string_view album) {
  JournalWriter writer;
  RunJournal& journal = writer.journal_;
  journal.time = static_cast<std::int64_t>(std::time(nullptr));
  journal.settings = std::string(settings);
  journal.move = !plan.tracks.empty() && plan.tracks.front().move;
  journal.switches = std::string(switches);
  journal.directory = plan.directory;
  journal.album = std::string(album);
  if (plan.createDirectory) {
    journal.created = MissingDirectories(plan.directory);
  }
  for (const PlannedTrack& planned : plan.tracks) {
    JournalTrack track;
    track.slot = planned.slot;
    track.source = planned.source;
    track.destination = planned.destination;
    std::error_code ec;
    std::optional<KeptFile> source = Keep(planned.source, ec);
    if (!source) {
      return RunFailure{messages::kCopyFailed, planned.slot,
                        detail_text::PathError(planned.source, ec)};
    }
    track.sourceFile = std::move(*source);
    track.existing = planned.existing;
    if (planned.existing != ExistingDestination::kNone) {
      std::optional<KeptFile> prior = Keep(planned.destination, ec);
      if (!prior) {
        return RunFailure{messages::kCopyFailed, planned.slot,
                          detail_text::PathError(planned.destination, ec)};
      }
      track.prior = std::move(*prior);
    }
    journal.tracks.push_back(std::move(track));
  }

  std::error_code ec;
  const auto failure = [&](const std::string& path) {
    return RunFailure{messages::kCopyFailed, -1,
                      detail_text::PathReason(path, detail_text::Ours("実行の記録を書けません: ") +
                                                        platform::SystemReason(ec.value()))};
  };
  if (!platform::CreateDirectories(directory, ec)) {
    return failure(std::string(directory));
  }
  // A new name each time: two runs in one second take the next number.
  std::string path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    journal.id = NewRunId(journal.time, attempt);
    path = JoinPath(directory, journal.id + std::string(kSuffix));
    writer.file_ = platform::RecordFile::CreateNew(path, ec);
    if (writer.file_.IsOpen() || ec != std::errc::file_exists) {
      break;
    }
  }
  if (!writer.file_.IsOpen()) {
    return failure(path);
  }
  journal.path = path;
  journal.complete = true;
  if (!writer.file_.Append(FormatJournalHeader(journal), ec) || !writer.file_.Flush(ec)) {
    std::error_code ignored;
    platform::RemoveName(path, ignored);
    return failure(path);
  }
  // The oldest go once this one is safe; the runs of a batch stay while its record does, so
  // that the batch can be undone whole however many albums it filed.
  std::vector<std::string> names = JournalNames(directory);
  const std::set<std::string> held = RunsHeldByBatches(directory);
  std::erase_if(names, [&held](const std::string& name) {
    return held.contains(name.substr(0, name.size() - kSuffix.size()));
  });
  for (std::size_t i = 0; i + kRunsKept < names.size(); ++i) {
    std::error_code ignored;
    platform::RemoveName(JoinPath(directory, names[i]), ignored);
  }
  return writer;
}

void JournalWriter::Append(const std::string& line) {
  std::error_code ignored;
  file_.Append(line, ignored);
}

void JournalWriter::NoteTrashed(int slot, const platform::TrashedFile& trashed) {
  JournalTrack* track = TrackOf(journal_, slot);
  if (track != nullptr) {
    track->trashed = trashed;
  }
  Append(TrashedLine(slot, trashed));
}

void JournalWriter::NoteStep(const PlannedTrack& planned) {
  std::error_code ec;
  const std::optional<platform::FileFacts> facts = platform::FactsOf(planned.destination, ec);
  if (!facts || !facts->regular) {
    return;
  }
  JournalTrack* track = TrackOf(journal_, planned.slot);
  if (track != nullptr && track->prior && track->prior->facts.identity == facts->identity &&
      track->prior->facts.size == facts->size &&
      track->prior->facts.changed.tv_sec == facts->changed.tv_sec &&
      track->prior->facts.changed.tv_nsec == facts->changed.tv_nsec) {
    return;  // the step failed before it replaced the file that was there
  }
  const std::optional<StepRecord> recorded = StepRecordOf(planned.destination);
  if (!recorded) {
    return;
  }
  const StepRecord step = *recorded;
  if (track != nullptr) {
    track->step = step;
  }
  Append(StepLine(planned.slot, step));
}

void JournalWriter::NoteEnd(std::string_view how) {
  journal_.end = std::string(how);
  Append(EndLine(how));
}

}  // namespace pelorin
