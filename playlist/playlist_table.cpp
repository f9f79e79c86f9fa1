#include "playlist/playlist_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "platform/file.h"
#include "platform/number_format.h"
#include "playlist/character_references.h"
#include "playlist/line_file.h"

namespace pelorin {

void PlaylistTable::FreeEntries() {
  m_pszHeaderName.reset();
  m_pszHeaderArtist.reset();
  m_pszHeaderStyle.reset();
  for (TrackInfo& entry : m_entries) {
    entry.album.reset();
    entry.artist.reset();
    entry.style.reset();
    entry.name.reset();
  }
  m_nCount = 0;
}

int PlaylistTable::ParseAsxFile(std::string_view path, PlaylistEncoding encoding) {
  CLineFile file;
  // The line buffer fixes the longest line at 255 bytes; ReadLine cuts longer ones there.
  std::array<char, kLineBufferSize> line;
  PlaylistText text = ReadPlaylistText(path, encoding);
  if (const auto* bad = std::get_if<Unconvertible>(&text)) {
    m_nBadLine = bad->line;
    m_badCharacter = bad->character;
    return kNotCp932;
  }
  if (std::holds_alternative<Unreadable>(text)) {
    return kOpenFailed;
  }
  PlaylistSource source = PlaylistSource::kCp932;
  if (auto* converted = std::get_if<Converted>(&text)) {
    source = converted->source;
    file.OpenText(std::move(converted->cp932));
  } else if (file.Open(path, 0) == 0) {
    return kOpenFailed;
  }

  bool haveHeader = false;
  while (file.ReadLine(line) == 0) {
    if (IsAsxHeader(line.data()) == 1) {
      haveHeader = true;
      break;
    }
  }
  if (!haveHeader) {
    file.Close();
    return kNoHeader;
  }

  // The second pass reads the whole file again, so lines above the header count as well. It
  // fills a table of its own: a playlist refused half way leaves this one as it was.
  file.Seek(0, platform::kFileBegin);
  std::array<TrackInfo, kMaxEntries> entries{};
  int counter = 0;
  TrackInfo albumLevel;
  int number = 0;  // of the line just read, from 1
  std::uint32_t unspellable = 0;
  const auto readLine = [&] {
    ++number;
    return file.ReadLine(line) == 0;
  };
  const auto param = [&](TrackInfo& record) {
    unspellable = 0;
    ParseParamLine(line.data(), record, &unspellable);
    return unspellable == 0;
  };
  bool refused = false;
  while (!refused && readLine()) {
    if (IsEntryStart(line.data()) == 0) {
      refused = !param(albumLevel);
      continue;
    }
    // The opening line itself carries no Params; the entry runs to a closing line or to the
    // end of the text.
    TrackInfo entry;
    while (!refused && readLine() && IsEntryEnd(line.data()) == 0) {
      refused = !param(entry);
    }
    // Repeated or negative indexes can bring more than 32 entries that pass the index test;
    // the first 32 keep their slots and the rest are dropped like out-of-range ones.
    if (!refused && entry.originalIndex < kMaxEntries && counter < kMaxEntries) {
      entries[counter] = std::move(entry);
      ++counter;
    }
  }
  file.Close();
  if (refused) {
    m_nBadLine = number;
    m_badCharacter = unspellable;
    return kNotCp932;
  }

  FreeEntries();  // the slots from the counter on must be empty, even on a reused table
  std::move(entries.begin(), entries.begin() + counter, m_entries.begin());
  m_nCount = counter;
  m_pszHeaderName = std::move(albumLevel.name);
  m_pszHeaderArtist = std::move(albumLevel.artist);
  m_pszHeaderStyle = std::move(albumLevel.style);
  m_source = source;
  return kParsed;
}

int PlaylistTable::ParseParamLine(char* line, TrackInfo& record, std::uint32_t* unspellable) {
  if (std::strstr(line, "<Param") == nullptr) {
    return -1;
  }
  // Both keys are searched from the start of the line, wherever "<Param" stands.
  char* nameKey = std::strstr(line, "Name = ");
  if (nameKey == nullptr) {
    return -1;
  }
  char* valueKey = std::strstr(line, "Value = ");
  if (valueKey == nullptr) {
    return -1;
  }

  char* nameOpen = std::strchr(nameKey, '"');
  if (nameOpen == nullptr) {
    return -1;
  }
  char* nameClose = std::strchr(nameOpen + 1, '"');
  if (nameClose == nullptr) {
    return -1;
  }
  *nameClose = '\0';

  // The value's quotes are looked for only up to a NUL, the name's new terminator included.
  char* valueOpen = std::strchr(valueKey, '"');
  if (valueOpen == nullptr) {
    return -1;
  }
  char* valueClose = std::strchr(valueOpen + 1, '"');
  if (valueClose == nullptr) {
    return -1;
  }
  *valueClose = '\0';

  const char* name = nameOpen + 1;
  // The value ends at its closing quote before its references are decoded, so a &quot; is
  // part of the value and never ends it.
  const DecodedValue value = DecodeCharacterReferences(
      std::string_view(valueOpen + 1, static_cast<std::size_t>(valueClose - valueOpen - 1)));
  std::optional<std::string>* text = nullptr;
  int field = -1;
  if (std::strcmp(name, "Artist") == 0) {
    text = &record.artist;
    field = 0;
  } else if (std::strcmp(name, "Album") == 0) {
    text = &record.album;
    field = 1;
  } else if (std::strcmp(name, "Style") == 0) {
    text = &record.style;
    field = 2;
  } else if (std::strcmp(name, "Name") == 0) {
    text = &record.name;
    field = 3;
  } else if (std::strcmp(name, "OriginalIndex") == 0) {
    // A value without a number keeps the index the record already has.
    if (const std::optional<int> index = platform::ScanDecimal(value.cp932)) {
      record.originalIndex = *index;
    }
    return 4;
  } else {
    return -1;
  }
  if (value.unspellable) {
    if (unspellable != nullptr) {
      *unspellable = *value.unspellable;
    }
    return -1;
  }
  *text = value.cp932;
  return field;
}

int PlaylistTable::IsAsxHeader(const char* line) {
  return std::strstr(line, "<Asx Version") != nullptr ? 1 : 0;
}

int PlaylistTable::IsEntryStart(const char* line) {
  return std::strstr(line, "<Entry>") != nullptr ? 1 : 0;
}

int PlaylistTable::IsEntryEnd(const char* line) {
  return std::strstr(line, "</Entry>") != nullptr ? 1 : 0;
}

std::vector<int> PlaylistTable::ViewRows() const {
  std::vector<int> rows;
  if (m_nCount <= 0) {
    return rows;
  }
  const int count = m_nCount < kMaxEntries ? m_nCount : kMaxEntries;
  std::int32_t max = m_entries[0].originalIndex;
  for (int slot = 1; slot < count; ++slot) {
    if (m_entries[slot].originalIndex > max) {
      max = m_entries[slot].originalIndex;
    }
  }
  if (max < 0) {
    return rows;
  }
  // Stored entries are below 32; a table built by hand with more never gets more rows.
  max = std::min<std::int32_t>(max, kMaxEntries - 1);
  // Row i shows the lowest slot with index i; later entries with the same index get no row.
  for (std::int32_t i = 0; i <= max; ++i) {
    int shown = -1;
    for (int slot = 0; slot < count; ++slot) {
      if (m_entries[slot].originalIndex == i) {
        shown = slot;
        break;
      }
    }
    rows.push_back(shown);
  }
  return rows;
}

}  // namespace pelorin
