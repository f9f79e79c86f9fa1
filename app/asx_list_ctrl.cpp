#include "app/asx_list_ctrl.h"

#include <string>

#include "app/window_texts.h"
#include "platform/text_template.h"
#include "platform/win_path.h"
#include "playlist/character_references.h"
#include "ui/host_paths.h"
#include "ui/services.h"

namespace pelorin {

namespace {

// What the status line says of a playlist that was not Shift-JIS: the user sees that the
// program took it for UTF-8 (or UTF-16), and why its texts look as they do.
std::string_view ReadNote(PlaylistSource source) {
  switch (source) {
    case PlaylistSource::kCp932:
      break;
    case PlaylistSource::kUtf8Unmarked:
      return texts::kReadAsUtf8Unmarked;
    case PlaylistSource::kUtf8Marked:
    case PlaylistSource::kUtf8Told:
      return texts::kReadAsUtf8;
    case PlaylistSource::kUtf16Le:
    case PlaylistSource::kUtf16Be:
      return texts::kReadAsUtf16;
  }
  return {};
}

// "「é」(U+00E9)": the character itself, unless it is a control that would show as nothing.
std::string CharacterShown(std::uint32_t cp) {
  const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
  return control ? platform::FillIn(texts::kControlCharacter, {CodePointName(cp)})
                 : platform::FillIn(texts::kCharacter, {CodePointToUtf8(cp), CodePointName(cp)});
}

}  // namespace

void CAsxListCtrl::LoadAsxFile(std::string_view path) {
  FreeEntries();
  DeleteAllItems();
  // A failed read leaves the table empty, and so the list. Only a playlist with a character
  // Shift-JIS lacks is worth a word: the user can do something about it, and would otherwise
  // see an empty list without a reason.
  const int result = ParseAsxFile(path);
  if (result == kNotCp932) {
    const std::string host = platform::ToHostPath(path).value_or(std::string(path));
    const std::string line = std::to_string(UnconvertibleLine());
    const std::optional<std::uint32_t> character = UnconvertibleCharacter();
    ui::ShowWarning(Window(), std::string(texts::kPlaylistNotCp932),
                    character ? platform::FillIn(texts::kNotCp932LineCharacter,
                                                 {host, line, CharacterShown(*character)})
                              : platform::FillIn(texts::kNotCp932Line, {host, line}));
  }
  if (m_readNoteHook) {
    m_readNoteHook(result == kParsed ? ReadNote(ReadAs()) : std::string_view());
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
