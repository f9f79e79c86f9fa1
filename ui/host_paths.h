// Paths from the desktop (drops, file dialogs) enter the program here: a host path (UTF-8) is
// given its Windows form in CP932, or refused when it cannot be named, with a box that says
// which and why. The other paths of the same drop or selection go on.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace pelorin::ui {

struct NamedPaths {
  std::vector<std::string> named;    // Windows form, CP932, in the given order
  std::vector<std::string> refused;  // host paths, as given
};

NamedPaths NameHostPaths(const std::vector<std::string>& hostPaths);

// Why the host path cannot be named (UTF-8, for the user).
std::string RefusalReason(const std::string& hostPath);

// One exclamation box naming every refused path; nothing when there is none.
void ReportRefusedPaths(QWidget* owner, const std::vector<std::string>& refused);

}  // namespace pelorin::ui
