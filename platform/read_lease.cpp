#include "platform/read_lease.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/fault_injection.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

// The leases held at one time: a run holds one (the source of the track under way); a few more
// leave room for a window and a command running in one process, as the tests do.
constexpr std::size_t kSlots = 16;

struct Slots {
  std::array<std::atomic<int>, kSlots> fds;
  std::array<std::atomic<bool>, kSlots> broken;
  Slots() {
    for (std::size_t i = 0; i < kSlots; ++i) {
      fds[i].store(-1);
      broken[i].store(false);
    }
  }
};

Slots& LeaseSlots() {
  static Slots slots;
  return slots;
}

// The kernel tells the holder of a lease that a writer wants the file with SIGIO (F_SETSIG, so
// that the signal names the descriptor). The lease goes back at once: the writer's open then
// goes on without waiting out the lease-break time, and the run, seeing the flag, keeps the
// source. Only async-signal-safe calls here: fcntl and lock-free atomics.
void OnLeaseBreak(int /*signal*/, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  Slots& slots = LeaseSlots();
  for (std::size_t i = 0; i < kSlots; ++i) {
    const int fd = slots.fds[i].load();
    if (fd >= 0 && fd == info->si_fd) {
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      slots.broken[i].store(true);
    }
  }
  errno = saved;
}

// SIGIO ends a process by default: the handler is in place before the first lease is asked for.
bool InstallHandler() {
  static const bool installed = [] {
    (void)LeaseSlots();
    struct sigaction action {};
    action.sa_sigaction = OnLeaseBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGIO, &action, nullptr) == 0;
  }();
  return installed;
}

int ClaimSlot(int fd) {
  Slots& slots = LeaseSlots();
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = -1;
    if (slots.fds[i].compare_exchange_strong(expected, fd)) {
      slots.broken[i].store(false);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) {
    LeaseSlots().fds[static_cast<std::size_t>(slot)].store(-1);
  }
}

}  // namespace

bool ChangedRecently(const std::timespec& changed, const std::timespec& now) {
  const auto ns = [](const std::timespec& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  return ns(now) - ns(changed) < ReadLease::kSettleTime;
}

ReadLease::ReadLease(ReadLease&& other) noexcept {
  *this = std::move(other);
}

ReadLease& ReadLease::operator=(ReadLease&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    slot_ = std::exchange(other.slot_, -1);
    state_ = std::exchange(other.state_, State::kNotOpened);
    recent_ = other.recent_;
  }
  return *this;
}

ReadLease::~ReadLease() {
  Release();
}

void ReadLease::Release() {
  if (fd_ >= 0) {
    if (state_ == State::kHeld) {
      ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    }
    FreeSlot(std::exchange(slot_, -1));
    ::close(std::exchange(fd_, -1));
  }
}

ReadLease ReadLease::Take(std::string_view path, const OwnChange* own) {
  ReadLease lease;
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) {
    return lease;
  }
  // Read-only, and never blocking on a lease of someone else's: a read open breaks none.
  const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st {};
  if (fd < 0) {
    return lease;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return lease;
  }
  lease.fd_ = fd;
  lease.state_ = State::kUnavailable;
  lease.slot_ = InstallHandler() ? ClaimSlot(fd) : -1;
  int error = EINVAL;
  if (lease.slot_ >= 0 && !fault::ShouldFail(fault::Op::kLease) &&
      ::fcntl(fd, F_SETSIG, SIGIO) == 0) {
    error = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 0 : errno;
  }
  if (error == 0) {
    lease.state_ = State::kHeld;
  } else if (error == EAGAIN) {
    // Refused because some program has the file open for writing now.
    lease.state_ = State::kBeingWritten;
  } else {
    // No lease here (EINVAL: the file system has none; EACCES: not our file and no CAP_LEASE;
    // ENOLCK ...): a file that changed just now counts as being written. A change of our own
    // (the link that gave it a second name moved its change time) is not one: any write since
    // moved the change time past it.
    const bool ownLast = own != nullptr && st.st_ctim.tv_sec == own->after.tv_sec &&
                         st.st_ctim.tv_nsec == own->after.tv_nsec;
    lease.recent_ = ChangedRecently(ownLast ? own->before : st.st_ctim, fault::Now());
  }
  return lease;
}

ReadLease::State ReadLease::Check() const {
  if (state_ != State::kHeld) {
    return state_;
  }
  // The flag of the signal, and the kernel's own word: a lease being broken reads F_UNLCK.
  if (slot_ >= 0 && LeaseSlots().broken[static_cast<std::size_t>(slot_)].load()) {
    return State::kBeingWritten;
  }
  return ::fcntl(fd_, F_GETLEASE) == F_RDLCK ? State::kHeld : State::kBeingWritten;
}

}  // namespace pelorin::platform
