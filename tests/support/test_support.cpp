#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/code_page.h"
#include "platform/win_path.h"

namespace pelorin::testing {
namespace {

// Every run journals into the user's state folder, and may lock its destination in the user's
// cache folder: no test may reach the real ones. Each test program gets a folder of its own for
// the tests that do not choose one; it goes at the end.
class PrivateStateHome {
 public:
  // Named only: the first run that journals makes it, so that a test program that never runs
  // one (or ends without its destructors) leaves nothing behind.
  PrivateStateHome() : owner_(::getpid()) {
    root_ =
        (std::filesystem::temp_directory_path() /
         ("pelorin-state-" + std::to_string(owner_) + "-" + std::to_string(std::random_device{}())))
            .string();
    ::setenv("XDG_STATE_HOME", root_.c_str(), 1);
    // The runs' directory locks fall back to the user's cache folder where there is no runtime
    // folder (a container, CI): this program's own, not the user's.
    ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
  }
  ~PrivateStateHome() {
    if (!root_.empty() && ::getpid() == owner_) {
      std::error_code ignored;
      std::filesystem::remove_all(root_, ignored);
    }
  }

 private:
  pid_t owner_;
  std::string root_;
};
const PrivateStateHome kPrivateStateHome;

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-test-XXXXXX").string();
  const char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  m_root = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only files and directories left by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(m_root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(m_root, ignored);
}

std::string TempDir::Host(std::string_view relative) const {
  if (relative.empty()) {
    return m_root;
  }
  return m_root + "/" + std::string(relative);
}

std::string TempDir::Win(std::string_view relative) const {
  const std::optional<std::string> win = platform::FromHostPath(Host(relative));
  if (!win) {
    ADD_FAILURE() << "no Windows form for " << Host(relative);
    return {};
  }
  return *win;
}

std::string Cp932(std::string_view utf8) {
  const std::optional<std::string> bytes = platform::Utf8ToCp932(utf8);
  if (!bytes) {
    ADD_FAILURE() << "CP932 cannot spell " << utf8;
    return {};
  }
  return *bytes;
}

std::string ReadFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& hostPath, std::string_view bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    ADD_FAILURE() << "cannot write " << hostPath;
  }
}

std::vector<std::string> Names(const std::string& hostDir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(hostDir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& hostPath) {
  struct stat st {};
  return ::lstat(hostPath.c_str(), &st) == 0;
}

void MakeDirs(const std::string& hostPath) {
  std::filesystem::create_directories(hostPath);
}

void SetReadOnly(const std::string& hostPath, bool readOnly) {
  struct stat st {};
  ASSERT_EQ(::stat(hostPath.c_str(), &st), 0) << hostPath;
  const mode_t mode = readOnly ? (st.st_mode & ~S_IWUSR) : (st.st_mode | S_IWUSR);
  ASSERT_EQ(::chmod(hostPath.c_str(), mode & 07777), 0) << hostPath;
}

FaultGuard::FaultGuard(platform::fault::Op failing) {
  platform::fault::SetHook([failing](platform::fault::Op op) { return op == failing; });
}

FaultGuard::~FaultGuard() {
  platform::fault::ClearHook();
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &m_previous);
  rlimit limit = m_previous;
  limit.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &m_previous);
  std::signal(SIGXFSZ, m_previousHandler);
}

const std::string& SampleMp3() {
  static const std::string bytes = ReadFile(std::string(PELORIN_TEST_DATA_DIR) + "/tone.mp3");
  return bytes;
}

}  // namespace pelorin::testing
