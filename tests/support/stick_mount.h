// The test file system that behaves like a FAT stick (tests/support/casefold_fs.py) mounted
// through FUSE for a test, and mounted again on demand: a stick unplugged and plugged back,
// whose files then have other device and inode numbers.
#pragma once

#include <sys/types.h>

#include <string>

namespace pelorin::testing {

class StickMount {
 public:
  StickMount() = default;
  ~StickMount();
  StickMount(const StickMount&) = delete;
  StickMount& operator=(const StickMount&) = delete;

  // Empty on success, else why the test cannot run here.
  std::string Mount(const std::string& backing, const std::string& mountPoint);
  // Unmounts and waits for the file system's program to end; true when it did.
  bool Unmount();

 private:
  pid_t pid_ = -1;
  std::string backing_;
  std::string mountPoint_;
};

}  // namespace pelorin::testing
