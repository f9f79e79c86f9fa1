/*
 * Holds one hook and one clock for the whole process; with none set, nothing fails and the
 * system's time is read.
 */
#include "platform/fault_injection.h"

#include <utility>

namespace pelorin::platform::fault {
namespace {
// Built on first use, so static initializers may set it too.
Hook& CurrentHook() {
  static Hook hook;
  return hook;
}
}  // namespace

void SetHook(Hook hook) {
  CurrentHook() = std::move(hook);
}
void ClearHook() {
  CurrentHook() = nullptr;
}

bool ShouldFail(Op op) {
  const Hook& hook = CurrentHook();
  return hook && hook(op);
}

namespace {
Clock& CurrentClock() {
  static Clock clock;
  return clock;
}
}  // namespace

void SetClock(Clock clock) {
  CurrentClock() = std::move(clock);
}
void ClearClock() {
  CurrentClock() = nullptr;
}

std::timespec Now() {
  // Calling an empty std::function would throw, hence the test.
  if (const Clock& clock = CurrentClock()) {
    return clock();
  }
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace pelorin::platform::fault
