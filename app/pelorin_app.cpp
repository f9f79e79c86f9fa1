#include "app/pelorin_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/pelorin_dlg.h"
#include "platform/file_ops.h"
#include "ui/resources.h"

namespace pelorin {

void PrepareApplication() {
  QApplication::setApplicationName(QString::fromLatin1(kProgramName));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kProgramName));
  QApplication::setWindowIcon(ui::LoadIcon(ids::kIcon));
  // The interface is Japanese whatever the desktop's language: Qt's own buttons and file
  // dialog too ("はい", "いいえ", "開く").
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  static QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }
}

bool CPelorinApp::InitInstance() {
  CPelorinDlg dlg(platform::GetModuleFileName());
  dlg.DoModal();
  return false;
}

}  // namespace pelorin
