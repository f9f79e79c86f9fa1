#include "platform/win_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using pelorin::testing::Cp932;

struct ToHostCase {
  std::string win;
  std::optional<std::string> host;
};

TEST(ToHostPath, MapsDriveZToTheHostRoot) {
  const ToHostCase cases[] = {
      {"Z:\\", "/"},
      {"Z:\\home\\me\\a.mp3", "/home/me/a.mp3"},
      {"z:\\a", "/a"},
      {"Z:/a/b", "/a/b"},
      {"Z:\\a/b\\c", "/a/b/c"},
      {"Z:\\dir\\", "/dir/"},
      // ソ ends in 0x5C: that byte belongs to the character, it does not split the name.
      {"Z:\\" + Cp932("ソ") + "\\x", "/ソ/x"},
      {"Z:\\" + Cp932("表示") + "\\" + Cp932("ソ"), "/表示/ソ"},
      {"Z:\\" + Cp932("ｱﾙﾊﾞﾑ") + "\\01 " + Cp932("…") + ".mp3", "/ｱﾙﾊﾞﾑ/01 ….mp3"},
      {"Z:\\a~1\\b", "/a~1/b"},
  };
  for (const ToHostCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.win));
    EXPECT_EQ(ToHostPath(c.win), c.host);
  }
}

TEST(ToHostPath, RefusesWhatDoesNotExistOnThisHost) {
  const std::string cases[] = {
      "",
      "Z:",      // the current directory of drive Z:, which this host does not have
      "Z:a\\b",  // relative to that directory
      "C:\\Windows",
      "D:\\",
      "\\\\server\\share\\a.mp3",
      "//server/share/a.mp3",
      "\\dir\\a.mp3",  // the root of the current drive
      "dir\\a.mp3",
      "a.mp3",
      "ZZ:\\a",
      "Z:\\" + std::string("\x82"),          // a lone lead byte
      "Z:\\" + std::string("\x83\x5C\x83"),  // a lone lead byte after a whole character
      std::string("Z:\\a\0b", 6),
  };
  for (const std::string& win : cases) {
    SCOPED_TRACE(::testing::PrintToString(win));
    EXPECT_EQ(ToHostPath(win), std::nullopt);
  }
}

TEST(ToHostPath, KeepsTheLimitOfMaxPathInWindowsBytes) {
  const std::string prefix = "Z:\\";
  EXPECT_EQ(kMaxPath, 259u);
  const std::string longest = prefix + std::string(kMaxPath - prefix.size(), 'a');
  ASSERT_EQ(longest.size(), 259u);
  EXPECT_EQ(ToHostPath(longest), "/" + std::string(256, 'a'));
  EXPECT_EQ(ToHostPath(longest + "a"), std::nullopt);

  // The limit counts CP932 bytes: 128 kanji are 256 bytes here but 384 on the host.
  std::string kanji;
  std::string kanjiHost;
  for (int i = 0; i < 128; ++i) {
    kanji += Cp932("漢");
    kanjiHost += "漢";
  }
  EXPECT_EQ(ToHostPath(prefix + kanji), "/" + kanjiHost);
  EXPECT_EQ(ToHostPath(prefix + kanji + "a"), std::nullopt);
}

struct FromHostCase {
  std::string host;
  std::optional<std::string> win;
};

TEST(FromHostPath, NamesHostPathsOnDriveZ) {
  const FromHostCase cases[] = {
      {"/", "Z:\\"},
      {"/home/me/a.mp3", "Z:\\home\\me\\a.mp3"},
      {"/dir/", "Z:\\dir\\"},
      {"/ソ/x", "Z:\\\x83\x5C\\x"},
      {"/表示/ｱﾙﾊﾞﾑ/…~.mp3", "Z:\\" + Cp932("表示") + "\\" + Cp932("ｱﾙﾊﾞﾑ") + "\\\x81\x63~.mp3"},
  };
  for (const FromHostCase& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(FromHostPath(c.host), c.win);
    // Whatever is named comes back to the same host path.
    ASSERT_TRUE(c.win.has_value());
    EXPECT_EQ(ToHostPath(*c.win), c.host);
  }
}

TEST(FromHostPath, RefusesWhatCannotBeNamed) {
  const std::string cases[] = {
      "",
      "relative/a.mp3",
      "./a.mp3",
      "/dir/a\\b.mp3",  // the '\' would become a separator
      "/\\",
      "/dir/😀.mp3",
      "/dir/한.mp3",
      // Characters that iconv would give a neighbour's code: each would name another file.
      "/dir/a¥b.mp3",       // as 0x5C, a separator
      "/dir/a‾b.mp3",       // as '~'
      "/dir/〜.mp3",        // as the code of '～'
      "/dir/−1.mp3",        // as the code of '－'
      "/dir/\xFF.mp3",      // not UTF-8
      "/dir/\xE3\x81.mp3",  // a character cut short
      std::string("/a\0b", 4),
  };
  for (const std::string& host : cases) {
    SCOPED_TRACE(::testing::PrintToString(host));
    EXPECT_EQ(FromHostPath(host), std::nullopt);
  }
}

TEST(FromHostPath, KeepsTheLimitOfMaxPathInWindowsBytes) {
  EXPECT_EQ(FromHostPath("/" + std::string(256, 'a')), "Z:\\" + std::string(256, 'a'));
  EXPECT_EQ(FromHostPath("/" + std::string(257, 'a')), std::nullopt);

  // 100 kanji are 300 host bytes but 200 Windows bytes: they fit.
  std::string host = "/";
  for (int i = 0; i < 100; ++i) {
    host += "漢";
  }
  ASSERT_GT(host.size(), kMaxPath);
  const std::optional<std::string> win = FromHostPath(host);
  ASSERT_TRUE(win.has_value());
  EXPECT_EQ(win->size(), 203u);
}

// Each refusal of FromHostPath is told to the user with the reason of its own rule; what they
// read is given here as it stands.
TEST(WhyNotNamed, GivesTheReasonOfTheRuleThatRefusedThePath) {
  const struct {
    std::string host;
    std::string reason;
  } cases[] = {
      {"", "このコンピュータ上のファイルではありません。"},
      {"relative/a.mp3", "このコンピュータ上のファイルではありません。"},
      {"/music/\xff.mp3", "Shift-JIS (CP932) で書けない文字を含んでいます。"},
      {"/music/\xc3\xa9.mp3", "Shift-JIS (CP932) で書けない文字を含んでいます。"},  // e acute
      {"/music/a\\b.mp3", "名前に \\ を含んでいます。"},
      {"/" + std::string(kMaxPath - 2, 'a'), "パスが長すぎます (259 バイトまで)。"},
      {"/music/\xc2\xa5.mp3", "このパスは扱えません。"},  // the yen sign: only a near neighbour
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_FALSE(FromHostPath(c.host));
    EXPECT_EQ(WhyNotNamed(c.host), c.reason);
  }
  // The longest path that can be named is not refused.
  EXPECT_TRUE(FromHostPath("/" + std::string(kMaxPath - 3, 'a')));
}

TEST(NameHostPaths, NamesInOrderAndKeepsTheRefusedAsGiven) {
  const NamedPaths paths = NameHostPaths({"/a.mp3", "b.mp3", "/c/d.mp3", "/e\\f"});
  EXPECT_EQ(paths.named, (std::vector<std::string>{"Z:\\a.mp3", "Z:\\c\\d.mp3"}));
  EXPECT_EQ(paths.refused, (std::vector<std::string>{"b.mp3", "/e\\f"}));
}

TEST(WinPathOnDisk, AShiftJisNameBecomesAUtf8NameOnDisk) {
  pelorin::testing::TempDir dir;
  const std::string name = "ソース表示 ｱﾙﾊﾞﾑ…~.mp3";
  const std::string winPath = dir.Win() + "\\" + Cp932(name);
  {
    File file = File::CreateAlways(winPath);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_EQ(file.Write("abc", 3), 3u);
    ASSERT_TRUE(file.Close());
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Host())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{name});
  EXPECT_EQ(pelorin::testing::ReadFile(dir.Host(name)), "abc");
  // And the name the host lists comes back as the Windows path it was created with.
  EXPECT_EQ(FromHostPath(dir.Host(name)), winPath);
}

TEST(WinPathOnDisk, ADirectoryNamedInCp932HoldsItsFiles) {
  pelorin::testing::TempDir dir;
  pelorin::testing::MakeDirs(dir.Host("ソ"));
  pelorin::testing::WriteFile(dir.Host("ソ/a.mp3"), "xyz");
  // Through the Windows form, '/' as separator too.
  for (const char* sep : {"\\", "/"}) {
    File file =
        File::OpenExisting(dir.Win() + sep + Cp932("ソ") + sep + "a.mp3", File::Access::kRead);
    ASSERT_TRUE(file.IsOpen()) << sep;
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
  }
}

}  // namespace
}  // namespace pelorin::platform
