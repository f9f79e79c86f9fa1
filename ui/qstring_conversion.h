// The program's texts are CP932 bytes; the screen speaks Unicode. Conversion happens here, at
// the widget's edge, and only for display: what the logic holds is never changed by it.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin::ui {

// CP932 to screen text. Bytes that are not CP932 (a playlist may hold anything) show as U+FFFD
// one character at a time, so the rest of the text still reads.
QString FromCp932(std::string_view cp932);

// Screen text to CP932; empty when CP932 cannot spell it.
std::optional<std::string> ToCp932(const QString& text);

QString FromUtf8(std::string_view utf8);
std::string ToUtf8(const QString& text);

}  // namespace pelorin::ui
