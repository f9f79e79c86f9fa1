// The few number formats the program writes and reads, byte for byte as wsprintf and sscanf
// give them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelorin::platform {

// "%d"
std::string FormatDecimal(int value);
// "%02d": at least two characters, zero-filled on the left; a minus sign counts as one of them.
std::string FormatDecimal02(int value);
// "ITEM%02X": the key of pattern slot `index` in the settings file.
std::string FormatItemKey(int index);

// sscanf(text, "%d"): skips leading white space, takes an optional sign and the decimal digits
// that follow, and stops at the first other byte. Empty when no digit follows. A number beyond
// the range of a signed 32-bit integer saturates at INT_MIN or INT_MAX (as strtol does), so a
// huge value never wraps round to a small one.
std::optional<int> ScanDecimal(std::string_view text);

}  // namespace pelorin::platform
