#include "convert/detail_text.h"

#include "platform/code_page.h"
#include "platform/text_template.h"

namespace pelorin::detail_text {

std::string Ours(std::string_view utf8) {
  // Every text handed in is a literal of ours that CP932 can spell; the tests check them all.
  return platform::Utf8ToCp932(utf8).value_or(std::string(utf8));
}

std::string Ours(std::string_view utf8, std::initializer_list<std::string_view> values) {
  // The blanks are filled after the conversion: the values are CP932, and never converted.
  return platform::FillIn(Ours(utf8), values);
}

}  // namespace pelorin::detail_text
