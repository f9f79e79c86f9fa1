// pelorin-cli on a terminal: the question is asked there, and progress is shown.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

struct TerminalResult {
  int exitCode = -1;
  std::string screen;
};

// Runs the binary on a new pseudo-terminal and types `answer` once the question shows.
TerminalResult RunOnTerminal(const std::vector<std::string>& args, const std::string& answer) {
  std::vector<char*> argv;
  const std::string binary = PELORIN_CLI_PATH;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  int master = -1;
  TerminalResult result;
  const pid_t pid = ForkChild(&master);
  if (pid < 0) {
    return result;  // ForkChild has failed the test
  }
  if (pid == 0) {
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  bool answered = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 30000) <= 0) {
      ADD_FAILURE() << "no output for 30 s";
      SignalChild(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) {
      break;  // the child has closed the terminal
    }
    result.screen.append(buffer, static_cast<std::size_t>(n));
    if (!answered && result.screen.find("[y/N] ") != std::string::npos) {
      const std::string line = answer + "\n";
      EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      answered = true;
    }
  }
  int status = 0;
  if (WaitForChild(pid, &status) == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  ::close(master);
  return result;
}

class TerminalTest : public ::testing::Test {
 protected:
  // A container or chroot may have no pseudo-terminals at all (no devpts on /dev/pts): there is
  // nothing to test then, and nothing to fork.
  void SetUp() override {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      GTEST_SKIP() << "this machine gives no pseudo-terminal (openpty: " << std::strerror(errno)
                   << ")";
    }
    ::close(master);
    ::close(slave);
  }

  std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--settings", dir.Host("pelorin.INI"), "--out",
                                     dir.Host("out")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.Host("rip/album.asx"));
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }

  TempDir dir;
  std::vector<std::string> files = MakeAlbum(dir, 3, 2000);
};

TEST_F(TerminalTest, YesOnTheTerminalCreatesTheDirectoryAndShowsProgress) {
  const TerminalResult r = RunOnTerminal(Args({}), "y");
  EXPECT_EQ(r.exitCode, 0) << r.screen;
  EXPECT_NE(r.screen.find("ﾃﾞｨﾚｸﾄﾘが存在しません。作成します。 [y/N] "), std::string::npos);
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_NE(r.screen.find("[" + n + "/3] " + dir.Host("out/A/B/0" + n + " - Song " + n + ".mp3")),
              std::string::npos)
        << r.screen;
  }
  EXPECT_TRUE(Exists(dir.Host("out/A/B/03 - Song 3.mp3")));
}

TEST_F(TerminalTest, AnythingButYesIsNo) {
  for (const char* answer : {"n", "", "maybe"}) {
    const TerminalResult r = RunOnTerminal(Args({}), answer);
    EXPECT_EQ(r.exitCode, 14) << answer << r.screen;
    EXPECT_FALSE(Exists(dir.Host("out")));
  }
}

TEST_F(TerminalTest, QuietShowsNoProgress) {
  const TerminalResult r = RunOnTerminal(Args({"--quiet", "--yes"}), "");
  EXPECT_EQ(r.exitCode, 0) << r.screen;
  EXPECT_EQ(r.screen.find("[1/3]"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("変換正常終了"), std::string::npos) << r.screen;
}

}  // namespace
}  // namespace pelorin::testing
