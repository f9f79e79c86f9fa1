#include "tests/support/stick_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pelorin::testing {
namespace {

constexpr long kFuseMagic = 0x65735546;

struct TypeFacts {
  const char* name;      // for messages
  const char* fileName;  // of the image and of its mount point
  int megabytes;         // the smallest that its mkfs makes comfortably
  const char* mkfs;
  const char* driver;
};

TypeFacts FactsOf(StickType type) {
  switch (type) {
    case StickType::kFat:
      // FAT32, as sticks come; mkfs.vfat makes FAT32 from about 33 MiB on.
      return {"FAT", "fat", 64, "mkfs.vfat", "fusefat"};
    case StickType::kExfat:
      return {"exFAT", "exfat", 16, "mkfs.exfat", "mount.exfat-fuse"};
    case StickType::kNtfs:
      return {"NTFS", "ntfs", 16, "mkntfs", "ntfs-3g"};
  }
  return {"?", "?", 16, "", ""};
}

bool IsFuseMount(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

}  // namespace

const char* StickTypeName(StickType type) {
  return FactsOf(type).name;
}

std::string FindTool(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  }
  const char* env = std::getenv("PATH");
  std::string dirs = env != nullptr ? env : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return {};
}

int RunTool(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) {
    return -1;
  }
  const std::string path = FindTool(argv[0]);
  if (path.empty()) {
    return -1;
  }
  // The output goes to a file in memory, never a pipe: a driver that puts itself in the
  // background keeps a copy of its descriptors, and a pipe would then never end.
  const int capture = ::memfd_create("pelorin-tool-output", MFD_CLOEXEC);
  if (capture < 0) {
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(capture);
    return -1;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(capture, STDOUT_FILENO);
    ::dup2(capture, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ::execv(path.c_str(), args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) {
    output->clear();
    char buffer[4096];
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(capture, buffer, sizeof buffer, at);
      if (n <= 0) {
        break;
      }
      output->append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
  }
  ::close(capture);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string StickImage::Mount(StickType type, const std::string& workDir, int megabytes) {
  type_ = type;
  const TypeFacts facts = FactsOf(type);
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    return "/dev/fuse is missing or not usable";
  }
  for (const char* tool : {facts.mkfs, facts.driver}) {
    if (FindTool(tool).empty()) {
      return std::string(tool) + " is not installed (scripts/install-deps)";
    }
  }
  image_ = workDir + "/" + facts.fileName + ".img";
  mountPoint_ = workDir + "/" + facts.fileName;
  std::error_code ec;
  std::filesystem::create_directories(mountPoint_, ec);
  {
    const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const off_t size = static_cast<off_t>(megabytes > 0 ? megabytes : facts.megabytes) << 20;
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
      const std::string reason = std::strerror(errno);
      if (fd >= 0) {
        ::close(fd);
      }
      return "cannot make the image " + image_ + ": " + reason;
    }
    ::close(fd);
  }
  std::string out;
  std::vector<std::string> mkfs;
  switch (type) {
    case StickType::kFat:
      mkfs = {facts.mkfs, "-F", "32", "-n", "PELORIN", image_};
      break;
    case StickType::kExfat:
      mkfs = {facts.mkfs, "-L", "PELORIN", image_};
      break;
    case StickType::kNtfs:
      mkfs = {facts.mkfs, "-F", "-Q", "-q", "-L", "PELORIN", image_};
      break;
  }
  if (RunTool(mkfs, &out) != 0) {
    return std::string(facts.mkfs) + " failed: " + out;
  }
  std::string device = image_;
  if (type == StickType::kExfat) {
    // exfat-fuse mounts block devices only.
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
      return "no loop devices here (/dev/loop-control)";
    }
    if (RunTool({"losetup", "--find", "--show", image_}, &out) != 0) {
      return "no free loop device: " + out;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
      out.pop_back();
    }
    loopDevice_ = out;
    device = loopDevice_;
  }
  std::vector<std::string> mount;
  switch (type) {
    case StickType::kFat:
      mount = {facts.driver, "-o", "rw+", device, mountPoint_};
      break;
    case StickType::kExfat:
    case StickType::kNtfs:
      // Writable by its owner alone, as a desktop mounts a stick for its user (the drivers
      // alone give every name the mode 0777).
      mount = {facts.driver, "-o", "umask=022", device, mountPoint_};
      break;
  }
  // The drivers return once the mount is there (they go into the background after it).
  if (RunTool(mount, &out) != 0 || !IsFuseMount(mountPoint_)) {
    const std::string reason = std::string(facts.driver) + " did not mount: " + out;
    (void)Unmount();
    return reason;
  }
  mounted_ = true;
  return {};
}

std::string StickImage::Unmount() {
  std::string problem;
  if (mounted_ || IsFuseMount(mountPoint_)) {
    // Once: by the time a test unmounts, every program it ran has been reaped and every file
    // it opened on the stick is closed, and the kernel lets go of a file's hold on the mount
    // before close() or the reaped child's exit returns. A busy mount then is a file the test
    // still holds, which is said, not waited out.
    int error = ::umount2(mountPoint_.c_str(), 0) == 0 ? 0 : errno;
    if (error == EPERM) {
      // Not root: the driver was mounted through fusermount, which unmounts it too.
      error = RunTool({"fusermount", "-u", mountPoint_}) == 0 ? 0 : EPERM;
    }
    if (error != 0) {
      problem = mountPoint_ + ": " + std::strerror(error);
      // Nothing of the test may stay mounted: let go of it once it is no longer busy.
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    mounted_ = false;
  }
  if (!loopDevice_.empty()) {
    // The driver may still hold the device for a moment after the unmount: the kernel then
    // lets it go when the driver closes it.
    std::string out;
    if (RunTool({"losetup", "--detach", loopDevice_}, &out) != 0 && problem.empty()) {
      problem = loopDevice_ + ": " + out;
    }
    loopDevice_.clear();
  }
  return problem;
}

StickImage::~StickImage() {
  (void)Unmount();
}

}  // namespace pelorin::testing
