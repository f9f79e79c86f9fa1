#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace pelorin::platform {
namespace {

struct Pair {
  const char* utf8;
  std::string cp932;
};

// Texts that exist on both sides, with the exact CP932 bytes Windows gives them.
const Pair kPairs[] = {
    {"", ""},
    {"abc.mp3", "abc.mp3"},
    // The two ASCII bytes that Shift_JIS proper turns into a yen sign and an overline.
    {"\\", "\x5C"},
    {"~", "\x7E"},
    {"a\\b~c",
     "a\x5C"
     "b\x7E"
     "c"},
    {"あ", "\x82\xA0"},
    {"ひらがな", "\x82\xD0\x82\xE7\x82\xAA\x82\xC8"},
    {"漢字", "\x8A\xBF\x8E\x9A"},
    // Trail byte 0x5C: the second byte of these characters is the path separator's code.
    {"ソ", "\x83\x5C"},
    {"表", "\x95\x5C"},
    {"ソ\\表", "\x83\x5C\x5C\x95\x5C"},
    {"…", "\x81\x63"},
    {"～", "\x81\x60"},
    {"Ａ", "\x82\x60"},
    {"①", "\x87\x40"},
    // Half-width katakana are single bytes in CP932 and three bytes in UTF-8.
    {"ｱ", "\xB1"},
    {"ﾃﾞｨﾚｸﾄﾘ", "\xC3\xDE\xA8\xDA\xB8\xC4\xD8"},
    {"ディリクトリ作成に失敗しました",
     "\x83\x66\x83\x42\x83\x8A\x83\x4E\x83\x67\x83\x8A\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94\x73"
     "\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},
    {"01 ソース.mp3", "01 \x83\x5C\x81\x5B\x83\x58.mp3"},
};

TEST(CodePage, ConvertsBothWays) {
  for (const Pair& pair : kPairs) {
    SCOPED_TRACE(pair.utf8);
    EXPECT_EQ(Cp932ToUtf8(pair.cp932), std::optional<std::string>(pair.utf8));
    EXPECT_EQ(Utf8ToCp932(pair.utf8), std::optional<std::string>(pair.cp932));
  }
}

TEST(CodePage, GrowsItsBufferForTextsThatWiden) {
  // 600 half-width katakana: 600 bytes in, 1800 out, well past the first guess of the buffer.
  std::string cp932;
  std::string utf8;
  for (int i = 0; i < 600; ++i) {
    cp932 += "\xB1";
    utf8 += "ｱ";
  }
  EXPECT_EQ(Cp932ToUtf8(cp932), utf8);
  EXPECT_EQ(Utf8ToCp932(utf8), cp932);
}

TEST(CodePage, RefusesBytesThatAreNotCp932) {
  const std::string cases[] = {
      "\x82",                      // a lone lead byte at the end
      "abc\x82",                   // the same after other text
      "\x82\xA0\x8A",              // after a whole character
      std::string("\x82\x20", 2),  // a lead byte followed by a byte that cannot trail
      "\x85\x40",                  // an unassigned code
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(Cp932ToUtf8(bytes), std::nullopt);
  }
}

TEST(CodePage, RefusesWhatCp932CannotHold) {
  const std::string cases[] = {
      "\xFF",          // not UTF-8 at all
      "a\xE3\x81",     // a character cut short
      "\xC0\xAF",      // an overlong '/'
      "\xED\xA0\x80",  // a surrogate
      "😀",             // an emoji
      "ソ😀",           // an emoji after a character CP932 has
      "한",            // Hangul
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(Utf8ToCp932(text), std::nullopt);
  }
}

TEST(CodePage, AFailureDoesNotSpoilTheNextConversion) {
  ASSERT_EQ(Cp932ToUtf8("\x83"), std::nullopt);
  EXPECT_EQ(Cp932ToUtf8("\x83\x5C"), "ソ");
  ASSERT_EQ(Utf8ToCp932("\xE3\x82"), std::nullopt);
  EXPECT_EQ(Utf8ToCp932("ソ"), "\x83\x5C");
}

TEST(CodePage, WholeCharactersWithinNeverEndsOnALeadByte) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::size_t length;
  };
  const Case cases[] = {
      {"abc", 2, 2},
      {"abc", 5, 3},
      {"ab\x83\x5C", 3, 2},  // ソ would end at byte 4
      {"ab\x83\x5C", 4, 4},
      {"\x83\x5C\x83\x5C", 3, 2},  // a trail byte 0x5C begins nothing
      {"\x95\x5C"
       "a",
       1, 0},
      {"ab\x83", 3, 3},    // a lead byte that ends the text is kept when it fits
      {"\xB1\xB2", 1, 1},  // half-width katakana are single bytes
      {"", 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " within " + std::to_string(c.limit));
    EXPECT_EQ(WholeCharactersWithin(c.text, c.limit), c.length);
  }
}

// The one UTF-8 reader behind name folding and the terminal's escapes: what starts a well-formed
// sequence, and what does not (overlong forms, surrogates, past U+10FFFF, cut off, a stray
// continuation byte).
TEST(DecodeUtf8At, GivesTheCodePointAndLengthOfWellFormedSequencesOnly) {
  struct Case {
    std::string text;
    std::size_t at;
    std::optional<std::pair<std::uint32_t, std::size_t>> decoded;
  };
  const Case cases[] = {
      {"A", 0, std::pair{0x41u, std::size_t{1}}},
      {"x\xC3\xA9", 1, std::pair{0xE9u, std::size_t{2}}},
      {"\xE3\x81\x82", 0, std::pair{0x3042u, std::size_t{3}}},       // あ
      {"\xEF\xBC\xA1", 0, std::pair{0xFF21u, std::size_t{3}}},       // full-width A
      {"\xF0\x9F\x8E\xB5", 0, std::pair{0x1F3B5u, std::size_t{4}}},  // musical note
      {"\xF4\x8F\xBF\xBF", 0, std::pair{0x10FFFFu, std::size_t{4}}},
      {"\xC0\xAF", 0, std::nullopt},          // overlong '/'
      {"\xE0\x80\xAF", 0, std::nullopt},      // overlong '/'
      {"\xED\xA0\x80", 0, std::nullopt},      // a surrogate
      {"\xF4\x90\x80\x80", 0, std::nullopt},  // past U+10FFFF
      {"\xE3\x81", 0, std::nullopt},          // cut off
      {"\x81", 0, std::nullopt},              // a continuation byte alone
      {"\xE3\x41\x82", 0, std::nullopt},      // broken by an ASCII byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(DecodeUtf8At(c.text, c.at), c.decoded);
  }
}

}  // namespace
}  // namespace pelorin::platform
