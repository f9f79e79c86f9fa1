/*
 * Converts text between CP932, UTF-8 and UTF-16 through iconv, and encodes or decodes single UTF-8
 * code points by hand. The four string functions share one pattern: each keeps its own Converter
 * per thread and direction and hands the whole input to Convert. A conversion is all or nothing,
 * so callers get either the complete text or nullopt, never a part.
 */
#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace pelorin::platform {
namespace {

// "CP932" is Windows-31J. Plain "SHIFT_JIS" would turn 0x5C into a yen sign and 0x7E into an
// overline, which breaks every path separator and tilde.
constexpr const char* kCp932 = "CP932";
constexpr const char* kUtf8 = "UTF-8";

// Owns one iconv descriptor for one direction. Copying is deleted because two owners would close
// the same descriptor. A failed iconv_open is kept as the value -1, and every Convert then returns
// nullopt.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) {
      iconv_close(cd_);
    }
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::optional<std::string> Convert(std::string_view in) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      return std::nullopt;
    }
    // The descriptor outlives each call, so state left by an earlier input, perhaps one that
    // failed midway, must not leak into this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
    std::string out;
    // A first guess, not a bound: 100 bytes of half-width katakana in CP932 get 166 bytes of room
    // but need 300 in UTF-8, so the buffer doubles once to 332.
    out.resize(in.size() * 3 / 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t done = 0;
    for (;;) {
      // Computed afresh on each pass, since resize may move the buffer. src and srcLeft keep their
      // progress, so a retry goes on where iconv stopped.
      char* dst = out.data() + done;
      std::size_t dstLeft = out.size() - done;
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      done = out.size() - dstLeft;
      if (r != static_cast<std::size_t>(-1)) {
        // A conversion iconv could only approximate is no conversion for a path.
        if (r != 0) {
          return std::nullopt;
        }
        break;
      }
      if (errno != E2BIG) {
        return std::nullopt;  // EILSEQ or EINVAL: bytes the other side cannot hold
      }
      out.resize(out.size() * 2);
    }
    out.resize(done);
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
  // An iconv descriptor must not be used by two threads at once; thread_local avoids a lock and
  // still opens it only once per thread.
  thread_local Converter converter(kUtf8, kCp932);
  return converter.Convert(cp932);
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  thread_local Converter converter(kCp932, kUtf8);
  return converter.Convert(utf8);
}

std::optional<std::string> Utf16ToUtf8(std::string_view utf16, bool bigEndian) {
  thread_local Converter little(kUtf8, "UTF-16LE");
  thread_local Converter big(kUtf8, "UTF-16BE");
  return (bigEndian ? big : little).Convert(utf16);
}

std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian) {
  thread_local Converter little("UTF-16LE", kUtf8);
  thread_local Converter big("UTF-16BE", kUtf8);
  return (bigEndian ? big : little).Convert(utf8);
}

// U+3042, for example, takes the three-byte branch and gives E3 81 82. The value is not checked,
// so the caller must pass a valid code point.
std::string CodePointToUtf8(std::uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Returns the code point and the number of bytes it takes, so that a caller can step on. `at` must
// lie inside `text`, as the lead byte is read unchecked.
std::optional<std::pair<std::uint32_t, std::size_t>> DecodeUtf8At(std::string_view text,
                                                                  std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t cp = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    return std::pair{std::uint32_t{lead}, std::size_t{1}};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07u, least = 0x10000;
  } else {
    // Continuation bytes, C0 and C1 (which could only start overlong forms) and leads above F4 end
    // here.
    return std::nullopt;
  }
  if (at + length > text.size()) {
    return std::nullopt;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) {
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(k) & 0x3Fu);
  }
  // The lead byte alone cannot rule out everything: E0 80 80 decodes to 0, below the least 0x800
  // for three bytes, ED A0 80 to the surrogate D800, and F4 90 80 80 to 0x110000.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair{cp, length};
}

}  // namespace pelorin::platform
