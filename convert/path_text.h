// Reading Windows-form paths as the file system does: a '\' or '/' is a separator only when it
// is a character of its own, never the trail byte of a double-byte CP932 character (ソ is
// 0x83 0x5C).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorin {

// The position of the last separator character, or npos.
std::size_t LastSeparator(std::string_view path);
bool EndsWithSeparator(std::string_view path);
// The file name: everything after the last separator (the whole text when there is none).
std::string_view FileNamePart(std::string_view path);
// True when some element between separators is "." or "..", which would lead a name out of
// the directory it is meant for.
bool HasDotElement(std::string_view text);

}  // namespace pelorin
