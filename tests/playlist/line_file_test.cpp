#include "playlist/line_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using namespace std::string_literals;

// Bytes ReadLine never writes in these tests' data: whatever still holds it was not touched.
constexpr char kUntouched = '\xEE';

// One ReadLine call into a fresh buffer of `size` bytes (inside a larger guarded one). Returns
// the delivered line with its NUL bytes, checking the terminator and that nothing was written
// behind it; nullopt for result 1, after checking that the buffer was left alone.
std::optional<std::string> ReadOne(CLineFile& file, std::size_t size) {
  std::vector<char> guarded(size + 16, kUntouched);
  const int result = file.ReadLine(std::span<char>(guarded.data(), size));
  std::size_t written = 0;
  while (written < guarded.size() && guarded[written] != kUntouched) {
    ++written;
  }
  for (std::size_t i = written; i < guarded.size(); ++i) {
    EXPECT_EQ(guarded[i], kUntouched) << "byte " << i << " written behind the line";
  }
  if (result == 1) {
    EXPECT_EQ(written, 0u) << "line touched after the end";
    return std::nullopt;
  }
  EXPECT_EQ(result, 0);
  if (size == 0) {
    EXPECT_EQ(written, 0u);
    return std::string();
  }
  EXPECT_GE(written, 1u);
  EXPECT_LE(written, size);
  EXPECT_EQ(guarded[written - 1], '\0') << "line not terminated";
  return std::string(guarded.data(), written - 1);
}

// Every line until ReadLine gives 1 (at most `limit` calls, so a reader that never ends fails
// instead of hanging).
std::vector<std::string> ReadAll(CLineFile& file, std::size_t size = 4096, int limit = 1000) {
  std::vector<std::string> lines;
  for (int i = 0; i < limit; ++i) {
    std::optional<std::string> line = ReadOne(file, size);
    if (!line) {
      return lines;
    }
    lines.push_back(*line);
  }
  ADD_FAILURE() << "the text never ended";
  return lines;
}

class LineFileTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::fault::ClearHook(); }

  // Writes `bytes` to a new file and opens it for reading.
  void OpenWith(CLineFile& file, const std::string& bytes) {
    testing::WriteFile(m_dir.Host("in.txt"), bytes);
    ASSERT_EQ(file.Open(m_dir.Win("in.txt"), 0), 1);
  }

  testing::TempDir m_dir;
};

// "lineNNNN\n" lines filling exactly `size` bytes, the last one cut short and without LF.
std::string NumberedLines(std::size_t size, std::vector<std::string>* lines) {
  std::string bytes;
  for (int n = 0; bytes.size() < size; ++n) {
    std::string line = "line" + std::to_string(1000 + n);
    line = line.substr(0, std::min(line.size(), size - bytes.size()));
    bytes += line;
    lines->push_back(line);
    if (bytes.size() < size) {
      bytes += '\n';
    }
  }
  if (bytes.back() == '\n') {
    lines->push_back("");
  }
  return bytes;
}

struct ReadCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
};

// Test parameters print as their label.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.label;
}

class LineFileReadTest : public LineFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(LineFileReadTest, DeliversTheLines) {
  CLineFile file;
  OpenWith(file, GetParam().bytes);
  EXPECT_EQ(ReadAll(file), GetParam().lines);
  // Once ended it stays ended.
  EXPECT_EQ(ReadOne(file, 16), std::nullopt);
}

std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases = {
      {"Empty", "", {""}},
      {"CrLf", "X\r\nY\r\n", {"X", "Y", ""}},
      {"NoFinalLineEnd", "X\nY", {"X", "Y"}},
      {"CrAnywhereDropped", "AB\rCD\n\r\n\rE\r", {"ABCD", "", "E"}},
      {"LoneCrDoesNotEndLine", "A\rB", {"AB"}},
      {"MarkerInsideEndsText", "X\x1AY\n", {"X"}},
      {"MarkerAtLineStart", "X\n\x1A\nY\n", {"X", ""}},
      {"LastByteIsMarker", "X\n\x1A", {"X", ""}},
      {"NulInsideLine", "A\0B\nC"s, {"A\0B"s, "C"}},
      {"ShiftJisPassesThrough", "\x95\x5C\x83\x5C\x82\xA0\r\n", {"\x95\x5C\x83\x5C\x82\xA0", ""}},
  };

  ReadCase exact{"Exactly1024Bytes", "", {}};
  exact.bytes = NumberedLines(1024, &exact.lines);
  cases.push_back(exact);

  ReadCase full{"Exactly1024BytesEndingWithLf", std::string(1023, 'a') + "\n", {}};
  full.lines = {std::string(1023, 'a'), ""};
  cases.push_back(full);

  // A full block whose last byte is the marker: no refill, the text ends there.
  ReadCase fullMarker{"MarkerAsByte1023", std::string(1023, 'b') + "\x1A" + "never\n", {}};
  fullMarker.lines = {std::string(1023, 'b')};
  cases.push_back(fullMarker);

  // Bytes 1020 to 1030 form one line across two fills.
  ReadCase straddle{"LineAcrossTwoFills", std::string(1019, 'c') + "\n" + "0123456789\nZ", {}};
  straddle.lines = {std::string(1019, 'c'), "0123456789", "Z"};
  cases.push_back(straddle);

  // CR-LF split by the block boundary: CR is byte 1023, LF byte 1024.
  ReadCase splitCrLf{"CrLfAcrossTwoFills", std::string(1023, 'd') + "\r\nE", {}};
  splitCrLf.lines = {std::string(1023, 'd'), "E"};
  cases.push_back(splitCrLf);

  ReadCase longFile{"ThreeBlocksAndABit", "", {}};
  longFile.bytes = NumberedLines(3 * 1024 + 100, &longFile.lines);
  cases.push_back(longFile);

  // A marker in a later block: nothing behind it is delivered.
  ReadCase laterMarker{"MarkerInSecondBlock", std::string(1500, 'e'), {}};
  laterMarker.bytes[1100] = '\n';
  laterMarker.bytes[1200] = '\x1A';
  laterMarker.lines = {std::string(1100, 'e'), std::string(99, 'e')};
  cases.push_back(laterMarker);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineFileReadTest, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.label); });

struct LongLineCase {
  const char* label;
  std::size_t size;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
  *os << c.label;
}

class LineFileLongLineTest : public LineFileTest,
                             public ::testing::WithParamInterface<LongLineCase> {};

// A line longer than the caller's buffer keeps what fits; the rest of that line is skipped, so
// its tail never comes back as a line of its own.
TEST_P(LineFileLongLineTest, KeepsWhatFitsAndSkipsTheRest) {
  CLineFile file;
  OpenWith(file, GetParam().bytes);
  EXPECT_EQ(ReadAll(file, GetParam().size), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineFileLongLineTest,
    ::testing::Values(
        LongLineCase{"FitsExactly", 8, "0123456\nA\n", {"0123456", "A", ""}},
        LongLineCase{"OneTooLong", 8, "01234567\nA\n", {"0123456", "A", ""}},
        LongLineCase{"TailSkippedToLf", 8, "0123456789ABC\nnext", {"0123456", "next"}},
        LongLineCase{"TailEndsAtMarker", 8, "0123456789ABC\x1Anext", {"0123456"}},
        LongLineCase{"TailRunsToFileEnd", 8, "0123456789ABC", {"0123456"}},
        LongLineCase{"CrNotCounted", 4, "a\rb\rc\rd\n", {"abc", ""}},
        LongLineCase{"OnlyTerminatorFits", 1, "abc\ndef\n", {"", "", ""}},
        LongLineCase{"NoRoomAtAll", 0, "abc\ndef", {"", ""}},
        LongLineCase{
            "PlaylistLine", 256, std::string(300, 'x') + "\ny", {std::string(255, 'x'), "y"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LineFileTest, SeekToStartAfterTheEndReadsTheFileAgain) {
  CLineFile file;
  OpenWith(file, "first\r\nsecond\n" + std::string(2000, 'z'));
  const std::vector<std::string> once = ReadAll(file);
  ASSERT_EQ(once.size(), 3u);
  EXPECT_EQ(file.Seek(0, platform::kFileBegin), 0u);
  EXPECT_EQ(ReadAll(file), once);
}

TEST_F(LineFileTest, SeekDiscardsTheBufferedBytes) {
  CLineFile file;
  OpenWith(file, "abcdef\nghi\n");
  EXPECT_EQ(ReadOne(file, 64), "abcdef");
  EXPECT_EQ(file.Seek(2, platform::kFileBegin), 2u);
  EXPECT_EQ(ReadOne(file, 64), "cdef");
  EXPECT_EQ(file.Seek(-4, platform::kFileEnd), 7u);
  EXPECT_EQ(ReadOne(file, 64), "ghi");
}

TEST_F(LineFileTest, FailedSeekLeavesPositionAndEnd) {
  CLineFile file;
  OpenWith(file, "one\ntwo\n");
  EXPECT_EQ(ReadOne(file, 64), "one");
  EXPECT_EQ(file.Seek(-1, platform::kFileBegin), platform::kInvalidSetFilePointer);
  EXPECT_EQ(ReadAll(file), (std::vector<std::string>{"two", ""}));
  EXPECT_EQ(file.Seek(-1, platform::kFileBegin), platform::kInvalidSetFilePointer);
  EXPECT_EQ(ReadOne(file, 64), std::nullopt);
}

TEST_F(LineFileTest, OpenRefusesMissingFileAndFolder) {
  CLineFile file;
  EXPECT_EQ(file.Open(m_dir.Win("missing.txt"), 0), 0);
  testing::MakeDirs(m_dir.Host("folder"));
  EXPECT_EQ(file.Open(m_dir.Win("folder"), 0), 0);
  // Still closed: a later open works.
  OpenWith(file, "x\n");
  EXPECT_EQ(ReadOne(file, 64), "x");
}

TEST_F(LineFileTest, OpenWhileOpenKeepsTheFirstFile) {
  CLineFile file;
  OpenWith(file, "first\nmore\n");
  EXPECT_EQ(ReadOne(file, 64), "first");
  testing::WriteFile(m_dir.Host("other.txt"), "other\n");
  EXPECT_EQ(file.Open(m_dir.Win("other.txt"), 0), 0);
  EXPECT_EQ(file.Open(m_dir.Win("other.txt"), 1), 0);
  EXPECT_EQ(ReadOne(file, 64), "more");
  EXPECT_EQ(testing::ReadFile(m_dir.Host("other.txt")), "other\n");
}

// A reader shuts out writers until it closes, never other readers.
TEST_F(LineFileTest, HoldsTheFileAgainstWritersUntilClose) {
  using platform::File;
  CLineFile file;
  OpenWith(file, "x\n");
  EXPECT_TRUE(File::OpenExisting(m_dir.Win("in.txt"), File::Access::kRead).IsOpen());
  EXPECT_FALSE(File::OpenExisting(m_dir.Win("in.txt"), File::Access::kReadWrite).IsOpen());
  file.Close();
  EXPECT_TRUE(File::OpenExisting(m_dir.Win("in.txt"), File::Access::kReadWrite).IsOpen());
}

// The second Close must not close a descriptor that has since been given to another file.
TEST_F(LineFileTest, SecondCloseDoesNothing) {
  CLineFile file;
  OpenWith(file, "x\n");
  file.Close();
  testing::WriteFile(m_dir.Host("other.txt"), "other");
  platform::File other =
      platform::File::OpenExisting(m_dir.Win("other.txt"), platform::File::Access::kRead);
  ASSERT_TRUE(other.IsOpen());
  file.Close();
  char bytes[8] = {};
  EXPECT_EQ(other.Read(bytes, sizeof bytes), 5);
  // And the object can open again.
  EXPECT_EQ(file.Open(m_dir.Win("in.txt"), 0), 1);
}

// Open leaves the end flag alone; only a Seek in read mode clears it.
TEST_F(LineFileTest, ReopenAfterTheEndStaysEndedUntilSeek) {
  CLineFile file;
  OpenWith(file, "x\n");
  ReadAll(file);
  file.Close();
  ASSERT_EQ(file.Open(m_dir.Win("in.txt"), 0), 1);
  EXPECT_EQ(ReadOne(file, 64), std::nullopt);
  EXPECT_EQ(file.Seek(0, platform::kFileBegin), 0u);
  EXPECT_EQ(ReadOne(file, 64), "x");
}

TEST_F(LineFileTest, ReadErrorEndsTheText) {
  platform::fault::SetHook([](platform::fault::Op op) { return op == platform::fault::Op::kRead; });
  CLineFile file;
  OpenWith(file, "never\n");
  EXPECT_EQ(ReadAll(file), std::vector<std::string>{""});
}

TEST_F(LineFileTest, ReadErrorInSecondBlockEndsTheTextAtTheBlock) {
  int reads = 0;
  platform::fault::SetHook([&reads](platform::fault::Op op) {
    return op == platform::fault::Op::kRead && ++reads == 2;
  });
  CLineFile file;
  std::string bytes = std::string(1000, 'a') + "\n" + std::string(100, 'b') + "\nlost\n";
  OpenWith(file, bytes);
  // The first block ends inside the b line; the failed second fill delivers nothing.
  EXPECT_EQ(ReadAll(file),
            (std::vector<std::string>{std::string(1000, 'a'), std::string(23, 'b')}));
}

TEST_F(LineFileTest, WriteSideCreatesAnEmptyFile) {
  testing::WriteFile(m_dir.Host("out.txt"), "old contents");
  CLineFile file;
  ASSERT_EQ(file.Open(m_dir.Win("out.txt"), 1), 1);
  EXPECT_EQ(testing::ReadFile(m_dir.Host("out.txt")), "");
  file.Flush();
  EXPECT_EQ(file.Seek(0, platform::kFileBegin), 0u);
  file.Close();
  file.Close();
  EXPECT_EQ(testing::ReadFile(m_dir.Host("out.txt")), "");

  ASSERT_EQ(file.Open(m_dir.Win("new.txt"), 1), 1);
  file.Close();
  EXPECT_TRUE(testing::Exists(m_dir.Host("new.txt")));
}

TEST_F(LineFileTest, WriteSideRefusesReadOnlyFile) {
  testing::WriteFile(m_dir.Host("ro.txt"), "keep");
  testing::SetReadOnly(m_dir.Host("ro.txt"), true);
  CLineFile file;
  EXPECT_EQ(file.Open(m_dir.Win("ro.txt"), 1), 0);
  EXPECT_EQ(testing::ReadFile(m_dir.Host("ro.txt")), "keep");
}

}  // namespace
}  // namespace pelorin
