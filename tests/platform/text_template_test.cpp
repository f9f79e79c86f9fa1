// The sentences with blanks that the texts files hold.
#include "platform/text_template.h"

#include <gtest/gtest.h>

namespace pelorin::platform {
namespace {

TEST(TextTemplateTest, FillsEachBlankWithItsValueInTheSentencesOrder) {
  struct Case {
    std::string_view pattern;
    std::initializer_list<std::string_view> values;
    std::string_view filled;
  };
  const Case cases[] = {
      {"%1 曲目と %2 曲目の出力先が同じです", {"3", "5"}, "3 曲目と 5 曲目の出力先が同じです"},
      // The words of another language may want the values the other way round.
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"%1%1", {"x"}, "xx"},
      {"100%% %1", {"done"}, "100% done"},
      // A value is put in as it is, never read as a pattern again.
      {"file %1", {"%2 and %%"}, "file %2 and %%"},
      // A '%' that is no blank stays: a number without a value, a letter, the last byte.
      {"%3 %a 50%", {"x"}, "%3 %a 50%"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillIn(c.pattern, c.values), c.filled) << c.pattern;
  }
}

TEST(TextTemplateTest, ACp932PatternIsFilledByteForByte) {
  // "ｱ%1表" in CP932: 表 is 0x95 0x5C, whose second byte is a backslash, and no second byte is
  // a '%' or a digit, so the blank is found where it is and nothing else moves.
  const std::string pattern = "\xB1%1\x95\x5C";
  EXPECT_EQ(FillIn(pattern, {"\x83\x41"}), "\xB1\x83\x41\x95\x5C");
}

}  // namespace
}  // namespace pelorin::platform
