// The test file system that behaves like a FAT stick through a user-space driver
// (tests/support/casefold_fs.py), mounted over a backing folder for as long as the object lives.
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

  // The inode numbers the mount gives: the backing folder's, or each with its top bit set
  // (2^63 and above), as file systems that hash their inode numbers give them.
  enum class Inodes { kBacking, kHigh };

  // Mounts it; empty on success, else why the test cannot run here. Returns once the mount
  // answers (the driver says so on a pipe).
  std::string Mount(const std::string& backing, const std::string& mountPoint,
                    Inodes inodes = Inodes::kBacking);

  // Returns once the driver has answered every request sent before this call: it answers one at
  // a time, in order, so a look through the mount made after it sees what a reaped program's
  // last requests (its files' closing) did.
  void Settle() const;

  // Unmounts it (a stick unplugged) and waits for the driver to end; true when the unmount went
  // cleanly. Mount may be called again after, as for a stick plugged back.
  bool Unmount();

 private:
  pid_t m_pid = -1;
  std::string m_mountPoint;
};

}  // namespace pelorin::testing
