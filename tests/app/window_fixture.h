// A main window on a private temporary directory: the executable is taken to be "pelorin" in
// it, so its settings file is "pelorin.INI" there. The boxes and dialogs are scripted.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pelorin_dlg.h"
#include "tests/app/scripted_services.h"
#include "tests/support/test_support.h"
#include "ui/services.h"

namespace pelorin::testing {

class WindowTest : public ::testing::Test {
 public:
  // Public: the case tables of the tests drive the window through these.
  WindowTest() : m_scope(services) {}

  // Creates the window with the executable at `moduleRelative` (start-up runs) and shows it.
  CPelorinDlg& Start(const std::string& moduleRelative = "pelorin");

  QWidget* Item(int id) const { return dlg->GetDlgItem(id); }
  ui::ReportView* View(int id) const { return static_cast<ui::ReportView*>(Item(id)); }
  void ClickButton(int id);
  // Lets a run's worker end, handling the window's events meanwhile as its loop would. False
  // when it was still under way after `timeoutMs`.
  bool WaitForRun(int timeoutMs = 60000);
  // A left click on the row, as the user gives it.
  void ClickRow(int listId, int row);
  // Focus on the list, then a key pressed and released there.
  void PressKey(int listId, Qt::Key key);
  // Files dropped from the desktop onto the list; the drop event carries Shift as `services.shift`
  // holds it.
  void Drop(int listId, const std::vector<std::string>& hostPaths);
  // The same with the drop event's own modifiers, whatever the keyboard says.
  void DropWith(int listId, const std::vector<std::string>& hostPaths,
                Qt::KeyboardModifiers modifiers);

  // The rows' CP932 texts in a column.
  std::vector<std::string> Rows(const ui::ListCtrl& list, int column = 0) const;
  // What the user sees in a cell, and in the status line (UTF-8).
  std::string Shown(int listId, int row, int column) const;
  std::string StatusShown() const;
  // (up, down, delete) enabled.
  std::vector<bool> Buttons() const;

  // Empty files in the directory, by host path; a folder when the name ends in '/'.
  std::string MakeFile(const std::string& relative, const std::string& bytes = "");

  TempDir dir;
  ScriptedServices services;
  std::unique_ptr<CPelorinDlg> dlg;

 private:
  ui::ScopedServices m_scope;
};

// CP932 of a UTF-8 literal, for comparisons with the rows.
std::string Sjis(std::string_view utf8);

}  // namespace pelorin::testing

namespace pelorin::testing {
// UTF-8 of the program's CP932 bytes.
std::string Utf8Of(std::string_view cp932);
}  // namespace pelorin::testing
