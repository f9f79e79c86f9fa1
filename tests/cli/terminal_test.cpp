// pelorin-cli on a terminal: the question is asked there, and progress is shown.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

// Runs the command-line program on a pseudo-terminal and judges it by its exit code, the text on
// the screen and the files left behind. Each test gets a fresh fixture, so its workspace and
// three-track album are its own. Args builds the command line, RunOnTerminal takes it with the
// answer to type, and the screen text comes back in one string.
class TerminalTest : public ::testing::Test {
 protected:
  // A container or chroot may have no pseudo-terminals at all (no devpts on /dev/pts): there is
  // nothing to test then, and nothing to fork.
  void SetUp() override {
    int master = -1;
    int slave = -1;
    // Only a probe: both ends are closed again, as RunOnTerminal is handed neither.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      GTEST_SKIP() << "this machine gives no pseudo-terminal (openpty: " << std::strerror(errno)
                   << ")";
    }
    ::close(master);
    ::close(slave);
  }

  // Without "--yes" in extra, the missing out directory makes the program ask.
  std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--settings", dir.Host("pelorin.INI"), "--out",
                                     dir.Host("out")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.Host("rip/album.asx"));
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }

  TempDir dir;
  // Must stay declared after dir, which its initializer uses.
  std::vector<std::string> files = MakeAlbum(dir, 3, 2000);
};

TEST_F(TerminalTest, YesOnTheTerminalCreatesTheDirectoryAndShowsProgress) {
  const TerminalResult r = RunOnTerminal(Args({}), "y");
  EXPECT_EQ(r.exitCode, 0) << r.screen;
  EXPECT_NE(r.screen.find("ﾃﾞｨﾚｸﾄﾘが存在しません。作成します。 [y/N] "), std::string::npos);
  // For i = 2 this looks for "[2/3] " and the path ending in "02 - Song 2.mp3".
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_NE(r.screen.find("[" + n + "/3] " + dir.Host("out/A/B/0" + n + " - Song " + n + ".mp3")),
              std::string::npos)
        << r.screen;
  }
  EXPECT_TRUE(Exists(dir.Host("out/A/B/03 - Song 3.mp3")));
}

TEST_F(TerminalTest, AnythingButYesIsNo) {
  // The rounds share one workspace, so a refusal that left out behind would also spoil the next
  // round.
  for (const char* answer : {"n", "", "maybe"}) {
    const TerminalResult r = RunOnTerminal(Args({}), answer);
    EXPECT_EQ(r.exitCode, 14) << answer << r.screen;
    EXPECT_FALSE(Exists(dir.Host("out")));
  }
}

TEST_F(TerminalTest, QuietShowsNoProgress) {
  // An empty answer alone counts as no, so exit code 0 here comes from "--yes".
  const TerminalResult r = RunOnTerminal(Args({"--quiet", "--yes"}), "");
  EXPECT_EQ(r.exitCode, 0) << r.screen;
  EXPECT_EQ(r.screen.find("[1/3]"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("変換正常終了"), std::string::npos) << r.screen;
}

}  // namespace
}  // namespace pelorin::testing
