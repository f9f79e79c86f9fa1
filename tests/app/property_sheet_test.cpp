// The property sheet of the dialog framework: when pages get their windows, when their
// controls and members are exchanged, what OK, Cancel, Escape and the close box tell them, and
// the sheet's frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/app/scripted_services.h"
#include "ui/dialog_units.h"
#include "ui/property_page.h"
#include "ui/property_sheet.h"
#include "ui/qstring_conversion.h"
#include "ui/services.h"

namespace pelorin::ui {
namespace {

// Drives a modal property sheet of three recording pages with simulated clicks and keys, and
// checks what the pages were told and what was saved. Each test hands Run a script that executes
// inside the sheet's own event loop, so open controls are looked at there, while the result and
// the log are compared after the sheet has closed. The pages write into one log owned by the
// fixture, which makes the order across pages visible. The three templates share control ids 10
// and 11, so one page class serves them all.
constexpr const char* kScript =
    "1 DIALOGEX 0, 0, 100, 60\nCAPTION \"A\"\nFONT 9, \"ＭＳ Ｐゴシック\"\nBEGIN\n"
    "  EDITTEXT \"\", 10, 4, 4, 80, 12, WS_BORDER | WS_TABSTOP\n"
    "  AUTOCHECKBOX \"c\", 11, 4, 20, 40, 10\nEND\n"
    "2 DIALOGEX 0, 0, 120, 90\nCAPTION \"B\"\nFONT 9, \"ＭＳ Ｐゴシック\"\nBEGIN\n"
    "  EDITTEXT \"\", 10, 4, 4, 80, 12, WS_BORDER | WS_TABSTOP\n"
    "  AUTOCHECKBOX \"c\", 11, 4, 20, 40, 10\nEND\n"
    "3 DIALOGEX 0, 0, 90, 40\nCAPTION \"C\"\nFONT 9, \"ＭＳ Ｐゴシック\"\nBEGIN\n"
    "  EDITTEXT \"\", 10, 4, 4, 80, 12, WS_BORDER | WS_TABSTOP\n"
    "  AUTOCHECKBOX \"c\", 11, 4, 20, 40, 10\nEND\n";

// Parses the templates on the first call and keeps them for the rest of the program. A parse error
// is reported by a non-fatal check, so it fails the test that happened to call first, and later
// callers get the same parsed object.
const ResourceScript& Script() {
  static const ResourceScript script = [] {
    std::string error;
    ResourceScript parsed = ResourceScript::Parse(kScript, error);
    EXPECT_EQ(error, "");
    return parsed;
  }();
  return script;
}

// A page that notes every notification in a shared log.
class RecordingPage : public PropertyPage {
 public:
  RecordingPage(int id, std::string name, std::vector<std::string>& log)
      : PropertyPage(Script(), id), m_name(std::move(name)), m_log(log) {}

  std::string text;  // CP932
  int check = 0;
  // Short-circuits OnKillActive: when set, the base class's handling of the leave is not run at
  // all.
  bool refuseLeave = false;
  bool refuseApply = false;
  // Taken in OnDestroy, because once DoModal has returned the page has no window left to ask for
  // its controls.
  bool controlsAtDestroy = false;

 protected:
  void DoDataExchange(DataExchange& exchange) override {
    exchange.Text(10, text);
    exchange.Check(11, check);
  }
  bool OnInitDialog() override {
    Note("init");
    return PropertyPage::OnInitDialog();
  }
  // The expected logs show no "set" when a page first opens, only "init"; it comes on the return
  // to a page that already has its window.
  bool OnSetActive() override {
    Note("set");
    return PropertyPage::OnSetActive();
  }
  bool OnKillActive() override {
    Note("kill");
    return !refuseLeave && PropertyPage::OnKillActive();
  }
  // Leaves the base class out, unlike the handlers above, so refuseApply alone decides the answer.
  bool OnApply() override {
    Note("apply");
    return !refuseApply;
  }
  void OnDestroy() override {
    Note("destroy");
    controlsAtDestroy = GetDlgItem(10) != nullptr && GetDlgItem(11) != nullptr;
  }

 private:
  void Note(const char* what) { m_log.push_back(std::string(what) + " " + m_name); }

  std::string m_name;
  std::vector<std::string>& m_log;
};

// The order of the members matters, since they are built from top to bottom and destroyed in
// reverse. The log exists before the pages that hold a reference to it, and the sheet goes before
// the pages it was given and before its parent widget, which would otherwise try to delete it as a
// child.
class PropertySheetTest : public ::testing::Test {
 public:
  PropertySheetTest()
      : m_scope(services), a(1, "A", log), b(2, "B", log), c(3, "C", log), sheet("見出し", &owner) {
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.AddPage(&c);
    owner.show();
  }

  // Shows the sheet; `script` runs inside its loop. A sheet the script left open is cancelled,
  // so a failed step cannot hang the test.
  int Run(const std::function<void()>& script) {
    // A zero timer cannot fire before an event loop runs, so the script waits until DoModal has
    // started its own.
    QTimer::singleShot(0, &sheet, [this, script] {
      QApplication::setActiveWindow(&sheet);  // as the desktop activates a new modal window
      script();
      if (sheet.isVisible()) {
        // Without this mark a forced cancel would look like a real one, since both end through
        // reject. Run does not reset it, so it stays set for later runs of the same test.
        leftOpen = true;
        sheet.reject();
      }
    });
    return sheet.DoModal();
  }

  void ClickTab(int index) {
    QTabBar* bar = sheet.GetTabControl()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
  }
  // The cast is unchecked and relies on id 10 being an EDITTEXT in each template; the page must
  // have its window.
  QLineEdit* Edit(PropertyPage& page) { return static_cast<QLineEdit*>(page.GetDlgItem(10)); }

  testing::ScriptedServices services;

 private:
  ScopedServices m_scope;

 public:
  std::vector<std::string> log;
  QWidget owner;
  RecordingPage a;
  RecordingPage b;
  RecordingPage c;
  PropertySheet sheet;
  bool leftOpen = false;
};

using Log = std::vector<std::string>;

TEST_F(PropertySheetTest, PagesGetWindowsWhenFirstShownAndHearOfLeavingOkAndClosing) {
  // Starts as true so that the check below fails if the script never ran.
  bool bWindowBeforeVisit = true;
  const int result = Run([&] {
    EXPECT_NE(a.Window(), nullptr);
    bWindowBeforeVisit = b.Window() != nullptr;
    ClickTab(1);
    ClickTab(0);
    QTest::mouseClick(sheet.GetButton(kIdOk), Qt::LeftButton);
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_FALSE(leftOpen);
  EXPECT_FALSE(bWindowBeforeVisit);
  // C was never opened: it has no window, so it hears nothing at all.
  EXPECT_EQ(log, (Log{"init A", "kill A", "init B", "kill B", "set A", "kill A", "apply A",
                      "apply B", "destroy A", "destroy B"}));
  EXPECT_TRUE(a.controlsAtDestroy);
  EXPECT_TRUE(b.controlsAtDestroy);
  EXPECT_EQ(a.Window(), nullptr);
  EXPECT_EQ(b.Window(), nullptr);
  EXPECT_EQ(c.Window(), nullptr);
}

struct CancelCase {
  const char* name;
  std::function<void(PropertySheetTest&)> cancel;
};

// The same sheet and pages are shown three times, so this also checks that closing leaves them fit
// to be shown again: each round logs "init A" and "init B" anew.
TEST_F(PropertySheetTest, CancelEscapeAndTheCloseBoxExchangeNothingAndCloseEveryWindow) {
  const CancelCase cases[] = {
      {"Cancel",
       [](PropertySheetTest& t) {
         QTest::mouseClick(t.sheet.GetButton(kIdCancel), Qt::LeftButton);
       }},
      {"Escape in an edit box",
       [](PropertySheetTest& t) { QTest::keyClick(t.Edit(t.b), Qt::Key_Escape); }},
      {"close box", [](PropertySheetTest& t) { t.sheet.close(); }},
  };
  for (const CancelCase& k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    b.text = "old";
    const int result = Run([&] {
      ClickTab(1);
      Edit(b)->setText(QStringLiteral("typed"));
      k.cancel(*this);
    });
    EXPECT_EQ(result, kIdCancel);
    EXPECT_FALSE(leftOpen);
    // The single "kill A" comes from the click on the second tab. There is no "kill B", as
    // cancelling does not ask the active page, and the typed text therefore never reaches b.text.
    EXPECT_EQ(log, (Log{"init A", "kill A", "init B", "destroy A", "destroy B"}));
    EXPECT_EQ(b.text, "old");
    EXPECT_EQ(b.Window(), nullptr);
  }
}

TEST_F(PropertySheetTest, LeavingAPageSavesItsControlsAndComingBackShowsItsMembers) {
  a.text = "start";
  Run([&] {
    EXPECT_EQ(Edit(a)->text().toStdString(), "start");
    Edit(a)->setText(QStringLiteral("typed"));
    static_cast<QCheckBox*>(a.GetDlgItem(11))->setChecked(true);
    EXPECT_EQ(a.text, "start") << "saved before the page was left";
    ClickTab(1);
    EXPECT_EQ(a.text, "typed");
    EXPECT_EQ(a.check, 1);
    // Changed while the page is hidden, to tell a reload from the member apart from an edit box
    // that merely kept "typed".
    a.text = "changed meanwhile";
    ClickTab(0);
    EXPECT_EQ(Edit(a)->text().toStdString(), "changed meanwhile");
  });
}

TEST_F(PropertySheetTest, CtrlTabFromAControlTakesTheFocusIntoTheNextPage) {
  Run([&] {
    EXPECT_EQ(QApplication::focusWidget(), Edit(a)) << "the first page's first control";
    // Sent to the edit box rather than the tab bar, so the key has to be picked up from a control
    // inside the page.
    QTest::keyClick(Edit(a), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), Edit(b));
  });
}

TEST_F(PropertySheetTest, APageThatRefusesToBeLeftKeepsItsTab) {
  a.refuseLeave = true;
  Run([&] {
    ClickTab(2);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(sheet.GetTabControl()->currentIndex(), 0);
    EXPECT_EQ(c.Window(), nullptr);
    QTest::mouseClick(sheet.GetButton(kIdOk), Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible()) << "OK left the page all the same";
  });
  // The tab click and OK each ask once and are refused, hence two "kill A" and no "apply A". The
  // sheet is still open when the script ends, so "destroy A" stems from the cancel in Run.
  EXPECT_EQ(log, (Log{"init A", "kill A", "kill A", "destroy A"}));
}

// The third tab is active when OK is pressed, so the refusal has to switch back to the first page,
// not just stay where it was.
TEST_F(PropertySheetTest, APageThatRefusesOkKeepsTheSheetOpenAndComesToTheFront) {
  a.refuseApply = true;
  const int result = Run([&] {
    ClickTab(2);
    QTest::mouseClick(sheet.GetButton(kIdOk), Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(sheet.GetTabControl()->currentIndex(), 0);
    a.refuseApply = false;
    QTest::mouseClick(sheet.GetButton(kIdOk), Qt::LeftButton);
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_FALSE(leftOpen);
}

TEST_F(PropertySheetTest, ATextTheCodePageCannotSpellKeepsTheUserOnThePage) {
  a.text = "old";
  Run([&] {
    Edit(a)->setText(QStringLiteral("한국어"));
    ClickTab(1);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].request.text.find("Shift-JIS"), std::string::npos);
    EXPECT_EQ(QApplication::focusWidget(), Edit(a));
    // OK has to leave the page first, as a tab click does, so the same text stops it and brings
    // the second box.
    QTest::mouseClick(sheet.GetButton(kIdOk), Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(services.boxes.size(), 2u);
  });
  EXPECT_EQ(a.text, "old");
}

TEST_F(PropertySheetTest, TheFrameFitsTheLargestPageAndHoldsOnlyOkAndCancel) {
  Run([&] {
    EXPECT_EQ(sheet.windowTitle().toStdString(), "見出し");
    EXPECT_TRUE(sheet.isModal());
    EXPECT_EQ(sheet.parentWidget(), &owner);
    QTabWidget* tabs = sheet.GetTabControl();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0).toStdString(), "A");
    EXPECT_EQ(tabs->tabText(2).toStdString(), "C");
    // B's template is the widest and the tallest: every tab is as large as it.
    const BaseUnits units = BaseUnitsOf(DialogFont("ＭＳ Ｐゴシック", 9));
    // The expected size is computed from the font's base units, because the pixels per dialog unit
    // depend on the font. 120 and 90 are page B's template size, against 100 by 60 and 90 by 40
    // for the others.
    const QSize largest(DluToPixelsX(120, units), DluToPixelsY(90, units));
    for (int i = 0; i < tabs->count(); ++i) {
      EXPECT_EQ(tabs->widget(i)->size(), largest) << i;
    }
    std::vector<std::string> buttons;
    // Direct children only, so a button lying deeper, inside the tab control or a page, would not
    // be counted.
    for (const QPushButton* button : sheet.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
      buttons.push_back(button->text().toStdString());
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "キャンセル"}));
    EXPECT_TRUE(sheet.GetButton(kIdOk)->isDefault());
    EXPECT_FALSE(sheet.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
  });
}

}  // namespace
}  // namespace pelorin::ui
