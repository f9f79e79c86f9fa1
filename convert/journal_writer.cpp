#include "convert/journal_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "convert/batch_record.h"
#include "convert/crc32.h"
#include "convert/detail_text.h"
#include "convert/journal_reader.h"
#include "convert/messages.h"
#include "convert/path_text.h"
#include "platform/kept_link.h"
#include "platform/system_error.h"
#include "platform/trusted_files.h"

namespace pelorin {
namespace {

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
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, attempt);
  return text;
}

// The side file of a run being written: each piece streamed from the file it comes from.
class KeptWriter {
 public:
  // The side file is made at `path` with the first byte it must keep: a run of untagged
  // sources makes none.
  KeptWriter(platform::RecordFile& file, std::string path, std::string& made)
      : file_(file), path_(std::move(path)), made_(made) {}
  std::optional<KeptBytes> Keep(std::string_view path, std::uint64_t offset, std::uint64_t length,
                                std::error_code& ec) {
    if (length == 0) {
      return KeptBytes{file_.Size(), 0, Crc32().Value(), {}};
    }
    if (!file_.IsOpen()) {
      file_ = platform::RecordFile::CreateNew(path_, ec);
      if (!file_.IsOpen()) {
        failedWrite_ = true;
        return std::nullopt;
      }
      made_ = path_;
    }
    KeptBytes piece{file_.Size(), length, 0, {}};
    Crc32 crc;
    bool written = true;
    std::error_code writeError;
    const bool read = platform::ReadPieces(
        path, offset, length,
        [&](const unsigned char* data, std::size_t size) {
          crc.Update(data, size);
          written =
              written && file_.Append({reinterpret_cast<const char*>(data), size}, writeError);
        },
        ec);
    if (!read) {
      return std::nullopt;
    }
    if (!written) {
      ec = writeError;
      failedWrite_ = true;
      return std::nullopt;
    }
    piece.checksum = crc.Value();
    return piece;
  }
  bool FailedWrite() const { return failedWrite_; }

 private:
  platform::RecordFile& file_;
  std::string path_;
  std::string& made_;
  bool failedWrite_ = false;
};

// The moved sources a run keeps by a second name in its folder instead of copying the bytes
// around their audio into the side file: nothing written before the first step.
class SourceLinks {
 public:
  SourceLinks(std::string directory, std::string id, std::vector<std::string>& made,
              std::vector<KeptLink>& links)
      : directory_(std::move(directory)), id_(std::move(id)), made_(made), links_(links) {}
  // `kept` (the source at `path`, its facts and audio found) kept by a second name: its facts
  // after the link and its pieces in that file. False, with nothing made, where the source
  // cannot be kept so (another file system, one that has no hard links, a file that is not
  // the user's alone, one that changed meanwhile): the side file keeps it then.
  bool Keep(std::string_view path, int slot, KeptFile& kept) {
    const std::string name = KeptLinkName(id_, slot);
    const std::string link = JournalPath(directory_, name);
    std::error_code ec;
    const std::optional<platform::FileFacts> facts =
        platform::LinkKeptSource(path, link, kept.facts.identity, ec);
    if (!facts) {
      return false;
    }
    made_.push_back(link);
    const auto drop = [&] {
      platform::RemoveName(link, ec);
      made_.pop_back();
      return false;
    };
    if (facts->size != kept.facts.size || facts->modified.tv_sec != kept.facts.modified.tv_sec ||
        facts->modified.tv_nsec != kept.facts.modified.tv_nsec) {
      return drop();  // being written: its audio may lie elsewhere now
    }
    const platform::OwnChange change{kept.facts.changed, facts->changed};
    kept.facts = *facts;  // its change time moved with the new name
    // Their CRC-32s are taken with the whole audio's (TakeChecksums), in the same read.
    kept.head = Piece(name, 0, kept.audio.begin);
    kept.tail = Piece(name, kept.audio.end, facts->size - kept.audio.end);
    links_.push_back({slot, link, facts->identity, kept.audio, change});
    return true;
  }
  // Where the linked source of `slot` is.
  std::string LinkOf(int slot) const { return JournalPath(directory_, KeptLinkName(id_, slot)); }

 private:
  static KeptBytes Piece(const std::string& name, std::uint64_t offset, std::uint64_t length) {
    return length == 0 ? KeptBytes{offset, 0, Crc32().Value(), {}}
                       : KeptBytes{offset, length, 0, name};
  }

  std::string directory_;
  std::string id_;
  std::vector<std::string>& made_;
  std::vector<KeptLink>& links_;
};

// What the journal keeps of the file at `path`: its facts and where its audio lies, and with
// `keep` the bytes around the audio, into the side file.
std::optional<KeptFile> Describe(std::string_view path, KeptWriter* keep, std::error_code& ec,
                                 SourceLinks* links = nullptr, int slot = 0) {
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
    kept.linkText = std::move(*text);
    return kept;
  }
  const std::optional<AudioSpan> span = AudioSpanOfFile(path, facts->size, ec);
  if (!span) {
    return std::nullopt;
  }
  kept.audio = *span;
  const bool around = span->begin > 0 || span->end < facts->size;
  if (keep != nullptr && around && links != nullptr && links->Keep(path, slot, kept)) {
    return kept;
  }
  if (keep != nullptr) {
    kept.head = keep->Keep(path, 0, span->begin, ec);
    if (!kept.head) {
      return std::nullopt;
    }
    kept.tail = keep->Keep(path, span->end, facts->size - span->end, ec);
    if (!kept.tail) {
      return std::nullopt;
    }
  }
  return kept;
}

// The time a journal records, from the first bytes of its header alone (it is the second field
// written): pruning looks at every journal of the folder at every run, and needs no more.
std::optional<std::int64_t> RecordedTime(const platform::TrustedFile& file) {
  std::string bytes;
  std::error_code ec;
  if (!file.Read(0, kJournalPrefixSize + 256, bytes, ec)) {
    return std::nullopt;
  }
  return RecordedTimeIn(bytes);
}

// A journal in the folder, for pruning: its id, recorded time and bytes.
struct Held {
  std::string name;
  std::int64_t time = 0;
  std::uint64_t bytes = 0;
  bool kept = false;               // it has a side file
  std::vector<std::string> links;  // the second names of its moved sources
};

// The second names of moved sources in `directory`, by the id of the run that made them.
std::map<std::string, std::vector<std::string>> LinksByRun(std::string_view directory) {
  std::map<std::string, std::vector<std::string>> links;
  std::error_code ec;
  for (const std::string& name :
       platform::NamesIn(directory, ec).value_or(std::vector<std::string>{})) {
    const std::size_t cut = name.rfind(std::string(kKeptSuffix) + ".");
    if (cut != std::string::npos && cut > 0 && IsKeptLinkOf(name, name.substr(0, cut))) {
      links[name.substr(0, cut)].push_back(name);
    }
  }
  return links;
}

// What pruning needs of the journal `name` in `directory`; nothing when it is not ours to
// remove (not trusted).
std::optional<Held> HeldOf(std::string_view directory, const std::string& name,
                           const std::map<std::string, std::vector<std::string>>& links) {
  const std::string path = JournalPath(directory, name);
  platform::Trust trust;
  const platform::TrustedFile file = platform::TrustedFile::Open(path, trust);
  if (!file.IsOpen()) {
    return std::nullopt;
  }
  Held entry{name, static_cast<std::int64_t>(file.ModifiedSeconds()), file.Size(), false, {}};
  if (const std::optional<std::int64_t> time = RecordedTime(file)) {
    entry.time = *time;
  }
  std::error_code ec;
  if (const std::optional<platform::FileFacts> kept = platform::FactsOf(KeptPathOf(path), ec)) {
    entry.bytes += kept->size;
    entry.kept = true;
  }
  // A second name takes what is left of its file on the disk once the source is gone: the
  // bytes around the audio, as a side file would (the whole file, should a run have been
  // killed before it gave the audio back). While the source is there, as in the run under way,
  // its blocks are the user's and count for nothing here.
  if (const auto it = links.find(name.substr(0, name.size() - kJournalSuffix.size()));
      it != links.end()) {
    for (const std::string& link : it->second) {
      entry.links.push_back(JournalPath(directory, link));
      entry.bytes += platform::KeptAloneBytes(entry.links.back());
    }
  }
  return entry;
}

// Removes the oldest journals (by the time each records; one that cannot be read by its file's
// time) beyond what is kept, never `current`.
void Prune(std::string_view directory, const std::string& current) {
  std::vector<Held> held;
  std::uint64_t total = 0;
  // The runs of a batch stay while its record does, so that the batch can be undone whole
  // however many albums it filed; they do not count against the others.
  const std::set<std::string> batched = RunsHeldByBatches(directory);
  const std::map<std::string, std::vector<std::string>> links = LinksByRun(directory);
  for (const std::string& name : JournalNames(directory)) {
    if (batched.contains(name.substr(0, name.size() - kJournalSuffix.size()))) {
      continue;
    }
    std::optional<Held> entry = HeldOf(directory, name, links);
    if (!entry) {
      continue;  // not ours to remove
    }
    total += entry->bytes;
    if (name != current) {
      held.push_back(std::move(*entry));
    }
  }
  std::size_t count = held.size() + (current.empty() ? 0 : 1);  // and the run under way
  if (count <= kRunsKept && total <= kRunsBytesKept) {
    return;
  }
  std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
    return a.time != b.time ? a.time < b.time : a.name < b.name;
  });
  for (const Held& old : held) {
    if (count <= kRunsKept && total <= kRunsBytesKept) {
      break;
    }
    // An old journal going needs no flush: nothing relies on its absence.
    const std::string path = JournalPath(directory, old.name);
    for (const std::string& link : old.links) {
      platform::RemoveRecord(link);
    }
    if (old.kept) {
      platform::RemoveRecord(KeptPathOf(path));
    }
    platform::RemoveRecord(path);
    --count;
    total -= std::min(total, old.bytes);
  }
}

// A checksum of a file's whole audio that the journal records (see Begin).
struct ChecksumJob {
  std::string path;
  AudioSpan audio;
  std::size_t track = 0;  // index in the journal's tracks
  bool prior = false;     // of the file at the destination, not of the source
  int slot = 0;
  std::optional<std::uint32_t> value;
  std::error_code ec;
  // A source kept by a second name (`path`, `size` bytes): the CRC-32s of the pieces around
  // its audio too.
  bool pieces = false;
  std::uint64_t size = 0;
  std::uint32_t head = 0;
  std::uint32_t tail = 0;
};

// The job's checksums, its file read once.
void Take(ChecksumJob& job) {
  if (!job.pieces) {
    job.value = AudioChecksum(job.path, job.audio, job.ec);
    return;
  }
  Crc32 head;
  Crc32 audio;
  Crc32 tail;
  std::uint64_t at = 0;
  const auto sink = [&](const unsigned char* data, std::size_t size) {
    while (size > 0) {
      Crc32& crc = at < job.audio.begin ? head : at < job.audio.end ? audio : tail;
      const std::uint64_t limit = at < job.audio.begin ? job.audio.begin
                                  : at < job.audio.end ? job.audio.end
                                                       : job.size;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - at));
      crc.Update(data, n);
      data += n;
      size -= n;
      at += n;
    }
  };
  if (platform::ReadPieces(job.path, 0, job.size, sink, job.ec)) {
    job.value = audio.Value();
    job.head = head.Value();
    job.tail = tail.Value();
  }
}

// A piece of a job's audio whose CRC-32 one thread takes; a job with pieces around its audio
// is one slice, read whole.
struct ChecksumSlice {
  std::size_t job = 0;
  std::uint64_t begin = 0;
  std::uint64_t length = 0;
  std::optional<std::uint32_t> value;
  std::error_code ec;
};

// Slices of this size keep every thread busy to the end however the files' sizes fall.
constexpr std::uint64_t kChecksumSlice = 2 << 20;

std::vector<ChecksumSlice> SlicesOf(const std::vector<ChecksumJob>& jobs) {
  std::vector<ChecksumSlice> slices;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const AudioSpan& audio = jobs[j].audio;
    if (jobs[j].pieces || audio.Length() <= kChecksumSlice) {
      slices.push_back({j, audio.begin, audio.Length(), {}, {}});
      continue;
    }
    for (std::uint64_t at = audio.begin; at < audio.end; at += kChecksumSlice) {
      slices.push_back({j, at, std::min(kChecksumSlice, audio.end - at), {}, {}});
    }
  }
  return slices;
}

void Take(ChecksumSlice& slice, ChecksumJob& job) {
  if (job.pieces) {
    Take(job);
    return;
  }
  Crc32 crc;
  if (platform::ReadPieces(
          job.path, slice.begin, slice.length,
          [&crc](const unsigned char* data, std::size_t size) { crc.Update(data, size); },
          slice.ec)) {
    slice.value = crc.Value();
  }
}

// Computes every job's checksum, the files read side by side in slices (on a warm cache the
// CRC is what costs), and puts them into `journal`; the first failure, in track order, as
// message 6 with its path.
std::optional<RunFailure> TakeChecksums(std::vector<ChecksumJob>& jobs, RunJournal& journal) {
  std::vector<ChecksumSlice> slices = SlicesOf(jobs);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < slices.size(); i = next++) {
      Take(slices[i], jobs[slices[i].job]);
    }
  };
  const std::size_t helpers =
      std::min<std::size_t>(slices.empty() ? 0 : slices.size() - 1,
                            std::max(1u, std::thread::hardware_concurrency()) - 1);
  std::vector<std::thread> threads;
  threads.reserve(std::min<std::size_t>(helpers, 7));
  for (std::size_t i = 0; i < std::min<std::size_t>(helpers, 7); ++i) {
    threads.emplace_back(work);
  }
  work();
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Each job's slices, in order, make its checksum (a job with pieces has its own already).
  for (const ChecksumSlice& slice : slices) {
    ChecksumJob& job = jobs[slice.job];
    if (job.pieces) {
      continue;
    }
    if (!slice.value) {
      job.ec = job.ec ? job.ec : slice.ec;
      job.value.reset();
      continue;
    }
    if (slice.begin == job.audio.begin) {
      job.value = slice.value;
    } else if (job.value) {
      job.value = static_cast<std::uint32_t>(
          ::crc32_combine64(*job.value, *slice.value, static_cast<z_off64_t>(slice.length)));
    }
  }
  for (const ChecksumJob& job : jobs) {
    if (!job.value) {
      return RunFailure{messages::kCopyFailed, job.slot, detail_text::PathError(job.path, job.ec)};
    }
    JournalTrack& track = journal.tracks[job.track];
    (job.prior ? track.prior->audioChecksum : track.sourceFile.audioChecksum) = job.value;
    if (job.pieces) {
      KeptFile& kept = track.sourceFile;
      if (kept.head && kept.head->length != 0) {
        kept.head->checksum = job.head;
      }
      if (kept.tail && kept.tail->length != 0) {
        kept.tail->checksum = job.tail;
      }
    }
  }
  return std::nullopt;
}

RunFailure JournalFailure(const std::string& path, std::string reason) {
  return RunFailure{
      messages::kCopyFailed, -1,
      detail_text::PathReason(path, detail_text::Ours(detail_text::kJournalUnwritable, {reason}))};
}

// Nothing of a journal that did not begin stays behind.
struct Abandon {
  std::string journal;
  std::string kept;
  std::vector<std::string> links;
  bool keep = false;
  ~Abandon() {
    if (!keep) {
      std::error_code ignored;
      for (const std::string& link : links) {
        platform::RemoveName(link, ignored);
      }
      if (!kept.empty()) {
        platform::RemoveName(kept, ignored);
      }
      platform::RemoveName(journal, ignored);
    }
  }
};

// A move whose step copies the source (with its tags) before removing it, so that the source's
// file is never the copy: the one kind a second name can keep (a move without tags is a rename,
// whose file goes on as the copy).
bool CopiesThenRemoves(const PlannedTrack& planned) {
  return planned.move && !planned.renamesOwnSource && planned.tag == 1 &&
         (planned.tagV11 == 1 || planned.tagV20 == 1);
}

// A planned track as the journal keeps it (the bytes it keeps go through `kept`, the whole-audio
// checksums it needs to `checksums`); `index` is its place among the journal's tracks.
std::variant<JournalTrack, RunFailure> DescribeTrack(const PlannedTrack& planned, std::size_t index,
                                                     KeptWriter* kept, SourceLinks& links,
                                                     const std::string& keptPath,
                                                     std::vector<ChecksumJob>& checksums) {
  std::error_code ec;
  const auto failure = [&](const std::string& path) {
    if (kept != nullptr && kept->FailedWrite()) {
      return JournalFailure(keptPath, platform::SystemReason(ec));
    }
    return RunFailure{messages::kCopyFailed, planned.slot, detail_text::PathError(path, ec)};
  };
  JournalTrack track;
  track.slot = planned.slot;
  track.source = planned.source;
  track.destination = planned.destination;
  // A copy's undo never needs its source's bytes; a move's rebuilds the source from them.
  std::optional<KeptFile> source =
      Describe(planned.source, planned.move ? kept : nullptr, ec,
               CopiesThenRemoves(planned) ? &links : nullptr, planned.slot);
  if (!source) {
    return failure(planned.source);
  }
  if (planned.move && source->facts.regular) {
    // Once a moved source is gone, only this tells its copy from a look-alike.
    ChecksumJob job{planned.source, source->audio, index, false, planned.slot, {}, {}};
    if ((source->head && !source->head->file.empty()) ||
        (source->tail && !source->tail->file.empty())) {
      job.path = links.LinkOf(planned.slot);  // ours: the name the undo reads
      job.pieces = true;
      job.size = source->facts.size;
    }
    checksums.push_back(std::move(job));
  }
  track.sourceFile = std::move(*source);
  track.existing = planned.existing;
  track.existingPath = planned.existingPath;
  if (planned.existing == ExistingDestination::kNone) {
    return track;
  }
  // A re-tag's undo rebuilds the file it replaced around the same audio; a trashed file comes
  // back whole from the trash. The file as the directory spells it (on a stick perhaps another
  // spelling).
  const std::string& existing = ExistingPathOf(planned);
  std::optional<KeptFile> prior =
      Describe(existing, planned.existing == ExistingDestination::kReplace ? kept : nullptr, ec);
  if (!prior) {
    return failure(existing);
  }
  if (planned.existing == ExistingDestination::kTrash && prior->facts.regular) {
    // What tells the file in the trash from another that took its trash name later.
    checksums.push_back({existing, prior->audio, index, true, planned.slot, {}, {}});
  }
  track.prior = std::move(*prior);
  return track;
}

}  // namespace

std::variant<JournalWriter, RunFailure> JournalWriter::Begin(std::string_view directory,
                                                             const RunPlan& plan,
                                                             std::string_view settings,
                                                             std::string_view switches,
                                                             std::string_view album) {
  std::variant<JournalWriter, RunFailure> made =
      Make(directory, plan, settings, switches, album, nullptr, true);
  if (const JournalWriter* writer = std::get_if<JournalWriter>(&made)) {
    Prune(directory, std::string(FileNamePart(writer->journal_.path)));
  }
  return made;
}

std::variant<JournalWriter, RunFailure> JournalWriter::Prepare(
    std::string_view directory, const RunPlan& plan, std::string_view settings,
    std::string_view switches, std::string_view album, RunIds& ids) {
  return Make(directory, plan, settings, switches, album, &ids, false);
}

std::variant<JournalWriter, RunFailure> JournalWriter::Make(
    std::string_view directory, const RunPlan& plan, std::string_view settings,
    std::string_view switches, std::string_view album, RunIds* ids, bool flush) {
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
  if (std::optional<RunFailure> failed = writer.CreateIn(directory, ids)) {
    return *failed;
  }
  Abandon abandon{journal.path, {}, {}};

  const bool keepsBytes = std::any_of(plan.tracks.begin(), plan.tracks.end(), [](const auto& t) {
    return t.move || t.existing == ExistingDestination::kReplace;
  });
  std::optional<KeptWriter> kept;
  if (keepsBytes) {
    journal.kept = KeptPathOf(journal.path);
    kept.emplace(writer.kept_, journal.kept, abandon.kept);
  }
  SourceLinks links(std::string(directory), journal.id, abandon.links, writer.links_);
  std::vector<ChecksumJob> checksums;
  for (const PlannedTrack& planned : plan.tracks) {
    std::variant<JournalTrack, RunFailure> track = DescribeTrack(
        planned, journal.tracks.size(), kept ? &*kept : nullptr, links, journal.kept, checksums);
    if (const RunFailure* failed = std::get_if<RunFailure>(&track)) {
      return *failed;
    }
    journal.tracks.push_back(std::move(std::get<JournalTrack>(track)));
  }
  if (std::optional<RunFailure> failed = TakeChecksums(checksums, journal)) {
    return *failed;
  }
  if (std::optional<RunFailure> failed = writer.WriteHeader(flush)) {
    return *failed;
  }
  if (flush) {
    if (std::optional<RunFailure> failed = writer.ReadBack()) {
      return *failed;
    }
  }
  abandon.keep = true;
  return writer;
}

std::optional<RunFailure> JournalWriter::CreateIn(std::string_view directory, RunIds* ids) {
  std::error_code ec;
  if (!platform::CreateDirectories(directory, ec)) {
    return JournalFailure(std::string(directory), platform::SystemReason(ec));
  }
  if (const platform::Trust trust = platform::TrustOfFolder(directory); !trust.Trusted()) {
    return JournalFailure(trust.where, platform::DistrustReason(trust));
  }
  // A new name each time, never one that is there: two runs in one second take the next number.
  // A caller making many journals at once says where its numbers are, so that each new name is
  // found at the first try.
  const int first = ids != nullptr && ids->time == journal_.time ? ids->next : 0;
  std::string path;
  for (int attempt = first; attempt < first + 100; ++attempt) {
    journal_.id = NewRunId(journal_.time, attempt);
    path = JournalPath(directory, journal_.id + std::string(kJournalSuffix));
    file_ = platform::RecordFile::CreateNew(path, ec);
    if (file_.IsOpen() || ec != std::errc::file_exists) {
      if (ids != nullptr) {
        *ids = RunIds{journal_.time, attempt + 1};
      }
      break;
    }
  }
  if (!file_.IsOpen()) {
    return JournalFailure(path, platform::SystemReason(ec));
  }
  journal_.path = path;
  return std::nullopt;
}

std::optional<RunFailure> JournalWriter::WriteHeader(bool flush) {
  std::error_code ec;
  // What the run keeps is on the disk before the journal that names it.
  if (std::string failed; flush && !FlushLinks(failed, ec)) {
    return JournalFailure(failed, platform::SystemReason(ec));
  }
  if (!kept_.IsOpen()) {
    journal_.kept.clear();  // nothing around any audio (untagged sources): no side file
  } else {
    journal_.keptSize = kept_.Size();
    if (flush && !kept_.Flush(ec)) {
      return JournalFailure(journal_.kept, platform::SystemReason(ec));
    }
  }
  journal_.complete = true;
  const std::string header = FormatJournalHeader(journal_);
  if (!file_.Append(header, ec) || (flush && !file_.Flush(ec))) {
    return JournalFailure(journal_.path, platform::SystemReason(ec));
  }
  if (flush) {
    kept_ = platform::RecordFile();
  }
  return std::nullopt;
}

std::optional<RunFailure> JournalWriter::ReadBack() {
  // What the disk gives back is what the undo will read: the header read again, as a reader
  // reads it, and it must say the same.
  std::error_code ec;
  const std::string header = FormatJournalHeader(journal_);
  std::optional<RunJournal> back = ReadJournal(journal_.path, ec);
  if (!back || FormatJournalHeader(*back) != header) {
    if (!ec) {
      ec = std::make_error_code(std::errc::illegal_byte_sequence);
    }
    return JournalFailure(journal_.path, platform::SystemReason(ec));
  }
  return std::nullopt;
}

bool JournalWriter::FlushLinks(std::string& failed, std::error_code& ec) const {
  std::vector<std::string> linked;
  for (const KeptLink& link : links_) {
    linked.push_back(link.path);
  }
  return platform::FlushKeptLinks(linked, failed, ec);
}

std::optional<RunFailure> JournalWriter::Seal() {
  std::error_code ec;
  if (std::string failed; !FlushLinks(failed, ec)) {
    return JournalFailure(failed, platform::SystemReason(ec));
  }
  if (kept_.IsOpen() && !kept_.FlushBytes(ec)) {
    return JournalFailure(journal_.kept, platform::SystemReason(ec));
  }
  if (!file_.FlushBytes(ec)) {
    return JournalFailure(journal_.path, platform::SystemReason(ec));
  }
  kept_ = platform::RecordFile();
  file_ = platform::RecordFile();
  return ReadBack();
}

bool JournalWriter::Reopen(std::error_code& ec) {
  const std::uint64_t sealed = FormatJournalHeader(journal_).size();
  file_ = platform::RecordFile::OpenForAppend(journal_.path, ec);
  if (file_.IsOpen() && file_.Size() != sealed) {
    // Written to since it was sealed: not the journal this run may add to.
    file_ = platform::RecordFile();
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
  }
  return file_.IsOpen();
}

std::optional<RunFailure> FlushJournalFolder(std::string_view directory) {
  std::error_code ec;
  if (!platform::FlushFolder(directory, ec)) {
    return JournalFailure(std::string(directory), platform::SystemReason(ec));
  }
  return std::nullopt;
}

void PruneJournals(std::string_view directory) {
  Prune(directory, {});
}

std::vector<std::string> KeptBesideJournal(const RunJournal& journal) {
  std::vector<std::string> kept;
  const std::size_t cut = journal.path.rfind('\\');
  if (cut == std::string::npos || journal.id.empty()) {
    return kept;
  }
  const std::string directory = journal.path.substr(0, cut);
  const std::map<std::string, std::vector<std::string>> links = LinksByRun(directory);
  if (const auto it = links.find(journal.id); it != links.end()) {
    for (const std::string& link : it->second) {
      kept.push_back(JournalPath(directory, link));
    }
  }
  std::error_code ec;
  if (const std::string side = KeptPathOf(journal.path); platform::FactsOf(side, ec)) {
    kept.push_back(side);
  }
  return kept;
}

void JournalWriter::Append(const std::string& line) {
  std::error_code ignored;
  file_.Append(line, ignored);
}

void JournalWriter::NoteTrashed(int slot, const platform::TrashedFile& trashed) {
  for (JournalTrack& track : journal_.tracks) {
    if (track.slot == slot) {
      track.trashed = trashed;
    }
  }
  Append(TrashedLine(slot, trashed));
}

std::optional<platform::OwnChange> JournalWriter::SourceLinked(int slot) const {
  for (const KeptLink& link : links_) {
    if (link.slot == slot) {
      return link.change;
    }
  }
  return std::nullopt;
}

void JournalWriter::NoteStep(const PlannedTrack& planned) {
  // A source the step removed is kept by our name alone now: only the bytes around its audio
  // stay on the disk, as a side file would have kept them.
  // Beside the next steps: giving blocks back waits for the file system's journal, and
  // nothing depends on it.
  for (const KeptLink& link : links_) {
    if (link.slot == planned.slot) {
      punches_.push_back(std::async(std::launch::async, [link] {
        platform::PunchKeptAudio(link.path, link.identity, link.audio.begin, link.audio.end);
      }));
    }
  }
  std::error_code ec;
  const std::optional<platform::FileFacts> facts = platform::FactsOf(planned.destination, ec);
  if (!facts || !facts->regular) {
    return;
  }
  JournalTrack* track = nullptr;
  for (JournalTrack& candidate : journal_.tracks) {
    if (candidate.slot == planned.slot) {
      track = &candidate;
    }
  }
  if (track != nullptr && track->prior && facts->SameContentAs(track->prior->facts)) {
    return;  // the step failed before it replaced the file that was there
  }
  const std::optional<StepRecord> recorded = StepRecordOf(planned.destination);
  if (!recorded) {
    return;
  }
  if (track != nullptr) {
    track->step = *recorded;
  }
  Append(StepLine(planned.slot, *recorded));
}

void JournalWriter::NoteDone(int slot) {
  for (JournalTrack& track : journal_.tracks) {
    if (track.slot == slot) {
      track.done = true;
    }
  }
  Append(DoneLine(slot));
}

void JournalWriter::NoteAside(int slot, std::string_view path) {
  for (JournalTrack& track : journal_.tracks) {
    if (track.slot == slot) {
      track.asides.emplace_back(path);
    }
  }
  Append(AsideLine(slot, path));
}

void JournalWriter::NoteEnd(std::string_view how) {
  journal_.end = std::string(how);
  Append(EndLine(how));
}

void JournalWriter::NoteUnused() {
  NoteEnd("stopped");
  Append(UndoLine(static_cast<std::int64_t>(std::time(nullptr))));
  Append(UndoEndLine(true));
  ++journal_.undos;
  journal_.undone = true;
}

}  // namespace pelorin
