// A read lease on a source that is about to be moved: the kernel refuses it while another
// program has the file open for writing, and tells us the moment one opens it so, so that a file
// still being written (an encoder appending to it) is never deleted. Where a file system or the
// user has no leases, a file changed within the last two seconds counts as being written.
#pragma once

#include <chrono>
#include <ctime>
#include <string_view>

namespace pelorin::platform {

// A change that this run made itself to a file (a second name of it in the runs folder): the
// change time it gave the file, and the one the file had before. It is no sign of a writer.
struct OwnChange {
  std::timespec before{};
  std::timespec after{};
};

class ReadLease {
 public:
  enum class State {
    kHeld,          // nobody else has the file open for writing, and nobody has opened it so since
    kBeingWritten,  // another program has it open for writing, or opened it so since the lease
    kUnavailable,   // no lease here (FUSE on some kernels, NFS, a file of another owner)
    kNotOpened,     // the file could not be opened; the step finds out why
  };

  // A file changed more recently than this counts as being written where no lease can be had.
  static constexpr std::chrono::seconds kSettleTime{2};

  ReadLease() = default;
  ReadLease(ReadLease&& other) noexcept;
  ReadLease& operator=(ReadLease&& other) noexcept;
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  // Gives the lease back at once, so that no writer waits on it.
  ~ReadLease();

  // Opens the file (Windows form) read-only and asks for the lease. Where none can be had, a file
  // whose change time is still the one `own` gave it is judged by the change before.
  static ReadLease Take(std::string_view path, const OwnChange* own = nullptr);

  // The state now: a held lease that a writer broke since reads kBeingWritten (the lease was
  // given back the moment the kernel told us, so the writer waited for nothing).
  State Check() const;
  // Where no lease could be had: the file's change time was within kSettleTime of the clock
  // when it was taken (or lies ahead of it).
  bool RecentlyChanged() const { return recent_; }
  // Being written by the one rule or the other: the source must stay.
  bool MustKeep() const {
    const State state = Check();
    return state == State::kBeingWritten || (state == State::kUnavailable && recent_);
  }
  void Release();

 private:
  int fd_ = -1;
  int slot_ = -1;
  State state_ = State::kNotOpened;
  bool recent_ = false;
};

// Whether a change at `changed` is within ReadLease::kSettleTime of `now` (or after it).
bool ChangedRecently(const std::timespec& changed, const std::timespec& now);

}  // namespace pelorin::platform
