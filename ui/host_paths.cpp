#include "ui/host_paths.h"

#include <optional>

#include "platform/code_page.h"
#include "platform/win_path.h"
#include "ui/services.h"

namespace pelorin::ui {
namespace {

// The box lists this many paths in its text; every one is in its detail.
constexpr std::size_t kListedInText = 5;

}  // namespace

NamedPaths NameHostPaths(const std::vector<std::string>& hostPaths) {
  NamedPaths result;
  for (const std::string& host : hostPaths) {
    if (std::optional<std::string> win = platform::FromHostPath(host)) {
      result.named.push_back(std::move(*win));
    } else {
      result.refused.push_back(host);
    }
  }
  return result;
}

std::string RefusalReason(const std::string& hostPath) {
  if (hostPath.empty() || hostPath.front() != '/') {
    return "このコンピュータ上のファイルではありません。";
  }
  const std::optional<std::string> cp932 = platform::Utf8ToCp932(hostPath);
  if (!cp932) {
    return "Shift-JIS (CP932) で書けない文字を含んでいます。";
  }
  if (hostPath.find('\\') != std::string::npos) {
    return "名前に \\ を含んでいます。";
  }
  if (cp932->size() + 2 > platform::kMaxPath) {
    return "パスが長すぎます (" + std::to_string(platform::kMaxPath) + " バイトまで)。";
  }
  return "このパスは扱えません。";
}

void ReportRefusedPaths(QWidget* owner, const std::vector<std::string>& refused) {
  if (refused.empty()) {
    return;
  }
  MessageBoxRequest request;
  request.buttons = BoxButtons::kOk;
  request.icon = BoxIcon::kExclamation;
  request.text = "次のファイルは名前を扱えないため、使えませんでした。\n";
  for (std::size_t i = 0; i < refused.size() && i < kListedInText; ++i) {
    request.text += "\n" + refused[i];
  }
  if (refused.size() > kListedInText) {
    request.text += "\nほか " + std::to_string(refused.size() - kListedInText) + " 件";
  }
  for (const std::string& path : refused) {
    if (!request.detail.empty()) {
      request.detail += "\n";
    }
    request.detail += path + "\n  " + RefusalReason(path);
  }
  CurrentServices().MessageBox(owner, request);
}

}  // namespace pelorin::ui
