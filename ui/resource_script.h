// The program's dialog templates and menus as data: a small resource script in the manner of a
// Windows .rc file, one statement per control, positions and sizes in dialog units. The window
// classes build their widgets from it, so a layout is changed in res/, never in code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::ui {

// Styles a template may give a window or a control. Names in the script are the Windows ones.
enum Style : std::uint32_t {
  kWsPopup = 1u << 0,
  kWsCaption = 1u << 1,
  kWsSysMenu = 1u << 2,
  kWsMinimizeBox = 1u << 3,
  kWsMaximizeBox = 1u << 4,
  kWsThickFrame = 1u << 5,
  kDsModalFrame = 1u << 6,
  kWsBorder = 1u << 7,
  kWsTabStop = 1u << 8,
  kWsDisabled = 1u << 9,
  kWsGroup = 1u << 10,
  kLvsReport = 1u << 11,
  kLvsSingleSel = 1u << 12,
  kLvsShowSelAlways = 1u << 13,
  kSsSunken = 1u << 14,
  kSsLeft = 1u << 15,
  kEsAutoHScroll = 1u << 16,
  kWsChild = 1u << 17,
  kWsVisible = 1u << 18,
  kDsSetFont = 1u << 19,
  // How a control follows a resizable dialog's size: its right or bottom edge keeps its
  // distance to the dialog's (SIZE: the control grows), or the whole control does (MOVE).
  kDlszSizeX = 1u << 20,
  kDlszSizeY = 1u << 21,
  kDlszMoveX = 1u << 22,
  kDlszMoveY = 1u << 23,
};

enum ExStyle : std::uint32_t {
  kWsExAppWindow = 1u << 0,
  kWsExClientEdge = 1u << 1,
};

enum class ControlKind {
  kStatic,         // LTEXT
  kPushButton,     // PUSHBUTTON
  kDefPushButton,  // DEFPUSHBUTTON
  kCheckBox,       // AUTOCHECKBOX
  kEdit,           // EDITTEXT
  kGroupBox,       // GROUPBOX
  kIcon,           // ICON: the text is the icon's resource id
  kListView,       // LISTVIEW: a list-view control
};

// A rectangle in dialog units.
struct DluRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Control id of the controls that need none (labels).
inline constexpr int kIdStatic = -1;

struct ControlTemplate {
  ControlKind kind = ControlKind::kStatic;
  std::string text;  // UTF-8; '&' marks a mnemonic, "\n" a line break
  int id = kIdStatic;
  DluRect rect;
  std::uint32_t styles = 0;
};

struct DialogTemplate {
  int id = 0;
  DluRect rect;  // the size is the client area's, the menu bar not included
  std::uint32_t styles = 0;
  std::uint32_t exStyles = 0;
  std::string caption;  // UTF-8
  std::optional<int> menu;
  std::string fontFace;  // UTF-8
  int fontPointSize = 0;
  std::vector<ControlTemplate> controls;
};

struct MenuItem {
  bool separator = false;
  std::string text;             // UTF-8 with '&' mnemonic
  std::string shortcut;         // what follows a "\t" in the item's text: "Ctrl+O", "F1"
  int command = 0;              // 0 for a popup or a separator
  std::vector<MenuItem> items;  // a popup's items
};

struct MenuTemplate {
  int id = 0;
  std::vector<MenuItem> popups;
};

class ResourceScript {
 public:
  // Parses `text`. On a fault, `error` says where and what, and the result holds nothing.
  static ResourceScript Parse(std::string_view text, std::string& error);

  const DialogTemplate* FindDialog(int id) const;
  // Every dialog's id, in increasing order.
  std::vector<int> DialogIds() const;
  const MenuTemplate* FindMenu(int id) const;

 private:
  std::map<int, DialogTemplate> m_dialogs;
  std::map<int, MenuTemplate> m_menus;
};

}  // namespace pelorin::ui
