/*
 * Runs a worker and the window's thread in lockstep by comparing two counters under one mutex:
 * arrivals, raised in the fault hook, and releases, raised by the test. WaitForStep pumps events
 * until arrivals exceed releases, then ReleaseStep evens them. The latch must be built on the
 * window's thread, whose id and dispatcher the constructor records.
 */
#include "tests/app/step_latch.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/fault_injection.h"

namespace pelorin::testing {

StepLatch::StepLatch()
    : m_window(std::this_thread::get_id()), m_dispatcher(QAbstractEventDispatcher::instance()) {
  platform::fault::SetHook([this](platform::fault::Op) {
    if (std::this_thread::get_id() == m_window) {
      return false;
    }
    std::unique_lock lock(m_mutex);
    if (m_open) {
      return false;
    }
    const int step = ++m_arrived;
    m_dispatcher->wakeUp();
    // The third arrival sleeps until m_released reaches 3; a release given early lets a later step
    // pass without stopping.
    m_changed.wait(lock, [&] { return m_open || m_released >= step; });
    return false;
  });
}

StepLatch::~StepLatch() {
  // Opening comes first because clearing the hook would not wake a worker already waiting in it.
  Open();
  platform::fault::ClearHook();
}

bool StepLatch::WaitForStep(const CPelorinDlg& dlg) {
  for (;;) {
    {
      const std::lock_guard lock(m_mutex);
      if (m_arrived > m_released) {
        return true;
      }
    }
    if (!dlg.IsRunUnderWay()) {
      return false;
    }
    // As ProcessEventsUntil: the events already posted by hand, then a wait that what is
    // posted or woken from now on ends.
    QCoreApplication::sendPostedEvents();
    // Those events may have ended the run, and the wait below could then have nothing to wake it.
    if (!dlg.IsRunUnderWay()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void StepLatch::ReleaseStep() {
  const std::lock_guard lock(m_mutex);
  ++m_released;
  m_changed.notify_all();
}

void StepLatch::Open() {
  const std::lock_guard lock(m_mutex);
  m_open = true;
  m_changed.notify_all();
}

bool TimerFires() {
  bool fired = false;
  QTimer::singleShot(0, [&fired] { fired = true; });
  while (!fired) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return fired;
}

}  // namespace pelorin::testing
