// Giving a file another spelling of its own name on a file system that compares names without
// case ("song.mp3" to "SONG.mp3" on a stick). A rename straight from one spelling to the other
// names one file twice, and the user-space stick drivers do not all survive that (exfat-fuse
// ends, fusefat loses the file): the file goes through a temporary name of ours, as file
// managers do it.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_ops.h"

namespace pelorin::platform {

// The temporary name of ours for `path` (Windows form) in its directory: visible, so that a
// file a killed program left there is found by its owner; never of the form that a later run
// tidies away.
std::string AsideName(std::string_view path);

// Whether the last element of `path` (Windows form) is of the form AsideName gives.
bool IsAsideName(std::string_view path);

// Renames `from` to a new temporary name beside it (AsideName) without replacing anything.
// The Windows-form path it now bears, or empty with the reason in `ec`.
std::string RenameAside(std::string_view from, std::error_code& ec);

// Renames `from` (a name in the directory) to `to`, another spelling of it in the same
// directory, through a temporary name; `to` must be free but for `from` itself. On failure the
// file keeps, or gets back, the name `from`; should even that fail, `*leftAt` (when given)
// names where it is. With kDisk the directory reaches the disk before the call returns. With
// `aside` (a name AsideName gave, noted by the caller before the call) the file goes through
// that name and no other.
bool RenameLetterCase(std::string_view from, std::string_view to, Durability durability,
                      std::error_code& ec, std::string* leftAt = nullptr,
                      std::string_view aside = {});

}  // namespace pelorin::platform
