// A small stick image of a given file system, made in a test's own directory and mounted
// through the user-space driver that a desktop uses for it: fusefat for FAT32, exfat-fuse (on
// a loop device, as it needs a block device) for exFAT, ntfs-3g for NTFS. Unmounted, and its
// loop device let go, when the object goes.
#pragma once

#include <string>
#include <vector>

namespace pelorin::testing {

enum class StickType { kFat, kExfat, kNtfs };

// "FAT", "exFAT" or "NTFS", for test names and messages.
const char* StickTypeName(StickType type);

class StickImage {
 public:
  StickImage() = default;
  StickImage(const StickImage&) = delete;
  StickImage& operator=(const StickImage&) = delete;
  ~StickImage();

  // Makes `workDir`/NAME.img (NAME from the type) and mounts it at `workDir`/NAME, a directory
  // of its own, so that tests running at once never share one. Empty on success; otherwise
  // why a stick of this type cannot be had here (no /dev/fuse, no loop device, a tool
  // missing), for the test to skip with.
  std::string Mount(StickType type, const std::string& workDir, int megabytes = 0);

  const std::string& MountPoint() const { return mountPoint_; }
  bool IsMounted() const { return mounted_; }
  StickType Type() const { return type_; }

  // Unmounts now (the stick pulled out cleanly). Empty on success, else what failed (a file
  // still open on the stick: EBUSY); the mount is then detached all the same.
  std::string Unmount();

 private:
  StickType type_ = StickType::kFat;
  std::string image_;
  std::string mountPoint_;
  std::string loopDevice_;
  bool mounted_ = false;
};

// Runs `argv` (argv[0] looked up in PATH, /usr/sbin and /sbin) with no input, its output in
// `*output` when given. The exit status, or -1 when it could not be run.
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);

// The full path of a tool, or empty when it is not installed.
std::string FindTool(const std::string& name);

}  // namespace pelorin::testing
