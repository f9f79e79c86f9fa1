// Closing the last descriptor of a file whose last name is gone makes the kernel free the file
// there and then: every block and cached page of it (on ext4, a few milliseconds per 8 MiB track).
// A run that replaces its own copies would wait for that once per track. The descriptors of such
// files are handed to a thread that closes them while the run goes on with the next track.
//
// Nothing depends on when they are closed: the files have no name, so no one can open them again,
// and their locks are released when they are handed over. A killed run loses nothing either: the
// kernel closes what is left.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace pelorin::platform::detail {

class LateCloser {
 public:
  // At most `capacity` descriptors wait at once (the one being closed among them); a further one
  // is closed at once by its caller, so a run of any length holds a bounded number open.
  // `close` is what closes one (a test holds the thread there).
  explicit LateCloser(std::size_t capacity, void (*close)(int fd) = CloseNow);
  LateCloser(const LateCloser&) = delete;
  LateCloser& operator=(const LateCloser&) = delete;
  // Waits for the descriptors still waiting, then ends the thread.
  ~LateCloser();

  // Takes `fd` over: it is closed on the thread, or here when the thread is full, cannot be
  // started, or this process is a fork of the one that started it (the thread is not in it).
  void Close(int fd);
  // Returns once every descriptor handed over by this process has been closed.
  void Drain();

  // Descriptors handed over and not yet closed.
  std::size_t Pending();
  // Descriptors handed to the thread so far (not those closed at once).
  std::uint64_t Deferred();

  static void CloseNow(int fd);

 private:
  static void* Run(void* self);
  void Work();
  bool StartLocked();

  const std::size_t capacity_;
  void (*const close_)(int fd);
  std::mutex mutex_;
  std::condition_variable wake_;  // the thread: a descriptor is waiting, or the end
  std::condition_variable done_;  // Drain: one has been closed
  std::deque<int> waiting_;
  std::size_t closing_ = 0;  // taken by the thread, being closed
  std::uint64_t deferred_ = 0;
  bool started_ = false;
  bool stopping_ = false;
  pthread_t thread_{};
  // The process that made the closer. A fork of it has no thread, and may find the mutex held by
  // a thread it does not have: it never touches either, and closes at once.
  const pid_t owner_;
};

// The one closer of the process, for the old files that replacing a track leaves without a name.
// Never destroyed: a thread still closing at the process's exit is simply ended with it.
LateCloser& UnnamedFileCloser();

}  // namespace pelorin::platform::detail
