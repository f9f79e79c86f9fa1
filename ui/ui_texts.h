// The dialog framework's own texts, in UTF-8: the buttons it puts below a property sheet.
#pragma once

#include <string_view>

namespace pelorin::ui::texts {

inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kCancel = "キャンセル";

}  // namespace pelorin::ui::texts
