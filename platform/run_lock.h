// One run at a time into one directory, on this machine: an advisory lock on a file of ours kept
// outside the user's music ($XDG_RUNTIME_DIR/pelorin, else ~/.cache/pelorin/locks), named by the
// directory's device and inode, so that two spellings or links of one directory share it. The
// kernel drops it with the process, however that ends; the file it leaves holds nothing.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace pelorin::platform {

class DirectoryLock {
 public:
  enum class State {
    kOurs,     // this run holds it
    kBusy,     // another run holds it now: this one must not go on
    kNotHeld,  // no lock could be had (no place for its file; `Reason()` says why)
  };

  DirectoryLock() = default;
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  // Takes the lock of the existing directory `winDir`, without waiting: a run that finds it held
  // is refused at once, so that a window never hangs on another program.
  static DirectoryLock Take(std::string_view winDir);

  State state() const { return state_; }
  const std::error_code& Reason() const { return reason_; }
  // The lock's own file (host path), for the tests and the notes.
  const std::string& LockFile() const { return file_; }

 private:
  int fd_ = -1;
  State state_ = State::kNotHeld;
  std::error_code reason_;
  std::string file_;
};

// The folder that holds the lock files (host path): $XDG_RUNTIME_DIR/pelorin when that variable
// names an absolute path, else $XDG_CACHE_HOME/pelorin/locks or ~/.cache/pelorin/locks; empty
// when none can be named.
std::string LockDirectory();

}  // namespace pelorin::platform
