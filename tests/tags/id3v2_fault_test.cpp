// A failing disk, a locked or read-only file: the rewrite gives 0 and the track is byte for
// byte what it was.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "convert/id3v2_writer.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using namespace std::string_literals;
using platform::Durability;
using platform::File;
using platform::fault::Op;
using testing::ReadFile;
using testing::WriteFile;

class Id3v2FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An old tag, audio well over one chunk, and an ID3v1 block at the end.
    original_ = "ID3\x03\x00\x00\x00\x00\x00\x14"s + std::string(20, 'f');
    for (int k = 0; k < 200; ++k) {
      original_ += testing::SampleMp3();
    }
    original_ += "TAG" + std::string(125, 'v');
    WriteFile(dir_.Host("a.mp3"), original_);
    entry_.name = "Title";
  }
  void TearDown() override { platform::fault::ClearHook(); }

  int Write(Durability durability = Durability::kCache) {
    return WriteId3v2Tag(dir_.Win("a.mp3"), entry_, 0, dir_.Win("PELORIN.TMP"), durability);
  }
  void ExpectFailsUnchanged(Durability durability = Durability::kCache) {
    EXPECT_EQ(Write(durability), 0);
    EXPECT_EQ(ReadFile(dir_.Host("a.mp3")), original_);
  }

  testing::TempDir dir_;
  std::string original_;
  TrackInfo entry_;
};

struct FaultCase {
  const char* name;
  Op op;
  int from;  // the first call of that kind that fails; every later one fails too
  Durability durability;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class Id3v2InjectedFaultTest : public Id3v2FaultTest,
                               public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Id3v2InjectedFaultTest, FailsWithFileUnchanged) {
  const FaultCase& c = GetParam();
  int calls = 0;
  platform::fault::SetHook([&](Op op) { return op == c.op && ++calls >= c.from; });
  ExpectFailsUnchanged(c.durability);
  EXPECT_GE(calls, c.from) << "the fault was never reached";
}

// Reads: 1 the head, 2 on the audio copy. Writes: 1 the header, 2 the frame block, 3 on the copy.
INSTANTIATE_TEST_SUITE_P(
    Faults, Id3v2InjectedFaultTest,
    ::testing::Values(FaultCase{"HeadRead", Op::kRead, 1, Durability::kCache},
                      FaultCase{"AudioRead", Op::kRead, 2, Durability::kCache},
                      FaultCase{"HeaderWrite", Op::kWrite, 1, Durability::kCache},
                      FaultCase{"FrameBlockWrite", Op::kWrite, 2, Durability::kCache},
                      FaultCase{"AudioWrite", Op::kWrite, 3, Durability::kCache},
                      FaultCase{"Flush", Op::kFlush, 1, Durability::kDisk},
                      FaultCase{"Close", Op::kClose, 1, Durability::kCache},
                      FaultCase{"Rename", Op::kRename, 1, Durability::kCache},
                      FaultCase{"RenameDurable", Op::kRename, 1, Durability::kDisk}),
    [](const auto& info) { return std::string(info.param.name); });

// The extended header is copied through the same bounded copy as the audio, with the same care.
TEST_F(Id3v2FaultTest, FailureWhileCopyingALargeExtendedHeader) {
  const std::uint32_t count = 2u << 20;
  std::string extended = {0, 0x20, 0, 0};  // the plain v2.3 count: 2 MiB
  extended += std::string(count, 'e');
  original_ = "ID3\x03\x00\x40\x01\x00\x00\x00"s + extended + testing::SampleMp3();
  WriteFile(dir_.Host("a.mp3"), original_);
  // Reads: 1 the head, 2 on the extended header. Writes: 1 the header, 2 on the extended header.
  for (const Op op : {Op::kRead, Op::kWrite}) {
    int calls = 0;
    platform::fault::SetHook([&](Op asked) { return asked == op && ++calls >= 2; });
    ExpectFailsUnchanged();
    platform::fault::ClearHook();
  }
  testing::FileSizeLimit limit(1 << 20);
  ExpectFailsUnchanged();
}

TEST_F(Id3v2FaultTest, DiskFullDuringFrameBlock) {
  testing::FileSizeLimit limit(500);
  ExpectFailsUnchanged();
}

TEST_F(Id3v2FaultTest, DiskFullDuringAudioCopy) {
  ASSERT_GT(original_.size(), 100000u);
  testing::FileSizeLimit limit(100000);
  ExpectFailsUnchanged();
}

TEST_F(Id3v2FaultTest, TemporaryFileHeldElsewhere) {
  WriteFile(dir_.Host("PELORIN.TMP"), "another run's bytes");
  File holder = File::OpenExisting(dir_.Win("PELORIN.TMP"), File::Access::kReadWrite);
  ASSERT_TRUE(holder.IsOpen());
  ExpectFailsUnchanged();
  EXPECT_EQ(ReadFile(dir_.Host("PELORIN.TMP")), "another run's bytes");
}

TEST_F(Id3v2FaultTest, TemporaryFileBeingWrittenElsewhere) {
  File holder = File::CreateAlways(dir_.Win("PELORIN.TMP"));
  ASSERT_TRUE(holder.IsOpen());
  ExpectFailsUnchanged();
}

TEST_F(Id3v2FaultTest, TemporaryDirectoryMissing) {
  EXPECT_EQ(WriteId3v2Tag(dir_.Win("a.mp3"), entry_, 0, dir_.Win("none/PELORIN.TMP")), 0);
  EXPECT_EQ(ReadFile(dir_.Host("a.mp3")), original_);
}

TEST_F(Id3v2FaultTest, ReadOnlyMp3) {
  testing::SetReadOnly(dir_.Host("a.mp3"), true);
  ExpectFailsUnchanged();
}

TEST_F(Id3v2FaultTest, Mp3HeldElsewhere) {
  File holder = File::OpenExisting(dir_.Win("a.mp3"), File::Access::kReadWrite);
  ASSERT_TRUE(holder.IsOpen());
  ExpectFailsUnchanged();
  EXPECT_FALSE(testing::Exists(dir_.Host("PELORIN.TMP")));
}

TEST_F(Id3v2FaultTest, MissingMp3CreatesNoTemporaryFile) {
  EXPECT_EQ(WriteId3v2Tag(dir_.Win("none.mp3"), entry_, 0, dir_.Win("PELORIN.TMP")), 0);
  EXPECT_FALSE(testing::Exists(dir_.Host("PELORIN.TMP")));
}

// Only a durable write pays for a flush, and it flushes the temporary file while it still holds
// it, before the file takes the track's place.
TEST_F(Id3v2FaultTest, FlushOnlyWhenDurable) {
  int flushes = 0;
  bool flushedWhileHeld = false;
  platform::fault::SetHook([&](Op op) {
    if (op == Op::kFlush && ++flushes == 1) {
      const File probe = File::OpenExisting(dir_.Win("PELORIN.TMP"), File::Access::kRead);
      flushedWhileHeld = testing::Exists(dir_.Host("PELORIN.TMP")) && !probe.IsOpen();
    }
    return false;
  });
  ASSERT_EQ(Write(Durability::kCache), 1);
  EXPECT_EQ(flushes, 0);
  ASSERT_EQ(Write(Durability::kDisk), 1);
  EXPECT_TRUE(flushedWhileHeld);
}

TEST_F(Id3v2FaultTest, NothingFailsWithoutFault) {
  ASSERT_EQ(Write(Durability::kDisk), 1);
  const std::string after = ReadFile(dir_.Host("a.mp3"));
  EXPECT_EQ(after.substr(1034), original_.substr(30));
}

}  // namespace
}  // namespace pelorin
