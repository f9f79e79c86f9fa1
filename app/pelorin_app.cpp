#include "app/pelorin_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include "app/pelorin_dlg.h"
#include "platform/file_ops.h"
#include "ui/dialog_units.h"
#include "ui/resources.h"

namespace pelorin {

void PrepareApplication() {
  QApplication::setApplicationName(QString::fromLatin1(kProgramName));
  // No display name: the desktop would append it to every caption ("PELORIN — Pelorin").
  QApplication::setWindowIcon(ui::LoadIcon(ids::kIcon));
  // Qt's own boxes, menus and file dialogs in the windows' font. Left to the desktop, a Japanese
  // locale without a desktop's settings gets fontconfig's sans-serif for Japanese, which is the
  // fixed-width IPAGothic.
  if (const ui::DialogTemplate* main = ui::ProgramResources().FindDialog(ids::kMainDialog)) {
    QApplication::setFont(ui::DialogFont(main->fontFace, main->fontPointSize));
  }
  // The interface is Japanese whatever the desktop's language: Qt's own buttons and file
  // dialog too ("はい", "いいえ", "開く").
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  static QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }
}

bool CPelorinApp::InitInstance(const std::vector<std::string>& files) {
  CPelorinDlg dlg(platform::GetModuleFileName());
  if (!files.empty()) {
    // Once the window is up, so that a box about a file has the window behind it. A window
    // that start-up ended never runs its loop, and the files go with it.
    QTimer::singleShot(0, &dlg, [&dlg, &files] { dlg.OpenFiles(files); });
  }
  dlg.DoModal();
  return false;
}

}  // namespace pelorin
