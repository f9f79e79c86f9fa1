// Holds a run's worker inside the fault hook, just before each of its file operations, until
// the test lets that one step go: the test sees the worker arrive (the hook wakes the window's
// event loop), looks at the window, and releases exactly that step. Only the worker is held;
// what the window's own thread does passes. No clock decides anything.
#pragma once

#include <QAbstractEventDispatcher>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/pelorin_dlg.h"

namespace pelorin::testing {

class StepLatch {
 public:
  StepLatch();
  ~StepLatch();
  StepLatch(const StepLatch&) = delete;
  StepLatch& operator=(const StepLatch&) = delete;

  // Handles the window's events until the worker waits at its next step (true) or the run has
  // ended (false).
  bool WaitForStep(const CPelorinDlg& dlg);
  // Lets the worker go on from the step it waits at, to its next one.
  void ReleaseStep();
  // Lets every step go from now on.
  void Open();

 private:
  const std::thread::id m_window;
  QAbstractEventDispatcher* const m_dispatcher;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_arrived = 0;
  int m_released = 0;
  bool m_open = false;
};

// Handles the window's events until a timer started now has fired: the window's thread is free.
bool TimerFires();

}  // namespace pelorin::testing
