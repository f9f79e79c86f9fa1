// REPLACECHARS: the characters of the playlist's texts that names take in full-width forms.
#include <gtest/gtest.h>

#include <string>

#include "convert/name_pattern.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using testing::Cp932;

TEST(ReplaceNameCharacters, SeparatorsEverywhereAndWindowsCharactersWhereRefused) {
  const struct {
    const char* text;
    const char* separators;  // kSeparators
    const char* windows;     // kSeparatorsAndWindows
  } cases[] = {
      {"AC/DC", "AC／DC", "AC／DC"},
      {"AC\\DC", "AC＼DC", "AC＼DC"},
      {"What?", "What?", "What？"},
      {"a:b*c", "a:b*c", "a：b＊c"},
      {"<x>|\"y\"", "<x>|\"y\"", "＜x＞｜＂y＂"},
      {"plain", "plain", "plain"},
      // Trail bytes are no characters: ソ (0x83 0x5C) and ポ (0x83 0x7C) stay as they are.
      {"ソポ/表", "ソポ／表", "ソポ／表"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const std::string text = Cp932(c.text);
    EXPECT_EQ(ReplaceNameCharacters(text, NameCharacters::kAsTheyAre), text) << c.text;
    EXPECT_EQ(ReplaceNameCharacters(text, NameCharacters::kSeparators), Cp932(c.separators))
        << c.text;
    EXPECT_EQ(ReplaceNameCharacters(text, NameCharacters::kSeparatorsAndWindows), Cp932(c.windows))
        << c.text;
  }
  // A lone lead byte at the end stays.
  EXPECT_EQ(ReplaceNameCharacters("a/\x83", NameCharacters::kSeparators), Cp932("a／") + "\x83");
}

TEST(ReplaceNameCharacters, OnlyTheInsertedTextsChangeNeverThePattern) {
  PlaylistTable table;
  table.m_nCount = 1;
  table.m_pszHeaderName = Cp932("Live: 1/2?");
  table.m_pszHeaderArtist = Cp932("AC\\DC");
  table.m_entries[0] = {Cp932("Who?"), std::nullopt, std::nullopt, std::nullopt, 0};
  std::string out;
  // The pattern's own '\' still makes two levels, and its own '?' is the user's to keep.
  ExpandPattern("@ar\\@nm?", out, kAlbumIndex, table, NameCharacters::kSeparatorsAndWindows);
  EXPECT_EQ(out, Cp932("AC＼DC\\Live： 1／2？?"));
  ExpandPattern("@ar\\@nm", out, kAlbumIndex, table, NameCharacters::kSeparators);
  EXPECT_EQ(out, Cp932("AC＼DC\\Live: 1／2?"));
  ExpandPattern("@tr - @nm", out, 0, table, NameCharacters::kSeparatorsAndWindows);
  EXPECT_EQ(out, Cp932("01 - Who？"));
  ExpandPattern("@tr - @nm", out, 0, table);
  EXPECT_EQ(out, Cp932("01 - Who?"));
}

}  // namespace
}  // namespace pelorin
