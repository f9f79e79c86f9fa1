#include "ui/dropped_folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/system_error.h"
#include "ui/qstring_conversion.h"

namespace pelorin::ui {
namespace {

namespace fs = std::filesystem;

bool IsMp3Name(const std::string& name) {
  constexpr std::string_view kExtension = ".mp3";
  if (name.size() <= kExtension.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    char c = name[name.size() - kExtension.size() + i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != kExtension[i]) {
      return false;
    }
  }
  return true;
}

std::string Reason(const std::error_code& ec) {
  return ToUtf8(FromCp932(platform::SystemReason(ec)));
}

}  // namespace

bool NaturalLess(const QString& a, const QString& b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      // Leading zeros say nothing of the value; the longer run of what is left is the larger.
      while (i < a.size() && a[i].digitValue() == 0) {
        ++i;
      }
      while (j < b.size() && b[j].digitValue() == 0) {
        ++j;
      }
      qsizetype endA = i;
      qsizetype endB = j;
      while (endA < a.size() && a[endA].isDigit()) {
        ++endA;
      }
      while (endB < b.size() && b[endB].isDigit()) {
        ++endB;
      }
      if (endA - i != endB - j) {
        return endA - i < endB - j;
      }
      for (; i < endA; ++i, ++j) {
        if (a[i].digitValue() != b[j].digitValue()) {
          return a[i].digitValue() < b[j].digitValue();
        }
      }
      continue;
    }
    const char16_t x = a[i].toCaseFolded().unicode();
    const char16_t y = b[j].toCaseFolded().unicode();
    if (x != y) {
      return x < y;
    }
    ++i;
    ++j;
  }
  if ((a.size() - i) != (b.size() - j)) {
    return a.size() - i < b.size() - j;
  }
  // Equal but for letter case or leading zeros: still one order, the same every time.
  return a < b;
}

DroppedFiles ExpandDroppedFolders(const std::vector<std::string>& hostPaths) {
  DroppedFiles dropped;
  for (const std::string& host : hostPaths) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(host), ec);
    if (!fs::is_directory(status)) {
      // What cannot even be looked at goes on as it came: adding it names the reason.
      dropped.files.push_back(host);
      continue;
    }
    // Sorted by the name as shown, added by its bytes as they are.
    std::vector<std::pair<QString, std::string>> names;
    fs::directory_iterator entries(fs::path(host), ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
      const std::string name = entries->path().filename().string();
      std::error_code kind;
      if (name.empty() || name.front() == '.' || !IsMp3Name(name) ||
          !entries->is_regular_file(kind)) {
        continue;
      }
      names.emplace_back(FromUtf8(name), name);
    }
    if (ec) {
      dropped.unreadable.push_back(host + ": " + Reason(ec));
      continue;
    }
    if (names.empty()) {
      dropped.withoutMp3.push_back(host);
      continue;
    }
    std::sort(names.begin(), names.end(), [](const auto& x, const auto& y) {
      return NaturalLess(x.first, y.first) ||
             (!NaturalLess(y.first, x.first) && x.second < y.second);
    });
    const std::string folder = host.back() == '/' ? host : host + "/";
    for (const auto& [shown, name] : names) {
      dropped.files.push_back(folder + name);
    }
  }
  return dropped;
}

}  // namespace pelorin::ui
