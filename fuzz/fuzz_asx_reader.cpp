// Feeds arbitrary bytes to the ASX reader as a playlist file and checks the table it leaves.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "playlist/playlist_table.h"

namespace {

using pelorin::PlaylistTable;
using pelorin::TrackInfo;

using pelorin::fuzzing::Require;

// One file in a private directory, rewritten for every input.
const pelorin::fuzzing::ScratchPath& ScratchFile() {
  // The function-local static makes the directory on the first call only; later inputs get the
  // same path, so two inputs must not run at once in one process.
  static const pelorin::fuzzing::ScratchPath scratch = pelorin::fuzzing::InDirectory(
      pelorin::fuzzing::MakeScratchDirectory("pelorin-fuzz-asx"), "input.asx");
  return scratch;
}

// An absent text passes. A present one may be empty, but must be at least one byte shorter than
// kLineBufferSize.
void CheckText(const std::optional<std::string>& text) {
  if (text) {
    Require(text->find('\0') == std::string::npos, "text without NUL");
    Require(text->size() < PlaylistTable::kLineBufferSize, "text fits a line");
  }
}

// Looks at the four texts only: a present but empty string counts as filled, and originalIndex is
// ignored.
bool IsEmpty(const TrackInfo& info) {
  return !info.name && !info.artist && !info.album && !info.style;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pelorin::fuzzing::ScratchPath& scratch = ScratchFile();
  {
    // The inner scope closes the stream, and so flushes it, before ParseAsxFile opens the same
    // path; truncation drops the tail of a longer earlier input.
    std::ofstream out(scratch.host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Require(static_cast<bool>(out), "input written");
  }

  // The first byte decides how a file without a byte-order mark is read (by its bytes, as
  // UTF-8, as CP932), so every reading is explored.
  constexpr pelorin::PlaylistEncoding kEncodings[] = {pelorin::PlaylistEncoding::kAuto,
                                                      pelorin::PlaylistEncoding::kUtf8,
                                                      pelorin::PlaylistEncoding::kCp932};
  // The byte also stays in the file as content: '<' (60) gives kAuto, a newline (10) kUtf8, a
  // space (32) kCp932. Empty input takes kAuto without touching data[0].
  const pelorin::PlaylistEncoding encoding = kEncodings[size > 0 ? data[0] % 3 : 0];
  PlaylistTable table;
  const int result = table.ParseAsxFile(scratch.win, encoding);
  Require(result == PlaylistTable::kParsed || result == PlaylistTable::kNoHeader ||
              result == PlaylistTable::kNotCp932,
          "result");
  if (result == PlaylistTable::kNotCp932) {
    Require(table.UnconvertibleLine() >= 1, "a refused playlist names a line");
  }
  Require(table.m_nCount >= 0 && table.m_nCount <= PlaylistTable::kMaxEntries, "count");
  // With the count at 0 here, the slot loop below demands that all slots be empty, and the row
  // checks accept nothing but -1.
  if (result != PlaylistTable::kParsed) {
    Require(table.m_nCount == 0 && !table.m_pszHeaderName && !table.m_pszHeaderArtist &&
                !table.m_pszHeaderStyle,
            "a refused file leaves the table empty");
  }
  CheckText(table.m_pszHeaderName);
  CheckText(table.m_pszHeaderArtist);
  CheckText(table.m_pszHeaderStyle);
  for (int slot = 0; slot < PlaylistTable::kMaxEntries; ++slot) {
    const TrackInfo& info = table.m_entries[slot];
    if (slot < table.m_nCount) {
      // The index is a row number, independent of the slot, so its limit is the table size and not
      // m_nCount.
      Require(info.originalIndex < PlaylistTable::kMaxEntries, "stored index below 32");
      CheckText(info.name);
      CheckText(info.artist);
      CheckText(info.album);
      CheckText(info.style);
    } else {
      Require(IsEmpty(info), "slots from m_nCount on are empty");
    }
  }

  const std::vector<int> rows = table.ViewRows();
  Require(rows.size() <= static_cast<std::size_t>(PlaylistTable::kMaxEntries), "at most 32 rows");
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const int slot = rows[row];
    // This range check has to precede the use of slot as an index into m_entries below.
    Require(slot >= -1 && slot < table.m_nCount, "row shows a stored slot or Non");
    // The row shows the lowest slot with its index, and "Non" only where no slot has it.
    const int end = slot == -1 ? table.m_nCount : slot;
    // With indexes 4, 2, 2 in slots 0 to 2, row 2 must show slot 1: only slot 0 is searched, and
    // the duplicate in slot 2 is allowed. Row 3 must be -1, so all three are searched.
    for (int earlier = 0; earlier < end; ++earlier) {
      Require(table.m_entries[earlier].originalIndex != static_cast<int>(row), "lowest slot");
    }
    if (slot != -1) {
      Require(table.m_entries[slot].originalIndex == static_cast<int>(row), "row shows its index");
    }
  }
  return 0;
}
