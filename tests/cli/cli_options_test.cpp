/*
 * Checks how ParseOptions turns an argument list into either Options or a UsageError, without
 * starting the program. Accepted lines go through Parsed, which unwraps the options, while refused
 * lines are examined as the variant itself, since Parsed would count a refusal as a test failure.
 * Paired switches come out as 1, 0 or unset, so that "not given" stays distinct from "off".
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace pelorin::cli {
namespace {

// A usage error is recorded as a failure with its message and default Options are returned, so the
// calling test runs on and std::get never throws.
Options Parsed(const std::vector<std::string>& args) {
  auto result = ParseOptions(args);
  if (auto* error = std::get_if<UsageError>(&result)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<Options>(result);
}

TEST(CliOptionsTest, PositionalsAndEveryOverride) {
  // Values are given both as "--out=/o" and as two arguments, and "-1" is accepted as a value. The
  // bare "--" ends the switches, so "--b.mp3" after it is a file; the first positional becomes the
  // playlist.
  const Options o = Parsed({"--settings",
                            "s.ini",
                            "--out=/o",
                            "--move",
                            "--no-makedir",
                            "--rename",
                            "--no-tag",
                            "--v1",
                            "--no-v2",
                            "--dir-index",
                            "3",
                            "--file-index=-1",
                            "--dir-pattern",
                            "@st",
                            "--file-pattern",
                            "@tr @nm",
                            "--yes",
                            "--dry-run",
                            "--quiet",
                            "list.asx",
                            "a.mp3",
                            "--",
                            "--b.mp3"});
  EXPECT_EQ(o.playlist, "list.asx");
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.mp3", "--b.mp3"}));
  EXPECT_EQ(o.settings, "s.ini");
  EXPECT_EQ(o.outDir, "/o");
  EXPECT_EQ(o.move, 1);
  EXPECT_EQ(o.makeDir, 0);
  EXPECT_EQ(o.rename, 1);
  EXPECT_EQ(o.tag, 0);
  EXPECT_EQ(o.v1, 1);
  EXPECT_EQ(o.v2, 0);
  EXPECT_EQ(o.dirIndex, 3);
  EXPECT_EQ(o.fileIndex, -1);
  EXPECT_EQ(o.dirPattern, "@st");
  EXPECT_EQ(o.filePattern, "@tr @nm");
  EXPECT_EQ(o.answer, true);
  EXPECT_TRUE(o.dryRun);
  EXPECT_TRUE(o.quiet);
}

TEST(CliOptionsTest, LaterSwitchWinsAndUnsetStaysUnset) {
  // Both members of a pair write the same field, so "--move --copy" leaves move at 0.
  const Options o = Parsed({"--move", "--copy", "--yes", "--no", "p", "f"});
  EXPECT_EQ(o.move, 0);
  EXPECT_EQ(o.answer, false);
  EXPECT_FALSE(o.tag.has_value());
  EXPECT_FALSE(o.dirIndex.has_value());
  EXPECT_FALSE(o.settings.has_value());
}

TEST(CliOptionsTest, UsageErrors) {
  // A playlist without files is not enough, a number must be used up whole ("2x" fails) and may
  // not be empty, and a plain switch such as --move takes no value.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"list.asx"},
      {"--bogus", "p", "f"},
      {"--out"},
      {"--dir-index", "two", "p", "f"},
      {"--dir-index", "2x", "p", "f"},
      {"--file-index=", "p", "f"},
      {"--move=1", "p", "f"},
  };
  for (const auto& args : cases) {
    EXPECT_TRUE(std::holds_alternative<UsageError>(ParseOptions(args)))
        << (args.empty() ? "(none)" : args[0]);
  }
}

TEST(CliOptionsTest, TagChoiceSwitchPairs) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> unicode, keep;
  };
  const Case cases[] = {
      {{"p", "f"}, std::nullopt, std::nullopt},
      {{"--v2-unicode", "p", "f"}, 1, std::nullopt},
      {{"--no-v2-unicode", "p", "f"}, 0, std::nullopt},
      {{"--keep-frames", "p", "f"}, std::nullopt, 1},
      {{"--no-keep-frames", "p", "f"}, std::nullopt, 0},
      {{"--v2-unicode", "--keep-frames", "--no-v2-unicode", "p", "f"}, 0, 1},
  };
  for (const Case& c : cases) {
    const Options o = Parsed(c.args);
    EXPECT_EQ(o.v2Unicode, c.unicode) << c.args[0];
    EXPECT_EQ(o.keepFrames, c.keep) << c.args[0];
  }
  EXPECT_TRUE(std::holds_alternative<UsageError>(ParseOptions({"--keep-frames=1", "p", "f"})));
}

TEST(CliOptionsTest, ReplaceCharsSwitchPairTheLastOneWins) {
  const struct {
    std::vector<std::string> args;
    std::optional<int> replace;
  } cases[] = {
      {{"p", "f"}, std::nullopt},
      {{"--replace-chars", "p", "f"}, 1},
      {{"--no-replace-chars", "p", "f"}, 0},
      {{"--replace-chars", "--no-replace-chars", "p", "f"}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parsed(c.args).replaceChars, c.replace) << c.args[0];
  }
  // The help text must name the pair too, so that a switch cannot be parsed yet go undocumented.
  EXPECT_NE(std::string(kUsage).find("--replace-chars, --no-replace-chars"), std::string::npos);
}

TEST(CliOptionsTest, HelpNeedsNothingElse) {
  // Help lifts the demand for a playlist and files, which an empty command line fails.
  EXPECT_TRUE(Parsed({"--help"}).help);
}

}  // namespace
}  // namespace pelorin::cli
