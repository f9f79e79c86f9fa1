/*
 * Carries text between the CP932 bytes, UTF-8 and QString, with UTF-8 as the middle step between
 * CP932 and the screen in both directions.
 */
#include "ui/qstring_conversion.h"

#include "platform/code_page.h"

namespace pelorin::ui {

QString FromUtf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToUtf8(const QString& text) {
  return text.toUtf8().toStdString();
}

QString FromCp932(std::string_view cp932) {
  if (const std::optional<std::string> utf8 = platform::Cp932ToUtf8(cp932)) {
    return FromUtf8(*utf8);
  }
  QString shown;
  for (std::size_t i = 0; i < cp932.size();) {
    // A lead byte at the very end has no partner and is tried alone. A pair that fails is skipped
    // whole, so its two bytes show as one U+FFFD.
    const bool pair =
        platform::IsCp932LeadByte(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size();
    const std::size_t length = pair ? 2 : 1;
    const std::optional<std::string> one = platform::Cp932ToUtf8(cp932.substr(i, length));
    shown += one ? FromUtf8(*one) : QString(QChar::ReplacementCharacter);
    i += length;
  }
  return shown;
}

std::optional<std::string> ToCp932(const QString& text) {
  return platform::Utf8ToCp932(ToUtf8(text));
}

}  // namespace pelorin::ui
