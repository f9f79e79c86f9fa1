// What the journal keeps of names on a stick: the spelling under which the file at a
// destination was found, and the temporary names a letter-case move's source takes; read back
// as written, with a journal that holds neither (an older writer's) read as before, and a record
// of a kind this reader does not know passed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/crc32.h"
#include "convert/run_journal.h"

namespace pelorin {
namespace {

RunJournal OneTrack(const std::string& existingPath) {
  RunJournal journal;
  journal.id = "20261221-060000-00";
  journal.time = 1797800000;
  journal.settings = "Z:\\tmp\\pelorin.INI";
  journal.move = true;
  journal.directory = "Z:\\stick\\";
  JournalTrack track;
  track.slot = 0;
  track.source = "Z:\\stick\\song.mp3";
  track.destination = "Z:\\stick\\SONG.mp3";
  track.sourceFile.facts.size = 100;
  track.sourceFile.facts.regular = true;
  track.sourceFile.audio = {0, 100};
  if (!existingPath.empty()) {
    track.existing = ExistingDestination::kTrash;
    track.prior = track.sourceFile;
    track.existingPath = existingPath;
  }
  journal.tracks.push_back(track);
  return journal;
}

// A record as the format frames one: kind, length, payload, CRC-32 of the three.
std::string Framed(std::uint8_t kind, const std::string& payload) {
  std::string record(1, static_cast<char>(kind));
  for (int i = 0; i < 4; ++i) {
    record += static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
  }
  record += payload;
  Crc32 crc;
  crc.Update(reinterpret_cast<const unsigned char*>(record.data()), record.size());
  const std::uint32_t value = crc.Value();
  for (int i = 0; i < 4; ++i) {
    record += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return record;
}

TEST(JournalSpellingTest, TheSpellingFoundAndTheTemporaryNamesAreReadBack) {
  const RunJournal written = OneTrack("Z:\\stick\\song.mp3");
  const std::string bytes = FormatJournalHeader(written) +
                            AsideLine(0, "Z:\\stick\\pelorin-rename-abc123.mp3") +
                            AsideLine(7, "Z:\\stick\\pelorin-rename-nobody.mp3") +
                            Framed(200, "a record of a later writer") +
                            AsideLine(0, "Z:\\stick\\pelorin-rename-def456.mp3");
  const std::optional<RunJournal> read = ParseJournal(bytes);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->tracks.size(), 1u);
  EXPECT_EQ(read->tracks[0].existingPath, "Z:\\stick\\song.mp3");
  EXPECT_EQ(read->tracks[0].asides,
            (std::vector<std::string>{"Z:\\stick\\pelorin-rename-abc123.mp3",
                                      "Z:\\stick\\pelorin-rename-def456.mp3"}));
  EXPECT_EQ(FormatJournalHeader(*read), FormatJournalHeader(written));
}

TEST(JournalSpellingTest, AJournalWithoutThemReadsAsBefore) {
  const RunJournal written = OneTrack("");
  const std::optional<RunJournal> read =
      ParseJournal(FormatJournalHeader(written) + DoneLine(0) + EndLine("finished"));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->tracks.size(), 1u);
  EXPECT_TRUE(read->tracks[0].existingPath.empty());
  EXPECT_TRUE(read->tracks[0].asides.empty());
  EXPECT_TRUE(read->tracks[0].done);
  // The header of a track with no other spelling is byte for byte what it was before the field.
  EXPECT_EQ(FormatJournalHeader(written).find("song.mp3"),
            FormatJournalHeader(written).rfind("song.mp3"));
}

}  // namespace
}  // namespace pelorin
