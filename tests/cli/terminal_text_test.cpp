#include "cli/terminal_text.h"

#include <gtest/gtest.h>

namespace pelorin::cli {
namespace {

TEST(Printable, EscapesControlsAndReplacesWhatIsNoUtf8) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Song 1.mp3", "Song 1.mp3"},
      {"曲 ｶﾅ", "曲 ｶﾅ"},
      {"a\x1b[31mb", "a\\x1b[31mb"},
      {"tab\there\nnew", "tab\\x09here\\x0anew"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b", "c1 \\u009b"},                       // CSI as a C1 control
      {"lone \xe3\x81", "lone \xEF\xBF\xBD\xEF\xBF\xBD"},  // a cut sequence
      {"\xff\xfe", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong '/'
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printable(c.in), c.out) << c.in;
  }
}

TEST(ForTerminal, ShowsCp932TextsWithWhatCannotBeReadReplaced) {
  EXPECT_EQ(ForTerminal("\x95\xCF\x8A\xB7"), "変換");
  // A title cut after a lead byte, and a control character in it.
  EXPECT_EQ(ForTerminal("Song\x82"), "Song\xEF\xBF\xBD");
  EXPECT_EQ(ForTerminal("\x82\xA0\x1b"), "あ\\x1b");
  // The byte after an unreadable lead byte is read on its own.
  EXPECT_EQ(ForTerminal("\x82\x20x"), "\xEF\xBF\xBD x");
}

}  // namespace
}  // namespace pelorin::cli
