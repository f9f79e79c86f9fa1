// What a journaled run decides about a file already at a track's destination: the same audio
// (the album run again to re-tag it) is replaced, anything else goes to the trash. The audio is
// compared by its length, then byte for byte, side by side, up to the first difference.
#include <gtest/gtest.h>

#include <atomic>

#include "convert/replaced_files.h"
#include "platform/fault_injection.h"
#include "platform/file_ops.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using testing::TempDir;

std::string Id3v2(std::size_t body) {
  // A 2.3 header whose size is `body` (< 128), then that many bytes of frames.
  return std::string("ID3\x03\x00\x00\x00\x00\x00", 9) + static_cast<char>(body) +
         std::string(body, 'f');
}

std::string Id3v1(char fill) {
  return "TAG" + std::string(125, fill);
}

class ReplacedFilesTest : public ::testing::Test {
 public:
  PlannedTrack Track(const std::string& source, const std::string& destination) {
    testing::WriteFile(dir.Host("src.mp3"), source);
    testing::WriteFile(dir.Host("dst.mp3"), destination);
    PlannedTrack track;
    track.source = dir.Win("src.mp3");
    track.destination = dir.Win("dst.mp3");
    std::error_code ec;
    track.sourceSeen = platform::StatusOf(track.source, ec);
    EXPECT_TRUE(track.sourceSeen.has_value());
    return track;
  }
  ~ReplacedFilesTest() override { platform::fault::ClearHook(); }

  TempDir dir;
};

TEST_F(ReplacedFilesTest, TheSameAudioIsReplacedAndAnyOtherGoesToTheTrash) {
  const std::string audio = testing::SampleMp3() + std::string(600 * 1024, 'a');
  std::string lastByte = audio;
  lastByte.back() = 'z';
  std::string firstByte = audio;
  firstByte.front() = 'z';
  struct Case {
    const char* name;
    std::string source;
    std::string destination;
    ExistingDestination want;
  };
  const Case cases[] = {
      {"same audio, other tags around it", Id3v2(20) + audio + Id3v1('x'),
       Id3v2(90) + audio + Id3v1('y'), ExistingDestination::kReplace},
      {"same audio, no tags at all there", Id3v2(20) + audio, audio, ExistingDestination::kReplace},
      {"the last byte differs, past the first pieces", audio, lastByte,
       ExistingDestination::kTrash},
      {"the first byte differs", audio, firstByte, ExistingDestination::kTrash},
      {"one byte longer", audio, audio + "a", ExistingDestination::kTrash},
      {"an empty file there", audio, "", ExistingDestination::kTrash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlannedTrack track = Track(c.source, c.destination);
    const std::optional<RunFailure> refused = DecideExistingDestination(track);
    ASSERT_FALSE(refused.has_value()) << refused->detail;
    EXPECT_EQ(track.existing, c.want);
  }
}

// How many pieces are read: a difference in the first piece ends the comparison there, the
// same audio is read once through, and nothing is read of audio whose length differs.
TEST_F(ReplacedFilesTest, TheComparisonStopsAtTheFirstDifferenceAndReadsEachFileOnce) {
  const std::string audio(8 * 1024 * 1024, 'a');  // 32 pieces of 256 KiB
  std::string early = audio;
  early[10] = 'b';
  struct Case {
    const char* name;
    std::string destination;
    int maxReads;
    int minReads;
  };
  const Case cases[] = {
      {"differs at once", early, 2, 1},
      {"the same", audio, 2 * 32, 2 * 32},
      {"other length", audio + "xx", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlannedTrack track = Track(audio, c.destination);
    std::atomic<int> reads{0};
    platform::fault::SetHook([&](platform::fault::Op op) {
      if (op == platform::fault::Op::kRead) {
        ++reads;
      }
      return false;
    });
    ASSERT_FALSE(DecideExistingDestination(track).has_value());
    platform::fault::ClearHook();
    EXPECT_LE(reads.load(), c.maxReads);
    EXPECT_GE(reads.load(), c.minReads);
  }
}

TEST_F(ReplacedFilesTest, AReadThatFailsRefusesTheRunNamingTheFile) {
  const std::string audio(600 * 1024, 'a');
  struct Case {
    const char* name;
    int failAt;  // the n-th piece read fails: odd ones are the destination's, even the source's
    const char* named;
  };
  const Case cases[] = {{"the file there", 1, "dst.mp3"}, {"the source", 2, "src.mp3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlannedTrack track = Track(audio, audio);
    int reads = 0;
    platform::fault::SetHook([&](platform::fault::Op op) {
      return op == platform::fault::Op::kRead && ++reads == c.failAt;
    });
    const std::optional<RunFailure> refused = DecideExistingDestination(track);
    platform::fault::ClearHook();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message, 6);
    EXPECT_NE(refused->detail.find(c.named), std::string::npos) << refused->detail;
  }
}

}  // namespace
}  // namespace pelorin
