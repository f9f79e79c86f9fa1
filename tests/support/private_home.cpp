/*
 * Points three environment variables into a temporary folder and restores them on destruction,
 * telling an unset variable from an empty one.
 */
#include "tests/support/private_home.h"

#include <cstdlib>

namespace pelorin::testing {
namespace {

std::optional<std::string> Get(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// The old values are read while the members are initialized, before the first setenv; later they
// would already be the temporary paths.
PrivateHome::PrivateHome()
    : m_saved{{"HOME", Get("HOME")},
              {"XDG_DATA_HOME", Get("XDG_DATA_HOME")},
              {"XDG_STATE_HOME", Get("XDG_STATE_HOME")}} {
  ::setenv("HOME", m_dir.Host().c_str(), 1);
  ::setenv("XDG_DATA_HOME", m_dir.Host(".local/share").c_str(), 1);
  ::setenv("XDG_STATE_HOME", m_dir.Host(".local/state").c_str(), 1);
}

PrivateHome::~PrivateHome() {
  for (const Saved& saved : m_saved) {
    if (saved.value) {
      ::setenv(saved.name, saved.value->c_str(), 1);
    } else {
      ::unsetenv(saved.name);
    }
  }
}

}  // namespace pelorin::testing
