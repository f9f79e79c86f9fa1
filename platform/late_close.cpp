#include "platform/late_close.h"

#include <signal.h>
#include <unistd.h>

namespace pelorin::platform::detail {
namespace {

// Enough to keep ahead of a run replacing track after track; few enough to be no burden.
constexpr std::size_t kUnnamedFileCapacity = 8;

}  // namespace

LateCloser::LateCloser(std::size_t capacity, void (*close)(int fd))
    : capacity_(capacity), close_(close), owner_(::getpid()) {}

LateCloser::~LateCloser() {
  if (::getpid() != owner_) {
    return;  // the thread, and what it holds, belong to the parent
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (started_) {
    ::pthread_join(thread_, nullptr);
  }
}

void LateCloser::CloseNow(int fd) {
  // A descriptor that only read, of a file with no name left: there is nothing its close could
  // report (no write of ours is waiting behind it), and EINTR leaves it closed all the same.
  (void)::close(fd);
}

void LateCloser::Close(int fd) {
  if (fd < 0) {
    return;
  }
  if (::getpid() == owner_) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_ && waiting_.size() + closing_ < capacity_ && StartLocked()) {
      waiting_.push_back(fd);
      ++deferred_;
      wake_.notify_one();
      return;
    }
  }
  CloseNow(fd);
}

void LateCloser::Drain() {
  if (::getpid() != owner_) {
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return waiting_.empty() && closing_ == 0; });
}

std::size_t LateCloser::Pending() {
  if (::getpid() != owner_) {
    return 0;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size() + closing_;
}

std::uint64_t LateCloser::Deferred() {
  if (::getpid() != owner_) {
    return 0;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  return deferred_;
}

bool LateCloser::StartLocked() {
  if (started_) {
    return true;
  }
  // The thread takes no signal: handlers (a broken lease's SIGIO among them) run on the threads
  // that expect them.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  started_ = ::pthread_create(&thread_, nullptr, &LateCloser::Run, this) == 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started_;
}

void* LateCloser::Run(void* self) {
  static_cast<LateCloser*>(self)->Work();
  return nullptr;
}

void LateCloser::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) {
      return;  // stopping, and nothing left to close
    }
    const int fd = waiting_.front();
    waiting_.pop_front();
    ++closing_;
    lock.unlock();
    close_(fd);
    lock.lock();
    --closing_;
    done_.notify_all();
  }
}

LateCloser& UnnamedFileCloser() {
  static LateCloser* const closer = new LateCloser(kUnnamedFileCapacity);
  return *closer;
}

}  // namespace pelorin::platform::detail
