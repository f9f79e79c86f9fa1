// The character references that playlist writers put into values: the five named ones of XML
// (&amp; &lt; &gt; &quot; &apos;) and numeric ones (&#38; &#x26;), decoded into CP932.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace pelorin {

struct DecodedValue {
  std::string cp932;
  // The first character a reference names that CP932 cannot hold; that reference stays as it
  // was written in `cp932`.
  std::optional<std::uint32_t> unspellable;
};

// Decodes the references of a CP932 value. What is no reference (a lone '&', an unknown name,
// no ';', a number that names no XML character such as &#0; or a surrogate) stays as written.
// An '&' in CP932 is always a character of its own (it is never a trail byte), and so are the
// ASCII letters and digits that follow it up to the ';'.
DecodedValue DecodeCharacterReferences(std::string_view cp932);

using platform::CodePointToUtf8;

// "U+00E9": how a character is named to the user.
std::string CodePointName(std::uint32_t codePoint);

}  // namespace pelorin
