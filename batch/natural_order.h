// Names in the order a person reads them: runs of digits compared as numbers, so that "Track2"
// comes before "Track10"; names that are the same in that reading ("07" and "7") then in byte
// order, so that the order is total and the same on every machine.
#pragma once

#include <string_view>

namespace pelorin::batch {

// <0, 0 or >0 as `a` comes before, with or after `b`. The bytes are CP932: a double-byte
// character is one character (its trail byte is never taken for a digit).
int NaturalCompare(std::string_view a, std::string_view b);

inline bool NaturalLess(std::string_view a, std::string_view b) {
  return NaturalCompare(a, b) < 0;
}

}  // namespace pelorin::batch
