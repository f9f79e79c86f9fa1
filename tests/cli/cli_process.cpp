/*
 * Runs programs as child processes for the tests and collects their exit status, output or
 * terminal screen. Forks go through ForkChild, which records the child in a mutex-guarded set;
 * WaitForChild takes it out once reaped, and signalling or waiting for a pid outside the set fails
 * the test instead. RunCli and RunOnTerminal wait for their child, while StartCli and
 * StartCliWithErrors return at once and leave the reaping to the caller, usually through
 * WaitForCli.
 */
#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "convert/id3v2_writer.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

// The children this test binary started and has not yet reaped: the only processes it signals.
std::mutex childrenMutex;
std::set<pid_t> children;

// The pid must be positive because kill and waitpid read zero and negative values as process
// groups or as any child.
bool IsOwnChild(pid_t pid) {
  const std::lock_guard lock(childrenMutex);
  return pid > 0 && children.count(pid) != 0;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& binary, int out, int err,
            const std::string& workingDir) {
  // Built before the fork, so the child need not allocate memory; the pointers borrow from args
  // and binary, which outlive the exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = ForkChild();
  if (pid == 0) {
    // With /dev/null as its input, a child that asks a question reads end of file instead of
    // waiting on the tester's terminal.
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // The folder changes in the child alone, before the exec, so a relative binary path is
    // resolved against workingDir. _exit leaves without flushing the test's copied buffers or
    // running its exit handlers.
    if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) {
      ::_exit(127);
    }
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

// Returns twice, as fork does: 0 in the child, the pid in the parent. With ptyMaster set, the
// child gets a new terminal as its standard streams and the parent gets the other end.
pid_t ForkChild(int* ptyMaster) {
  const pid_t pid =
      ptyMaster != nullptr ? ::forkpty(ptyMaster, nullptr, nullptr, nullptr) : ::fork();
  if (pid < 0) {
    ADD_FAILURE() << (ptyMaster != nullptr ? "forkpty" : "fork")
                  << " failed: " << std::strerror(errno);
  } else if (pid > 0) {
    const std::lock_guard lock(childrenMutex);
    children.insert(pid);
  }
  return pid;
}

// A reaped pid may be given to an unrelated process, so it is refused here rather than signalled.
bool SignalChild(pid_t pid, int signal) {
  if (!IsOwnChild(pid)) {
    ADD_FAILURE() << "not signalling " << pid << ": not a child this test started, or reaped";
    return false;
  }
  return ::kill(pid, signal) == 0;
}

TerminalResult RunOnTerminal(const std::vector<std::string>& args, const std::string& answer,
                             const std::string& binary) {
  std::vector<char*> argv;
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
  // Reading goes on until the child is done, since a child whose terminal buffer is full would
  // block and never exit.
  for (;;) {
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;  // EIO: the child has closed the terminal
    }
    result.screen.append(buffer, static_cast<std::size_t>(n));
    // The whole screen is searched, not just the last chunk, because the prompt may arrive split
    // over two reads. The answer is sent once only, as the prompt stays in the text.
    if (!answered && result.screen.find("[y/N] ") != std::string::npos) {
      const std::string line = answer + "\n";
      EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      answered = true;
    }
  }
  int status = 0;
  // The master is closed only after the wait: closing it sooner would hang up the terminal and
  // could kill the child before it exits by itself.
  if (WaitForChild(pid, &status) == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  ::close(master);
  return result;
}

int WaitForChild(pid_t pid, int* status) {
  if (!IsOwnChild(pid)) {
    ADD_FAILURE() << "not waiting for " << pid << ": not a child this test started, or reaped";
    return -1;
  }
  const pid_t reaped = ::waitpid(pid, status, 0);
  // A failed wait leaves the child in the set, so it can still be signalled or waited for.
  if (reaped == pid) {
    const std::lock_guard lock(childrenMutex);
    children.erase(pid);
  }
  return reaped;
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& workingDir,
                 const std::string& binary) {
  // Output goes to files rather than pipes, so a child that writes a lot to either stream cannot
  // block while the parent waits. They are read before this folder goes out of scope.
  TempDir capture;
  const std::string outPath = capture.Host("out");
  const std::string errPath = capture.Host("err");
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(args, binary, out, err, workingDir);
  ::close(out);
  ::close(err);
  CliResult result;
  int status = 0;
  // A child ended by a signal leaves exitCode at its initial value; WaitForCli is the one that
  // reports the signal.
  if (pid > 0 && WaitForChild(pid, &status) == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

pid_t StartCli(const std::vector<std::string>& args, const std::string& binary) {
  const int null = ::open("/dev/null", O_WRONLY);
  const pid_t pid = Spawn(args, binary, null, null, "");
  ::close(null);
  return pid;
}

// The caller names the error file, so it can be read while the child runs as well as afterwards.
pid_t StartCliWithErrors(const std::vector<std::string>& args, const std::string& errPath) {
  const int null = ::open("/dev/null", O_WRONLY);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Spawn(args, PELORIN_CLI_PATH, null, err, "");
  ::close(null);
  ::close(err);
  return pid;
}

// An exit gives its own status and a death by signal gives kKilledBySignal plus the number, so
// SIGKILL yields kKilledBySignal + 9; -1 means the wait failed.
int WaitForCli(pid_t pid) {
  int status = 0;
  if (WaitForChild(pid, &status) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kKilledBySignal + WTERMSIG(status);
}

std::vector<std::string> AlbumRunArgs(const std::string& settings, const TempDir& dir,
                                      const std::vector<std::string>& files, bool move) {
  std::vector<std::string> args = {"--settings",
                                   settings,
                                   "--out",
                                   dir.Host("out"),
                                   "--yes",
                                   "--quiet",
                                   move ? "--move" : "--copy",
                                   dir.Host("rip/album.asx")};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// Tells whether copy is original's bytes with at most an ID3v2 tag before and an ID3v1 tag after.
bool HoldsWhole(const std::string& copy, const std::string& original) {
  std::size_t start = 0;
  if (copy.compare(0, 3, "ID3") == 0 && copy.size() >= 10) {
    // The tag size is held in four bytes of seven bits each and leaves out the ten-byte header:
    // size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the audio starts at 267.
    start = 10 + DecodeSyncsafe(reinterpret_cast<const unsigned char*>(copy.data()) + 6);
  }
  if (copy.size() < start + original.size() ||
      copy.compare(start, original.size(), original) != 0) {
    return false;
  }
  const std::size_t rest = copy.size() - start - original.size();
  // For a 3000-byte original starting at 267, copy must be 3267 bytes long, or 3395 with "TAG" at
  // 3267. Testing rest first keeps copy.size() - 128 from wrapping.
  return rest == 0 || (rest == 128 && copy.compare(copy.size() - 128, 3, "TAG") == 0);
}

}  // namespace pelorin::testing
