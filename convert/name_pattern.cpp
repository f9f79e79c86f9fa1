#include "convert/name_pattern.h"

#include <algorithm>
#include <array>
#include <climits>

#include "platform/number_format.h"

namespace pelorin {
namespace {

constexpr std::array<std::string_view, 5> kTokens = {"nm", "ar", "st", "al", "tr"};

}  // namespace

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

void ExpandPattern(std::string_view pattern, std::string& output, int index,
                   const PlaylistTable& table) {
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
    const int token = FindToken(pattern.substr(pos + 1));
    if (token < 0) {
      output += c;  // scanning goes on right after the '@': "@@nm" is '@' and a token
      continue;
    }
    GetTokenText(tokenText, token, index, table);
    output += tokenText;
    pos += 2;
  }
}

}  // namespace pelorin
