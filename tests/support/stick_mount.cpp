/*
 * Runs a Python FUSE driver as a child process over a backing folder and takes it down again.
 * Mount prepares arguments and environment, forks, then waits on a pipe until the driver reports
 * itself ready or dies. Unmount releases the mount and reaps the child. Both turn on the child's
 * pid, which is positive while a driver is running and -1 otherwise.
 */
#include "tests/support/stick_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

constexpr long kFuseMagic = 0x65735546;

// A Python that has fusepy, or empty.
std::string FusePython() {
  // The absolute path is tried before whatever PATH finds first. The probe only looks the module
  // up and does not import it.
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

// A plain directory would answer with the type of the file system it lies on, so a FUSE type is
// the sign that the driver has taken the place over.
bool IsMounted(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

}  // namespace

std::string StickMount::Mount(const std::string& backing, const std::string& mountPoint,
                              Inodes inodes) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    return "/dev/fuse is missing or not usable";
  }
  const std::string python = FusePython();
  if (python.empty()) {
    return "no Python with fusepy (Debian: python3-fusepy)";
  }
  MakeDirs(backing);
  MakeDirs(mountPoint);
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    return "pipe failed";
  }
  // Everything the child needs is made before the fork: between fork and exec it only calls
  // what is safe there.
  const std::string readyFd = std::to_string(ready[1]);
  std::vector<std::string> environment;
  // An inherited setting is left out, otherwise kBacking would still hand the driver the high
  // inode numbers asked for in the caller's own environment.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).rfind("PELORIN_TEST_HIGH_INODES=", 0) != 0) {
      environment.emplace_back(*entry);
    }
  }
  if (inodes == Inodes::kHigh) {
    environment.emplace_back("PELORIN_TEST_HIGH_INODES=1");
  }
  // These pointers lead into the strings of `environment`, which must not grow or change from here
  // to the exec.
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> args = {python, PELORIN_CASEFOLD_FS, backing, mountPoint, readyFd};
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  m_mountPoint = mountPoint;
  m_pid = ::fork();
  if (m_pid < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return "fork failed";
  }
  if (m_pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    // The driver's end of the pipe stays open across the exec.
    ::fcntl(ready[1], F_SETFD, 0);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  // One byte once the driver has its first request answered; end of file if it died first.
  char byte = 0;
  // End of file can be seen only because the parent has closed its own copy of the write end.
  ssize_t n = 0;
  while ((n = ::read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  if (n != 1 || !IsMounted(mountPoint)) {
    int status = 0;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, &status, 0);
    // Forgotten once reaped, so that the destructor does not signal or wait for a pid that may
    // belong to another process by then.
    m_pid = -1;
    return "the test file system did not mount (is FUSE allowed here?)";
  }
  return {};
}

void StickMount::Settle() const {
  struct stat st {};
  (void)::stat(m_mountPoint.c_str(), &st);
}

bool StickMount::Unmount() {
  if (m_pid <= 0) {
    return true;
  }
  const std::string unmount = "fusermount3 -u '" + m_mountPoint + "' >/dev/null 2>&1";
  const bool clean = std::system(unmount.c_str()) == 0;
  // After a refused unmount the driver would go on running and the wait below would not end, so it
  // is told to stop and the mount is detached.
  if (!clean) {
    ::kill(m_pid, SIGTERM);
    const std::string lazy = "umount -l '" + m_mountPoint + "' >/dev/null 2>&1";
    (void)std::system(lazy.c_str());
  }
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  // A second call, the destructor's included, now returns true at once.
  m_pid = -1;
  return clean;
}

StickMount::~StickMount() {
  Unmount();
}

}  // namespace pelorin::testing
