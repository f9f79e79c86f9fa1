/*
 * Appends a path once a linear scan finds no equal row.
 */
#include "convert/track_file_list.h"

namespace pelorin {

bool TrackFileList::AddFile(std::string_view path) {
  // Without the explicit reference return type, each comparison would copy a string.
  if (!IsNewTrackRow(path, RowCount(),
                     [this](int row) -> const std::string& { return RowText(row); })) {
    return false;
  }
  m_rows.emplace_back(path);
  return true;
}

}  // namespace pelorin
