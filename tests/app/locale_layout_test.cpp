// The windows look the same whatever the user's locale: the stand-in font is found by what it
// is, so C.UTF-8 and ja_JP.UTF-8 lay every template out alike, in a proportional face, with
// every text whole. Each locale gets a process of its own (fontconfig reads it once).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <clocale>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"

namespace pelorin::testing {
namespace {

bool LocaleInstalled(const char* name) {
  const locale_t locale = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    return false;
  }
  ::freelocale(locale);
  return true;
}

struct ProbeRun {
  std::vector<std::string> lines;
  int status = -1;
};

// The layout probe's lines in `locale`.
ProbeRun RunProbe(const std::string& locale) {
  const ChildResult child =
      RunChild(PELORIN_LAYOUT_PROBE, {}, {"LANG", "LANGUAGE", "LC_", "FC_LANG"},
               {"LANG=" + locale, "LC_ALL=" + locale, "QT_QPA_PLATFORM=offscreen"});
  ProbeRun run;
  run.status = child.status;
  std::istringstream lines(child.out);
  for (std::string line; std::getline(lines, line);) {
    run.lines.push_back(line);
  }
  return run;
}

std::vector<std::string> Without(const std::vector<std::string>& lines, const std::string& lead) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.rfind(lead, 0) != 0) {
      kept.push_back(line);
    }
  }
  return kept;
}

bool Says(const std::vector<std::string>& lines, const std::string& lead, const std::string& tail) {
  for (const std::string& line : lines) {
    if (line.rfind(lead, 0) == 0 && line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      return true;
    }
  }
  return false;
}

TEST(LocaleLayoutTest, CAndJapaneseLocalesLayTheWindowsOutAlikeWithEveryTextWhole) {
  if (!LocaleInstalled("ja_JP.UTF-8")) {
    GTEST_SKIP() << "the locale ja_JP.UTF-8 is not installed (scripts/install-deps generates it)";
  }
  const ProbeRun c = RunProbe("C.UTF-8");
  const ProbeRun ja = RunProbe("ja_JP.UTF-8");
  for (const ProbeRun* run : {&c, &ja}) {
    SCOPED_TRACE(run == &c ? "C.UTF-8" : "ja_JP.UTF-8");
    ASSERT_TRUE(WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0)
        << "the probe ended with status " << run->status;
    // The texts a cut font showed cut, each whole: the lists' labels, the output directory's
    // label on page 一般, the About box's version.
    EXPECT_TRUE(Says(run->lines, "text 102 whole ", "\"MP3 ファイルリスト\""));
    EXPECT_TRUE(Says(run->lines, "text 129 whole ", "\"出力ディレクトリ\""));
    EXPECT_TRUE(Says(run->lines, "text 100 whole ", "\"Pelorin Version 1.01\""));
    for (const std::string& line : run->lines) {
      EXPECT_EQ(line.rfind("text ", 0) == 0 && line.find(" cut ") != std::string::npos, false)
          << line;
      // A proportional face: a fixed-width one spreads the Latin letters out.
      if (line.rfind("font ", 0) == 0) {
        EXPECT_NE(line.find(" fixed-pitch 0 "), std::string::npos) << line;
      }
    }
  }
  // One face under two names: every place and size equal.
  EXPECT_EQ(Without(c.lines, "family "), Without(ja.lines, "family "));
  EXPECT_GT(c.lines.size(), 60u);
}

}  // namespace
}  // namespace pelorin::testing
