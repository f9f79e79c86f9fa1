/*
 * Turns a run journal into bytes and back. FormatJournalHeader writes the prefix, the tagged
 * fields and their CRC-32, and the functions whose names end in Line give one framed record to
 * append after it. ParseJournal goes the other way: the header must be whole and pass its CRC or
 * there is no journal, then the records are replayed in file order onto the tracks the header
 * named, so a later record can override an earlier one. Out and In hold the byte encoding, and a
 * writer and its reader must agree on the order of values.
 */
#include "convert/journal_format.h"

#include <algorithm>
#include <unordered_map>

#include "convert/crc32.h"

namespace pelorin {
namespace {

// No record of ours comes near this; a longer one is no record.
constexpr std::uint32_t kMaxRecordPayload = 1u << 16;
// A record's frame: kind and payload length before the payload, its CRC-32 (of kind, length and
// payload) after it.
constexpr std::size_t kRecordHeadSize = 1 + 4;
// 1 + 4 + 4 = 9 bytes, so a record with an empty payload takes 9 bytes, and a done record, whose
// payload is a 4-byte slot, takes 13.
constexpr std::size_t kRecordFrameSize = kRecordHeadSize + 4;

// Header fields.
enum : std::uint16_t {
  // These numbers are written to the file, as are those of the enums below, so changing or reusing
  // one makes existing journals read wrongly; a new field takes a new number. The field enums each
  // count from 1, since a tag is looked up only within the payload that holds it.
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
  kTrackSlot = 1,
  kTrackSource = 2,
  kTrackDestination = 3,
  kTrackSourceFile = 4,
  kTrackExisting = 5,
  kTrackPrior = 6,
  kTrackExistingPath = 7,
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
  // Kinds that carry a slot are handled by ApplyTrackRecord; the end, undo and undo-end records by
  // ApplyRunRecord. A kind known to neither is stepped over by its length.
  kRecordTrashed = 1,
  kRecordStep = 2,
  kRecordDone = 3,
  kRecordEnd = 4,
  kRecordUndo = 5,
  kRecordUndone = 6,
  kRecordLeft = 7,
  kRecordUndoEnd = 8,
  kRecordAside = 9,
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
  // Signed numbers travel as their two's complement bits: slot -1 becomes FF FF FF FF, and In::I32
  // casts it back.
  Out& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  Out& I64(std::int64_t v) { return U64(static_cast<std::uint64_t>(v)); }
  // Twelve bytes: the seconds in 64 bits, then the nanoseconds in 32, which is enough for a count
  // below 1,000,000,000.
  Out& Time(const std::timespec& t) {
    return I64(static_cast<std::int64_t>(t.tv_sec)).U32(static_cast<std::uint32_t>(t.tv_nsec));
  }
  Out& Text(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_ += text;
    return *this;
  }
  // Two bytes of tag, four of length, then the payload, so a 3-byte id takes 9 bytes. The length
  // is what lets a reader step over a tag it does not know.
  Out& Field(std::uint16_t tag, std::string_view payload) {
    U16(tag).U32(static_cast<std::uint32_t>(payload.size()));
    bytes_ += payload;
    return *this;
  }
  Out& Field(std::uint16_t tag, const Out& payload) { return Field(tag, payload.Bytes()); }
  const std::string& Bytes() const { return bytes_; }

 private:
  // Lowest byte first, whatever the machine's own order: 0x0102 with n = 2 gives 02 01.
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
  // Keeps a view, not a copy: the bytes must outlive this object and the views that Take and Field
  // hand out.
  explicit In(std::string_view bytes) : bytes_(bytes) {}
  bool Ok() const { return ok_; }
  // A failed read does not move the position, so this can stay false after a failure; a loop on it
  // must also leave when Field fails.
  bool AtEnd() const { return at_ >= bytes_.size(); }
  std::size_t Left() const { return bytes_.size() - at_; }
  std::string_view Take(std::size_t n) {
    // The length is compared with what is left, not added to at_, so a huge one cannot wrap round.
    // Once a read has failed, later ones fail too, so a caller may read a whole group of values
    // and check Ok once at the end.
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
    // A full second or more is no valid nanosecond count, so the reading fails even though the
    // bytes were there.
    if (nsec >= 1000000000u) {
      ok_ = false;
    }
    t.tv_nsec = static_cast<long>(nsec);
    return t;
  }
  std::string Text() { return std::string(Take(U32())); }
  // One field: its tag and payload.
  bool Field(std::uint16_t& tag, std::string_view& payload) {
    // If the tag is cut short, the length reads as 0 and ok_ is already false, so the one result
    // covers tag, length and payload.
    tag = U16();
    payload = Take(U32());
    return ok_;
  }

 private:
  std::uint64_t Le(int n) {
    // A failed Take gives an empty part; the loop then does not run and the value is 0.
    const std::string_view part = Take(static_cast<std::size_t>(n));
    std::uint64_t v = 0;
    for (int i = 0; i < static_cast<int>(part.size()); ++i) {
      // Through unsigned char, because a byte of 0x80 or more can be a negative char and would
      // spill into the higher bits.
      v |= std::uint64_t{static_cast<unsigned char>(part[static_cast<std::size_t>(i)])} << (8 * i);
    }
    return v;
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The CRC covers kind, length and payload together, so a damaged kind or length is caught too.
// DoneLine(3) gives kind 03, length 04 00 00 00, payload 03 00 00 00 and 4 CRC bytes.
std::string Record(std::uint8_t kind, const Out& payload) {
  Out record;
  record.U8(kind).U32(static_cast<std::uint32_t>(payload.Bytes().size()));
  std::string bytes = record.Bytes() + payload.Bytes();
  Out crc;
  crc.U32(Crc(bytes));
  return bytes + crc.Bytes();
}

// The numbers take 8 + 8 + 4 = 20 bytes. A payload that ends there means a piece of the side file;
// anything after it is the name of a linked file.
Out KeptBytesOut(const KeptBytes& piece) {
  Out out;
  out.U64(piece.offset).U64(piece.length).U32(piece.checksum);
  if (!piece.file.empty()) {
    out.Text(piece.file);  // after the numbers, where an older reader stops
  }
  return out;
}

// The facts are 65 bytes in a fixed order that FileFactsIn repeats. An absent optional part writes
// no field at all, and KeptFileIn then leaves that member at its default.
Out KeptFileOut(const KeptFile& kept) {
  const platform::FileFacts& f = kept.facts;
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
  // Braces evaluate their initializers from left to right, which keeps these reads in the order
  // KeptBytesOut wrote them; the arguments of a function call would have no such order.
  KeptBytes piece{in.U64(), in.U64(), in.U32(), {}};
  if (!in.AtEnd()) {
    piece.file = in.Text();
    // KeptBytesOut leaves an empty name out, so an empty one here is a text cut short or a payload
    // it did not write.
    if (piece.file.empty()) {
      return std::nullopt;
    }
  }
  // Unsigned addition wraps, so a sum below the offset means the piece would end beyond 64 bits.
  // ReadKept adds the two again and relies on this check.
  if (!in.Ok() || piece.offset + piece.length < piece.offset) {
    return std::nullopt;
  }
  return piece;
}

// Leaves the check for a short payload to the caller: KeptFileIn looks at Ok after its switch.
platform::FileFacts FileFactsIn(In& f) {
  platform::FileFacts x;
  x.identity.device = f.U64();
  x.identity.inode = f.U64();
  x.size = f.U64();
  x.mode = f.U32();
  x.accessed = f.Time();
  x.modified = f.Time();
  x.changed = f.Time();
  // Bits 1, 2 and 4 are regular, link and directory, as KeptFileOut packs them, so a directory is
  // stored as 4.
  const std::uint8_t kind = f.U8();
  x.regular = (kind & 1) != 0;
  x.link = (kind & 2) != 0;
  x.directory = (kind & 4) != 0;
  return x;
}

// Takes the fields in whatever order they come, a repeated one replacing the earlier. Only the
// facts are required.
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
      case kKeptFacts:
        kept.facts = FileFactsIn(f);
        facts = true;
        break;
      case kKeptAudio:
        kept.audio.begin = f.U64();
        kept.audio.end = f.U64();
        // An empty span (begin equal to end) is accepted; a backward one would make end - begin
        // wrap to a huge length.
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
    // One check for the cases that read through f; those that use the field directly leave f
    // untouched, so it is still Ok for them.
    if (!f.Ok()) {
      return std::nullopt;
    }
  }
  if (!facts) {
    return std::nullopt;
  }
  return kept;
}

// The existing value goes out as one byte, so the numbers of ExistingDestination are part of the
// format just as the tags are. What happens to the track during the run is not written here; it
// follows as records.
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
  if (track.prior) {
    out.Field(kTrackPrior, KeptFileOut(*track.prior));
  }
  if (!track.existingPath.empty()) {
    out.Field(kTrackExistingPath, track.existingPath);
  }
  return out;
}

std::optional<JournalTrack> TrackIn(std::string_view payload) {
  JournalTrack track;
  // An unread track already has slot 0, so a flag is needed to tell a slot that was read from one
  // that was missing.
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
      case kTrackExistingPath:
        track.existingPath = std::string(field);
        break;
      case kTrackSourceFile:
      case kTrackPrior: {
        std::optional<KeptFile> kept = KeptFileIn(field);
        if (!kept) {
          return std::nullopt;
        }
        if (tag == kTrackPrior) {
          track.prior = std::move(*kept);
        } else {
          track.sourceFile = std::move(*kept);
          sourceFile = true;
        }
        break;
      }
      case kTrackExisting: {
        const std::uint8_t value = f.U8();
        // Tested before the cast, so that a byte above kTrash does not become an
        // ExistingDestination with no meaning here.
        if (value > static_cast<std::uint8_t>(ExistingDestination::kTrash)) {
          return std::nullopt;
        }
        track.existing = static_cast<ExistingDestination>(value);
        break;
      }
      default:
        break;
    }
    if (!f.Ok()) {
      return std::nullopt;
    }
  }
  // The last condition ties two fields together: kNone with a prior file, or any other value
  // without one, refuses the track.
  if (!slot || !sourceFile || track.source.empty() || track.destination.empty() ||
      (track.existing != ExistingDestination::kNone) != track.prior.has_value()) {
    return std::nullopt;
  }
  return track;
}

// Where a text field of the header goes; nothing for the other fields.
std::string* TextField(RunJournal& journal, std::uint16_t tag) {
  switch (tag) {
    case kFieldId:
      return &journal.id;
    case kFieldSettings:
      return &journal.settings;
    case kFieldAlbum:
      return &journal.album;
    case kFieldSwitches:
      return &journal.switches;
    case kFieldDirectory:
      return &journal.directory;
    default:
      return nullptr;
  }
}

// The header's fields, without its frame.
std::optional<RunJournal> HeaderIn(std::string_view body) {
  RunJournal journal;
  bool id = false;
  bool time = false;
  // Serves only to spot a slot given twice. Records name a track by its slot alone, so two tracks
  // with the same slot could not be told apart.
  std::unordered_map<int, std::size_t> slots;
  In in(body);
  while (!in.AtEnd()) {
    std::uint16_t tag = 0;
    std::string_view field;
    if (!in.Field(tag, field)) {
      return std::nullopt;
    }
    // A text field's payload is the text itself, with no inner length, so there is nothing further
    // to check and the switch is skipped.
    if (std::string* text = TextField(journal, tag)) {
      *text = std::string(field);
      id = id || tag == kFieldId;
      continue;
    }
    In f(field);
    switch (tag) {
      case kFieldTime:
        journal.time = f.I64();
        time = true;
        break;
      case kFieldMove:
        journal.move = f.U8() != 0;
        break;
      case kFieldCreated:
        // Appended rather than replaced: the field comes once per directory, and the order of the
        // fields keeps the list's order.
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
  // A time of 0 could be a real value, so its presence is tracked by a flag, while an id must also
  // have some text.
  if (!id || !time || journal.id.empty()) {
    return std::nullopt;
  }
  // ParseJournal gets here only after the length and the CRC have held, so the header is known to
  // be whole.
  journal.complete = true;
  return journal;
}

// The track of `slot`, through an index built once.
class SlotIndex {
 public:
  // Stores positions and a reference to the journal: the journal must outlive the index, and its
  // tracks must not be added, removed or reordered while it is in use.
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

// One whole record from the front of `bytes`: its kind and payload, and the bytes it takes;
// nothing when the record there is cut short, too long or fails its CRC.
struct Framed {
  std::uint8_t kind = 0;
  // A view into the bytes given to NextRecord, valid only as long as they are.
  std::string_view payload;
  std::size_t size = 0;
};
std::optional<Framed> NextRecord(std::string_view bytes) {
  if (bytes.size() < kRecordFrameSize) {
    return std::nullopt;
  }
  In frame(bytes);
  Framed record;
  record.kind = frame.U8();
  const std::uint32_t length = frame.U32();
  // With a length of 100, at least 109 bytes must be left; fewer means that the record was cut
  // short.
  if (length > kMaxRecordPayload || bytes.size() < kRecordFrameSize + std::size_t{length}) {
    return std::nullopt;
  }
  record.payload = frame.Take(length);
  const std::uint32_t crc = frame.U32();
  if (crc != Crc(bytes.substr(0, kRecordHeadSize + std::size_t{length}))) {
    return std::nullopt;
  }
  record.size = kRecordFrameSize + std::size_t{length};
  return record;
}

// A record about one track (its slot first); false when the kind is not one of those.
bool ApplyTrackRecord(SlotIndex& slots, std::uint8_t kind, In& in) {
  // Each case reads its payload in the order in which it was written and touches the track only if
  // the whole reading was Ok, so a short payload changes nothing. A record for a slot the header
  // lacks is dropped but still returns true, since its kind is known.
  switch (kind) {
    case kRecordTrashed: {
      JournalTrack* track = slots.Find(in.I32());
      platform::TrashedFile trashed;
      trashed.file = in.Text();
      trashed.info = in.Text();
      if (track != nullptr && in.Ok()) {
        track->trashed = std::move(trashed);
      }
      return true;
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
      return true;
    }
    case kRecordAside: {
      JournalTrack* track = slots.Find(in.I32());
      std::string path = in.Text();
      if (track != nullptr && in.Ok()) {
        // Asides pile up where the other records replace: a track can have several such names.
        track->asides.push_back(std::move(path));
      }
      return true;
    }
    case kRecordDone:
    case kRecordUndone: {
      JournalTrack* track = slots.Find(in.I32());
      if (track != nullptr && in.Ok()) {
        (kind == kRecordDone ? track->done : track->undone) = true;
        if (kind == kRecordUndone) {
          // A track is either back or left with a reason. This clears an earlier reason, and a
          // left record clears undone, so the last record decides.
          track->leftReason.reset();
        }
      }
      return true;
    }
    case kRecordLeft: {
      JournalTrack* track = slots.Find(in.I32());
      std::string reason = in.Text();
      if (track != nullptr && in.Ok()) {
        track->undone = false;
        track->leftReason = std::move(reason);
      }
      return true;
    }
    default:
      // Nothing has been read from the payload on this path, so ApplyRunRecord starts at its
      // front.
      return false;
  }
}

// A record about the whole run.
void ApplyRunRecord(RunJournal& journal, std::uint8_t kind, In& in) {
  switch (kind) {
    case kRecordEnd: {
      std::string how = in.Text();
      if (in.Ok()) {
        journal.end = std::move(how);
      }
      break;
    }
    case kRecordUndo:
      // A new undo wipes the results of the one before, while done, step and trashed stay, since
      // they tell of the run itself. The time in the payload is not read.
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
        // Nothing else sets the run's undone to true, so an undo cut off before its end record
        // leaves the run as not undone.
        journal.undone = complete != 0;
      }
      break;
    }
    default:
      break;  // a record of a later writer
  }
}

// Applies the whole records in `bytes` to `journal`; stops at the first that is cut short or
// whose CRC fails. The bytes it used.
std::size_t ApplyRecords(RunJournal& journal, std::string_view bytes) {
  SlotIndex slots(journal);
  std::size_t used = 0;
  while (const std::optional<Framed> record = NextRecord(bytes.substr(used))) {
    // Moves on even when the kind or payload is not understood: the frame was whole, so the next
    // record begins right after it.
    used += record->size;
    In in(record->payload);
    if (!ApplyTrackRecord(slots, record->kind, in)) {
      ApplyRunRecord(journal, record->kind, in);
    }
  }
  return used;
}

}  // namespace

// The records of an undo do not clear done, so a run that was undone still counts its tracks here.
int RunJournal::TracksDone() const {
  return static_cast<int>(
      std::count_if(tracks.begin(), tracks.end(), [](const JournalTrack& t) { return t.done; }));
}

// A complete undo outranks how the run ended. After an undo that did not complete, the answer
// falls back to the end text: "done" if there is one, "killed" if not.
std::string_view RunState(const RunJournal& journal) {
  if (journal.undone) {
    return "undone";
  }
  return journal.end.empty() ? "killed" : "done";
}

// The id and the time go first so that RecordedTimeIn finds the time near the front of the file.
// Path, kept and complete are not written; the reading side fills them in.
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
  // Left out when 0, which is also what a reader assumes without the field.
  if (journal.keptSize != 0) {
    Out size;
    size.U64(journal.keptSize);
    body.Field(kFieldKeptSize, size);
  }
  Out prefix;
  prefix.U32(static_cast<std::uint32_t>(kJournalVersion))
      .U32(static_cast<std::uint32_t>(body.Bytes().size()));
  // Covers the fields only. The prefix is checked by its magic, version and length limit in
  // JournalHeaderLength.
  Out crc;
  crc.U32(Crc(body.Bytes()));
  return std::string(kJournalMagic) + prefix.Bytes() + body.Bytes() + crc.Bytes();
}

// In this and the functions below, the payload's order must match the case for the same kind in
// ApplyTrackRecord or ApplyRunRecord.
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

std::string AsideLine(int slot, std::string_view path) {
  Out out;
  out.I32(slot).Text(path);
  return Record(kRecordAside, out);
}

// The text must not be empty for a run that ended, because RunState takes an empty end as a killed
// run.
std::string EndLine(std::string_view how) {
  Out out;
  out.Text(how);
  return Record(kRecordEnd, out);
}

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
  const std::optional<std::uint32_t> length =
      JournalHeaderLength(bytes.substr(0, kJournalPrefixSize));
  // With no length this is only a placeholder sum, and the next test returns before it is used.
  // With a length of 100 the header ends at 20 + 100 + 4 = 124.
  const std::size_t headerEnd = kJournalPrefixSize + (length ? *length : 0) + kJournalChecksumSize;
  if (!length || bytes.size() < headerEnd) {
    return std::nullopt;
  }
  const std::string_view body = bytes.substr(kJournalPrefixSize, *length);
  In crc(bytes.substr(kJournalPrefixSize + *length, kJournalChecksumSize));
  if (crc.U32() != Crc(body)) {
    return std::nullopt;
  }
  std::optional<RunJournal> journal = HeaderIn(body);
  if (journal) {
    const std::string_view records = bytes.substr(headerEnd);
    // A record that crosses the limit looks cut short to NextRecord, so the reading ends before
    // it.
    ApplyRecords(*journal, records.substr(0, std::min(records.size(), kMaxJournalRecords)));
  }
  return journal;
}

// Refusing an excessive length here, from 20 bytes, lets ReadJournal decide before it reads the
// header itself.
std::optional<std::uint32_t> JournalHeaderLength(std::string_view prefix) {
  if (prefix.size() < kJournalPrefixSize ||
      prefix.substr(0, kJournalMagic.size()) != kJournalMagic) {
    return std::nullopt;
  }
  In in(prefix.substr(kJournalMagic.size()));
  const std::uint32_t version = in.U32();
  const std::uint32_t length = in.U32();
  if (version != static_cast<std::uint32_t>(kJournalVersion) || length > kMaxJournalHeader) {
    return std::nullopt;
  }
  return length;
}

std::optional<std::int64_t> RecordedTimeIn(std::string_view firstBytes) {
  const std::optional<std::uint32_t> length =
      JournalHeaderLength(firstBytes.substr(0, kJournalPrefixSize));
  if (!length) {
    return std::nullopt;
  }
  // substr stops at the bytes there are, so a header longer than firstBytes is fine as long as the
  // time lies within them: with a 15-byte id that takes 20 + 21 + 14 = 55 bytes. The CRC is not
  // checked, as it may lie beyond them.
  In in(firstBytes.substr(kJournalPrefixSize, *length));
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

// "a1.run" becomes "a1.kept"; a path without the journal suffix just gets the new one added.
std::string KeptPathOf(std::string_view journalPath) {
  std::string path(journalPath);
  if (path.ends_with(kJournalSuffix)) {
    path.resize(path.size() - kJournalSuffix.size());
  }
  return path + std::string(kKeptSuffix);
}

// Id "a1" and slot 3 give "a1.kept.3", which neither equals the side file's name nor ends like a
// journal's.
std::string KeptLinkName(std::string_view id, int slot) {
  return std::string(id) + std::string(kKeptSuffix) + "." + std::to_string(slot);
}

bool IsKeptLinkOf(std::string_view name, std::string_view id) {
  const std::string prefix = std::string(id) + std::string(kKeptSuffix) + ".";
  if (id.empty() || name.size() <= prefix.size() || !name.starts_with(prefix)) {
    return false;
  }
  const std::string_view slot = name.substr(prefix.size());
  // Only digits and '-' may follow the prefix, so a tail holding a separator is refused;
  // "a1.kept.3" passes for id "a1", "a1.kept." does not.
  return slot.size() <= 10 && std::all_of(slot.begin(), slot.end(), [](char c) {
           return (c >= '0' && c <= '9') || c == '-';
         });
}

}  // namespace pelorin
