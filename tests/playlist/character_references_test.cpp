// Character references in Param values, and the rule that tells UTF-8 from Shift-JIS.
#include "playlist/character_references.h"

#include <gtest/gtest.h>

#include <cstring>

#include "playlist/playlist_encoding.h"
#include "playlist/playlist_table.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using testing::Cp932;

TEST(CharacterReferencesTest, DecodesWhatPlaylistWritersWriteAndLeavesTheRest) {
  const struct {
    std::string written;
    std::string decoded;
  } cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#65;&#066;&#x43;&#x4a;&#x4B;", "ABCJK"},
      {"&amp;amp;", "&amp;"},  // decoded once
      {"&#x591C;" + Cp932("明け"), Cp932("夜明け")},
      {"&#12354;", Cp932("あ")},
      {"&#x5C;", "\\"},
      {"&#9;&#10;&#13;", "\t\n\r"},
      // No reference: as written.
      {"AT&T", "AT&T"},
      {"&amp", "&amp"},
      {"& amp;", "& amp;"},
      {"&AMP;&Amp;", "&AMP;&Amp;"},
      {"&copy;", "&copy;"},
      {"&#;&#x;&#xG1;&#1a;", "&#;&#x;&#xG1;&#1a;"},
      {"&#0;&#1;&#x1F;&#xD800;&#xFFFE;&#x110000;", "&#0;&#1;&#x1F;&#xD800;&#xFFFE;&#x110000;"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&a&amp;", "&a&"},  // a second '&' starts a reference of its own
      {"&amp" + std::string(40, 'x') + ";", "&amp" + std::string(40, 'x') + ";"},
      {Cp932("表&amp;ソ"), Cp932("表&ソ")},  // 0x5C, 0x95 trail bytes around it stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const DecodedValue value = DecodeCharacterReferences(c.written);
    EXPECT_EQ(value.cp932, c.decoded);
    EXPECT_FALSE(value.unspellable);
  }
}

TEST(CharacterReferencesTest, ACharacterShiftJisLacksIsNamed) {
  const DecodedValue value = DecodeCharacterReferences("a&#xE9;b&#x1F3B5;");
  EXPECT_EQ(value.unspellable, 0xE9u);  // the first
  EXPECT_EQ(value.cp932, "a&#xE9;b&#x1F3B5;");
  EXPECT_EQ(CodePointName(0x1F3B5), "U+1F3B5");
  EXPECT_EQ(CodePointName(0xE9), "U+00E9");
  EXPECT_EQ(CodePointToUtf8(0x1F3B5), "\xF0\x9F\x8E\xB5");
  EXPECT_EQ(CodePointToUtf8(0x591C), "夜");
  EXPECT_EQ(CodePointToUtf8(0xE9), "\xC3\xA9");
}

// The value ends at its closing quote; the references in it are decoded after, so a &quot;
// never cuts it, and a Param whose value names a character CP932 lacks stores nothing.
TEST(CharacterReferencesTest, AParamValueIsScannedBeforeItIsDecoded) {
  char line[] = "<Param Name = \"Name\" Value = \"Say &quot;Hi&quot; &amp; go\"/>";
  TrackInfo record;
  EXPECT_EQ(PlaylistTable::ParseParamLine(line, record), 3);
  EXPECT_EQ(record.name, "Say \"Hi\" & go");

  char index[] = "<Param Name = \"OriginalIndex\" Value = \"&#49;2\"/>";
  EXPECT_EQ(PlaylistTable::ParseParamLine(index, record), 4);
  EXPECT_EQ(record.originalIndex, 12);

  char emoji[] = "<Param Name = \"Name\" Value = \"x&#x1F3B5;\"/>";
  std::uint32_t unspellable = 0;
  EXPECT_EQ(PlaylistTable::ParseParamLine(emoji, record, &unspellable), -1);
  EXPECT_EQ(unspellable, 0x1F3B5u);
  EXPECT_EQ(record.name, "Say \"Hi\" & go");  // unchanged

  char other[] = "<Param Name = \"Comment\" Value = \"&#x1F3B5;\"/>";
  unspellable = 0;
  EXPECT_EQ(PlaylistTable::ParseParamLine(other, record, &unspellable), -1);
  EXPECT_EQ(unspellable, 0u);  // a Param nobody reads refuses nothing
}

TEST(CharacterReferencesTest, Utf8IsTextThatIsValidThroughoutWithAMultiByteCharacter) {
  const struct {
    const char* label;
    std::string text;
    bool utf8;
  } cases[] = {
      {"ascii only", "<Asx Version = \"3.0\">\r\n", false},
      {"empty", "", false},
      {"japanese", "夜明け", true},
      {"latin", "caf\xC3\xA9", true},
      {"four bytes", "\xF0\x9F\x8E\xB5", true},
      {"shift_jis kanji", Cp932("夜明け"), false},
      {"shift_jis kana only, well-formed pairs", "\xC3\xA9\xD0\xB1", true},
      {"valid, then a kanji", "\xC3\xA9 " + Cp932("夜"), false},
      {"overlong", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut at the end", "\xE5\xA4", false},
      {"lone continuation", "a\x80", false},
      {"five-byte form", "\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LooksLikeUtf8(c.text), c.utf8) << c.label;
  }
}

}  // namespace
}  // namespace pelorin
