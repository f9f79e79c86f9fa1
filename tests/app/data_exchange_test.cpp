// Data exchange as the pages see it: what a check box shows for each member value and hands back,
// and where the keyboard focus goes when a page refuses to give up its controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/app/scripted_services.h"
#include "ui/data_exchange.h"
#include "ui/property_page.h"
#include "ui/property_sheet.h"
#include "ui/services.h"

namespace pelorin::ui {
namespace {

struct CheckCase {
  int member;
  bool shown;
};

// As BM_SETCHECK on an automatic check box: any value but 0 shows the check mark; what comes
// back is 0 or 1.
TEST(DataExchangeCheck, EveryNonZeroValueShowsCheckedAndSavesAsOne) {
  const CheckCase cases[] = {{0, false}, {1, true}, {2, true}, {-1, true}, {0x7FFFFFFF, true}};
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.member);
    QCheckBox box;
    box.setChecked(!c.shown);
    const auto find = [&box](int id) -> QWidget* { return id == 7 ? &box : nullptr; };
    int member = c.member;
    DataExchange load(find, false);
    load.Check(7, member);
    EXPECT_TRUE(load.Succeeded());
    EXPECT_EQ(box.isChecked(), c.shown);
    EXPECT_EQ(member, c.member) << "loading changed the member";
    DataExchange save(find, true);
    save.Check(7, member);
    EXPECT_TRUE(save.Succeeded());
    EXPECT_EQ(member, c.shown ? 1 : 0);
  }
}

TEST(DataExchangeCheck, AMissingControlFailsAndNamesTheFirst) {
  QCheckBox box;
  const auto find = [&box](int id) -> QWidget* { return id == 7 ? &box : nullptr; };
  int member = 1;
  DataExchange save(find, true);
  save.Check(8, member);
  save.Check(9, member);
  save.Check(7, member);
  EXPECT_FALSE(save.Succeeded());
  EXPECT_EQ(save.FailedControl(), 8);
  EXPECT_EQ(member, 0) << "the box that is there is still saved";
}

constexpr const char* kScript =
    "1 DIALOGEX 0, 0, 120, 60\nCAPTION \"A\"\nFONT 9, \"ＭＳ Ｐゴシック\"\nBEGIN\n"
    "  EDITTEXT \"\", 10, 4, 4, 80, 12, WS_BORDER | WS_TABSTOP\n"
    "  AUTOCHECKBOX \"c\", 11, 4, 20, 40, 10\n"
    "  EDITTEXT \"\", 12, 4, 34, 80, 12, WS_BORDER | WS_TABSTOP\nEND\n"
    "2 DIALOGEX 0, 0, 120, 60\nCAPTION \"B\"\nFONT 9, \"ＭＳ Ｐゴシック\"\nBEGIN\n"
    "  EDITTEXT \"\", 10, 4, 4, 80, 12, WS_BORDER | WS_TABSTOP\nEND\n";

const ResourceScript& Script() {
  static const ResourceScript script = [] {
    std::string error;
    ResourceScript parsed = ResourceScript::Parse(kScript, error);
    EXPECT_EQ(error, "");
    return parsed;
  }();
  return script;
}

class TwoEditPage : public PropertyPage {
 public:
  explicit TwoEditPage(int id) : PropertyPage(Script(), id) {}
  std::string first;  // CP932
  int check = 0;
  std::string second;

 protected:
  void DoDataExchange(DataExchange& exchange) override {
    exchange.Text(10, first);
    if (GetDlgItem(11) != nullptr) {
      exchange.Check(11, check);
      exchange.Text(12, second);
    }
  }
};

struct RefusalCase {
  const char* name;
  bool firstUnspellable;
  bool secondUnspellable;
  int focusedBefore;  // the control that has the focus when the page is left
  bool byOk;          // OK, or a click on the other tab
  int focusedAfter;
};

// A page whose text the code page cannot spell stays in front, and the focus goes to that
// control with its text selected, ready to be put right: to the first such control, wherever the
// focus was.
TEST(DataExchangeRefusal, TheFocusGoesToTheFirstControlThatCouldNotBeSaved) {
  const RefusalCase cases[] = {
      {"second refused, focus on the check box, OK", false, true, 11, true, 12},
      {"second refused, focus on the first edit, other tab", false, true, 10, false, 12},
      {"first refused, focus on the second edit, OK", true, false, 12, true, 10},
      {"both refused, focus on the second edit, other tab", true, true, 12, false, 10},
  };
  const QString unspellable = QStringLiteral("한국어");
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServices services;
    ScopedServices scope(services);
    QWidget owner;
    owner.show();
    TwoEditPage a(1);
    TwoEditPage b(2);
    a.first = "one";
    a.second = "two";
    PropertySheet sheet("見出し", &owner);
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    bool stillOpen = false;
    QWidget* focused = nullptr;
    QString selected;
    QTimer::singleShot(0, &sheet, [&] {
      QApplication::setActiveWindow(&sheet);
      auto* first = static_cast<QLineEdit*>(a.GetDlgItem(10));
      auto* second = static_cast<QLineEdit*>(a.GetDlgItem(12));
      first->setText(c.firstUnspellable ? unspellable : QStringLiteral("one"));
      second->setText(c.secondUnspellable ? unspellable : QStringLiteral("two"));
      a.GetDlgItem(c.focusedBefore)->setFocus(Qt::OtherFocusReason);
      if (c.byOk) {
        QTest::mouseClick(sheet.GetButton(kIdOk), Qt::LeftButton);
      } else {
        sheet.SetActivePage(1);
      }
      stillOpen = sheet.isVisible();
      focused = QApplication::focusWidget();
      if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
        selected = edit->selectedText();
      }
      EXPECT_EQ(sheet.GetActiveIndex(), 0);
      if (focused != nullptr) {
        EXPECT_EQ(focused, a.GetDlgItem(c.focusedAfter));
      }
      sheet.reject();
    });
    EXPECT_EQ(sheet.DoModal(), kIdCancel);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].request.text.find("Shift-JIS"), std::string::npos);
    EXPECT_NE(focused, nullptr);
    EXPECT_EQ(selected, unspellable) << "the refused text is selected";
    EXPECT_EQ(a.first, "one");
    EXPECT_EQ(a.second, "two");
  }
}

}  // namespace
}  // namespace pelorin::ui
