#include "ui/desktop_services.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "ui/qstring_conversion.h"

namespace pelorin::ui {
namespace {

// "*.mp3" as "*.[mM][pP]3".
QString Caseless(const QString& pattern) {
  QString out;
  for (const QChar c : pattern) {
    if (c.isLetter() && c.toLower() != c.toUpper()) {
      out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    } else {
      out += c;
    }
  }
  return out;
}

// Enter closes the box with its default button whatever has the focus in it: after a click on
// the details button, the focus is there, and Enter would only fold the details again.
class EnterPressesDefault : public QObject {
 public:
  explicit EnterPressesDefault(QMessageBox& box) : QObject(&box), m_box(box) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
        m_box.defaultButton() == nullptr) {
      return false;
    }
    m_box.defaultButton()->click();
    return true;
  }

 private:
  QMessageBox& m_box;
};

}  // namespace

QStringList QtNameFilters(const std::string& windowsFilter) {
  const QStringList parts = FromUtf8(windowsFilter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) {
      break;  // the closing "||"
    }
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      patterns += Caseless(pattern.trimmed());
    }
    // The details in parentheses are hidden in the dialog; the description is what shows.
    filters += parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

int DesktopServices::MessageBox(QWidget* owner, const MessageBoxRequest& request) {
  const QMessageBox::Icon icon = request.icon == BoxIcon::kQuestion      ? QMessageBox::Question
                                 : request.icon == BoxIcon::kExclamation ? QMessageBox::Warning
                                                                         : QMessageBox::NoIcon;
  const bool yesNo = request.buttons == BoxButtons::kYesNo;
  // The caption is the program's name alone. It is no display name of the application, which
  // the desktop would append to every other window's caption.
  QMessageBox box(icon, QGuiApplication::applicationName(), FromUtf8(request.text),
                  yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(yesNo ? (request.defaultNo ? QMessageBox::No : QMessageBox::Yes)
                             : QMessageBox::Ok);
  if (!request.detail.empty()) {
    box.setDetailedText(FromUtf8(request.detail));
  }
  auto* enter = new EnterPressesDefault(box);
  for (QWidget* child : box.findChildren<QWidget*>()) {
    child->installEventFilter(enter);
  }
  const int result = box.exec();
  if (!yesNo) {
    return kIdOk;
  }
  return result == QMessageBox::Yes ? kIdYes : kIdNo;
}

std::optional<std::vector<std::string>> DesktopServices::GetOpenFileNames(
    QWidget* owner, const OpenFileRequest& request) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(QtNameFilters(request.filter));
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (const QString& path : dialog.selectedFiles()) {
    paths.push_back(ToUtf8(path));
  }
  return paths;
}

std::optional<std::string> DesktopServices::BrowseForFolder(QWidget* owner,
                                                            const std::string& title,
                                                            const std::string& initial) {
  // Only folders. With nothing to preselect, the dialog starts in the user's home rather than
  // wherever the program happened to be started.
  const QString chosen = QFileDialog::getExistingDirectory(
      owner, FromUtf8(title), initial.empty() ? QDir::homePath() : FromUtf8(initial),
      QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) {
    return std::nullopt;
  }
  return ToUtf8(chosen);
}

bool DesktopServices::IsShiftDown() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void DesktopServices::OpenWithDesktop(const std::string& hostPath) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(FromUtf8(hostPath)));
}

}  // namespace pelorin::ui
