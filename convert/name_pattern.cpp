/*
 * Turns a name pattern into text by walking it once, copying literal bytes and swapping each '@'
 * token for a text of the playlist table. The lookup of the two letters yields a token number,
 * which picks the field to read, from the album's header or from one slot. That text can pass
 * through the full-width replacement before it is appended. No state is kept between calls except
 * the replacement table, built on first use.
 */
#include "convert/name_pattern.h"

#include <algorithm>
#include <array>
#include <climits>

#include "platform/code_page.h"
#include "platform/number_format.h"

namespace pelorin {
namespace {

// A token's position here is its number, so the order must match the kToken constants that
// GetTokenText switches on.
constexpr std::array<std::string_view, 5> kTokens = {"nm", "ar", "st", "al", "tr"};

}  // namespace

// The match is case-sensitive, and a text shorter than two bytes gives -1.
int FindToken(std::string_view text) {
  for (std::size_t t = 0; t < kTokens.size(); ++t) {
    if (text.substr(0, 2) == kTokens[t]) {
      return static_cast<int>(t);
    }
  }
  return -1;
}

void GetTokenText(std::string& output, int token, int index, const PlaylistTable& table) {
  output.clear();
  if (index == kAlbumIndex) {
    switch (token) {
      case kTokenName:
        output = TextOf(table.m_pszHeaderName);
        break;
      case kTokenArtist:
        output = TextOf(table.m_pszHeaderArtist);
        break;
      case kTokenStyle:
        output = TextOf(table.m_pszHeaderStyle);
        break;
      default:
        break;  // the playlist keeps no album-level album text or track number
    }
    return;
  }
  if (index < 0 || index >= PlaylistTable::kMaxEntries) {
    return;
  }
  const TrackInfo& entry = table.m_entries[static_cast<std::size_t>(index)];
  switch (token) {
    case kTokenName:
      output = TextOf(entry.name);
      break;
    case kTokenArtist:
      output = TextOf(entry.artist);
      break;
    case kTokenStyle:
      output = TextOf(entry.style);
      break;
    case kTokenAlbum:
      output = TextOf(entry.album);
      break;
    case kTokenTrack: {
      // Stored indexes are below 32; the 64-bit sum keeps any other value from overflowing.
      const long long track = static_cast<long long>(entry.originalIndex) + 1;
      output = platform::FormatDecimal02(static_cast<int>(std::min<long long>(track, INT_MAX)));
      break;
    }
    default:
      break;
  }
}

std::string ReplaceNameCharacters(std::string_view cp932, NameCharacters which) {
  if (which == NameCharacters::kAsTheyAre) {
    return std::string(cp932);
  }
  // The full-width forms as this program spells them in CP932 (the code page's own choice
  // among the duplicates of ＂).
  static const std::array<std::pair<char, std::string>, 9> kForms = [] {
    std::array<std::pair<char, std::string>, 9> forms;
    const std::pair<char, const char*> utf8[] = {{'/', "／"}, {'\\', "＼"}, {'"', "＂"},
                                                 {'*', "＊"}, {':', "："},  {'<', "＜"},
                                                 {'>', "＞"}, {'?', "？"},  {'|', "｜"}};
    for (std::size_t i = 0; i < forms.size(); ++i) {
      // A form that cannot be converted is stored empty, and the loop below then keeps the
      // original character.
      forms[i] = {utf8[i].first, platform::Utf8ToCp932(utf8[i].second).value_or("")};
    }
    return forms;
  }();
  // The separators must stay the first two entries of the table, since kSeparators searches only
  // those.
  const std::size_t used = which == NameCharacters::kSeparators ? 2 : kForms.size();
  std::string out;
  out.reserve(cp932.size());
  for (std::size_t i = 0; i < cp932.size(); ++i) {
    const char c = cp932[i];
    // Both bytes are copied together so that the trail byte is never compared with the table. A
    // lead byte with nothing after it falls through and is copied alone.
    if (platform::IsCp932LeadByte(static_cast<unsigned char>(c)) && i + 1 < cp932.size()) {
      out += c;
      out += cp932[++i];
      continue;
    }
    const auto form = std::find_if(kForms.begin(), kForms.begin() + static_cast<long>(used),
                                   [c](const auto& entry) { return entry.first == c; });
    if (form != kForms.begin() + static_cast<long>(used) && !form->second.empty()) {
      out += form->second;
    } else {
      out += c;
    }
  }
  return out;
}

void ExpandPattern(std::string_view pattern, std::string& output, int index,
                   const PlaylistTable& table) {
  ExpandPattern(pattern, output, index, table, NameCharacters::kAsTheyAre);
}

void ExpandPattern(std::string_view pattern, std::string& output, int index,
                   const PlaylistTable& table, NameCharacters which) {
  // The output is emptied before the pattern is read, so `pattern` must not be a view into
  // `output`.
  output.clear();
  std::string tokenText;
  for (std::size_t pos = 0; pos < pattern.size(); ++pos) {
    const char c = pattern[pos];
    if (c == '\0') {
      break;
    }
    if (c != '@') {
      output += c;
      continue;
    }
    // An '@' at the very end leaves an empty text to look up, so it stays literal.
    const int token = FindToken(pattern.substr(pos + 1));
    if (token < 0) {
      output += c;  // scanning goes on right after the '@': "@@nm" is '@' and a token
      continue;
    }
    GetTokenText(tokenText, token, index, table);
    output +=
        which == NameCharacters::kAsTheyAre ? tokenText : ReplaceNameCharacters(tokenText, which);
    // Skips the two letters: in "@tr-@nm" the '@' at 0 moves pos to 2, and the loop's own step
    // lands on the '-' at 3.
    pos += 2;
  }
}

}  // namespace pelorin
