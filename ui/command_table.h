// A window's command table (its message map): command and control ids to member functions.
// Menu commands, buttons and check boxes all arrive as a command id.
#pragma once

#include <span>

namespace pelorin::ui {

template <class Window>
struct CommandEntry {
  int id;
  void (Window::*handler)();
};

// Runs the handler of `id`; false when the table has none. The first entry of an id wins.
template <class Window>
bool DispatchCommand(Window& window, std::span<const CommandEntry<Window>> table, int id) {
  for (const CommandEntry<Window>& entry : table) {
    if (entry.id == id) {
      (window.*entry.handler)();
      return true;
    }
  }
  return false;
}

}  // namespace pelorin::ui
