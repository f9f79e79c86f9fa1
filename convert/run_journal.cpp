/*
 * Builds, reads and extends the binary record of a conversion run, from which the run can later be
 * undone. JournalWriter::Begin describes the files of the plan before anything changes, puts the
 * bytes an undo must rebuild into a side file, then writes one checksummed header, reads it back
 * and removes old journals. During the run the Note methods change the journal in memory and
 * append a framed record of the same fact. ParseJournal goes the other way: it decodes the header
 * and replays the records over it in file order, so a reader sees the state after the last intact
 * record.
 */
#include "convert/run_journal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <unordered_map>

#include "convert/batch_record.h"
#include "convert/crc32.h"
#include "convert/detail_text.h"
#include "convert/messages.h"
#include "convert/path_text.h"
#include "platform/system_error.h"
#include "platform/trusted_files.h"

namespace pelorin {
namespace {

// The length is given because the literal holds a zero byte: built from the pointer alone, the
// view would stop at 11 characters and drop it. With 12 here, the fixed prefix is 12 + 4 + 4 = 20
// bytes.
constexpr std::string_view kMagic{"PELORIN-RUN\0", 12};
constexpr std::string_view kSuffix = ".run";
constexpr std::string_view kKeptSuffix = ".kept";
// Magic, version, header length; the header's CRC-32 follows it.
constexpr std::size_t kPrefixSize = kMagic.size() + 4 + 4;
// No record of ours comes near this; a longer one is no record.
constexpr std::uint32_t kMaxRecordPayload = 1u << 16;

// Header fields.
enum : std::uint16_t {
  // These numbers are stored in the files, so changing or reusing one makes existing journals read
  // wrongly. A new field needs a new number; HeaderIn skips numbers it does not know.
  // kFieldCreated and kFieldTrack may occur many times, once for each directory or track.
  kFieldId = 1,
  kFieldTime = 2,
  kFieldSettings = 3,
  kFieldAlbum = 4,
  kFieldMove = 5,
  kFieldSwitches = 6,
  kFieldDirectory = 7,
  kFieldCreated = 8,
  kFieldTrack = 9,
  kFieldKeptSize = 10,
};
// Fields of a track.
enum : std::uint16_t {
  // Track fields are nested in the payload of kFieldTrack, and the fields of a kept file in turn
  // inside kTrackSourceFile or kTrackPrior. Each level is read by its own function, so equal
  // numbers on different levels do not clash.
  kTrackSlot = 1,
  kTrackSource = 2,
  kTrackDestination = 3,
  kTrackSourceFile = 4,
  kTrackExisting = 5,
  kTrackPrior = 6,
};
// Fields of a kept file.
enum : std::uint16_t {
  kKeptFacts = 1,
  kKeptAudio = 2,
  kKeptHead = 3,
  kKeptTail = 4,
  kKeptLinkText = 5,
  kKeptAudioChecksum = 6,
};
// Record kinds.
enum : std::uint8_t {
  // The kind is the first byte of a record on disk, so these values are fixed as well.
  // ApplyRecords passes over an intact record of an unknown kind and goes on with the next.
  kRecordTrashed = 1,
  kRecordStep = 2,
  kRecordDone = 3,
  kRecordEnd = 4,
  kRecordUndo = 5,
  kRecordUndone = 6,
  kRecordLeft = 7,
  kRecordUndoEnd = 8,
};

std::uint32_t Crc(std::string_view bytes) {
  Crc32 crc;
  crc.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return crc.Value();
}

// Little-endian numbers and length-prefixed texts.
class Out {
 public:
  Out& U8(std::uint8_t v) {
    bytes_ += static_cast<char>(v);
    return *this;
  }
  Out& U16(std::uint16_t v) { return Le(v, 2); }
  Out& U32(std::uint32_t v) { return Le(v, 4); }
  Out& U64(std::uint64_t v) { return Le(v, 8); }
  // The cast keeps the bit pattern, and In::I32 casts it back: -1 is stored as FF FF FF FF and
  // comes back as -1.
  Out& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  Out& I64(std::int64_t v) { return U64(static_cast<std::uint64_t>(v)); }
  // Takes 12 bytes: 8 for the seconds, signed, then 4 for the nanoseconds. In::Time reads the same
  // two widths in the same order.
  Out& Time(const std::timespec& t) {
    return I64(static_cast<std::int64_t>(t.tv_sec)).U32(static_cast<std::uint32_t>(t.tv_nsec));
  }
  Out& Text(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_ += text;
    return *this;
  }
  // Layout: 2 bytes of tag, 4 of length, then the payload, so a field costs 6 bytes beyond its
  // content. The stored length is what lets a reader step over a tag it does not know.
  Out& Field(std::uint16_t tag, std::string_view payload) {
    U16(tag).U32(static_cast<std::uint32_t>(payload.size()));
    bytes_ += payload;
    return *this;
  }
  Out& Field(std::uint16_t tag, const Out& payload) { return Field(tag, payload.Bytes()); }
  const std::string& Bytes() const { return bytes_; }

 private:
  // Lowest byte first whatever the machine's own order: 0x0102 written as two bytes gives 02 01.
  Out& Le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return *this;
  }
  std::string bytes_;
};

// Reads what Out wrote; any read past the end makes the whole reading fail.
class In {
 public:
  // The bytes are viewed, not copied. What Take and Field hand out points into the same buffer,
  // which must outlive it; Text returns a copy.
  explicit In(std::string_view bytes) : bytes_(bytes) {}
  bool Ok() const { return ok_; }
  bool AtEnd() const { return at_ >= bytes_.size(); }
  std::size_t Left() const { return bytes_.size() - at_; }
  // Failure sticks: after one read past the end, later reads give an empty view, and numbers built
  // on it give 0. Callers can therefore read a whole group of values and ask Ok() once afterwards,
  // but must not use the values before asking.
  std::string_view Take(std::size_t n) {
    if (!ok_ || n > Left()) {
      ok_ = false;
      return {};
    }
    const std::string_view part = bytes_.substr(at_, n);
    at_ += n;
    return part;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Le(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Le(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Le(4)); }
  std::uint64_t U64() { return Le(8); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  std::timespec Time() {
    std::timespec t{};
    t.tv_sec = static_cast<std::time_t>(I64());
    const std::uint32_t nsec = U32();
    // A nanosecond count of a full second or more cannot come from a valid timespec, so it counts
    // as a failed read, like missing bytes.
    if (nsec >= 1000000000u) {
      ok_ = false;
    }
    t.tv_nsec = static_cast<long>(nsec);
    return t;
  }
  std::string Text() { return std::string(Take(U32())); }
  // One field: its tag and payload.
  bool Field(std::uint16_t& tag, std::string_view& payload) {
    tag = U16();
    payload = Take(U32());
    return ok_;
  }

 private:
  std::uint64_t Le(int n) {
    const std::string_view part = Take(static_cast<std::size_t>(n));
    std::uint64_t v = 0;
    for (int i = 0; i < static_cast<int>(part.size()); ++i) {
      // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended, which
      // would set the higher bits of the result.
      v |= std::uint64_t{static_cast<unsigned char>(part[static_cast<std::size_t>(i)])} << (8 * i);
    }
    return v;
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Frames a record: 1 byte of kind, 4 of payload length, the payload, then 4 of CRC-32 over
// everything before it. The frame costs 9 bytes, so a record that holds just a slot (4 bytes) is
// 13 bytes long. The checksum covers the length too, which lets ApplyRecords notice a damaged
// frame.
std::string Record(std::uint8_t kind, const Out& payload) {
  Out record;
  record.U8(kind).U32(static_cast<std::uint32_t>(payload.Bytes().size()));
  std::string bytes = record.Bytes() + payload.Bytes();
  Out crc;
  crc.U32(Crc(bytes));
  return bytes + crc.Bytes();
}

Out KeptBytesOut(const KeptBytes& piece) {
  Out out;
  out.U64(piece.offset).U64(piece.length).U32(piece.checksum);
  return out;
}

Out KeptFileOut(const KeptFile& kept) {
  const platform::FileFacts& f = kept.facts;
  // The order and widths here are a contract with KeptFileIn, which reads the values back one by
  // one without tags. The last byte packs the file's kind: 1 regular, 2 link, 4 directory.
  Out facts;
  facts.U64(f.identity.device)
      .U64(f.identity.inode)
      .U64(f.size)
      .U32(f.mode)
      .Time(f.accessed)
      .Time(f.modified)
      .Time(f.changed)
      .U8(static_cast<std::uint8_t>((f.regular ? 1 : 0) | (f.link ? 2 : 0) |
                                    (f.directory ? 4 : 0)));
  Out audio;
  audio.U64(kept.audio.begin).U64(kept.audio.end);
  Out out;
  out.Field(kKeptFacts, facts).Field(kKeptAudio, audio);
  // Absent parts are left out instead of being written as empty, so that reading gives back an
  // absent optional and the header formats to the same bytes again, as Begin checks.
  if (kept.head) {
    out.Field(kKeptHead, KeptBytesOut(*kept.head));
  }
  if (kept.tail) {
    out.Field(kKeptTail, KeptBytesOut(*kept.tail));
  }
  if (!kept.linkText.empty()) {
    out.Field(kKeptLinkText, kept.linkText);
  }
  if (kept.audioChecksum) {
    Out checksum;
    checksum.U32(*kept.audioChecksum);
    out.Field(kKeptAudioChecksum, checksum);
  }
  return out;
}

std::optional<KeptBytes> KeptBytesIn(std::string_view payload) {
  In in(payload);
  // Braces evaluate their items from left to right, so offset, length and checksum are read in the
  // order KeptBytesOut wrote them. Parentheses would leave that order open.
  KeptBytes piece{in.U64(), in.U64(), in.U32()};
  // The sum is unsigned and may wrap: an offset of 2^64 - 1 with length 2 gives 1, which is less
  // than the offset, and the piece is refused. ReadKept relies on this when it adds the two again.
  if (!in.Ok() || piece.offset + piece.length < piece.offset) {
    return std::nullopt;
  }
  return piece;
}

// Reads fields in whatever order they come, the last one winning if a tag is repeated. Only the
// facts are required; a missing head, tail, link text or checksum stays unset. A nullopt here
// makes TrackIn and then HeaderIn fail too, so one bad kept file refuses the whole journal.
std::optional<KeptFile> KeptFileIn(std::string_view payload) {
  KeptFile kept;
  bool facts = false;
  In in(payload);
  while (!in.AtEnd()) {
    std::uint16_t tag = 0;
    std::string_view field;
    if (!in.Field(tag, field)) {
      return std::nullopt;
    }
    In f(field);
    switch (tag) {
      case kKeptFacts: {
        platform::FileFacts& x = kept.facts;
        x.identity.device = f.U64();
        x.identity.inode = f.U64();
        x.size = f.U64();
        x.mode = f.U32();
        x.accessed = f.Time();
        x.modified = f.Time();
        x.changed = f.Time();
        const std::uint8_t kind = f.U8();
        x.regular = (kind & 1) != 0;
        x.link = (kind & 2) != 0;
        x.directory = (kind & 4) != 0;
        facts = true;
        break;
      }
      case kKeptAudio:
        kept.audio.begin = f.U64();
        kept.audio.end = f.U64();
        if (kept.audio.end < kept.audio.begin) {
          return std::nullopt;
        }
        break;
      case kKeptHead:
      case kKeptTail: {
        std::optional<KeptBytes> piece = KeptBytesIn(field);
        if (!piece) {
          return std::nullopt;
        }
        (tag == kKeptHead ? kept.head : kept.tail) = *piece;
        break;
      }
      case kKeptLinkText:
        kept.linkText = std::string(field);
        break;
      case kKeptAudioChecksum:
        kept.audioChecksum = f.U32();
        break;
      default:
        break;  // a field of a later writer
    }
    // Catches a field too short for its values. Bytes left over at the end of a field are not an
    // error.
    if (!f.Ok()) {
      return std::nullopt;
    }
  }
  if (!facts) {
    return std::nullopt;
  }
  return kept;
}

Out TrackOut(const JournalTrack& track) {
  Out slot;
  slot.I32(track.slot);
  Out existing;
  existing.U8(static_cast<std::uint8_t>(track.existing));
  Out out;
  out.Field(kTrackSlot, slot)
      .Field(kTrackSource, track.source)
      .Field(kTrackDestination, track.destination)
      .Field(kTrackSourceFile, KeptFileOut(track.sourceFile))
      .Field(kTrackExisting, existing);
  // A prior file is written exactly when the track has one; TrackIn checks that this agrees with
  // the existing field.
  if (track.prior) {
    out.Field(kTrackPrior, KeptFileOut(*track.prior));
  }
  return out;
}

std::optional<JournalTrack> TrackIn(std::string_view payload) {
  JournalTrack track;
  bool slot = false;
  bool sourceFile = false;
  In in(payload);
  while (!in.AtEnd()) {
    std::uint16_t tag = 0;
    std::string_view field;
    if (!in.Field(tag, field)) {
      return std::nullopt;
    }
    In f(field);
    switch (tag) {
      case kTrackSlot:
        track.slot = f.I32();
        slot = true;
        break;
      case kTrackSource:
        track.source = std::string(field);
        break;
      case kTrackDestination:
        track.destination = std::string(field);
        break;
      case kTrackSourceFile: {
        std::optional<KeptFile> kept = KeptFileIn(field);
        if (!kept) {
          return std::nullopt;
        }
        track.sourceFile = std::move(*kept);
        sourceFile = true;
        break;
      }
      case kTrackExisting: {
        const std::uint8_t value = f.U8();
        // Checked before the cast, so that no number above kTrash becomes an ExistingDestination.
        if (value > static_cast<std::uint8_t>(ExistingDestination::kTrash)) {
          return std::nullopt;
        }
        track.existing = static_cast<ExistingDestination>(value);
        break;
      }
      case kTrackPrior: {
        std::optional<KeptFile> kept = KeptFileIn(field);
        if (!kept) {
          return std::nullopt;
        }
        track.prior = std::move(*kept);
        break;
      }
      default:
        break;
    }
    if (!f.Ok()) {
      return std::nullopt;
    }
  }
  // A track needs its slot, both paths and its source's description. The last test ties two fields
  // together: a prior file must be there when something existed at the destination and must be
  // absent for kNone, so later code may go by either.
  if (!slot || !sourceFile || track.source.empty() || track.destination.empty() ||
      (track.existing != ExistingDestination::kNone) != track.prior.has_value()) {
    return std::nullopt;
  }
  return track;
}

// The header's fields, without its frame.
std::optional<RunJournal> HeaderIn(std::string_view body) {
  RunJournal journal;
  bool id = false;
  bool time = false;
  // Serves only to find a slot given twice. Records name their track by slot alone, so with
  // duplicates it would be unclear which track a record belongs to.
  std::unordered_map<int, std::size_t> slots;
  In in(body);
  while (!in.AtEnd()) {
    std::uint16_t tag = 0;
    std::string_view field;
    if (!in.Field(tag, field)) {
      return std::nullopt;
    }
    In f(field);
    switch (tag) {
      case kFieldId:
        journal.id = std::string(field);
        id = true;
        break;
      case kFieldTime:
        journal.time = f.I64();
        time = true;
        break;
      case kFieldSettings:
        journal.settings = std::string(field);
        break;
      case kFieldAlbum:
        journal.album = std::string(field);
        break;
      case kFieldMove:
        journal.move = f.U8() != 0;
        break;
      case kFieldSwitches:
        journal.switches = std::string(field);
        break;
      case kFieldDirectory:
        journal.directory = std::string(field);
        break;
      case kFieldCreated:
        // Repeated fields are appended in file order, which keeps the directories outermost first,
        // as MissingDirectories listed them.
        journal.created.emplace_back(field);
        break;
      case kFieldTrack: {
        std::optional<JournalTrack> track = TrackIn(field);
        if (!track || !slots.emplace(track->slot, journal.tracks.size()).second) {
          return std::nullopt;  // a track that cannot be read, or a slot given twice
        }
        journal.tracks.push_back(std::move(*track));
        break;
      }
      case kFieldKeptSize:
        journal.keptSize = f.U64();
        break;
      default:
        break;
    }
    if (!f.Ok()) {
      return std::nullopt;
    }
  }
  if (!id || !time || journal.id.empty()) {
    return std::nullopt;
  }
  // Not a stored field: it says that the header was read to its end with id and time present.
  // Begin sets the same flag on the journal it has built.
  journal.complete = true;
  return journal;
}

// The header's length from the fixed prefix, or nothing when it is no journal of this version.
std::optional<std::uint32_t> HeaderLength(std::string_view prefix) {
  if (prefix.size() < kPrefixSize || prefix.substr(0, kMagic.size()) != kMagic) {
    return std::nullopt;
  }
  In in(prefix.substr(kMagic.size()));
  const std::uint32_t version = in.U32();
  const std::uint32_t length = in.U32();
  // Another version is refused outright instead of being read in part. The length is limited here,
  // before ReadJournal asks for that many bytes of the file, so a damaged length cannot cause a
  // huge read.
  if (version != static_cast<std::uint32_t>(kJournalVersion) || length > kMaxJournalHeader) {
    return std::nullopt;
  }
  return length;
}

// The track of `slot`, through an index built once.
class SlotIndex {
 public:
  // Keeps positions in the vector, not pointers, and refers to the caller's journal. A pointer
  // from Find holds only while no track is added; replaying records adds none.
  explicit SlotIndex(RunJournal& journal) : journal_(journal) {
    for (std::size_t i = 0; i < journal.tracks.size(); ++i) {
      index_.emplace(journal.tracks[i].slot, i);
    }
  }
  JournalTrack* Find(std::int32_t slot) {
    const auto it = index_.find(slot);
    return it == index_.end() ? nullptr : &journal_.tracks[it->second];
  }

 private:
  RunJournal& journal_;
  std::unordered_map<int, std::size_t> index_;
};

// Applies the whole records in `bytes` to `journal`; stops at the first that is cut short or
// whose CRC fails. The bytes it used.
std::size_t ApplyRecords(RunJournal& journal, std::string_view bytes) {
  SlotIndex slots(journal);
  std::size_t used = 0;
  // 9 bytes are the smallest possible record: kind, length and checksum around an empty payload.
  // Fewer left over are the start of a record that was cut short.
  while (bytes.size() - used >= 9) {
    In frame(bytes.substr(used));
    const std::uint8_t kind = frame.U8();
    const std::uint32_t length = frame.U32();
    // The limit is tested first, then whether the whole record is there. A cut or damaged record
    // ends the replay, because without a length that can be relied on there is no way to find
    // where the next one starts.
    if (length > kMaxRecordPayload || bytes.size() - used < 9 + std::size_t{length}) {
      break;
    }
    const std::string_view payload = frame.Take(length);
    const std::uint32_t crc = frame.U32();
    // The checksum covers the 5 bytes of kind and length plus the payload, the same range that
    // Record put under it.
    if (crc != Crc(bytes.substr(used, 5 + std::size_t{length}))) {
      break;
    }
    // Advanced before the kind is looked at, so an intact record with an unknown kind, an unknown
    // slot or a short payload is dropped and the replay continues behind it.
    used += 9 + std::size_t{length};
    In in(payload);
    switch (kind) {
      case kRecordTrashed: {
        // In each case the values are read in the order the matching Line function wrote them,
        // even when the slot is unknown, and are taken over only when the whole payload was
        // readable.
        JournalTrack* track = slots.Find(in.I32());
        platform::TrashedFile trashed;
        trashed.file = in.Text();
        trashed.info = in.Text();
        if (track != nullptr && in.Ok()) {
          track->trashed = std::move(trashed);
        }
        break;
      }
      case kRecordStep: {
        JournalTrack* track = slots.Find(in.I32());
        StepRecord step;
        step.identity.device = in.U64();
        step.identity.inode = in.U64();
        step.size = in.U64();
        step.changed = in.Time();
        step.audioChecksum = in.U32();
        if (track != nullptr && in.Ok()) {
          track->step = step;
        }
        break;
      }
      case kRecordDone:
      case kRecordUndone: {
        JournalTrack* track = slots.Find(in.I32());
        if (track != nullptr && in.Ok()) {
          (kind == kRecordDone ? track->done : track->undone) = true;
          // The latest word on a track wins: undone clears the reason it was left, and a left
          // record clears undone. A track therefore does not end up with both.
          if (kind == kRecordUndone) {
            track->leftReason.reset();
          }
        }
        break;
      }
      case kRecordLeft: {
        JournalTrack* track = slots.Find(in.I32());
        std::string reason = in.Text();
        if (track != nullptr && in.Ok()) {
          track->undone = false;
          track->leftReason = std::move(reason);
        }
        break;
      }
      case kRecordEnd: {
        std::string how = in.Text();
        if (in.Ok()) {
          journal.end = std::move(how);
        }
        break;
      }
      case kRecordUndo:
        // A new undo starts with a clean slate: marks of an earlier attempt go, while done, step
        // and trashed stay, since they describe the run itself. For example, undo, undone(1),
        // left(2), undo leaves undos at 2 and neither track marked. The time in the payload is not
        // read here.
        ++journal.undos;
        journal.undone = false;
        for (JournalTrack& track : journal.tracks) {
          track.undone = false;
          track.leftReason.reset();
        }
        break;
      case kRecordUndoEnd: {
        const std::uint8_t complete = in.U8();
        if (in.Ok()) {
          journal.undone = complete != 0;
        }
        break;
      }
      default:
        break;  // a record of a later writer
    }
  }
  return used;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!EndsWithSeparator(path)) {
    path += '\\';
  }
  path += name;
  return path;
}

std::string NameOf(std::string_view path) {
  const std::size_t cut = LastSeparator(path);
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Turns "19700101-000000-00.run" into "19700101-000000-00.kept". The header does not store the
// side file's path; Begin, ReadJournal and Prune each derive it from the journal's name here, so
// the two files must keep matching names.
std::string KeptPathOf(std::string_view journalPath) {
  std::string path(journalPath);
  if (path.ends_with(kSuffix)) {
    path.resize(path.size() - kSuffix.size());
  }
  return path + std::string(kKeptSuffix);
}

std::vector<std::string> JournalNames(std::string_view directory) {
  std::error_code ec;
  // A directory that cannot be listed counts as one without journals.
  std::vector<std::string> names =
      platform::NamesIn(directory, ec).value_or(std::vector<std::string>{});
  std::erase_if(names, [](const std::string& name) {
    // The length test drops a bare ".run" and also makes name[0] valid for the test behind it,
    // which leaves out names starting with a dot.
    return name.size() <= kSuffix.size() || !name.ends_with(kSuffix) || name[0] == '.';
  });
  std::sort(names.begin(), names.end());
  return names;
}

// The directories that creating `directory` (Windows form, ending with '\') makes, outermost
// first.
std::vector<std::string> MissingDirectories(std::string directory) {
  std::vector<std::string> missing;
  while (EndsWithSeparator(directory)) {
    directory.pop_back();
  }
  // Stops above the drive: "D:" without its separator is 2 characters long. With D:\Music present,
  // "D:\Music\A\B\" gives D:\Music\A\B, then D:\Music\A, and ends at D:\Music, which exists.
  while (directory.size() > 3) {
    std::error_code ec;
    // Any error other than "no such file" also ends the walk: a directory that may well exist must
    // not be listed as one the run created.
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

// UTC time to the second, then the attempt in two digits: time 0 with attempt 1 gives
// "19700101-000000-01". The fixed widths make names sort by time, and ListRunsIn and Prune use the
// id or name to order runs of the same second.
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
      // An empty piece needs no side file. It still gets the checksum of no bytes at all, which
      // ReadKept expects for length 0.
      return KeptBytes{file_.Size(), 0, Crc32().Value()};
    }
    if (!file_.IsOpen()) {
      file_ = platform::RecordFile::CreateNew(path_, ec);
      if (!file_.IsOpen()) {
        failedWrite_ = true;
        return std::nullopt;
      }
      // Noted as soon as the file exists, through a reference into Begin's cleanup object, so that
      // a failure from here on removes the side file too.
      made_ = path_;
    }
    // The offset is the side file's size before the append, so pieces lie one behind the other in
    // the order of the Keep calls.
    KeptBytes piece{file_.Size(), length, 0};
    Crc32 crc;
    bool written = true;
    std::error_code writeError;
    const bool read = platform::ReadPieces(
        path, offset, length,
        [&](const unsigned char* data, std::size_t size) {
          crc.Update(data, size);
          // The callback returns nothing and cannot stop the reading. After a failed append the
          // remaining pieces are still read but no longer appended, and the first write error is
          // kept.
          written =
              written && file_.Append({reinterpret_cast<const char*>(data), size}, writeError);
        },
        ec);
    if (!read) {
      return std::nullopt;
    }
    if (!written) {
      ec = writeError;
      // Tells Begin that the side file failed, not the file being read, so that the message names
      // the right path.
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

// What the journal keeps of the file at `path`: its facts and where its audio lies, and with
// `keep` the bytes around the audio, into the side file.
std::optional<KeptFile> Describe(std::string_view path, KeptWriter* keep, std::error_code& ec) {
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
    // For a link the text it holds is enough: no audio span, head or tail is recorded, and what it
    // points to is not opened here.
    kept.linkText = std::move(*text);
    return kept;
  }
  const std::optional<AudioSpan> span = AudioSpanOfFile(path, facts->size, ec);
  if (!span) {
    return std::nullopt;
  }
  kept.audio = *span;
  if (keep != nullptr) {
    // Head and tail are what lies on either side of the audio. In a file of 5,000,000 bytes with
    // audio from 2,048 to 4,999,872, the head is 2,048 bytes and the tail 128. Together with the
    // audio they give the whole file again. Without a writer both stay unset and just the facts
    // and the span are recorded.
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

// A journal in the folder, for pruning: its id, recorded time and bytes.
struct Held {
  std::string name;
  std::int64_t time = 0;
  std::uint64_t bytes = 0;
  bool kept = false;  // it has a side file
};

// The time a journal records, from the first bytes of its header alone (it is the second field
// written): pruning looks at every journal of the folder at every run, and needs no more.
std::optional<std::int64_t> RecordedTime(const platform::TrustedFile& file) {
  std::string bytes;
  std::error_code ec;
  // 276 bytes are asked for, and a short journal may give fewer. FormatJournalHeader puts the id
  // first and the time second: with an 18-character id the time field ends 38 bytes into the body,
  // well within reach. The checksum is not looked at, since the value serves only to order
  // journals.
  if (!file.Read(0, kPrefixSize + 256, bytes, ec)) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> length = HeaderLength(bytes.substr(0, kPrefixSize));
  if (!length || bytes.size() < kPrefixSize) {
    return std::nullopt;
  }
  In in(std::string_view(bytes).substr(kPrefixSize, *length));
  while (!in.AtEnd()) {
    std::uint16_t tag = 0;
    std::string_view field;
    if (!in.Field(tag, field)) {
      return std::nullopt;
    }
    if (tag == kFieldTime) {
      In time(field);
      const std::int64_t seconds = time.I64();
      return time.Ok() ? std::optional(seconds) : std::nullopt;
    }
  }
  return std::nullopt;
}

// Removes the oldest journals (by the time each records; one that cannot be read by its file's
// time) beyond what is kept, never `current`.
void Prune(std::string_view directory, const std::string& current) {
  std::vector<Held> held;
  std::uint64_t total = 0;
  // The runs of a batch stay while its record does, so that the batch can be undone whole
  // however many albums it filed; they do not count against the others.
  const std::set<std::string> batched = RunsHeldByBatches(directory);
  for (const std::string& name : JournalNames(directory)) {
    if (batched.contains(name.substr(0, name.size() - kSuffix.size()))) {
      continue;
    }
    const std::string path = JoinPath(directory, name);
    platform::Trust trust;
    const platform::TrustedFile file = platform::TrustedFile::Open(path, trust);
    if (!file.IsOpen()) {
      continue;  // not ours to remove
    }
    Held entry{name, static_cast<std::int64_t>(file.ModifiedSeconds()), file.Size()};
    if (const std::optional<std::int64_t> time = RecordedTime(file)) {
      entry.time = *time;
    }
    std::error_code ec;
    if (const std::optional<platform::FileFacts> kept = platform::FactsOf(KeptPathOf(path), ec)) {
      entry.bytes += kept->size;
      entry.kept = true;
    }
    // The run under way is added to the total although it does not join the candidates, because
    // its size counts against the limit. The count makes up for the same thing with its + 1.
    total += entry.bytes;
    if (name != current) {
      held.push_back(std::move(entry));
    }
  }
  std::size_t count = held.size() + 1;  // and the run under way
  if (count <= kRunsKept && total <= kRunsBytesKept) {
    return;
  }
  std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
    return a.time != b.time ? a.time < b.time : a.name < b.name;
  });
  // Oldest first, until both the number and the bytes are within their limits. When nothing is
  // left but the current run, the loop ends even if that run alone is over the byte limit.
  for (const Held& old : held) {
    if (count <= kRunsKept && total <= kRunsBytesKept) {
      break;
    }
    // An old journal going needs no flush: nothing relies on its absence.
    const std::string path = JoinPath(directory, old.name);
    // The side file goes before its journal. If the process stops in between, the journal is still
    // listed and a later prune can finish; a side file left alone would not be found, as
    // JournalNames looks for ".run" names.
    if (old.kept) {
      platform::RemoveRecord(KeptPathOf(path));
    }
    platform::RemoveRecord(path);
    --count;
    // Taking at most what is left keeps the unsigned total from wrapping below zero.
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
};

// Computes every job's checksum, the files read side by side (each is read whole once, and on a
// warm cache the CRC is what costs), and puts them into `journal`; the first failure, in track
// order, as message 6 with its path.
std::optional<RunFailure> TakeChecksums(std::vector<ChecksumJob>& jobs, RunJournal& journal) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The shared counter gives each index to one thread, and a thread writes just to the job it
    // drew. That is why no lock is needed, and why the vector must not change size before the
    // joins.
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      jobs[i].value = AudioChecksum(jobs[i].path, jobs[i].audio, jobs[i].ec);
    }
  };
  // This thread works too, hence the - 1 on both sides, and at most 7 helpers join it. With 12
  // jobs on 16 hardware threads, min(11, 15) = 11 is cut to 7 helpers; on 4 hardware threads it is
  // 3. A hardware count of 0, meaning unknown, is taken as 1 and gives no helper.
  const std::size_t helpers = std::min<std::size_t>(
      jobs.empty() ? 0 : jobs.size() - 1, std::max(1u, std::thread::hardware_concurrency()) - 1);
  std::vector<std::thread> threads;
  threads.reserve(std::min<std::size_t>(helpers, 7));
  for (std::size_t i = 0; i < std::min<std::size_t>(helpers, 7); ++i) {
    threads.emplace_back(work);
  }
  work();
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Looked at only after the joins and in job order, so the failure reported does not depend on
  // which thread finished first.
  for (const ChecksumJob& job : jobs) {
    if (!job.value) {
      return RunFailure{messages::kCopyFailed, job.slot, detail_text::PathError(job.path, job.ec)};
    }
    // A job marked prior needs a track whose prior is set. Begin adds such a job only where it
    // goes on to fill prior of that same track.
    JournalTrack& track = journal.tracks[job.track];
    (job.prior ? track.prior->audioChecksum : track.sourceFile.audioChecksum) = job.value;
  }
  return std::nullopt;
}

}  // namespace

int RunJournal::TracksDone() const {
  return static_cast<int>(
      std::count_if(tracks.begin(), tracks.end(), [](const JournalTrack& t) { return t.done; }));
}

// An undo that finished completely outranks how the run ended. Without an end text the run counts
// as "killed", which is also how a run still under way reads from its file.
std::string_view RunState(const RunJournal& journal) {
  if (journal.undone) {
    return "undone";
  }
  return journal.end.empty() ? "killed" : "done";
}

// The same journal gives the same bytes, which Begin relies on when it compares the header with
// its re-read form. Id and time must stay the first two fields for RecordedTime. What happens
// during the run (trashed, step, done, end) is not in here but in the records. The checksum covers
// the body; magic, version and length are checked by HeaderLength.
std::string FormatJournalHeader(const RunJournal& journal) {
  Out body;
  Out time;
  time.I64(journal.time);
  Out move;
  move.U8(journal.move ? 1 : 0);
  body.Field(kFieldId, journal.id)
      .Field(kFieldTime, time)
      .Field(kFieldSettings, journal.settings)
      .Field(kFieldAlbum, journal.album)
      .Field(kFieldMove, move)
      .Field(kFieldSwitches, journal.switches)
      .Field(kFieldDirectory, journal.directory);
  for (const std::string& created : journal.created) {
    body.Field(kFieldCreated, created);
  }
  for (const JournalTrack& track : journal.tracks) {
    body.Field(kFieldTrack, TrackOut(track));
  }
  if (journal.keptSize != 0) {
    Out size;
    size.U64(journal.keptSize);
    body.Field(kFieldKeptSize, size);
  }
  Out prefix;
  prefix.U32(static_cast<std::uint32_t>(kJournalVersion))
      .U32(static_cast<std::uint32_t>(body.Bytes().size()));
  Out crc;
  crc.U32(Crc(body.Bytes()));
  return std::string(kMagic) + prefix.Bytes() + body.Bytes() + crc.Bytes();
}

// Despite the name, this and the functions below return one binary record in its frame, with no
// line end. The order of the values must match the case of the same kind in ApplyRecords.
std::string TrashedLine(int slot, const platform::TrashedFile& trashed) {
  Out out;
  out.I32(slot).Text(trashed.file).Text(trashed.info);
  return Record(kRecordTrashed, out);
}

std::string StepLine(int slot, const StepRecord& step) {
  Out out;
  out.I32(slot)
      .U64(step.identity.device)
      .U64(step.identity.inode)
      .U64(step.size)
      .Time(step.changed)
      .U32(step.audioChecksum);
  return Record(kRecordStep, out);
}

std::string DoneLine(int slot) {
  Out out;
  out.I32(slot);
  return Record(kRecordDone, out);
}

std::string EndLine(std::string_view how) {
  Out out;
  out.Text(how);
  return Record(kRecordEnd, out);
}

// Opens an undo attempt: the records of undone and left tracks that follow belong to it, until
// UndoEndLine closes it or another undo begins.
std::string UndoLine(std::int64_t time) {
  Out out;
  out.I64(time);
  return Record(kRecordUndo, out);
}

std::string UndoneLine(int slot) {
  Out out;
  out.I32(slot);
  return Record(kRecordUndone, out);
}

std::string LeftLine(int slot, std::string_view reason) {
  Out out;
  out.I32(slot).Text(reason);
  return Record(kRecordLeft, out);
}

std::string UndoEndLine(bool complete) {
  Out out;
  out.U8(complete ? 1 : 0);
  return Record(kRecordUndoEnd, out);
}

std::optional<RunJournal> ParseJournal(std::string_view bytes) {
  const std::optional<std::uint32_t> length = HeaderLength(bytes.substr(0, kPrefixSize));
  // The smallest input accepted here is 24 bytes: the prefix of 20, an empty body and its
  // checksum. Shorter input is refused before the checksum is read.
  if (!length || bytes.size() < kPrefixSize + *length + 4) {
    return std::nullopt;
  }
  const std::string_view body = bytes.substr(kPrefixSize, *length);
  In crc(bytes.substr(kPrefixSize + *length, 4));
  // A damaged header makes the whole journal unreadable, while damage among the records costs just
  // the records from that point on.
  if (crc.U32() != Crc(body)) {
    return std::nullopt;
  }
  std::optional<RunJournal> journal = HeaderIn(body);
  if (journal) {
    const std::string_view records = bytes.substr(kPrefixSize + *length + 4);
    // Records beyond the limit are not replayed, and one that straddles it counts as cut short.
    // The result of ApplyRecords is not needed: whatever was intact has been applied.
    ApplyRecords(*journal, records.substr(0, std::min(records.size(), kMaxJournalRecords)));
  }
  return journal;
}

std::optional<RunJournal> ReadJournal(std::string_view path, std::error_code& ec,
                                      std::string* distrust) {
  ec.clear();
  platform::Trust trust;
  const platform::TrustedFile file = platform::TrustedFile::Open(path, trust);
  if (!file.IsOpen()) {
    ec = trust.ec ? trust.ec : std::make_error_code(std::errc::permission_denied);
    // A missing file leaves the text untouched, so that ListRunsIn does not report a journal that
    // vanished after the directory was listed.
    if (distrust != nullptr && trust.why != platform::Distrust::kMissing) {
      *distrust = platform::DistrustReason(trust);
    }
    return std::nullopt;
  }
  std::string prefix;
  // Read in three steps: the fixed prefix to learn the header's length, the header by that length,
  // then the records up to their limit.
  if (!file.Read(0, kPrefixSize, prefix, ec)) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> length = HeaderLength(prefix);
  std::string bytes;
  if (!length || !file.Read(0, kPrefixSize + *length + 4, bytes, ec)) {
    // When the bytes could be read but are no journal, there is no system error yet.
    // illegal_byte_sequence stands for that case, and ListRunsIn recognises it.
    if (!ec) {
      ec = std::make_error_code(std::errc::illegal_byte_sequence);
    }
    return std::nullopt;
  }
  // The records after the header, as far as a reader takes them.
  std::string records;
  if (!file.Read(bytes.size(), kMaxJournalRecords, records, ec)) {
    return std::nullopt;
  }
  bytes += records;
  std::optional<RunJournal> journal = ParseJournal(bytes);
  std::string name = NameOf(path);
  if (name.ends_with(kSuffix)) {
    name.resize(name.size() - kSuffix.size());
  }
  // The id inside must be the file's own name. A renamed or copied journal is refused, because the
  // side file is found through the name and could be another run's.
  if (!journal || journal->id != name) {
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return std::nullopt;
  }
  journal->path = std::string(path);
  if (journal->keptSize != 0) {
    journal->kept = KeptPathOf(path);
  }
  return journal;
}

bool ReadKept(const RunJournal& journal, const KeptBytes& piece,
              const std::function<void(const unsigned char*, std::size_t)>& sink,
              std::error_code& ec) {
  ec.clear();
  if (piece.length == 0) {
    // Checked against the checksum of no bytes without opening a side file, since there may be
    // none for a run that had nothing to keep.
    if (piece.checksum != Crc32().Value()) {
      ec = std::make_error_code(std::errc::illegal_byte_sequence);
      return false;
    }
    return true;
  }
  // The piece must lie within the size the header recorded. A journal without a side file can hold
  // no piece with content.
  if (journal.kept.empty() || piece.offset + piece.length > journal.keptSize) {
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return false;
  }
  platform::Trust trust;
  const platform::TrustedFile file = platform::TrustedFile::Open(journal.kept, trust);
  if (!file.IsOpen()) {
    ec = trust.ec ? trust.ec : std::make_error_code(std::errc::permission_denied);
    return false;
  }
  Crc32 crc;
  if (!file.ReadPieces(
          piece.offset, piece.length,
          [&](const unsigned char* data, std::size_t size) {
            crc.Update(data, size);
            // Bytes reach the sink before the checksum over the whole piece is known. When this
            // function returns false, the caller must discard what the sink was given.
            sink(data, size);
          },
          ec)) {
    return false;
  }
  if (crc.Value() != piece.checksum) {
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return false;
  }
  return true;
}

bool SameAsKept(const RunJournal& journal, const KeptBytes& piece, std::string_view path,
                std::uint64_t offset) {
  // Both read in step, piece by piece: neither is ever held whole.
  Crc32 crc;
  std::error_code ec;
  if (!platform::ReadPieces(
          path, offset, piece.length,
          [&](const unsigned char* data, std::size_t size) { crc.Update(data, size); }, ec) ||
      crc.Value() != piece.checksum) {
    // A read error and a difference both give false: the caller learns that the bytes were not
    // confirmed, not why.
    return false;
  }
  // The file's bytes give the piece's CRC-32; the side file must still hold the piece too, or
  // nothing could be rebuilt from it.
  return ReadKept(
      journal, piece, [](const unsigned char*, std::size_t) {}, ec);
}

std::optional<StepRecord> StepRecordOf(std::string_view path) {
  std::error_code ec;
  const std::optional<platform::FileFacts> facts = platform::FactsOf(path, ec);
  if (!facts || !facts->regular) {
    return std::nullopt;
  }
  const std::optional<AudioSpan> span = AudioSpanOfFile(path, facts->size, ec);
  // This checksum comes from SampledAudioChecksum, those in the header from AudioChecksum. They
  // are two different computations, so a value should be compared with one of its own sort.
  const std::optional<std::uint32_t> checksum =
      span ? SampledAudioChecksum(path, *span, ec) : std::nullopt;
  if (!checksum) {
    return std::nullopt;
  }
  return StepRecord{facts->identity, facts->size, facts->changed, *checksum};
}

RunList ListRunsIn(std::string_view directory) {
  RunList list;
  const platform::Trust folder = platform::TrustOfFolder(directory);
  if (folder.why == platform::Distrust::kMissing) {
    return list;  // no run yet
  }
  // If the folder itself is refused, none of its journals is opened, and the one entry names the
  // place that caused it.
  if (!folder.Trusted()) {
    list.ignored.push_back({folder.where, platform::DistrustReason(folder)});
    return list;
  }
  for (const std::string& name : JournalNames(directory)) {
    const std::string path = JoinPath(directory, name);
    std::error_code ec;
    std::string distrust;
    std::optional<RunJournal> journal = ReadJournal(path, ec, &distrust);
    if (journal) {
      list.runs.push_back(std::move(*journal));
    } else if (!distrust.empty()) {
      // Journals refused for their file or their content are listed with the reason. Other read
      // errors leave the journal out of both lists.
      list.ignored.push_back({path, distrust});
    } else if (ec == std::errc::illegal_byte_sequence) {
      list.ignored.push_back({path, detail_text::Ours("実行の記録として読めません")});
    }
  }
  std::sort(list.runs.begin(), list.runs.end(), [](const RunJournal& a, const RunJournal& b) {
    return a.time != b.time ? a.time > b.time : a.id > b.id;
  });
  return list;
}

std::vector<RunJournal> ListRuns(std::string_view directory) {
  return ListRunsIn(directory).runs;
}

// Must run before the plan changes anything, since it describes sources and destinations as they
// are now. On success the journal is on the disk and the returned writer has its file open for the
// records; on failure the caller gets the reason, and the cleanup below removes the files made
// here.
std::variant<JournalWriter, RunFailure> JournalWriter::Begin(std::string_view directory,
                                                             const RunPlan& plan,
                                                             std::string_view settings,
                                                             std::string_view switches,
                                                             std::string_view album) {
  JournalWriter writer;
  RunJournal& journal = writer.journal_;
  journal.time = static_cast<std::int64_t>(std::time(nullptr));
  journal.settings = std::string(settings);
  // One switch for the whole run, taken from the first track; a plan without tracks is recorded as
  // a copy.
  journal.move = !plan.tracks.empty() && plan.tracks.front().move;
  journal.switches = std::string(switches);
  journal.directory = plan.directory;
  journal.album = std::string(album);
  if (plan.createDirectory) {
    // Taken now, while the directories are still missing: once the run has created them, nothing
    // would tell them from older ones.
    journal.created = MissingDirectories(plan.directory);
  }

  std::error_code ec;
  const auto failure = [&](const std::string& path, std::string reason) {
    return RunFailure{
        messages::kCopyFailed, -1,
        detail_text::PathReason(path, detail_text::Ours("実行の記録を書けません: ") + reason)};
  };
  if (!platform::CreateDirectories(directory, ec)) {
    return failure(std::string(directory), platform::SystemReason(ec.value()));
  }
  if (const platform::Trust trust = platform::TrustOfFolder(directory); !trust.Trusted()) {
    return failure(trust.where, platform::DistrustReason(trust));
  }
  // A new name each time, never one that is there: two runs in one second take the next number.
  std::string path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    journal.id = NewRunId(journal.time, attempt);
    path = JoinPath(directory, journal.id + std::string(kSuffix));
    writer.file_ = platform::RecordFile::CreateNew(path, ec);
    // Only a name already in use is worth another attempt. Any other error would meet the next
    // name as well, and after 100 used names the last "exists" error is the one reported.
    if (writer.file_.IsOpen() || ec != std::errc::file_exists) {
      break;
    }
  }
  if (!writer.file_.IsOpen()) {
    return failure(path, platform::SystemReason(ec.value()));
  }
  journal.path = path;
  // Nothing of a journal that did not begin stays behind.
  struct Abandon {
    std::string journal;
    std::string kept;
    bool keep = false;
    // Runs on every return from here on unless keep was set. The object is declared before the
    // KeptWriter that refers to its kept member, so it outlives that reference.
    ~Abandon() {
      if (!keep) {
        std::error_code ignored;
        if (!kept.empty()) {
          platform::RemoveName(kept, ignored);
        }
        platform::RemoveName(journal, ignored);
      }
    }
  } abandon{path, {}};

  // This condition must cover both places below that pass &*kept: a moved source and a replaced
  // destination. If one of them were missing here, an empty optional would be dereferenced.
  const bool keepsBytes = std::any_of(plan.tracks.begin(), plan.tracks.end(), [](const auto& t) {
    return t.move || t.existing == ExistingDestination::kReplace;
  });
  platform::RecordFile keptFile;
  std::optional<KeptWriter> kept;
  if (keepsBytes) {
    journal.kept = KeptPathOf(path);
    kept.emplace(keptFile, journal.kept, abandon.kept);
  }

  std::vector<ChecksumJob> checksums;
  for (const PlannedTrack& planned : plan.tracks) {
    JournalTrack track;
    track.slot = planned.slot;
    track.source = planned.source;
    track.destination = planned.destination;
    // A copy's undo never needs its source's bytes; a move's rebuilds the source from them.
    std::optional<KeptFile> source = Describe(planned.source, planned.move ? &*kept : nullptr, ec);
    if (!source) {
      if (kept && kept->FailedWrite()) {
        return failure(journal.kept, platform::SystemReason(ec.value()));
      }
      return RunFailure{messages::kCopyFailed, planned.slot,
                        detail_text::PathError(planned.source, ec)};
    }
    // The job stores the index its track is about to get: the track is pushed at the end of this
    // pass, so size() is its position. The same holds for the job of a trashed file below.
    if (planned.move && source->facts.regular) {
      // Once a moved source is gone, only this tells its copy from a look-alike.
      checksums.push_back(
          {planned.source, source->audio, journal.tracks.size(), false, planned.slot, {}, {}});
    }
    track.sourceFile = std::move(*source);
    track.existing = planned.existing;
    if (planned.existing != ExistingDestination::kNone) {
      // A re-tag's undo rebuilds the file it replaced around the same audio; a trashed file
      // comes back whole from the trash.
      // The file as the directory spells it (on a stick perhaps another spelling).
      std::optional<KeptFile> prior =
          Describe(ExistingPathOf(planned),
                   planned.existing == ExistingDestination::kReplace ? &*kept : nullptr, ec);
      if (!prior) {
        if (kept && kept->FailedWrite()) {
          return failure(journal.kept, platform::SystemReason(ec.value()));
        }
        return RunFailure{messages::kCopyFailed, planned.slot,
                          detail_text::PathError(ExistingPathOf(planned), ec)};
      }
      if (planned.existing == ExistingDestination::kTrash && prior->facts.regular) {
        // What tells the file in the trash from another that took its trash name later.
        checksums.push_back({ExistingPathOf(planned),
                             prior->audio,
                             journal.tracks.size(),
                             true,
                             planned.slot,
                             {},
                             {}});
      }
      track.prior = std::move(*prior);
    }
    journal.tracks.push_back(std::move(track));
  }
  // Comes after the loop because the jobs point into the finished list of tracks, and before the
  // header because the checksums are part of it.
  if (std::optional<RunFailure> failed = TakeChecksums(checksums, journal)) {
    return *failed;
  }
  if (!keptFile.IsOpen()) {
    journal.kept.clear();  // nothing around any audio (untagged sources): no side file
  } else {
    journal.keptSize = keptFile.Size();
    // The side file is flushed before the header that refers to it is even written, so a complete
    // header on the disk does not point to bytes that are still on their way.
    if (!keptFile.Flush(ec)) {
      return failure(journal.kept, platform::SystemReason(ec.value()));
    }
  }

  journal.complete = true;
  const std::string header = FormatJournalHeader(journal);
  if (!writer.file_.Append(header, ec) || !writer.file_.Flush(ec)) {
    return failure(path, platform::SystemReason(ec.value()));
  }
  // What the disk gives back is what the undo will read: the header read again, as a reader
  // reads it, and it must say the same.
  std::optional<RunJournal> back = ReadJournal(path, ec);
  // Comparing the formatted bytes covers each stored field at once, optional ones included. Paths
  // of the journal and the side file are not stored and so do not disturb the comparison.
  if (!back || FormatJournalHeader(*back) != header) {
    if (!ec) {
      ec = std::make_error_code(std::errc::illegal_byte_sequence);
    }
    return failure(path, platform::SystemReason(ec.value()));
  }
  // Set before pruning: from here the new journal stays, and old ones go only once it has been
  // written and read back.
  abandon.keep = true;
  Prune(directory, NameOf(path));
  return writer;
}

// The error is dropped on purpose of the signature: callers get no sign of a failed append, and
// the run goes on. The journal in memory then holds the fact although the file does not.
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

// Records what now lies at the destination, so that an undo can recognise the run's own file.
// Nothing is noted when no regular file is there or it cannot be described.
void JournalWriter::NoteStep(const PlannedTrack& planned) {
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
  // Same device and inode, size and change time as the file described in Begin mean that the old
  // file is still in place. Recording it as a step would pass off the user's earlier file as the
  // run's output.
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

// A non-empty text is what makes RunState say "done" instead of "killed", so this belongs after
// the last track's records.
void JournalWriter::NoteEnd(std::string_view how) {
  journal_.end = std::string(how);
  Append(EndLine(how));
}

}  // namespace pelorin
