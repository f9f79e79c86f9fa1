/*
 * Changes the spelling of a file name by two renames: first to a random name in the same
 * directory, then to the wanted one, neither replacing an existing file. RenameLetterCase drives
 * this; it takes the name in between from its caller or has RenameAside find a free one among
 * AsideName's draws. Paths arrive in Windows form and pass through ToHostPath before each rename.
 * IsAsideName recognises such names by their pattern, so it and AsideName must change together.
 */
#include "platform/case_rename.h"

#include <random>

#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

constexpr std::string_view kAsidePrefix = "pelorin-rename-";

}  // namespace

std::string AsideName(std::string_view path) {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(kAsidePrefix);
  for (int k = 0; k < 6; ++k) {
    name += kLetters[random() % kLetters.size()];
  }
  // The file's own extension, so that it still opens as what it is.
  const std::size_t slash = path.find_last_of("\\/");
  const std::string_view own = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t dot = own.find_last_of('.');
  // The dot counts towards the eight characters: "song.mp3" hands on ".mp3", while a suffix such
  // as ".original", nine with its dot, is left out. IsAsideName applies the same limit.
  if (dot != std::string_view::npos && own.size() - dot <= 8) {
    name += own.substr(dot);
  }
  // The slice keeps its separator, so the name can be appended directly; a path without one gives
  // a bare name.
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  return std::string(directory) + name;
}

bool IsAsideName(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (!name.starts_with(kAsidePrefix) || name.size() < kAsidePrefix.size() + 6) {
    return false;
  }
  for (std::size_t i = kAsidePrefix.size(); i < kAsidePrefix.size() + 6; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  const std::string_view rest = name.substr(kAsidePrefix.size() + 6);
  return rest.empty() || (rest.front() == '.' && rest.size() <= 8 &&
                          rest.find_first_of("\\/", 1) == std::string_view::npos);
}

std::string RenameAside(std::string_view from, std::error_code& ec) {
  ec.clear();
  const std::optional<std::string> hostFrom = ToHostPath(from);
  if (!hostFrom) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string aside = AsideName(from);
    const std::optional<std::string> hostAside = ToHostPath(aside);
    if (!hostAside) {
      ec = std::make_error_code(std::errc::filename_too_long);
      return {};
    }
    ec = detail::RenameNoReplace(*hostFrom, *hostAside);
    if (!ec) {
      return aside;
    }
    // Only a name already taken is worth another draw. Any other error ends the search, with its
    // reason in ec.
    if (ec != std::errc::file_exists) {
      return {};
    }
  }
  // Every draw was taken: ec still holds file_exists from the last attempt, which tells the caller
  // why the result is empty.
  return {};
}

bool RenameLetterCase(std::string_view from, std::string_view to, Durability durability,
                      std::error_code& ec, std::string* leftAt, std::string_view given) {
  if (leftAt != nullptr) {
    leftAt->clear();
  }
  std::string aside;
  if (given.empty()) {
    aside = RenameAside(from, ec);
  } else {
    // A name given by the caller gets one attempt, with no fallback to a random one, because the
    // caller may already have noted where to look for the file.
    const std::optional<std::string> hostFrom = ToHostPath(from);
    const std::optional<std::string> hostGiven = ToHostPath(given);
    ec = hostFrom && hostGiven ? detail::RenameNoReplace(*hostFrom, *hostGiven)
                               : std::make_error_code(std::errc::no_such_file_or_directory);
    aside = ec ? std::string() : std::string(given);
  }
  if (aside.empty()) {
    return false;
  }
  const std::string hostAside = ToHostPath(aside).value_or("");
  const std::optional<std::string> hostTo = ToHostPath(to);
  if (hostTo) {
    ec = detail::RenameNoReplace(hostAside, *hostTo);
  } else {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  }
  if (!ec) {
    if (durability == Durability::kDisk) {
      ec = detail::SyncDirectoryOf(*hostTo);
      return !ec;
    }
    return true;
  }
  // Back to the name it had; the reason stays the one of the failed rename.
  if (detail::RenameNoReplace(hostAside, ToHostPath(from).value_or("")) && leftAt != nullptr) {
    *leftAt = aside;
  }
  return false;
}

}  // namespace pelorin::platform
