/*
 * Holds two ways of writing a track against each other: WriteTrackInSteps copies the file and then
 * tags the copy, and WriteTrack does the same in one pass. The first two tests run both over many
 * sources and switches through RunOne and compare what is left on disk, with the steps as the
 * yardstick. The fixture tests then use one larger source to check failures, moves and file times,
 * with Expected giving the bytes of the steps. Failures are injected through a platform::fault
 * hook that stays set until ClearHook, which TearDown calls.
 */
#include "convert/track_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "convert/detail_text.h"
#include "convert/id3v2_writer.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/win_path.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using namespace std::string_literals;
using platform::Durability;
using platform::fault::Op;
using testing::Exists;
using testing::Names;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Packs 28 bits, seven to a byte with the highest first, so the top bit of each byte stays clear:
// 1024 gives 0, 0, 8, 0. Bits above the 28th are dropped.
std::string Sync(std::uint32_t value) {
  return {static_cast<char>((value >> 21) & 0x7F), static_cast<char>((value >> 14) & 0x7F),
          static_cast<char>((value >> 7) & 0x7F), static_cast<char>(value & 0x7F)};
}

// Gives the 10 header bytes alone. Nothing ties size to the body that follows, which lets the
// cases claim a tag longer than the file.
std::string Header(char major, char flags, std::uint32_t size) {
  return "ID3"s + major + '\0' + flags + Sync(size);
}

// A repeatable pattern modulo 256. k * 7 alone would repeat after 256 bytes; k / 253 shifts later
// rounds, so audio copied from the wrong offset shows up even when it is off by 256.
std::string Audio(std::size_t size, char seed = 0) {
  std::string bytes;
  for (std::size_t k = 0; k < size; ++k) {
    bytes += static_cast<char>(seed + k * 7 + k / 253);
  }
  return bytes;
}

struct SourceCase {
  const char* name;
  std::string bytes;
};

std::vector<SourceCase> Sources() {
  const std::string v1Block = "TAG" + std::string(125, 'v');
  const std::string mp3 = testing::SampleMp3();
  // The lengths place the tag ends. TagEndsInsideAppendedBlock is 260 bytes long and claims to end
  // at 310, which lies 50 bytes into an appended block of 128. ExtendedReachesIntoAppendedBlock
  // has 200 bytes, and its extended header ends at 10 + 4 + 246 = 260: past the file as it stands,
  // but within the 328 bytes it has with the block. ShorterThanABlock stops one byte short of the
  // 128 an ID3v1 block takes.
  return {
      {"NoTag", mp3},
      {"OwnTagAndId3v1", Header(3, 0, 1024) + std::string(1024, '\0') + mp3 + v1Block},
      {"Version2", Header(2, 0x40, 100) + Audio(100) + mp3},
      {"V4ExtendedAndFooter", Header(4, 0x50, 50) + "\x00\x00\x00\x06\x01\x00"s + Audio(44) +
                                  "3DI\x04\x00\x10"s + Sync(50) + mp3},
      {"V3Extended", Header(3, 0x40, 60) + "\x00\x00\x00\x0A\x80\x00"s + Audio(54) + mp3},
      {"SizePastEnd", Header(3, 0, 100000) + Audio(600)},
      // With an ID3v1 block appended, the old tag's end falls inside that block.
      {"TagEndsInsideAppendedBlock", Header(3, 0, 300) + Audio(250)},
      // And the extended header reaches into it: refused without the block, kept with it.
      {"ExtendedReachesIntoAppendedBlock", Header(3, 0x40, 400) + "\x00\x00\x00\xF6"s + Audio(186)},
      {"BadExtendedHeader", Header(3, 0x40, 50) + "\x00\x00\x00\x05"s + Audio(46) + mp3},
      {"ExactlyOneBlock", v1Block},
      {"LowerCaseTagAtTheEnd", mp3 + "tag" + std::string(125, 'x')},
      {"ShorterThanABlock", Audio(127)},
      {"ThirteenBytes", Audio(13)},
      {"Empty", ""},
  };
}

// The switches are ints because more than 0 and 1 occurs: 1 is on, and 2 counts as off. With tag
// off, v11 and v20 have no effect.
struct Switches {
  int tag, v11, v20;
  bool move, destinationExists;
  Id3v2Options id3v2 = {};
};

// What a run leaves on disk, read back before the directory goes away. The two name lists also
// show stray files that the fields for source and destination would miss.
struct Outcome {
  TrackWriteStatus status = TrackWriteStatus::kDone;
  bool destinationExists = false;
  std::string destination;
  mode_t mode = 0;
  bool sourceExists = false;
  std::vector<std::string> outNames;
  std::vector<std::string> rootNames;
};

// One track in a fresh directory: rip/src.mp3 to out/t.mp3, the settings file's temporary file
// beside them.
Outcome RunOne(bool onePass, const std::string& source, const Switches& s) {
  // A directory of its own keeps the two ways apart, so the second does not meet what the first
  // left.
  TempDir dir;
  testing::MakeDirs(dir.Host("rip"));
  testing::MakeDirs(dir.Host("out"));
  WriteFile(dir.Host("rip/src.mp3"), source);
  ::chmod(dir.Host("rip/src.mp3").c_str(), 0640);
  if (s.destinationExists) {
    WriteFile(dir.Host("out/t.mp3"), "an older copy");
  }
  TrackJob job;
  job.source = dir.Win("rip/src.mp3");
  job.destination = dir.Win("out/t.mp3");
  job.entry.name = "Title";
  // Longer than the 30 bytes an ID3v1 artist field holds, so the tag has to cut it.
  job.entry.artist = std::string(40, 'R');
  job.slot = 6;
  job.tag = s.tag;
  job.tagV11 = s.v11;
  job.tagV20 = s.v20;
  job.move = s.move;
  job.id3v2 = s.id3v2;
  job.durability = s.move ? Durability::kDisk : Durability::kCache;
  job.id3v2TempPath = dir.Win("pelorin.TMP");
  std::string detail;
  Outcome o;
  o.status = onePass ? WriteTrack(job, detail) : WriteTrackInSteps(job, detail);
  o.destinationExists = Exists(dir.Host("out/t.mp3"));
  o.destination = ReadFile(dir.Host("out/t.mp3"));
  struct stat st {};
  if (::stat(dir.Host("out/t.mp3").c_str(), &st) == 0) {
    o.mode = st.st_mode & 07777;
  }
  o.sourceExists = Exists(dir.Host("rip/src.mp3"));
  EXPECT_TRUE(!o.sourceExists || ReadFile(dir.Host("rip/src.mp3")) == source);
  o.outNames = Names(dir.Host("out"));
  o.rootNames = Names(dir.Host());
  return o;
}

// Tag values 0 and 1 give 32 combinations and tag 2 adds 4, so each of the 14 sources is written
// 36 times each way.
TEST(TrackWriter, GivesTheBytesAndOutcomeOfTheThreeSteps) {
  std::vector<Switches> all;
  for (const int tag : {0, 1, 2}) {
    for (const int v11 : {0, 1}) {
      for (const int v20 : {0, 1}) {
        for (const bool move : {false, true}) {
          for (const bool exists : {false, true}) {
            if (tag == 2 && (v11 == 0 || v20 == 0)) {
              continue;  // a switch of 2 is off: one case of it is enough
            }
            all.push_back({tag, v11, v20, move, exists});
          }
        }
      }
    }
  }
  int stepped = 0;
  for (const SourceCase& source : Sources()) {
    for (const Switches& s : all) {
      SCOPED_TRACE(std::string(source.name) + " tag " + std::to_string(s.tag) + " v1 " +
                   std::to_string(s.v11) + " v2 " + std::to_string(s.v20) +
                   (s.move ? " move" : " copy") + (s.destinationExists ? " over" : " new"));
      const Outcome steps = RunOne(false, source.bytes, s);
      const Outcome once = RunOne(true, source.bytes, s);
      EXPECT_EQ(once.status, steps.status);
      EXPECT_EQ(once.destinationExists, steps.destinationExists);
      EXPECT_TRUE(once.destination == steps.destination) << "the copies differ";
      EXPECT_EQ(once.mode, steps.mode);
      EXPECT_EQ(once.sourceExists, steps.sourceExists);
      EXPECT_EQ(once.outNames, steps.outNames);
      // A refused tag leaves the settings file's temporary file behind, as it always did.
      EXPECT_EQ(once.rootNames, steps.rootNames);
      stepped += steps.status != TrackWriteStatus::kDone ? 1 : 0;
    }
  }
  // At least one combination must end in failure, or the comparison of failed outcomes would prove
  // nothing.
  EXPECT_GT(stepped, 0) << "no case made the steps fail";
}

// Files of real taggers, and old frames of every kind, with both choices for today's players.
TEST(TrackWriter, ChoicesGiveTheBytesOfTheStepsToo) {
  std::vector<SourceCase> sources = Sources();
  for (const char* name :
       {"lame_vbr.mp3", "v23_ext_crc.mp3", "v24_ext_crc.mp3", "v24_cover_lyrics.mp3"}) {
    sources.push_back({name, ReadFile(std::string(PELORIN_TEST_DATA_DIR) + "/" + name)});
  }
  // The header made for these frames below claims 100 bytes beyond them. Once the first step has
  // appended its 128 byte block, that end lies inside the file, 28 bytes short of the block's end.
  const std::string frames = "COMM\x00\x00\x00\x05\x00\x00\x00eng\x00"s +
                             "TIT2\x00\x00\x00\x02\x00\x00\x00x"s +
                             "APIC\x00\x00\x00\x03\x00\x80zip"s + std::string(20, '\0');
  // Kept frames reaching into an ID3v1 block that the first step appends.
  sources.push_back({"KeptFramesIntoAppendedBlock",
                     Header(3, 0, static_cast<std::uint32_t>(frames.size() + 100)) + frames});
  int kept = 0;
  for (const SourceCase& source : sources) {
    for (const Id3v2Options options :
         {Id3v2Options{true, false}, Id3v2Options{false, true}, Id3v2Options{true, true}}) {
      for (const int v11 : {0, 1}) {
        const Switches s{1, v11, 1, false, false, options};
        SCOPED_TRACE(std::string(source.name) + (options.unicode ? " unicode" : "") +
                     (options.keepFrames ? " keep" : "") + (v11 == 1 ? " v1" : ""));
        const Outcome steps = RunOne(false, source.bytes, s);
        const Outcome once = RunOne(true, source.bytes, s);
        EXPECT_EQ(once.status, steps.status);
        EXPECT_TRUE(once.destination == steps.destination) << "the copies differ";
        EXPECT_EQ(once.rootNames, steps.rootNames);
        kept += once.destination.find("COMM") != std::string::npos ? 1 : 0;
      }
    }
  }
  // Without a kept frame in at least one copy, equal bytes would say nothing about keepFrames.
  EXPECT_GT(kept, 0) << "no case kept a frame";
}

class TrackWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirs(dir_.Host("rip"));
    testing::MakeDirs(dir_.Host("out"));
    // The old tag takes 10 + 20 bytes, so the audio begins at offset 30, which a later test relies
    // on.
    source_ = Header(3, 0, 20) + Audio(20);
    for (int k = 0; k < 300; ++k) {
      source_ += testing::SampleMp3();
    }
    WriteFile(dir_.Host("rip/src.mp3"), source_);
    job_.source = dir_.Win("rip/src.mp3");
    job_.destination = dir_.Win("out/t.mp3");
    job_.entry.name = "Title";
    job_.tag = job_.tagV11 = job_.tagV20 = 1;
    job_.id3v2TempPath = dir_.Win("pelorin.TMP");
  }
  // Hooks in these tests can capture locals by reference, so one left set by a failed ASSERT must
  // not outlive its test.
  void TearDown() override { platform::fault::ClearHook(); }

  TrackWriteStatus Write() { return WriteTrack(job_, detail_); }
  // What the steps would have made: written once, outside the test's directories.
  std::string Expected() {
    // Takes the current job_ and source_, so the switches have to be set before the call. The move
    // is turned off because the tagged bytes do not depend on it.
    TempDir other;
    WriteFile(other.Host("src.mp3"), source_);
    TrackJob job = job_;
    job.source = other.Win("src.mp3");
    job.destination = other.Win("t.mp3");
    job.id3v2TempPath = other.Win("p.TMP");
    job.move = false;
    std::string detail;
    EXPECT_EQ(WriteTrackInSteps(job, detail), TrackWriteStatus::kDone);
    return ReadFile(other.Host("t.mp3"));
  }
  void ExpectNothingChanged(const std::vector<std::string>& outNames = {}) {
    EXPECT_EQ(ReadFile(dir_.Host("rip/src.mp3")), source_);
    EXPECT_EQ(Names(dir_.Host("out")), outNames);
    EXPECT_FALSE(Exists(dir_.Host("pelorin.TMP")));
  }

  TempDir dir_;
  std::string source_;
  TrackJob job_;
  std::string detail_;
};

TEST_F(TrackWriterTest, AFailingWriteLeavesNoCopyAndGivesMessage6) {
  struct Fault {
    const char* name;
    Op op;
    bool move;
  };
  // The flush is tested with a move, which the loop runs with kDisk; the check on calls fails if a
  // write never reaches the operation named.
  const Fault faults[] = {
      {"read", Op::kRead, false},           {"write", Op::kWrite, false},
      {"flush", Op::kFlush, true},          {"close", Op::kClose, false},
      {"put in place", Op::kRename, false}, {"write when moving", Op::kWrite, true},
  };
  for (const bool older : {false, true}) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(f.name) + (older ? ", over an older copy" : ""));
      if (older) {
        WriteFile(dir_.Host("out/t.mp3"), "an older copy");
      }
      job_.move = f.move;
      job_.durability = f.move ? Durability::kDisk : Durability::kCache;
      int calls = 0;
      // Each operation of the chosen kind fails, not just the first, so a second try inside the
      // writer would fail too.
      platform::fault::SetHook([&](Op op) { return op == f.op && ++calls >= 1; });
      EXPECT_EQ(Write(), TrackWriteStatus::kCopyFailed);
      platform::fault::ClearHook();
      EXPECT_GT(calls, 0);
      // A read names the source, the rest the destination; each with the system's reason.
      const std::string& path = f.op == Op::kRead ? job_.source : job_.destination;
      EXPECT_EQ(detail_, detail_text::PathError(path, EIO));
      if (older) {
        EXPECT_EQ(ReadFile(dir_.Host("out/t.mp3")), "an older copy");
        ExpectNothingChanged({"t.mp3"});
        std::filesystem::remove(dir_.Host("out/t.mp3"));
      } else {
        ExpectNothingChanged();
      }
    }
  }
}

TEST_F(TrackWriterTest, AFullDiskLeavesNoCopyAndGivesMessage6) {
  for (const bool move : {false, true}) {
    // The limits stop the write at different points. The last has room for the bare source, but
    // the 128 byte block outweighs the 30 bytes of old tag, so the tagged copy does not fit.
    for (const rlim_t limit : {rlim_t{500}, rlim_t{1500}, rlim_t{source_.size()}}) {
      SCOPED_TRACE(std::to_string(limit) + (move ? " moving" : ""));
      job_.move = move;
      // The limit holds until the end of the round; going past it gives EFBIG, where a full disk
      // would give ENOSPC.
      testing::FileSizeLimit full(limit);
      EXPECT_EQ(Write(), TrackWriteStatus::kCopyFailed);
      EXPECT_EQ(detail_, detail_text::PathError(job_.destination, EFBIG));
      ExpectNothingChanged();
    }
  }
}

TEST_F(TrackWriterTest, WithoutUnnamedFilesANamedSiblingServes) {
  // With unnamed files refused, the new copy has to be written under a name in the same directory,
  // and the listings check that this name is gone on success and on failure.
  platform::fault::SetHook([](Op op) { return op == Op::kUnnamedFile; });
  WriteFile(dir_.Host("out/t.mp3"), "an older copy");
  ASSERT_EQ(Write(), TrackWriteStatus::kDone);
  EXPECT_EQ(ReadFile(dir_.Host("out/t.mp3")), Expected());
  EXPECT_EQ(Names(dir_.Host("out")), std::vector<std::string>{"t.mp3"});
  // And when the write fails, the sibling goes too.
  platform::fault::SetHook([](Op op) { return op == Op::kUnnamedFile || op == Op::kWrite; });
  EXPECT_EQ(Write(), TrackWriteStatus::kCopyFailed);
  EXPECT_EQ(Names(dir_.Host("out")), std::vector<std::string>{"t.mp3"});
}

TEST_F(TrackWriterTest, TagsWithoutTheSettingsDirectory) {
  // The steps need the settings file's directory for the ID3v2 rewrite; the one pass does not.
  job_.id3v2TempPath = dir_.Win("missing/pelorin.TMP");
  EXPECT_EQ(WriteTrackInSteps(job_, detail_), TrackWriteStatus::kTagFailed);
  ASSERT_EQ(Write(), TrackWriteStatus::kDone);
  job_.id3v2TempPath = dir_.Win("pelorin.TMP");
  EXPECT_EQ(ReadFile(dir_.Host("out/t.mp3")), Expected());
}

TEST_F(TrackWriterTest, ARefusedOldTagTakesTheStepsAndGivesMessage8) {
  // A v2.4 extended header counts its own four size bytes, so a size of 2 is impossible and the
  // tag is refused.
  source_ = Header(4, 0x40, 50) + "\x00\x00\x00\x02"s + Audio(200);
  WriteFile(dir_.Host("rip/src.mp3"), source_);
  job_.move = true;
  EXPECT_EQ(Write(), TrackWriteStatus::kTagFailed);
  // As the steps leave it: copied, the ID3v1 block appended, no ID3v2 tag; the refusal comes
  // before the delete, so the source stays.
  EXPECT_EQ(ReadFile(dir_.Host("rip/src.mp3")), source_);
  const std::string copy = ReadFile(dir_.Host("out/t.mp3"));
  // The whole source must lead the copy, its odd old tag included; the detail then has to begin
  // with the destination's path.
  EXPECT_EQ(copy.substr(0, source_.size()), source_);
  EXPECT_EQ(copy.substr(source_.size(), 3), "TAG");
  EXPECT_EQ(detail_.find(platform::DisplayPath(job_.destination)), 0u) << detail_;
}

TEST_F(TrackWriterTest, SourceThatCannotBeDeletedGivesMessage7WithAnUntaggedCopy) {
  job_.move = true;
  job_.durability = Durability::kDisk;
  // Another program reads it (a shared lock): it can be copied, not deleted.
  const int reader = ::open(dir_.Host("rip/src.mp3").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  EXPECT_EQ(Write(), TrackWriteStatus::kMoveFailed);
  ::close(reader);
  // The copy equals the source byte for byte although the tag switches are on.
  EXPECT_EQ(ReadFile(dir_.Host("out/t.mp3")), source_);
  EXPECT_EQ(ReadFile(dir_.Host("rip/src.mp3")), source_);
  EXPECT_EQ(detail_.find(platform::DisplayPath(job_.source)), 0u) << detail_;

  std::filesystem::remove(dir_.Host("out/t.mp3"));
  // Plain POSIX deletion looks at the directory's rights, not the file's, so refusing a read-only
  // source is the writer's own rule.
  testing::SetReadOnly(dir_.Host("rip/src.mp3"), true);
  EXPECT_EQ(Write(), TrackWriteStatus::kMoveFailed);
  EXPECT_EQ(ReadFile(dir_.Host("out/t.mp3")), source_);
  EXPECT_EQ(ReadFile(dir_.Host("rip/src.mp3")), source_);
}

TEST_F(TrackWriterTest, MoveWithoutTagsIsARename) {
  job_.move = true;
  // This outranks tagV11 and tagV20, which SetUp left at 1.
  job_.tag = 0;
  struct stat before {};
  ASSERT_EQ(::stat(dir_.Host("rip/src.mp3").c_str(), &before), 0);
  ASSERT_EQ(Write(), TrackWriteStatus::kDone);
  struct stat after {};
  ASSERT_EQ(::stat(dir_.Host("out/t.mp3").c_str(), &after), 0);
  // The same inode proves a rename; a copy would have got a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(Exists(dir_.Host("rip/src.mp3")));
  EXPECT_EQ(ReadFile(dir_.Host("out/t.mp3")), source_);
}

TEST_F(TrackWriterTest, MoveCopiesThenDeletesTheSource) {
  job_.move = true;
  job_.durability = Durability::kDisk;
  // Expected runs with the move off, so this also checks that moving does not alter the bytes.
  const std::string expected = Expected();
  ASSERT_EQ(Write(), TrackWriteStatus::kDone);
  EXPECT_EQ(ReadFile(dir_.Host("out/t.mp3")), expected);
  EXPECT_FALSE(Exists(dir_.Host("rip/src.mp3")));
}

TEST_F(TrackWriterTest, PlainCopyKeepsTheSourcesTimes) {
  // The 5 nanoseconds show whether the times are kept in full or cut to seconds.
  const struct timespec times[2] = {{1000000000, 5}, {1000000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.Host("rip/src.mp3").c_str(), times, 0), 0);
  job_.tagV11 = job_.tagV20 = 0;
  ASSERT_EQ(Write(), TrackWriteStatus::kDone);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.Host("out/t.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 5);
}

// The steps copy the file with its times, then write the tags into the copy, which so gets a
// modification time of its own. The one pass leaves the times the steps leave: the source's on a
// plain copy or move, a new one on a tagged copy.
TEST_F(TrackWriterTest, ATaggedCopyGetsANewModificationTimeAndAPlainOneKeepsTheSources) {
  struct Case {
    const char* name;
    int v11, v20;
    bool move;
  };
  const Case cases[] = {
      {"plain copy", 0, 0, false},       {"plain move", 0, 0, true},
      {"ID3v1 only", 1, 0, false},       {"ID3v2 only", 0, 1, false},
      {"both tags", 1, 1, false},        {"both tags, moved", 1, 1, true},
      {"ID3v2 only, moved", 0, 1, true},
  };
  const struct timespec old[2] = {{1000000000, 5}, {1000000000, 5}};
  // True just when the modification time matches old to the nanosecond. The check on stat is an
  // EXPECT because ASSERT cannot be used in a lambda that returns a value.
  const auto keptOldTime = [](const std::string& hostPath) {
    struct stat st {};
    EXPECT_EQ(::stat(hostPath.c_str(), &st), 0) << hostPath;
    return st.st_mtim.tv_sec == 1000000000 && st.st_mtim.tv_nsec == 5;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A moved case has deleted the source, and a rewritten file has a new time, so both are set up
    // afresh.
    WriteFile(dir_.Host("rip/src.mp3"), source_);
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.Host("rip/src.mp3").c_str(), old, 0), 0);
    job_.tagV11 = c.v11;
    job_.tagV20 = c.v20;
    job_.move = c.move;
    job_.durability = c.move ? Durability::kDisk : Durability::kCache;
    const bool plain = c.v11 == 0 && c.v20 == 0;
    if (!c.move) {
      // The steps, on a copy of their own.
      TempDir other;
      WriteFile(other.Host("src.mp3"), source_);
      ASSERT_EQ(::utimensat(AT_FDCWD, other.Host("src.mp3").c_str(), old, 0), 0);
      TrackJob steps = job_;
      steps.source = other.Win("src.mp3");
      steps.destination = other.Win("t.mp3");
      steps.id3v2TempPath = other.Win("p.TMP");
      std::string detail;
      ASSERT_EQ(WriteTrackInSteps(steps, detail), TrackWriteStatus::kDone);
      EXPECT_EQ(keptOldTime(other.Host("t.mp3")), plain) << "the steps";
    }
    ASSERT_EQ(Write(), TrackWriteStatus::kDone);
    EXPECT_EQ(keptOldTime(dir_.Host("out/t.mp3")), plain) << "the one pass";
    std::filesystem::remove(dir_.Host("out/t.mp3"));
  }
}

TEST_F(TrackWriterTest, ADestinationThatMayNotBeReplacedGivesMessage6) {
  WriteFile(dir_.Host("out/t.mp3"), "held");
  // As long as holder stays open, the destination counts as in use and the copy may not replace
  // it.
  const platform::File holder =
      platform::File::OpenExisting(dir_.Win("out/t.mp3"), platform::File::Access::kRead);
  ASSERT_TRUE(holder.IsOpen());
  EXPECT_EQ(Write(), TrackWriteStatus::kCopyFailed);
  EXPECT_EQ(ReadFile(dir_.Host("out/t.mp3")), "held");
  ExpectNothingChanged({"t.mp3"});
  // The source itself, by another name.
  job_.destination = dir_.Win("out/link.mp3");
  // A hard link gives the source a second path, so comparing the two path texts would not reveal
  // one file.
  ASSERT_EQ(::link(dir_.Host("rip/src.mp3").c_str(), dir_.Host("out/link.mp3").c_str()), 0);
  EXPECT_EQ(Write(), TrackWriteStatus::kCopyFailed);
  EXPECT_EQ(ReadFile(dir_.Host("rip/src.mp3")), source_);
}

TEST_F(TrackWriterTest, MissingSourceOrDirectoryGivesMessage6NamingIt) {
  job_.source = dir_.Win("rip/none.mp3");
  EXPECT_EQ(Write(), TrackWriteStatus::kCopyFailed);
  EXPECT_EQ(detail_, detail_text::PathError(job_.source, ENOENT));
  job_.source = dir_.Win("rip/src.mp3");
  job_.destination = dir_.Win("none/t.mp3");
  EXPECT_EQ(Write(), TrackWriteStatus::kCopyFailed);
  EXPECT_EQ(detail_, detail_text::PathError(job_.destination, ENOENT));
}

// Both ways of writing a track, the one pass and the steps, delete a moved source only when it
// is as it was read and the copy is on the disk with its directory entry.
TEST_F(TrackWriterTest, AMoveKeepsASourceChangedDuringItsCopyOrAnUnflushedCopy) {
  using Writer =
      TrackWriteStatus (*)(const TrackJob&, std::string&, std::vector<platform::FileIdentity>*);
  // A call through these pointers has to pass the third argument as well, so the loop gives it a
  // null.
  const struct {
    const char* name;
    Writer write;
  } writers[] = {{"one pass", &WriteTrack}, {"steps", &WriteTrackInSteps}};
  const struct {
    const char* name;
    Op op;
    bool grows;  // else the directory flush fails
  } faults[] = {{"grown during the copy", Op::kDuringCopy, true},
                {"directory not flushed", Op::kFlushDirectory, false}};
  for (const auto& w : writers) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(w.name) + ", " + f.name);
      std::filesystem::remove(dir_.Host("out/t.mp3"));
      WriteFile(dir_.Host("rip/src.mp3"), source_);
      job_.move = true;
      job_.durability = Durability::kDisk;
      const std::string path = dir_.Host("rip/src.mp3");
      platform::fault::SetHook([&](Op op) {
        if (op != f.op) {
          return false;
        }
        if (f.grows) {
          // join waits for the append, and the stream closes at the end of its statement, so the
          // late bytes are in the file before the copy goes on.
          std::thread([&path] { std::ofstream(path, std::ios::app) << "late audio"; }).join();
        }
        return !f.grows;
      });
      EXPECT_EQ(w.write(job_, detail_, nullptr), TrackWriteStatus::kMoveFailed);
      platform::fault::ClearHook();
      EXPECT_EQ(ReadFile(path), f.grows ? source_ + "late audio" : source_);
      // The copy stays, with the audio that was read.
      const std::string copy = ReadFile(dir_.Host("out/t.mp3"));
      // Skips the old tag's 30 bytes, which a new tag may have replaced, and compares audio alone.
      EXPECT_NE(copy.find(source_.substr(30, 2000)), std::string::npos);
      // A grown source is blamed on the source, a failed flush on the destination.
      const std::string& named = f.grows ? job_.source : job_.destination;
      EXPECT_EQ(detail_.find(platform::DisplayPath(named)), 0u) << detail_;
    }
  }
}

// Success has no message and gives -1; the numbers 6 to 8 are those in the test names above.
TEST(TrackWriteMessage, MapsEachFailureToItsMessage) {
  EXPECT_EQ(TrackWriteMessage(TrackWriteStatus::kDone), -1);
  EXPECT_EQ(TrackWriteMessage(TrackWriteStatus::kCopyFailed), 6);
  EXPECT_EQ(TrackWriteMessage(TrackWriteStatus::kMoveFailed), 7);
  EXPECT_EQ(TrackWriteMessage(TrackWriteStatus::kTagFailed), 8);
}

}  // namespace
}  // namespace pelorin
