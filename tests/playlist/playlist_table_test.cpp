#include "playlist/playlist_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/test_support.h"

namespace pelorin {

// Found by the test macros through the argument type's namespace.
static bool operator==(const TrackInfo& a, const TrackInfo& b) {
  return a.name == b.name && a.artist == b.artist && a.album == b.album && a.style == b.style &&
         a.originalIndex == b.originalIndex;
}

static void PrintText(const std::optional<std::string>& text, std::ostream* os) {
  if (text) {
    *os << ::testing::PrintToString(*text);
  } else {
    *os << "absent";
  }
}

static void PrintTo(const TrackInfo& info, std::ostream* os) {
  *os << "{name ";
  PrintText(info.name, os);
  *os << ", artist ";
  PrintText(info.artist, os);
  *os << ", album ";
  PrintText(info.album, os);
  *os << ", style ";
  PrintText(info.style, os);
  *os << ", index " << info.originalIndex << "}";
}

namespace {

using namespace std::string_literals;
using Text = std::optional<std::string>;

const std::string kHeader = "<Asx Version = \"3.0\" >\n";

std::string Param(const std::string& name, const std::string& value) {
  return "  <Param Name = \"" + name + "\" Value = \"" + value + "\" />\n";
}

std::string Entry(const std::string& body) {
  return "<Entry>\n" + body + "</Entry>\n";
}

std::string Indexed(int index, const std::string& name) {
  return Entry(Param("Name", name) + Param("OriginalIndex", std::to_string(index)));
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

TrackInfo Named(const std::string& name, int index) {
  return TrackInfo{.name = name, .originalIndex = index};
}

struct Expected {
  int result = PlaylistTable::kParsed;
  Text headerName{};
  Text headerArtist{};
  Text headerStyle{};
  std::vector<TrackInfo> entries{};
};

// The whole table against `expected`: header texts, count, the used slots and the empty rest.
void ExpectTable(const PlaylistTable& table, const Expected& expected) {
  EXPECT_EQ(table.m_pszHeaderName, expected.headerName);
  EXPECT_EQ(table.m_pszHeaderArtist, expected.headerArtist);
  EXPECT_EQ(table.m_pszHeaderStyle, expected.headerStyle);
  ASSERT_EQ(table.m_nCount, static_cast<int>(expected.entries.size()));
  for (std::size_t slot = 0; slot < expected.entries.size(); ++slot) {
    EXPECT_EQ(table.m_entries[slot], expected.entries[slot]) << "slot " << slot;
  }
  for (std::size_t slot = expected.entries.size(); slot < table.m_entries.size(); ++slot) {
    const TrackInfo& empty = table.m_entries[slot];
    EXPECT_TRUE(!empty.name && !empty.artist && !empty.album && !empty.style) << "slot " << slot;
  }
}

class PlaylistFileTest : public ::testing::Test {
 protected:
  int Parse(const std::string& text) {
    testing::WriteFile(m_dir.Host("list.asx"), text);
    return m_table.ParseAsxFile(m_dir.Win("list.asx"));
  }

  testing::TempDir m_dir;
  PlaylistTable m_table;
};

struct AsxCase {
  const char* label;
  std::string text;
  Expected expected;
};

// Test parameters print as their label.
void PrintTo(const AsxCase& c, std::ostream* os) {
  *os << c.label;
}

class AsxReadTest : public PlaylistFileTest, public ::testing::WithParamInterface<AsxCase> {};

TEST_P(AsxReadTest, FillsTheTable) {
  EXPECT_EQ(Parse(GetParam().text), GetParam().expected.result);
  ExpectTable(m_table, GetParam().expected);
}

// A line of exactly `length` bytes: a Name Param whose value pads it out.
std::string NameLineOfLength(std::size_t length, std::string* value) {
  const std::string head = "<Param Name = \"Name\" Value = \"";
  *value = std::string(length - head.size() - 1, 'v');
  return head + *value + "\"\n";
}

std::vector<AsxCase> AsxCases() {
  std::vector<AsxCase> cases = {
      {"HeaderOnly", "<Asx Version = \"3.0\">", {}},
      {"EmptyFile", "", {.result = PlaylistTable::kNoHeader}},
      {"HeaderInCapitals",
       "<ASX VERSION = \"3.0\">\n" + Indexed(0, "a"),
       {.result = PlaylistTable::kNoHeader}},
      {"HeaderAfterMarkerIsNotSeen",
       "\x1A" + kHeader + Indexed(0, "a"),
       {.result = PlaylistTable::kNoHeader}},
      {"AlbumLevelParams",
       kHeader + Param("Name", "Title") + Param("Artist", "Band") + Param("Style", "Rock") +
           Param("Album", "dropped") + Param("OriginalIndex", "7"),
       {.headerName = "Title", .headerArtist = "Band", .headerStyle = "Rock"}},
      {"ParamAboveHeader", Param("Artist", "Above") + kHeader, {.headerArtist = "Above"}},
      {"ParamOnHeaderLine",
       "<Asx Version = \"3.0\"><Param Name = \"Name\" Value = \"On header\" />\n",
       {.headerName = "On header"}},
      {"EntriesAboveAndBelowHeader",
       Indexed(0, "above") + kHeader + Indexed(1, "below"),
       {.entries = {Named("above", 0), Named("below", 1)}}},
      {"EntriesInFileOrder",
       WithCrLf(kHeader + Indexed(2, "c") +
                Entry(Param("Name", "a") + Param("Artist", "Art") + Param("Album", "Alb") +
                      Param("Style", "Sty") + Param("OriginalIndex", "0")) +
                Indexed(1, "b")),
       {.entries = {Named("c", 2),
                    {.name = "a", .artist = "Art", .album = "Alb", .style = "Sty"},
                    Named("b", 1)}}},
      {"IndexesFrom32Dropped",
       kHeader + Indexed(32, "x32") + Indexed(0, "a") + Indexed(40, "x40") +
           Indexed(1000, "x1000") + Indexed(-1, "minus") + Indexed(31, "z"),
       {.entries = {Named("a", 0), Named("minus", -1), Named("z", 31)}}},
      {"IndexBeyond32BitsSaturates",
       kHeader + Indexed(0, "a") + Entry(Param("OriginalIndex", "99999999999")) +
           Entry(Param("Name", "low") + Param("OriginalIndex", "-99999999999")),
       {.entries = {Named("a", 0), Named("low", INT_MIN)}}},
      {"MissingParamsStayAbsent",
       kHeader + Entry(Param("Artist", "First") + Param("Name", "one")) +
           Entry(Param("Name", "two")),
       {.entries = {{.name = "one", .artist = "First"}, Named("two", 0)}}},
      {"RepeatedParamReplaces",
       kHeader + Entry(Param("Artist", "old") + Param("Artist", "new")),
       {.entries = {{.artist = "new"}}}},
      {"AlbumParamOnlyInEntries",
       kHeader + Param("Album", "album level") + Entry(Param("Album", "entry level")),
       {.entries = {{.album = "entry level"}}}},
      {"ParamsOnEntryLinesIgnored",
       kHeader + "<Entry><Param Name = \"Name\" Value = \"open\" />\n" + Param("Artist", "in") +
           "<Param Name = \"Style\" Value = \"close\" /></Entry>\n",
       {.entries = {{.artist = "in"}}}},
      {"EmptyAndUnclosedValues",
       kHeader + Entry(Param("Name", "") + "<Param Name = \"Artist\" Value = \"open />\n"),
       {.entries = {{.name = ""}}}},
      {"IndexReadAsScanned",
       kHeader + Indexed(0, "x") +
           Entry(Param("Name", "digits") + Param("OriginalIndex", "12abc")) +
           Entry(Param("Name", "minus") + Param("OriginalIndex", "-3")) +
           Entry(Param("Name", "kept") + Param("OriginalIndex", "5") +
                 Param("OriginalIndex", "abc")) +
           Entry(Param("Name", "blanks") + Param("OriginalIndex", "  7")),
       {.entries = {Named("x", 0), Named("digits", 12), Named("minus", -3), Named("kept", 5),
                    Named("blanks", 7)}}},
      {"NamesCompareCase",
       kHeader + Param("artist", "a") + Param("NAME", "n") + Param("Styles", "s"),
       {}},
      {"FirstParamOfLineOnly",
       kHeader + "<Param Name = \"Artist\" Value = \"first\" /><Param Name = \"Style\" Value = "
                 "\"second\" />\n",
       {.headerArtist = "first"}},
      {"EntryOpenAtEnd",
       kHeader + "<Entry>\n" + Param("Name", "last"),
       {.entries = {{.name = "last"}}}},
      {"MissingClosingLineMergesEntries",
       kHeader + "<Entry>\n" + Param("Name", "a") + Param("Artist", "A") + Indexed(1, "b"),
       {.entries = {{.name = "b", .artist = "A", .originalIndex = 1}}}},
      {"SingleLineEntryTakesFollowingLines",
       kHeader + "<Entry><Param Name = \"Name\" Value = \"one\" /></Entry>\n" +
           Param("Name", "taken") + "</Entry>\n" + Param("Name", "album"),
       {.headerName = "album", .entries = {{.name = "taken"}}}},
      {"AlbumLevelLastWins",
       kHeader + Param("Artist", "a1") + Indexed(0, "x") + Param("Artist", "a2") + Indexed(1, "y") +
           Param("Artist", "a3"),
       {.headerArtist = "a3", .entries = {Named("x", 0), Named("y", 1)}}},
      {"MarkerEndsTheText",
       kHeader + Indexed(0, "a") + "\x1A" + Indexed(1, "b"),
       {.entries = {Named("a", 0)}}},
      {"NulCutsTheLine",
       kHeader + "<Param Name = \"Artist\"\0 Value = \"x\" />\n"s + Param("Style", "s"),
       {.headerStyle = "s"}},
      // The tail of a long line must not come back as a line of its own.
      {"TailOfLongLineSkipped", kHeader + std::string(260, ' ') + Param("Artist", "tail"), {}},
  };

  std::string value255;
  const std::string line255 = NameLineOfLength(255, &value255);
  cases.push_back({"Line255BytesRead", kHeader + line255, {.headerName = value255}});
  std::string value256;
  // One byte more and the closing quote falls off the line.
  cases.push_back({"Line256BytesCut", kHeader + NameLineOfLength(256, &value256), {}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, AsxReadTest, ::testing::ValuesIn(AsxCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PlaylistFileTest, ShiftJisValuesByteForByte) {
  // 表 and ソ end in 0x5C, which must not be taken for anything but part of the character.
  const std::string title = testing::Cp932("表示ソフト能力");
  ASSERT_EQ(title, "\x95\x5C\x8E\xA6\x83\x5C\x83\x74\x83\x67\x94\x5C\x97\xCD");
  const std::string artist = testing::Cp932("アーティスト");
  ASSERT_EQ(Parse(WithCrLf(kHeader + Param("Name", title) +
                           Entry(Param("Name", title) + Param("Artist", artist)))),
            PlaylistTable::kParsed);
  ExpectTable(m_table, {.headerName = title, .entries = {{.name = title, .artist = artist}}});
}

// Repeated and negative indexes pass the index test; only the first 32 find a slot.
TEST_F(PlaylistFileTest, ThirtyThirdEntryIsDropped) {
  std::string text = kHeader;
  Expected expected;
  for (int i = 0; i < 32; ++i) {
    text += Indexed(i % 2 == 0 ? i : -i, "e" + std::to_string(i));
    expected.entries.push_back(Named("e" + std::to_string(i), i % 2 == 0 ? i : -i));
  }
  text += Indexed(0, "33rd") + Indexed(-1, "34th") + Param("Name", "after");
  expected.headerName = "after";
  EXPECT_EQ(Parse(text), PlaylistTable::kParsed);
  ExpectTable(m_table, expected);
}

TEST_F(PlaylistFileTest, FailureLeavesTableUnchanged) {
  m_table.m_nCount = 1;
  m_table.m_pszHeaderName = "old";
  m_table.m_entries[0] = Named("kept", 3);
  const Expected unchanged{.headerName = "old", .entries = {Named("kept", 3)}};

  EXPECT_EQ(m_table.ParseAsxFile(m_dir.Win("missing.asx")), PlaylistTable::kOpenFailed);
  ExpectTable(m_table, unchanged);
  testing::MakeDirs(m_dir.Host("folder.asx"));
  EXPECT_EQ(m_table.ParseAsxFile(m_dir.Win("folder.asx")), PlaylistTable::kOpenFailed);
  ExpectTable(m_table, unchanged);
  EXPECT_EQ(Parse(Param("Name", "new") + Indexed(0, "new")), PlaylistTable::kNoHeader);
  ExpectTable(m_table, unchanged);
}

// Readers share a file; a writer has it alone.
TEST_F(PlaylistFileTest, FileHeldByAWriterIsNotReadButByAReaderIs) {
  testing::WriteFile(m_dir.Host("list.asx"), kHeader + Indexed(0, "a"));
  {
    platform::File writer =
        platform::File::OpenExisting(m_dir.Win("list.asx"), platform::File::Access::kReadWrite);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_EQ(m_table.ParseAsxFile(m_dir.Win("list.asx")), PlaylistTable::kOpenFailed);
    EXPECT_EQ(m_table.m_nCount, 0);
  }
  platform::File reader =
      platform::File::OpenExisting(m_dir.Win("list.asx"), platform::File::Access::kRead);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(m_table.ParseAsxFile(m_dir.Win("list.asx")), PlaylistTable::kParsed);
  EXPECT_EQ(m_table.m_nCount, 1);
}

TEST_F(PlaylistFileTest, FileIsClosedOnReturn) {
  for (const std::string& text : {kHeader + Indexed(0, "a"), Indexed(0, "no header")}) {
    Parse(text);
    EXPECT_TRUE(
        platform::File::OpenExisting(m_dir.Win("list.asx"), platform::File::Access::kRead).IsOpen())
        << text;
  }
}

TEST_F(PlaylistFileTest, FreeEntriesEmptiesTextsAndKeepsIndexes) {
  ASSERT_EQ(Parse(kHeader + Param("Name", "n") + Param("Artist", "a") + Param("Style", "s") +
                  Entry(Param("Name", "x") + Param("Artist", "y") + Param("Album", "z") +
                        Param("Style", "w") + Param("OriginalIndex", "4")) +
                  Indexed(7, "b")),
            PlaylistTable::kParsed);
  ASSERT_EQ(m_table.m_nCount, 2);
  m_table.FreeEntries();
  ExpectTable(m_table, {});
  EXPECT_EQ(m_table.m_entries[0].originalIndex, 4);
  EXPECT_EQ(m_table.m_entries[1].originalIndex, 7);
}

// A second load without FreeEntries still leaves no texts behind the stored entries.
TEST_F(PlaylistFileTest, ReloadLeavesUnusedSlotsEmpty) {
  ASSERT_EQ(Parse(kHeader + Indexed(0, "a") + Indexed(1, "b") + Indexed(2, "c")),
            PlaylistTable::kParsed);
  ASSERT_EQ(Parse(kHeader + Indexed(5, "only")), PlaylistTable::kParsed);
  ExpectTable(m_table, {.entries = {Named("only", 5)}});
}

TEST(LineTests, FindTheirTagAnywhereCaseIncluded) {
  EXPECT_EQ(PlaylistTable::IsAsxHeader("x <Asx Version=\"3\">"), 1);
  EXPECT_EQ(PlaylistTable::IsAsxHeader("<asx version"), 0);
  EXPECT_EQ(PlaylistTable::IsAsxHeader("<AsxVersion"), 0);
  EXPECT_EQ(PlaylistTable::IsEntryStart("  <Entry>  "), 1);
  EXPECT_EQ(PlaylistTable::IsEntryStart("<Entry id=\"1\">"), 0);
  EXPECT_EQ(PlaylistTable::IsEntryStart("</Entry>"), 0);
  EXPECT_EQ(PlaylistTable::IsEntryEnd("a</Entry>b"), 1);
  EXPECT_EQ(PlaylistTable::IsEntryEnd("</ENTRY>"), 0);
}

struct ParamCase {
  const char* label;
  std::string line;
  int result;
  std::string lineAfter;  // the line's bytes after the call
  TrackInfo after;        // the record, which starts out with originalIndex 9
};

void PrintTo(const ParamCase& c, std::ostream* os) {
  *os << c.label;
}

class ParamLineTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamLineTest, ReadsTheFirstParam) {
  const ParamCase& c = GetParam();
  std::vector<char> line(c.line.begin(), c.line.end());
  line.push_back('\0');
  TrackInfo record{.originalIndex = 9};
  EXPECT_EQ(PlaylistTable::ParseParamLine(line.data(), record), c.result);
  EXPECT_EQ(std::string(line.data(), c.line.size()), c.lineAfter);
  EXPECT_EQ(line.back(), '\0');
  EXPECT_EQ(record, c.after);
}

const TrackInfo kUntouched{.originalIndex = 9};

INSTANTIATE_TEST_SUITE_P(
    Cases, ParamLineTest,
    ::testing::Values(
        ParamCase{"Artist",
                  "<Param Name = \"Artist\" Value = \"A\" />",
                  0,
                  "<Param Name = \"Artist\0 Value = \"A\0 />"s,
                  {.artist = "A", .originalIndex = 9}},
        ParamCase{"Album",
                  "<Param Name = \"Album\" Value = \"B\" />",
                  1,
                  "<Param Name = \"Album\0 Value = \"B\0 />"s,
                  {.album = "B", .originalIndex = 9}},
        ParamCase{"Style",
                  "<Param Name = \"Style\" Value = \"C\" />",
                  2,
                  "<Param Name = \"Style\0 Value = \"C\0 />"s,
                  {.style = "C", .originalIndex = 9}},
        ParamCase{"Name",
                  "<Param Name = \"Name\" Value = \"D\" />",
                  3,
                  "<Param Name = \"Name\0 Value = \"D\0 />"s,
                  {.name = "D", .originalIndex = 9}},
        ParamCase{"EmptyValue",
                  "<Param Name = \"Name\" Value = \"\"",
                  3,
                  "<Param Name = \"Name\0 Value = \"\0"s,
                  {.name = "", .originalIndex = 9}},
        ParamCase{"Index",
                  "<Param Name = \"OriginalIndex\" Value = \"12\" />",
                  4,
                  "<Param Name = \"OriginalIndex\0 Value = \"12\0 />"s,
                  {.originalIndex = 12}},
        ParamCase{"IndexThenLetters",
                  "<Param Name = \"OriginalIndex\" Value = \"12abc\"",
                  4,
                  "<Param Name = \"OriginalIndex\0 Value = \"12abc\0"s,
                  {.originalIndex = 12}},
        ParamCase{"IndexSigned",
                  "<Param Name = \"OriginalIndex\" Value = \" -3\"",
                  4,
                  "<Param Name = \"OriginalIndex\0 Value = \" -3\0"s,
                  {.originalIndex = -3}},
        ParamCase{"IndexPlus",
                  "<Param Name = \"OriginalIndex\" Value = \"+7 8\"",
                  4,
                  "<Param Name = \"OriginalIndex\0 Value = \"+7 8\0"s,
                  {.originalIndex = 7}},
        ParamCase{"IndexWithoutDigitsKept", "<Param Name = \"OriginalIndex\" Value = \"x1\"", 4,
                  "<Param Name = \"OriginalIndex\0 Value = \"x1\0"s, kUntouched},
        ParamCase{"IndexEmptyKept", "<Param Name = \"OriginalIndex\" Value = \"\"", 4,
                  "<Param Name = \"OriginalIndex\0 Value = \"\0"s, kUntouched},
        ParamCase{"IndexTooLarge",
                  "<Param Name = \"OriginalIndex\" Value = \"4294967296\"",
                  4,
                  "<Param Name = \"OriginalIndex\0 Value = \"4294967296\0"s,
                  {.originalIndex = INT_MAX}},
        ParamCase{"NoParamTag", "<Parm Name = \"Artist\" Value = \"A\" />", -1,
                  "<Parm Name = \"Artist\" Value = \"A\" />", kUntouched},
        ParamCase{"NoNameKey", "<Param Name=\"Artist\" Value = \"A\" />", -1,
                  "<Param Name=\"Artist\" Value = \"A\" />", kUntouched},
        ParamCase{"NoValueKey", "<Param Name = \"Artist\" Value  = \"A\" />", -1,
                  "<Param Name = \"Artist\" Value  = \"A\" />", kUntouched},
        ParamCase{"NameNotClosed", "<Param Value = \"A\" Name = \"Artist />", -1,
                  "<Param Value = \"A\" Name = \"Artist />", kUntouched},
        // The name's NUL stays when the value then fails.
        ParamCase{"ValueNotClosed", "<Param Name = \"Artist\" Value = \"A />", -1,
                  "<Param Name = \"Artist\0 Value = \"A />"s, kUntouched},
        ParamCase{"ValueNotOpened", "<Param Name = \"Artist\" Value = A />", -1,
                  "<Param Name = \"Artist\0 Value = A />"s, kUntouched},
        // Without its own quotes the name takes the value's, and the value search then stops at
        // the NUL written over the name's closing quote.
        ParamCase{"NameBorrowsValueQuotes", "<Param Name = Artist Value = \"A\" />", -1,
                  "<Param Name = Artist Value = \"A\0 />"s, kUntouched},
        ParamCase{"ValueSearchStopsAtNameEnd", "<Param Value = Name = \"Artist\" \"A\" />", -1,
                  "<Param Value = Name = \"Artist\0 \"A\" />"s, kUntouched},
        ParamCase{"UnknownName", "<Param Name = \"Title\" Value = \"A\" />", -1,
                  "<Param Name = \"Title\0 Value = \"A\0 />"s, kUntouched},
        ParamCase{"NameCaseDiffers", "<Param Name = \"artist\" Value = \"A\" />", -1,
                  "<Param Name = \"artist\0 Value = \"A\0 />"s, kUntouched},
        ParamCase{"NameLonger", "<Param Name = \"Artists\" Value = \"A\" />", -1,
                  "<Param Name = \"Artists\0 Value = \"A\0 />"s, kUntouched},
        ParamCase{"KeysBeforeParamTag",
                  "Name = \"Style\" Value = \"S\" <Param",
                  2,
                  "Name = \"Style\0 Value = \"S\0 <Param"s,
                  {.style = "S", .originalIndex = 9}},
        ParamCase{"ValueBeforeName",
                  "<Param Value = \"V\" Name = \"Name\" />",
                  3,
                  "<Param Value = \"V\0 Name = \"Name\0 />"s,
                  {.name = "V", .originalIndex = 9}},
        ParamCase{
            "FirstOfTwoParams",
            "<Param Name = \"Artist\" Value = \"1\" /><Param Name = \"Style\" Value = \"2\" />",
            0,
            "<Param Name = \"Artist\0 Value = \"1\0 /><Param Name = \"Style\" Value = \"2\" />"s,
            {.artist = "1", .originalIndex = 9}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ParamLine, RepeatedParamReplacesTheText) {
  TrackInfo record{.artist = "old"};
  char line[] = "<Param Name = \"Artist\" Value = \"new\" />";
  EXPECT_EQ(PlaylistTable::ParseParamLine(line, record), 0);
  EXPECT_EQ(record.artist, Text("new"));
}

struct ViewCase {
  const char* label;
  std::vector<int> indexes;  // originalIndex of slots 0, 1, ...; m_nCount is the size
  std::vector<int> rows;
};

void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.label;
}

class ViewRowsTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewRowsTest, OneRowPerPosition) {
  PlaylistTable table;
  for (std::size_t slot = 0; slot < GetParam().indexes.size(); ++slot) {
    table.m_entries[slot].originalIndex = GetParam().indexes[slot];
  }
  table.m_nCount = static_cast<int>(GetParam().indexes.size());
  // Unused slots never count, whatever index they still hold.
  for (std::size_t slot = GetParam().indexes.size(); slot < table.m_entries.size(); ++slot) {
    table.m_entries[slot].originalIndex = static_cast<int>(slot) % 4;
  }
  EXPECT_EQ(table.ViewRows(), GetParam().rows);
}

std::vector<ViewCase> ViewCases() {
  std::vector<ViewCase> cases = {
      {"Empty", {}, {}},
      {"InOrder", {0, 1, 2}, {0, 1, 2}},
      {"Shuffled", {2, 0, 1}, {1, 2, 0}},
      {"Gap", {0, 2}, {0, -1, 1}},
      {"DuplicateShowsEarlier", {1, 1}, {-1, 0}},
      {"OnlyNegative", {-1, -5}, {}},
      {"NegativeGetsNoRow", {-1, 1, -1}, {-1, 1}},
      {"MaxFromLaterSlot", {0, 5, 3}, {0, -1, -1, 2, -1, 1}},
  };
  ViewCase full{"ThirtyTwoRows", {31}, std::vector<int>(32, -1)};
  full.rows[31] = 0;
  cases.push_back(full);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewRowsTest, ::testing::ValuesIn(ViewCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PlaylistFileTest, RowsOfAParsedPlaylist) {
  ASSERT_EQ(Parse(kHeader + Indexed(2, "c") + Indexed(0, "a") + Indexed(0, "a2") +
                  Indexed(40, "x") + Indexed(4, "e")),
            PlaylistTable::kParsed);
  EXPECT_EQ(m_table.ViewRows(), (std::vector<int>{1, -1, 0, -1, 3}));
}

}  // namespace
}  // namespace pelorin
