/*
 * Gathers refused host paths into a single message box: the text shows the first few and counts
 * the rest, while the detail pairs each path with its reason.
 */
#include "ui/host_paths.h"

#include "platform/messages.h"
#include "platform/text_template.h"
#include "ui/services.h"

namespace pelorin::ui {
namespace {

// The box lists this many paths in its text; every one is in its detail.
constexpr std::size_t kListedInText = 5;

}  // namespace

std::string RefusalReason(const std::string& hostPath) {
  return platform::WhyNotNamed(hostPath);
}

void ReportRefusedPaths(QWidget* owner, const std::vector<std::string>& refused) {
  if (refused.empty()) {
    return;
  }
  MessageBoxRequest request;
  request.buttons = BoxButtons::kOk;
  request.icon = BoxIcon::kExclamation;
  request.text = std::string(platform::messages::kPathsRefused);
  for (std::size_t i = 0; i < refused.size() && i < kListedInText; ++i) {
    request.text += "\n" + refused[i];
  }
  // Seven refused paths give five lines and a count of 2; exactly five give no count line.
  if (refused.size() > kListedInText) {
    request.text.append("\n").append(platform::FillIn(
        platform::messages::kMorePaths, {std::to_string(refused.size() - kListedInText)}));
  }
  for (const std::string& path : refused) {
    if (!request.detail.empty()) {
      request.detail += "\n";
    }
    // The reason is worked out anew from the path, since the caller passes paths alone; it goes
    // indented beneath its path.
    request.detail += path + "\n  " + RefusalReason(path);
  }
  CurrentServices().MessageBox(owner, request);
}

}  // namespace pelorin::ui
