#include "tests/app/window_fixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "ui/qstring_conversion.h"

namespace pelorin::testing {

std::string Sjis(std::string_view utf8) {
  return Cp932(utf8);
}

CPelorinDlg& WindowTest::Start(const std::string& moduleRelative) {
  dlg = std::make_unique<CPelorinDlg>(dir.Win(moduleRelative));
  EXPECT_TRUE(dlg->Create()) << "start-up ended the window";
  dlg->show();
  QApplication::setActiveWindow(dlg.get());
  // Painted from here on, as a window on the screen is.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  return *dlg;
}

void WindowTest::ClickButton(int id) {
  QTest::mouseClick(static_cast<QPushButton*>(Item(id)), Qt::LeftButton);
}

bool WindowTest::WaitForRun(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (dlg->IsRunUnderWay() && clock.elapsed() < timeoutMs) {
    QTest::qWait(2);
  }
  EXPECT_FALSE(dlg->IsRunUnderWay()) << "the run did not end";
  return !dlg->IsRunUnderWay();
}

void WindowTest::ClickRow(int listId, int row) {
  ui::ReportView* view = View(listId);
  const QRect rect = view->visualItemRect(view->topLevelItem(row));
  ASSERT_TRUE(rect.isValid()) << "row " << row << " is not on screen";
  // Where the user can click it: the row is wider than the list shows.
  const QPoint at(std::min(rect.center().x(), view->viewport()->width() / 2), rect.center().y());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void WindowTest::PressKey(int listId, Qt::Key key) {
  ui::ReportView* view = View(listId);
  view->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(view->hasFocus());
  QTest::keyClick(view, key);
}

void WindowTest::Drop(int listId, const std::vector<std::string>& hostPaths) {
  DropWith(listId, hostPaths, services.shift ? Qt::ShiftModifier : Qt::NoModifier);
}

void WindowTest::DropWith(int listId, const std::vector<std::string>& hostPaths,
                          Qt::KeyboardModifiers modifiers) {
  QList<QUrl> urls;
  for (const std::string& path : hostPaths) {
    urls += QUrl::fromLocalFile(QString::fromStdString(path));
  }
  QMimeData mime;
  mime.setUrls(urls);
  QWidget* viewport = View(listId)->viewport();
  const QPoint at = viewport->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
  QApplication::sendEvent(viewport, &enter);
  ASSERT_TRUE(enter.isAccepted()) << "the list takes no dropped files";
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, modifiers);
  QApplication::sendEvent(viewport, &drop);
}

std::vector<std::string> WindowTest::Rows(const ui::ListCtrl& list, int column) const {
  std::vector<std::string> rows;
  for (int row = 0; row < list.GetItemCount(); ++row) {
    rows.push_back(list.GetItemText(row, column));
  }
  return rows;
}

std::string WindowTest::Shown(int listId, int row, int column) const {
  return View(listId)->topLevelItem(row)->text(column).toStdString();
}

std::string WindowTest::StatusShown() const {
  return static_cast<QLabel*>(Item(ids::kStatus))->text().toStdString();
}

std::vector<bool> WindowTest::Buttons() const {
  return {Item(ids::kMoveUp)->isEnabled(), Item(ids::kMoveDown)->isEnabled(),
          Item(ids::kDeleteFile)->isEnabled()};
}

std::string WindowTest::MakeFile(const std::string& relative, const std::string& bytes) {
  const std::string host = dir.Host(relative);
  if (!relative.empty() && relative.back() == '/') {
    MakeDirs(host);
    return host.substr(0, host.size() - 1);
  }
  MakeDirs(std::filesystem::path(host).parent_path().string());
  WriteFile(host, bytes);
  return host;
}

}  // namespace pelorin::testing

namespace pelorin::testing {
std::string Utf8Of(std::string_view cp932) {
  return ui::FromCp932(cp932).toStdString();
}
}  // namespace pelorin::testing
