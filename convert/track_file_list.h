// The MP3 files of a run, one full Windows-form path per row, in processing order. The window's
// list and the command line both fill it by the same rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// What may become a new row of an MP3 list of `rowCount` rows, whose texts `rowText(row)` gives:
// a path that no row holds already, byte for byte (letter case counts).
template <typename RowText>
bool IsNewTrackRow(std::string_view path, int rowCount, const RowText& rowText) {
  for (int row = 0; row < rowCount; ++row) {
    if (rowText(row) == path) {
      return false;
    }
  }
  return true;
}

class TrackFileList {
 public:
  // Appends `path` as the last row unless a row holds exactly the same bytes (letter case
  // counts). True when a row was added.
  bool AddFile(std::string_view path);
  void DeleteAll() { m_rows.clear(); }

  int RowCount() const { return static_cast<int>(m_rows.size()); }
  const std::string& RowText(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

 private:
  std::vector<std::string> m_rows;
};

}  // namespace pelorin
