/*
 * Runs code in forked children that count chosen platform operations through a fault hook and
 * signal themselves at a given one. The same child routine serves killing, pausing and plain
 * counting; only the signal, the step number and the pipe differ. The parent learns the outcome
 * from the wait status, and a paused child is reaped once, after which its stored end is what
 * callers get.
 */
#include "tests/support/step_kill.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pelorin::testing {

namespace fault = platform::fault;

StepKinds DurableSteps() {
  return {fault::Op::kFlush, fault::Op::kFlushDirectory, fault::Op::kRename, fault::Op::kUnlink};
}

int KillAtEveryStep(const std::function<ChildEnd(int k)>& moment, int most) {
  for (int k = 1; k <= most; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k));
    const ChildEnd end = moment(k);
    if (::testing::Test::HasFatalFailure()) {
      return -1;
    }
    if (!end.killed) {
      // The child that ran whole was not killed at a step: with three steps, k = 1 to 3 are
      // killed, k = 4 runs through and 3 is returned.
      return k - 1;
    }
  }
  ADD_FAILURE() << "the run still had steps after " << most << " kills";
  return -1;
}

namespace {

void RedirectOutput(const std::string& output) {
  const int fd = output.empty() ? open("/dev/null", O_WRONLY)
                                : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
}

// In the child: counts the steps of `kinds`, sends itself `signal` at step `at`, and on the way
// out writes the count to `countFd` (when it is not -1).
[[noreturn]] void ChildMain(const std::function<int()>& body, const StepKinds& kinds, int at,
                            int signal, int countFd, const std::string& output) {
  RedirectOutput(output);
  static int seen = 0;
  seen = 0;
  fault::SetHook([kinds, at, signal](fault::Op op) {
    // Only the kinds asked for advance the count. It is at least 1 when compared, so `at` 0
    // matches no step, and a child resumed after its pause does not stop again.
    if (kinds.count(op) != 0 && ++seen == at) {
      raise(signal);
    }
    return false;
  });
  const int code = body();
  fault::ClearHook();
  if (countFd >= 0) {
    const ssize_t written = write(countFd, &seen, sizeof seen);
    (void)written;
  }
  // _exit does not flush stdio buffers, so output still held in them would be lost.
  std::fflush(nullptr);
  _exit(code & 0xff);
}

ChildEnd EndOf(int status) {
  ChildEnd end;
  if (WIFSIGNALED(status)) {
    // An end by another signal, such as a crash, leaves `killed` false and `exitCode` -1.
    end.killed = WTERMSIG(status) == SIGKILL;
  } else if (WIFEXITED(status)) {
    end.exitCode = WEXITSTATUS(status);
  }
  return end;
}

ChildEnd WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return EndOf(status);
}

}  // namespace

ChildEnd RunInChild(const std::function<int()>& body, const StepKinds& kinds, int killAt,
                    const std::string& output) {
  // Text still buffered at the fork would be copied into the child and written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ChildMain(body, kinds, killAt, SIGKILL, -1, output);
  }
  if (pid < 0) {
    return {};
  }
  return WaitFor(pid);
}

int CountSteps(const std::function<int()>& body, const StepKinds& kinds) {
  int fds[2];
  if (pipe(fds) != 0) {
    return -1;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    ChildMain(body, kinds, 0, SIGKILL, fds[1], "");
  }
  // The parent's copy of the write end must go before the read, or a child that dies without
  // writing would leave the read waiting forever.
  close(fds[1]);
  int count = -1;
  if (pid > 0) {
    if (read(fds[0], &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
      count = -1;
    }
    const ChildEnd end = WaitFor(pid);
    if (end.killed || end.exitCode < 0) {
      count = -1;
    }
  }
  close(fds[0]);
  return count;
}

PausedChild::PausedChild(const std::function<int()>& body, const StepKinds& kinds, int pauseAt,
                         const std::string& output) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ChildMain(body, kinds, pauseAt, SIGSTOP, -1, output);
  }
  m_pid = pid;
  // A failed fork counts as reaped, so that no later call passes -1 to kill, which would signal
  // every process it may.
  m_reaped = pid < 0;
}

PausedChild::~PausedChild() {
  Kill();
}

bool PausedChild::WaitPaused() {
  if (m_reaped) {
    return false;
  }
  int status = 0;
  while (waitpid(m_pid, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (WIFSTOPPED(status)) {
    return true;
  }
  m_reaped = true;
  m_end = EndOf(status);
  return false;
}

bool PausedChild::Signal(int signal) {
  return !m_reaped && kill(m_pid, signal) == 0;
}

// Call it after WaitPaused has returned true: a SIGCONT sent before the child stops does not undo
// the later stop, and the wait would not end.
ChildEnd PausedChild::Finish() {
  if (!m_reaped) {
    kill(m_pid, SIGCONT);
    m_end = WaitFor(m_pid);
    m_reaped = true;
  }
  return m_end;
}

// SIGKILL ends a stopped child too, so no SIGCONT is needed first.
void PausedChild::Kill() {
  if (!m_reaped) {
    kill(m_pid, SIGKILL);
    m_end = WaitFor(m_pid);
    m_reaped = true;
  }
}

}  // namespace pelorin::testing
