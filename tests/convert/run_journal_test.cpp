// The audio span that undo and the trash decision rest on, and the journal read back as it was
// written, also when a kill cut its last line short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/audio_span.h"
#include "convert/run_journal.h"

namespace pelorin {
namespace {

// The tag size is written seven bits to a byte, highest group first: 100 gives 0, 0, 0, 100. It
// counts the body alone, so the tag takes 10 bytes of header plus size, and 10 more for the
// footer, which is added just when major is 4 and flag 0x10 is set.
std::string Id3v2(int major, unsigned char flags, std::uint32_t size) {
  std::string tag = "ID3";
  tag += static_cast<char>(major);
  tag += '\0';
  tag += static_cast<char>(flags);
  for (const int shift : {21, 14, 7, 0}) {
    tag += static_cast<char>((size >> shift) & 0x7F);
  }
  return tag + std::string(size, 'f') + ((major == 4 && (flags & 0x10) != 0) ? "3DI4..foot" : "");
}

// 3 + 125 bytes make the 128 of an ID3v1 block, the same length as the tail SpanOf hands over.
std::string Id3v1() {
  return "TAG" + std::string(125, 't');
}

// AudioSpanOf sees no more than the first 10 bytes, the last 128 and the file size. Both pieces
// are cut to the length of a shorter file, and under 138 bytes they overlap, so the same bytes can
// be offered as head and as tail.
AudioSpan SpanOf(const std::string& file) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  const std::size_t tail = std::min<std::size_t>(file.size(), 128);
  return AudioSpanOf(std::span(bytes, std::min<std::size_t>(file.size(), 10)),
                     std::span(bytes + file.size() - tail, tail), file.size());
}

TEST(AudioSpanTest, TheBytesBetweenTheTags) {
  const std::string audio(3000, 'a');
  struct Case {
    const char* what;
    std::string file;
    std::uint64_t begin;
    std::uint64_t end;
  };
  // With a footer the audio starts at 10 + 100 + 10 = 120 and ends 3000 later. The cut tag claims
  // to end at 110 in a file of 60 bytes, so both ends are held at 60. In the last case the file
  // has 3000 + 128 + 1 bytes, and the block one byte too early counts as audio.
  const std::vector<Case> cases = {
      {"no tags", audio, 0, 3000},
      {"ID3v2.3", Id3v2(3, 0, 100) + audio, 110, 3110},
      {"ID3v2.4 with a footer", Id3v2(4, 0x10, 100) + audio, 120, 3120},
      {"the footer flag of v2.3 means nothing", Id3v2(3, 0x10, 100) + audio, 110, 3110},
      {"ID3v1", audio + Id3v1(), 0, 3000},
      {"both", Id3v2(3, 0, 50) + audio + Id3v1(), 60, 3060},
      {"a tag past the end leaves no audio", Id3v2(3, 0, 100).substr(0, 60), 60, 60},
      {"an ID3v1 block right after the ID3v2 tag", Id3v2(3, 0, 100) + Id3v1(), 110, 110},
      {"tag-like bytes not at the very end", audio + Id3v1() + "x", 0, 3129},
  };
  for (const Case& c : cases) {
    const AudioSpan span = SpanOf(c.file);
    EXPECT_EQ(span.begin, c.begin) << c.what;
    EXPECT_EQ(span.end, c.end) << c.what;
  }
}

// Two tracks with slots 3 and 4, which are not their positions in the list: a regular file with
// kept bytes and a prior file at its destination, and a link with its target text.
RunJournal Sample() {
  RunJournal journal;
  journal.id = "20261220-101010-00";
  journal.time = 1797000000;
  journal.settings = "Z:\\tmp\\pelorin.INI";
  journal.album = "\x83\x41\x83\x8b\x83\x6f\x83\x80 \\ x";  // アルバム, a trail byte 0x5C
  journal.move = true;
  journal.switches = "tag=1 v1=1";
  journal.directory = "Z:\\out\\A\\";
  journal.created = {"Z:\\out", "Z:\\out\\A"};
  journal.keptSize = 138;
  JournalTrack track;
  track.slot = 3;
  track.source = "Z:\\rip\\t 1.mp3";
  track.destination = "Z:\\out\\A\\01 - x.mp3";
  // Numbers as a hashed-inode FUSE file system gives them: at and above 2^63.
  track.sourceFile.facts.identity = {0xFFFFFFFFFFFFFFFFu, std::uint64_t{1} << 63};
  track.sourceFile.facts.size = 4096;
  track.sourceFile.facts.mode = 0640;
  track.sourceFile.facts.regular = true;
  track.sourceFile.facts.accessed = {1500000000, 5};
  track.sourceFile.facts.modified = {-1, 999999999};
  // The 10 bytes before the audio and the 4096 - 3968 = 128 after it are the head and tail kept
  // below. The tail's bytes start at offset 10, right behind the head's, and together they make
  // the keptSize of 138.
  track.sourceFile.audio = {10, 3968};
  track.sourceFile.head = KeptBytes{0, 10, 0x12345678};
  track.sourceFile.tail = KeptBytes{10, 128, 0x9ABCDEF0};
  track.existing = ExistingDestination::kTrash;
  track.prior = track.sourceFile;
  track.prior->head.reset();
  track.prior->tail.reset();
  // 2^63 + 1 needs all 64 bits: read through a double it would become 2^63, the source's own
  // inode.
  track.prior->facts.identity.inode = (std::uint64_t{1} << 63) + 1;
  journal.tracks.push_back(track);
  JournalTrack link;
  link.slot = 4;
  link.source = "Z:\\rip\\link.mp3";
  link.destination = "Z:\\out\\A\\02 - y.mp3";
  link.sourceFile.facts.link = true;
  link.sourceFile.linkText = "real/t2.mp3";
  journal.tracks.push_back(link);
  return journal;
}

TEST(RunJournalTest, ReadsBackWhatItWrote) {
  const RunJournal written = Sample();
  const StepRecord step{{1, std::uint64_t{1} << 63}, 4000, {1797000001, 7}, 0xDEADBEEF};
  // The records name slot 3, which has to lead to tracks[0].
  const std::string bytes = FormatJournalHeader(written) +
                            TrashedLine(3, {"Z:\\trash\\files\\01 - x.mp3", "Z:\\trash\\info\\i"}) +
                            StepLine(3, step) + DoneLine(3) + EndLine("finished");
  const std::optional<RunJournal> read = ParseJournal(bytes);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->id, written.id);
  EXPECT_EQ(read->album, written.album);
  EXPECT_EQ(read->created, written.created);
  EXPECT_EQ(read->keptSize, 138u);
  EXPECT_TRUE(read->move);
  ASSERT_EQ(read->tracks.size(), 2u);
  const JournalTrack& track = read->tracks[0];
  EXPECT_EQ(track.source, "Z:\\rip\\t 1.mp3");
  EXPECT_EQ(track.sourceFile.head, written.tracks[0].sourceFile.head);
  EXPECT_EQ(track.sourceFile.tail, written.tracks[0].sourceFile.tail);
  EXPECT_EQ(track.sourceFile.facts.identity.inode, std::uint64_t{1} << 63);
  EXPECT_EQ(track.sourceFile.facts.identity.device, 0xFFFFFFFFFFFFFFFFu);
  EXPECT_EQ(track.sourceFile.facts.modified.tv_sec, -1);
  EXPECT_EQ(track.sourceFile.facts.modified.tv_nsec, 999999999);
  EXPECT_EQ(track.sourceFile.facts.mode, 0640u);
  EXPECT_TRUE(track.sourceFile.facts.regular);
  EXPECT_EQ(track.sourceFile.audio.end, 3968u);
  EXPECT_EQ(track.existing, ExistingDestination::kTrash);
  ASSERT_TRUE(track.prior.has_value());
  EXPECT_FALSE(track.prior->head.has_value());
  EXPECT_EQ(track.prior->facts.identity.inode, (std::uint64_t{1} << 63) + 1);
  ASSERT_TRUE(track.trashed.has_value());
  EXPECT_EQ(track.trashed->info, "Z:\\trash\\info\\i");
  ASSERT_TRUE(track.step.has_value());
  EXPECT_EQ(track.step->identity.inode, std::uint64_t{1} << 63);
  EXPECT_EQ(track.step->audioChecksum, 0xDEADBEEFu);
  EXPECT_EQ(track.step->changed.tv_nsec, 7);
  EXPECT_TRUE(track.done);
  EXPECT_FALSE(read->tracks[1].done);
  EXPECT_TRUE(read->tracks[1].sourceFile.facts.link);
  EXPECT_EQ(read->tracks[1].sourceFile.linkText, "real/t2.mp3");
  EXPECT_EQ(read->TracksDone(), 1);
  // One track of two is done, yet the state is "done": the closing record decides it, not the
  // count.
  EXPECT_EQ(RunState(*read), "done");
  // What was read writes the same bytes again.
  EXPECT_EQ(FormatJournalHeader(*read), FormatJournalHeader(written));
}

TEST(RunJournalTest, WhatAKillLeavesIsReadAsFarAsItGoes) {
  const std::string header = FormatJournalHeader(Sample());
  // Cut anywhere inside the header: the run never began, so there is no run to undo.
  for (std::size_t cut = 0; cut < header.size(); ++cut) {
    ASSERT_FALSE(ParseJournal(header.substr(0, cut)).has_value()) << cut;
  }
  // Cut inside a record: the record is dropped, and so is all after it.
  const std::string step = StepLine(3, {{1, 2}, 4000, {1, 7}, 1});
  // The cut text runs straight into the end record, so neither can be read and the run counts as
  // killed, while the record for slot 4 before the cut still holds.
  for (std::size_t cut = 1; cut < step.size(); ++cut) {
    const std::optional<RunJournal> read =
        ParseJournal(header + DoneLine(4) + step.substr(0, cut) + EndLine("finished"));
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->tracks[0].step.has_value());
    EXPECT_TRUE(read->tracks[1].done);
    EXPECT_EQ(RunState(*read), "killed");
  }
  // An undo that ended in part leaves the run to undo again; a whole one marks it undone.
  const std::string partial =
      header + EndLine("failed") + UndoLine(5) + LeftLine(3, "x") + UndoEndLine(false);
  // A run that ended as "failed" is also "done" here, since it did reach its end.
  EXPECT_EQ(RunState(*ParseJournal(partial)), "done");
  EXPECT_EQ(ParseJournal(partial)->tracks[0].leftReason, "x");
  EXPECT_EQ(RunState(*ParseJournal(partial + UndoLine(6) + UndoEndLine(true))), "undone");
  // A killed undo does not count as one that ended whole.
  EXPECT_EQ(RunState(*ParseJournal(partial + UndoLine(6) + UndoEndLine(true) + UndoLine(7))),
            "done");
  // Another version is not read.
  std::string other = header;
  // Changing this single byte of the header is enough to have the whole journal refused.
  other[12] = 1;
  EXPECT_FALSE(ParseJournal(other));
}

}  // namespace
}  // namespace pelorin
