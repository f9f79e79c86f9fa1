#include "playlist/view/asx_list_ctrl.h"

#include <string>

#include "platform/win_path.h"
#include "ui/host_paths.h"
#include "ui/services.h"

namespace pelorin {

void CAsxListCtrl::LoadAsxFile(std::string_view path) {
  FreeEntries();
  DeleteAllItems();
  // A failed read leaves the table empty, and so the list. Only a playlist saved in a Unicode
  // encoding with a character Shift-JIS lacks is worth a word: the user can do something about
  // it, and would otherwise see an empty list without a reason.
  if (ParseAsxFile(path) == kNotCp932) {
    ui::ShowWarning(Window(),
                    "プレイリストに Shift-JIS で表せない文字があるため、読み込めませんでした。",
                    platform::ToHostPath(path).value_or(std::string(path)) + ": " +
                        std::to_string(UnconvertibleLine()) + " 行目");
  }
  FillView();
}

void CAsxListCtrl::FillView() {
  const std::optional<std::string> none{std::string(kNoEntry)};
  for (const int slot : ViewRows()) {
    if (slot < 0) {
      AddRow(none, none, none, none);
      continue;
    }
    const TrackInfo& entry = m_entries[static_cast<std::size_t>(slot)];
    AddRow(entry.name, entry.artist, entry.album, entry.style);
  }
}

void CAsxListCtrl::AddRow(const std::optional<std::string>& name,
                          const std::optional<std::string>& artist,
                          const std::optional<std::string>& album,
                          const std::optional<std::string>& style) {
  // The list does not sort, so the new row is row r whatever the insert reports.
  const int r = GetItemCount();
  InsertItem(r, TextOf(name));
  SetItemText(r, 1, TextOf(artist));
  SetItemText(r, 2, TextOf(album));
  SetItemText(r, 3, TextOf(style));
}

void CAsxListCtrl::OnDropFiles(const std::vector<std::string>& hostPaths) {
  if (hostPaths.empty()) {
    return;
  }
  const ui::NamedPaths first = ui::NameHostPaths({hostPaths.front()});
  if (first.named.empty()) {
    // A name the program cannot hold is refused before the loaded playlist is given up.
    ui::ReportRefusedPaths(Window(), first.refused);
    return;
  }
  LoadAsxFile(first.named.front());
}

}  // namespace pelorin
