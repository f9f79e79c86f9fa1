#include "convert/track_file_list.h"

#include <algorithm>

namespace pelorin {

bool TrackFileList::AddFile(std::string_view path) {
  if (std::find(m_rows.begin(), m_rows.end(), path) != m_rows.end()) {
    return false;
  }
  m_rows.emplace_back(path);
  return true;
}

}  // namespace pelorin
