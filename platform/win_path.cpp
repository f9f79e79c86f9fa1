#include "platform/win_path.h"

#include <algorithm>

#include "platform/code_page.h"
#include "platform/messages.h"
#include "platform/text_template.h"

namespace pelorin::platform {

std::optional<std::string> ToHostPath(std::string_view winPath) {
  if (winPath.size() > kMaxPath || winPath.size() < 3) {
    return std::nullopt;
  }
  if ((winPath[0] != 'Z' && winPath[0] != 'z') || winPath[1] != ':') {
    return std::nullopt;
  }
  if (winPath[2] != '\\' && winPath[2] != '/') {
    return std::nullopt;  // "Z:name" is relative to a current directory we do not have
  }
  if (winPath.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // Decode first, then split: the trail byte of a character such as 0x83 0x5C is part of the
  // character, not a separator, exactly as the Windows file system reads it.
  std::optional<std::string> utf8 = Cp932ToUtf8(winPath.substr(2));
  if (!utf8) {
    return std::nullopt;
  }
  std::replace(utf8->begin(), utf8->end(), '\\', '/');
  return utf8;
}

std::optional<std::string> FromHostPath(std::string_view hostPath) {
  if (hostPath.empty() || hostPath[0] != '/') {
    return std::nullopt;
  }
  // A '\' inside a host name would turn into a separator in the Windows form.
  if (hostPath.find('\\') != std::string_view::npos ||
      hostPath.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string withBackslashes(hostPath);
  std::replace(withBackslashes.begin(), withBackslashes.end(), '/', '\\');
  std::optional<std::string> cp932 = Utf8ToCp932(withBackslashes);
  // iconv also gives a near neighbour for some characters CP932 lacks ('¥' as 0x5C, '‾' as '~',
  // '〜' as the code of '～'); such a name would lead back to another file, or through a
  // separator that was never there, so it cannot be named.
  if (!cp932 || Cp932ToUtf8(*cp932) != withBackslashes) {
    return std::nullopt;
  }
  std::string result = "Z:" + *cp932;
  if (result.size() > kMaxPath) {
    return std::nullopt;
  }
  return result;
}

NamedPaths NameHostPaths(const std::vector<std::string>& hostPaths) {
  NamedPaths result;
  for (const std::string& host : hostPaths) {
    if (std::optional<std::string> win = FromHostPath(host)) {
      result.named.push_back(std::move(*win));
    } else {
      result.refused.push_back(host);
    }
  }
  return result;
}

std::string WhyNotNamed(std::string_view hostPath) {
  if (hostPath.empty() || hostPath.front() != '/') {
    return std::string(messages::kNotOnThisComputer);
  }
  const std::optional<std::string> cp932 = Utf8ToCp932(hostPath);
  if (!cp932) {
    return std::string(messages::kNotCp932);
  }
  if (hostPath.find('\\') != std::string_view::npos) {
    return std::string(messages::kBackslashInName);
  }
  if (cp932->size() + 2 > kMaxPath) {
    return FillIn(messages::kPathTooLong, {std::to_string(kMaxPath)});
  }
  return std::string(messages::kPathNotHandled);
}

}  // namespace pelorin::platform

namespace pelorin::platform {

std::string DisplayPath(std::string_view winPath) {
  if (winPath.size() < 3 || (winPath[0] != 'Z' && winPath[0] != 'z') || winPath[1] != ':' ||
      (winPath[2] != '\\' && winPath[2] != '/')) {
    return std::string(winPath);
  }
  std::string shown;
  shown.reserve(winPath.size());
  for (std::size_t i = 2; i < winPath.size(); ++i) {
    const char c = winPath[i];
    if (IsCp932LeadByte(static_cast<unsigned char>(c)) && i + 1 < winPath.size()) {
      shown += c;
      shown += winPath[++i];  // a trail byte 0x5C is part of its character
    } else {
      shown += c == '\\' ? '/' : c;
    }
  }
  return shown;
}

}  // namespace pelorin::platform
