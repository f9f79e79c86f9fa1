// Paths from the desktop (drops, file dialogs) enter the program here: a host path (UTF-8) is
// given its Windows form in CP932, or refused when it cannot be named, with a box that says
// which and why. The other paths of the same drop or selection go on.
#pragma once

#include <string>
#include <vector>

#include "platform/win_path.h"

class QWidget;

namespace pelorin::ui {

// The rule and its reasons are the platform layer's: which host paths have a Windows form.
using platform::NamedPaths;
using platform::NameHostPaths;

// Why the host path cannot be named (UTF-8, for the user).
std::string RefusalReason(const std::string& hostPath);

// One exclamation box naming every refused path; nothing when there is none.
void ReportRefusedPaths(QWidget* owner, const std::vector<std::string>& refused);

}  // namespace pelorin::ui
