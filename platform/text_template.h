// The program's sentences with blanks in them: "%1" to "%9" stand for the values filled in, so
// that each sentence is written whole in its texts file and its words keep their order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelorin::platform {

// `pattern` with "%1" to "%9" replaced by the first to ninth of `values`, and "%%" by "%". The
// values are put in as they are and never scanned again, so a path holding "%1" stays itself. A
// pattern in CP932 may be filled too: no second byte of a CP932 character is a '%' or a digit.
std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace pelorin::platform
