// A main window on a private temporary directory: the executable is taken to be "pelorin" in
// it, so its settings file is "pelorin.INI" there. The boxes and dialogs are scripted.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/pelorin_dlg.h"
#include "app/preview_dlg.h"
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
  // Lets a run's worker end, handling the window's events meanwhile as its loop would: the
  // wait is for the worker's end itself (its finished signal), never a clock. True once no run
  // is under way.
  bool WaitForRun();
  // 出力先の確認 from the menu: `look` runs on its dialog inside the dialog's loop, and the
  // dialog is then closed; the plan's worker is waited for. False (and a failure) when no
  // preview came up.
  bool WithPreview(const std::function<void(CPreviewDlg&)>& look);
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

  // The settings file `ini` with the first-run values, the output directory out/ (made), and a
  // move when `move`.
  void WriteSettings(const std::string& ini = "pelorin.INI", bool move = false);
  // The playlist `folder`/album.asx (album `album` by 歌手: 第一曲, then 第二曲) and its two files
  // `folder`/t1.mp3 and t2.mp3 (AlbumTrack's bytes), dropped onto the window's lists.
  void DropAlbum(const std::string& album = "夜明け", const std::string& folder = "rip");
  // The bytes of DropAlbum's track `n` from `folder`: a real MP3, then the folder's name and n.
  static std::string AlbumTrack(int n, const std::string& folder = "rip");

  // Empty files in the directory, by host path; a folder when the name ends in '/'.
  std::string MakeFile(const std::string& relative, const std::string& bytes = "");

  TempDir dir;
  ScriptedServices services;
  std::unique_ptr<CPelorinDlg> dlg;

 private:
  ui::ScopedServices m_scope;
};

// Handles the calling thread's events until `done()` holds. `done` is asked again only after an
// event came (a worker's end, a call posted from a worker, a woken dispatcher): nothing is
// looked at on a clock. A worker that changes what `done` reads wakes this thread
// (QAbstractEventDispatcher::wakeUp) or posts to it.
void ProcessEventsUntil(const std::function<bool()>& done);

// Calls `look` on the next dialog shown while it lives (a top-level QDialog), inside that
// dialog's own modal loop, once the loop runs: a dialog that opens after a worker has ended is
// met when it shows, never looked for on a timer.
class NextDialog : public QObject {
 public:
  explicit NextDialog(std::function<void(QDialog&)> look);
  ~NextDialog() override;
  NextDialog(const NextDialog&) = delete;
  NextDialog& operator=(const NextDialog&) = delete;

  bool Shown() const { return m_shown; }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(QDialog&)> m_look;
  bool m_shown = false;
};

// Saves a window's picture as `name`.png in the build's screenshot folder and gives its path.
// The file is written under a name of its own and renamed into place, so that suites running
// at once over one build never meet a half-written picture; an empty path if it failed.
QString SaveScreenshot(const QImage& picture, const QString& name);
// A window as the user sees it, saved so; a failure of the test when it could not be.
void Screenshot(QWidget& window, const QString& name);

// CP932 of a UTF-8 literal, for comparisons with the rows.
std::string Sjis(std::string_view utf8);

}  // namespace pelorin::testing

namespace pelorin::testing {
// UTF-8 of the program's CP932 bytes.
std::string Utf8Of(std::string_view cp932);
}  // namespace pelorin::testing
