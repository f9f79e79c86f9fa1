// The tags a track is given, in the order their writers run.
#pragma once

#include <optional>

namespace pelorin {

enum class TagKind { kId3v1, kId3v2 };

// Calls `write` (bool(TagKind), true when that tag was written) for ID3v1.1, then for ID3v2,
// each only when its switch holds exactly 1; the first that fails ends the sequence. Gives the
// tag that failed, or none.
template <typename Writer>
std::optional<TagKind> WriteEnabledTags(int tagV11, int tagV20, Writer&& write) {
  if (tagV11 == 1 && !write(TagKind::kId3v1)) {
    return TagKind::kId3v1;
  }
  if (tagV20 == 1 && !write(TagKind::kId3v2)) {
    return TagKind::kId3v2;
  }
  return std::nullopt;
}

}  // namespace pelorin
