// What pelorin-cli writes, made safe to show: valid UTF-8 in which no byte of a name or a title
// can act as a terminal command.
#pragma once

#include <string>
#include <string_view>

namespace pelorin::cli {

// `utf8` with every control character shown as an escape (C0 and DEL as \xHH, C1 as \u00HH)
// and every byte that starts no well-formed UTF-8 sequence as U+FFFD. A backslash stays as it
// is: a host path holds none.
std::string Printable(std::string_view utf8);

// A CP932 text of the program's in UTF-8 for the terminal, Printable. A byte that CP932 cannot
// read (a lone lead byte at the end of a cut title, say) becomes U+FFFD.
std::string ForTerminal(std::string_view cp932);

}  // namespace pelorin::cli
