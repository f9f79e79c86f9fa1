// Kills at a chosen step instead of a chosen time: the code under test runs in a forked child
// whose fault hook counts the platform operations of the kinds asked for and sends itself
// SIGKILL just before the n-th one. A test first counts a whole run's steps, then kills at
// each of them in turn, so every moment is covered on every run and the machine's pace plays
// no part.
#pragma once

#include <functional>
#include <initializer_list>
#include <set>
#include <string>

#include "platform/fault_injection.h"

namespace pelorin::testing {

using StepKinds = std::set<platform::fault::Op>;

// The kinds a kill test usually walks: every name change, removal and flush.
StepKinds DurableSteps();

// How a child ended: killed at the step, or ran to the end with `exitCode`.
struct ChildEnd {
  bool killed = false;
  int exitCode = -1;
};

// Runs `body` in a child (its standard output and error go to `output`, /dev/null when empty)
// and returns how it ended; `killAt` 0 lets it run whole.
ChildEnd RunInChild(const std::function<int()>& body, const StepKinds& kinds, int killAt,
                    const std::string& output = "");

// The number of operations among `kinds` that `body` makes when it runs whole, in a child so
// that nothing it changes in the process stays; -1 when the child did not end normally.
int CountSteps(const std::function<int()>& body, const StepKinds& kinds);

// Walks every moment of a run: `moment(k)` makes a fresh start, runs the code under test in a
// child killed before its k-th step (RunInChild), checks what the kill left and returns how the
// child ended. k goes 1, 2, ... until a child runs whole, so that each moment is taken once.
// Returns the number of moments killed at; -1 after a fatal failure in `moment`, or when the
// run still had steps after `most` (a failure is added then).
int KillAtEveryStep(const std::function<ChildEnd(int k)>& moment, int most = 500);

// A child that stops itself (SIGSTOP) just before the n-th operation among `kinds`, so that a
// test can act at that exact moment (run another program, change a file) and then let it go on.
// The destructor kills and reaps a child still alive.
class PausedChild {
 public:
  PausedChild(const std::function<int()>& body, const StepKinds& kinds, int pauseAt,
              const std::string& output = "");
  ~PausedChild();
  PausedChild(const PausedChild&) = delete;
  PausedChild& operator=(const PausedChild&) = delete;

  // Waits until the child has stopped at its step; false when it ended first (`End()` says how).
  bool WaitPaused();
  // Sends `signal` to the child while it is stopped; it is handled once the child goes on.
  bool Signal(int signal);
  // Lets a stopped child go on, to its end; how it ended.
  ChildEnd Finish();
  // Kills the child where it stands and reaps it.
  void Kill();
  const ChildEnd& End() const { return m_end; }

 private:
  int m_pid = -1;
  bool m_reaped = false;
  ChildEnd m_end;
};

}  // namespace pelorin::testing
