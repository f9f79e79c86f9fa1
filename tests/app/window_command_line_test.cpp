// The window program's command line: --help and --version answered on the terminal without a
// window (and without a display), an unknown option refused, files after "--" taken as files.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "tests/app/child_process.h"
#include "tests/app/window_fixture.h"

namespace pelorin::testing {
namespace {

using Action = WindowCommandLine::Action;

TEST(WindowCommandLineTest, ArgumentsAreFilesHelpVersionOrAUsageError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> files;
  };
  // Help wins wherever it stands before "--", and the files beside it are dropped. After "--" even
  // "--help" is a file name, and the "--" itself is not listed.
  const Case cases[] = {
      {"files", {"a.asx", "1.mp3"}, Action::kOpen, {"a.asx", "1.mp3"}},
      {"none", {}, Action::kOpen, {}},
      {"--help among files", {"1.mp3", "--help"}, Action::kHelp, {}},
      {"-h", {"-h"}, Action::kHelp, {}},
      {"--version", {"--version"}, Action::kVersion, {}},
      {"after -- every argument is a file",
       {"--", "--help", "-x.mp3"},
       Action::kOpen,
       {"--help", "-x.mp3"}},
      {"an unknown option", {"1.mp3", "--bogus"}, Action::kUsageError, {}},
      {"a lone - is a file", {"-"}, Action::kOpen, {"-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowCommandLine line = ParseWindowCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.files, c.files);
  }
  // Options meant for Qt, such as -platform with its value, are passed over here instead of being
  // refused. kOpen stands for neither help nor version having been asked for.
  EXPECT_EQ(AskedForHelpOrVersion({"-platform", "xcb", "--help"}), Action::kHelp);
  EXPECT_EQ(AskedForHelpOrVersion({"--", "--help"}), Action::kOpen);
}

TEST(WindowCommandLineTest, HelpAndVersionPrintAndEndWithoutADisplay) {
  // No display of any kind: a program that opened a window would fail to start here.
  const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  const ChildResult version = RunChild(PELORIN_WINDOW_PROGRAM, {"--version"}, noDisplay, {});
  EXPECT_TRUE(version.Exited(0)) << version.err;
  EXPECT_EQ(version.out, "pelorin " PELORIN_PROJECT_VERSION "\n");
  const ChildResult help = RunChild(PELORIN_WINDOW_PROGRAM, {"--help"}, noDisplay, {});
  EXPECT_TRUE(help.Exited(0)) << help.err;
  // Searching backwards from position 0 can match only at the start, so this checks that the usage
  // line comes first.
  EXPECT_EQ(help.out.rfind("usage: pelorin [FILE...]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  // Every write to /dev/full fails for lack of space, so output that cannot be delivered must give
  // status 2 instead of 0. The shell is there for the redirection and passes on the program's
  // status.
  const ChildResult full =
      RunChild("/bin/sh", {"-c", std::string(PELORIN_WINDOW_PROGRAM) + " --version >/dev/full"},
               noDisplay, {});
  EXPECT_TRUE(full.Exited(2)) << "status " << full.status;
}

TEST(WindowCommandLineTest, AnUnknownOptionIsAUsageErrorAndOpensNoWindow) {
  // Qt's offscreen platform needs no display, so a missing one cannot be what ends the program.
  const ChildResult bogus =
      RunChild(PELORIN_WINDOW_PROGRAM, {"--bogus"}, {}, {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_TRUE(bogus.Exited(2)) << "status " << bogus.status;
  EXPECT_NE(bogus.err.find("pelorin: unknown option --bogus"), std::string::npos) << bogus.err;
  EXPECT_NE(bogus.err.find("pelorin --help"), std::string::npos) << bogus.err;
}

// The names are ordered by number: 9.mp3 comes before 10.mp3, though plain text order would put
// "10" first. The folder's files take its place in the argument order, ahead of extra.mp3, and
// cover.jpg is left out without a box.
TEST_F(WindowTest, AFolderOnTheCommandLineStandsForItsMp3Files) {
  Start();
  MakeFile("rip/10.mp3");
  MakeFile("rip/9.mp3");
  MakeFile("rip/cover.jpg");
  // MakeFile returns the folder's path without its trailing slash; the braces evaluate both calls
  // in order.
  dlg->OpenFiles({MakeFile("rip/"), MakeFile("extra.mp3")});
  EXPECT_EQ(Rows(dlg->m_mp3List),
            (std::vector<std::string>{dir.Win("rip/9.mp3"), dir.Win("rip/10.mp3"),
                                      dir.Win("extra.mp3")}));
  EXPECT_TRUE(services.boxes.empty());
}

}  // namespace
}  // namespace pelorin::testing
