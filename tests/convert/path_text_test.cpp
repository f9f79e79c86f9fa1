/*
 * Checks path helpers on Windows-style paths in Shift-JIS, where the second byte of a character
 * can equal a backslash.
 */
#include "convert/path_text.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// ソ is 0x83 0x5C: its trail byte is no separator.
constexpr std::string_view kSo = "\x83\x5C";

TEST(PathTextTest, SeparatorsIgnoreTrailBytes) {
  // dir ends in the byte 0x5C, yet counts as having no separator until a real backslash is added.
  const std::string dir = "Z:\\out\\" + std::string(kSo);
  EXPECT_FALSE(EndsWithSeparator(dir));
  EXPECT_TRUE(EndsWithSeparator(dir + "\\"));
  EXPECT_TRUE(EndsWithSeparator("Z:\\"));
  EXPECT_TRUE(EndsWithSeparator("Z:\\a/"));
  EXPECT_EQ(FileNamePart("Z:\\rip\\" + std::string(kSo) + ".mp3"), std::string(kSo) + ".mp3");
  EXPECT_EQ(FileNamePart("Z:\\rip\\t1.mp3"), "t1.mp3");
  EXPECT_EQ(FileNamePart("plain"), "plain");
}

TEST(PathTextTest, DotElements) {
  // Dots count only as a whole element, one or two of them between separators of either kind or
  // the text's ends.
  const std::pair<std::string, bool> cases[] = {
      {"..", true},
      {".", true},
      {"..\\..\\x", true},
      {"a\\..\\b", true},
      {"a/../b", true},
      {"x\\.", true},
      {"01 - ...mp3", false},
      {"...", false},
      {".hidden", false},
      {"a..b", false},
      {"", false},
      {"a\\\\b", false},
      {std::string(kSo) + "..", false},  // one element: ソ..
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(HasDotElement(text), expected) << text;
  }
}

}  // namespace
}  // namespace pelorin
