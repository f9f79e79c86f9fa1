// The playlist list of the main window: the playlist table it owns, shown one row per original
// position ("Non" where no entry has that position), and loaded from a file chosen in a dialog
// or dropped onto it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_table.h"
#include "ui/list_ctrl.h"

namespace pelorin {

class CAsxListCtrl : public PlaylistTable, public ui::ListCtrl {
 public:
  // What a row without an entry shows in each column.
  static constexpr std::string_view kNoEntry = "Non";

  ~CAsxListCtrl() override { FreeEntries(); }

  // Replaces the playlist by the one in the file at `path` (Windows form) and shows it. A file
  // that cannot be read leaves the table and the list empty; nothing is reported, except for a
  // playlist with a character Shift-JIS cannot hold, whose line and character a box names.
  void LoadAsxFile(std::string_view path);
  // Told after every load how the playlist was read: a note for the status line (UTF-8) when it
  // was not Shift-JIS, else an empty text.
  void SetReadNoteHook(std::function<void(std::string_view note)> hook) {
    m_readNoteHook = std::move(hook);
  }
  // Appends the rows of the current table to the empty list.
  void FillView();
  // Appends one row; an absent text shows as an empty cell.
  void AddRow(const std::optional<std::string>& name, const std::optional<std::string>& artist,
              const std::optional<std::string>& album, const std::optional<std::string>& style);

 protected:
  // The first dropped item is loaded, whatever it is; the others and the Shift key play no part.
  void OnDropFiles(const std::vector<std::string>& hostPaths) override;

 private:
  std::function<void(std::string_view)> m_readNoteHook;
};

}  // namespace pelorin
