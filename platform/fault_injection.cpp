#include "platform/fault_injection.h"

#include <utility>

namespace pelorin::platform::fault {
namespace {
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

}  // namespace pelorin::platform::fault
