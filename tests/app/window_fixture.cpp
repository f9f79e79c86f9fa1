#include "tests/app/window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <filesystem>

#include "settings/settings_store.h"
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
  // Painted from here on, as a window on the screen is: the platform's expose event is posted,
  // and it is what is waited for.
  ProcessEventsUntil([this] {
    const QWindow* window = dlg->windowHandle();
    return window != nullptr && window->isExposed();
  });
  return *dlg;
}

void WindowTest::ClickButton(int id) {
  QTest::mouseClick(static_cast<QPushButton*>(Item(id)), Qt::LeftButton);
}

bool WindowTest::WaitForRun() {
  ProcessEventsUntil([this] { return !dlg->IsRunUnderWay(); });
  return !dlg->IsRunUnderWay();
}

bool WindowTest::WithPreview(const std::function<void(CPreviewDlg&)>& look) {
  bool looked = false;
  NextDialog next([&](QDialog& shown) {
    auto* preview = dynamic_cast<CPreviewDlg*>(&shown);
    if (preview == nullptr) {
      ADD_FAILURE() << "another dialog came up: " << shown.windowTitle().toStdString();
      shown.reject();
      return;
    }
    looked = true;
    look(*preview);
    preview->EndDialog(ui::kIdOk);
  });
  dlg->GetMenuCommand(ids::kCmdPreview)->trigger();
  EXPECT_TRUE(WaitForRun());
  EXPECT_TRUE(looked) << "no preview came up";
  return looked;
}

void ProcessEventsUntil(const std::function<bool()>& done) {
  while (!done()) {
    // The events already posted go first, by hand. Called from a handler of a posted event (a
    // zero timer inside a dialog's loop), an event posted before that handler's round began
    // (a worker that ended meanwhile) would not wake the wait below: the dispatcher was woken
    // for it already, and counts it as the outer round's to deliver.
    QCoreApplication::sendPostedEvents();
    if (done()) {
      break;
    }
    // Returns once it has handled at least one event, waiting for one when none is there; what
    // is posted from now on wakes it.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

NextDialog::NextDialog(std::function<void(QDialog&)> look) : m_look(std::move(look)) {
  QCoreApplication::instance()->installEventFilter(this);
}

NextDialog::~NextDialog() {
  QCoreApplication::instance()->removeEventFilter(this);
}

bool NextDialog::eventFilter(QObject* watched, QEvent* event) {
  if (m_shown || event->type() != QEvent::Show) {
    return false;
  }
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (dialog == nullptr || !dialog->isWindow()) {
    return false;
  }
  m_shown = true;
  // Shown from inside exec(): the zero timer fires in the loop that exec() then runs.
  QTimer::singleShot(0, dialog, [this, dialog] { m_look(*dialog); });
  return false;
}

QString SaveScreenshot(const QImage& picture, const QString& name) {
  QDir().mkpath(QStringLiteral(PELORIN_SCREENSHOT_DIR));
  const QString path = QStringLiteral(PELORIN_SCREENSHOT_DIR "/%1.png").arg(name);
  QSaveFile file(path);
  if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") ||
      !file.commit()) {
    return {};
  }
  return path;
}

void Screenshot(QWidget& window, const QString& name) {
  EXPECT_FALSE(SaveScreenshot(window.grab().toImage(), name).isEmpty()) << name.toStdString();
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

void WindowTest::WriteSettings(const std::string& ini, bool move) {
  SettingsStore settings;
  settings.m_szIniPath = dir.Win(ini);
  settings.SetDefaultSettings();
  settings.m_szOutDir = dir.Win("out");
  settings.m_bMove = move ? 1 : 0;
  MakeFile("out/");
  settings.SaveSettings();
}

void WindowTest::DropAlbum(const std::string& album, const std::string& folder) {
  const std::string asx =
      Cp932("<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"" + album +
            "\"/>\n<Param Name = \"Artist\" Value = \"歌手\"/>\n"
            "<Entry>\n<Param Name = \"Name\" Value = \"第一曲\"/>\n"
            "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n"
            "<Entry>\n<Param Name = \"Name\" Value = \"第二曲\"/>\n"
            "<Param Name = \"OriginalIndex\" Value = \"1\"/>\n</Entry>\n</Asx>\n");
  Drop(ids::kAsxList, {MakeFile(folder + "/album.asx", asx)});
  Drop(ids::kMp3List, {MakeFile(folder + "/t1.mp3", AlbumTrack(1, folder)),
                       MakeFile(folder + "/t2.mp3", AlbumTrack(2, folder))});
}

std::string WindowTest::AlbumTrack(int n, const std::string& folder) {
  return SampleMp3() + folder + std::to_string(n);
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
