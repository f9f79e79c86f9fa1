// The captions the desktop shows, and the desktop's own message box: its caption, and Enter
// closing it wherever the focus is inside it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>

#include "app/about_dlg.h"
#include "tests/app/window_fixture.h"
#include "ui/desktop_services.h"

namespace pelorin::testing {
namespace {

// The captions are the templates' own. The application has no display name of its own, which
// the desktop would append to them ("PELORIN — Pelorin"): its display name follows its name.
TEST_F(WindowTest, CaptionsAreTheTemplatesAndNothingIsAppended) {
  Start();
  EXPECT_EQ(dlg->windowTitle().toStdString(), "PELORIN");
  CAboutDlg about(dlg.get());
  ASSERT_TRUE(about.Create());
  EXPECT_EQ(about.windowTitle().toStdString(), "Velmaraのﾊﾞｰｼﾞｮﾝ情報");
  const QString name = QApplication::applicationName();
  QApplication::setApplicationName(QStringLiteral("probe"));
  const QString display = QApplication::applicationDisplayName();
  QApplication::setApplicationName(name);
  EXPECT_EQ(display.toStdString(), "probe") << "a display name was set";
  EXPECT_EQ(name.toStdString(), "Pelorin");
}

struct EnterCase {
  const char* name;
  ui::BoxButtons buttons;
  // Where the focus is when Enter comes: after the details were opened.
  std::function<QWidget*(QMessageBox&)> focus;
  int result;
};

QAbstractButton* DetailsButton(QMessageBox& box) {
  for (QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
    if (box.buttonRole(button) == QMessageBox::ActionRole) {
      return button;
    }
  }
  return nullptr;
}

TEST_F(WindowTest, EnterClosesAMessageBoxWhateverHasTheFocusAfterTheDetails) {
  const EnterCase cases[] = {
      {"OK box, focus on the details button", ui::BoxButtons::kOk,
       [](QMessageBox& box) -> QWidget* { return DetailsButton(box); }, ui::kIdOk},
      {"Yes/No box, focus on the details button", ui::BoxButtons::kYesNo,
       [](QMessageBox& box) -> QWidget* { return DetailsButton(box); }, ui::kIdYes},
      {"OK box, focus in the details", ui::BoxButtons::kOk,
       [](QMessageBox& box) -> QWidget* {
         QWidget* text = box.findChild<QTextEdit*>();
         return text != nullptr ? text : box.findChild<QPlainTextEdit*>();
       },
       ui::kIdOk},
  };
  ui::DesktopServices desktop;
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string caption;
    bool closedByEnter = false;
    bool detailsShown = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle().toStdString();
      QAbstractButton* details = DetailsButton(*box);
      ASSERT_NE(details, nullptr);
      QTest::mouseClick(details, Qt::LeftButton);
      QWidget* target = c.focus(*box);
      ASSERT_NE(target, nullptr);
      detailsShown = target->isVisible() || target == details;
      target->setFocus(Qt::OtherFocusReason);
      QApplication::setActiveWindow(box);
      QTest::keyClick(target, Qt::Key_Return);
      closedByEnter = !box->isVisible();
      if (box->isVisible()) {
        box->reject();
      }
    });
    ui::MessageBoxRequest request;
    request.text = "本文";
    request.detail = "詳細の行";
    request.buttons = c.buttons;
    request.icon = ui::BoxIcon::kExclamation;
    EXPECT_EQ(desktop.MessageBox(nullptr, request), c.result);
    EXPECT_TRUE(detailsShown);
    EXPECT_TRUE(closedByEnter);
    EXPECT_EQ(caption, "Pelorin");
  }
}

}  // namespace
}  // namespace pelorin::testing
