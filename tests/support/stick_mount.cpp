#include "tests/support/stick_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

constexpr long kFuseMagic = 0x65735546;

// A Python that has fusepy, or empty.
std::string FusePython() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) +
                              " -c 'import importlib.util as u, sys; "
                              "sys.exit(0 if u.find_spec(\"fusepy\") or u.find_spec(\"fuse\") "
                              "else 1)' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) {
      return python;
    }
  }
  return {};
}

bool IsMounted(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

}  // namespace

std::string StickMount::Mount(const std::string& backing, const std::string& mountPoint) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    return "/dev/fuse is missing or not usable";
  }
  const std::string python = FusePython();
  if (python.empty()) {
    return "no Python with fusepy (Debian: python3-fusepy)";
  }
  MakeDirs(backing);
  MakeDirs(mountPoint);
  backing_ = backing;
  mountPoint_ = mountPoint;
  pid_ = ::fork();
  if (pid_ < 0) {
    return "fork failed";
  }
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::execlp(python.c_str(), python.c_str(), PELORIN_CASEFOLD_FS, backing.c_str(),
             mountPoint.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Mounting is the daemon's own business: it is ready when the kernel says so.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!IsMounted(mountPoint)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "the test file system did not mount (is FUSE allowed here?)";
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return "the test file system took too long to mount";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

bool StickMount::Unmount() {
  if (pid_ <= 0) {
    return true;
  }
  const std::string unmount = "fusermount3 -u '" + mountPoint_ + "' >/dev/null 2>&1";
  bool clean = std::system(unmount.c_str()) == 0;
  if (!clean) {
    ::kill(pid_, SIGTERM);
    const std::string lazy = "umount -l '" + mountPoint_ + "' >/dev/null 2>&1";
    (void)std::system(lazy.c_str());
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return clean;
}

StickMount::~StickMount() {
  Unmount();
}

}  // namespace pelorin::testing
