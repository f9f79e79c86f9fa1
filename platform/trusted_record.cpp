#include "platform/trusted_record.h"

#include <cerrno>

#include "platform/posix_detail.h"
#include "platform/trusted_files.h"

namespace pelorin::platform {
namespace {

// The reason a check gives as an error: the call's own when the name could not be looked at,
// EPERM when it was looked at and failed the rules.
std::error_code ErrorOf(const Trust& trust) {
  if ((trust.why == Distrust::kMissing || trust.why == Distrust::kUnreadable) && trust.ec) {
    return trust.ec;
  }
  return detail::Errno(EPERM);
}

}  // namespace

std::optional<std::string> ReadTrustedRecord(std::string_view winPath, std::uint64_t maxBytes,
                                             std::error_code& ec) {
  ec.clear();
  const std::size_t cut = winPath.rfind('\\');
  if (cut == std::string_view::npos) {
    ec = detail::Errno(EINVAL);
    return std::nullopt;
  }
  // The folder by the rules of the journals' folder (every folder above it too), then the file
  // as a journal is opened: the same rules for every record of ours.
  const std::string_view folder = winPath.substr(0, cut > 2 ? cut : cut + 1);
  if (const Trust trust = TrustOfFolder(folder); !trust.Trusted()) {
    ec = ErrorOf(trust);
    return std::nullopt;
  }
  Trust trust;
  const TrustedFile file = TrustedFile::Open(winPath, trust);
  if (!file.IsOpen()) {
    ec = ErrorOf(trust);
    return std::nullopt;
  }
  if (file.Size() > maxBytes) {
    ec = detail::Errno(EFBIG);
    return std::nullopt;
  }
  // As far as it was long when opened: a line appended since is read the next time.
  std::string text;
  if (!file.Read(0, static_cast<std::size_t>(file.Size()), text, ec)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace pelorin::platform
