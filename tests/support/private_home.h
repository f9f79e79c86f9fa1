// The user's home, trash and state folder in a temporary folder of the test's own: nothing the
// test runs reaches the real ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tests/support/test_support.h"

namespace pelorin::testing {

// While it lives, HOME is a fresh temporary folder, XDG_DATA_HOME (where the trash is) its
// .local/share and XDG_STATE_HOME (where the runs' journals are) its .local/state; none of them
// is made. What the three were before is put back when it goes. GLib reads HOME and the data
// folder once per process, so a test that runs GIO sees only the first home of its process:
// ctest runs each test in a process of its own.
class PrivateHome {
 public:
  PrivateHome();
  ~PrivateHome();
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  // The host path of `relative` inside the home.
  std::string Host(std::string_view relative = "") const { return m_dir.Host(relative); }

 private:
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  TempDir m_dir;
  Saved m_saved[3];
};

}  // namespace pelorin::testing
