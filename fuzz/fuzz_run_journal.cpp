// Feeds arbitrary bytes to the run journal's reader, and checks that what it reads writes the
// same journal again: a header read back gives the bytes it was read from, and the records
// appended to it are read back as written. The reader must never hold more than it may, nor
// crash, whatever a journal says.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "convert/run_journal.h"
#include "fuzz/fuzz_support.h"

namespace {

using pelorin::JournalTrack;
using pelorin::RunJournal;
using pelorin::fuzzing::Require;

// The header's facts, compared field by field after a round trip.
void RequireSameHeader(const RunJournal& a, const RunJournal& b) {
  Require(a.id == b.id && a.time == b.time && a.settings == b.settings && a.album == b.album,
          "the run's texts survive a round trip");
  Require(a.move == b.move && a.switches == b.switches && a.directory == b.directory &&
              a.created == b.created && a.keptSize == b.keptSize,
          "the run's switches and folders survive a round trip");
  Require(a.tracks.size() == b.tracks.size(), "every track survives a round trip");
  for (std::size_t i = 0; i < a.tracks.size(); ++i) {
    const JournalTrack& x = a.tracks[i];
    const JournalTrack& y = b.tracks[i];
    Require(x.slot == y.slot && x.source == y.source && x.destination == y.destination,
            "a track's paths survive a round trip");
    Require(x.sourceFile.facts.identity == y.sourceFile.facts.identity &&
                x.sourceFile.facts.size == y.sourceFile.facts.size &&
                x.sourceFile.facts.mode == y.sourceFile.facts.mode &&
                x.sourceFile.audio.begin == y.sourceFile.audio.begin &&
                x.sourceFile.audio.end == y.sourceFile.audio.end &&
                x.sourceFile.head == y.sourceFile.head && x.sourceFile.tail == y.sourceFile.tail &&
                x.sourceFile.linkText == y.sourceFile.linkText,
            "a track's source survives a round trip");
    Require(x.existing == y.existing && x.prior.has_value() == y.prior.has_value(),
            "what was at a destination survives a round trip");
  }
}

// The records that the journal read holds, written again after its header.
std::string RecordsOf(const RunJournal& journal) {
  std::string records;
  for (const JournalTrack& track : journal.tracks) {
    if (track.trashed) {
      records += pelorin::TrashedLine(track.slot, *track.trashed);
    }
    if (track.step) {
      records += pelorin::StepLine(track.slot, *track.step);
    }
    if (track.done) {
      records += pelorin::DoneLine(track.slot);
    }
  }
  if (!journal.end.empty()) {
    records += pelorin::EndLine(journal.end);
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<RunJournal> read = pelorin::ParseJournal(bytes);
  if (!read) {
    return 0;
  }
  Require(read->complete, "a journal read has a whole header");
  std::set<int> slots;
  for (const JournalTrack& track : read->tracks) {
    Require(slots.insert(track.slot).second, "no slot twice");
    Require(track.sourceFile.audio.begin <= track.sourceFile.audio.end, "audio spans in order");
    Require((track.existing != pelorin::ExistingDestination::kNone) == track.prior.has_value(),
            "a file at the destination is described exactly when there was one");
  }
  Require(read->TracksDone() <= static_cast<int>(read->tracks.size()), "done within the plan");

  // The header written again reads back as the same journal, and writes the same bytes.
  // (The bytes it was read from may order or repeat fields otherwise, or hold fields of a later
  // writer: what is written again is what was read.)
  const std::string header = pelorin::FormatJournalHeader(*read);
  const std::optional<RunJournal> again = pelorin::ParseJournal(header + RecordsOf(*read));
  Require(again.has_value(), "a header written reads back");
  RequireSameHeader(*read, *again);
  Require(pelorin::FormatJournalHeader(*again) == header, "written twice, the same bytes");
  // The records as well: trash, steps, done tracks and the end.
  for (std::size_t i = 0; i < read->tracks.size(); ++i) {
    const JournalTrack& x = read->tracks[i];
    const JournalTrack& y = again->tracks[i];
    Require(x.done == y.done && x.step.has_value() == y.step.has_value() &&
                x.trashed.has_value() == y.trashed.has_value(),
            "the records survive a round trip");
    if (x.step) {
      Require(x.step->identity == y.step->identity && x.step->size == y.step->size &&
                  x.step->audioChecksum == y.step->audioChecksum &&
                  x.step->changed.tv_sec == y.step->changed.tv_sec &&
                  x.step->changed.tv_nsec == y.step->changed.tv_nsec,
              "a step record survives a round trip");
    }
    if (x.trashed) {
      Require(x.trashed->file == y.trashed->file && x.trashed->info == y.trashed->info,
              "a trash record survives a round trip");
    }
  }
  Require(read->end == again->end, "the end survives a round trip");
  return 0;
}
