// What a screen reader is told of the main window, read through QAccessible as the desktop's
// accessibility bus reads it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>

#include "tests/app/window_fixture.h"

namespace pelorin::testing {
namespace {

std::string Said(QWidget* widget, QAccessible::Text what = QAccessible::Name) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face == nullptr ? "(none)" : face->text(what).toStdString();
}

TEST_F(WindowTest, TheListsAreNamedByTheirLabelsAndTheStatusLineIsReadByItsText) {
  Start();
  EXPECT_EQ(Said(Item(ids::kMp3List)), "MP3 ファイルリスト");
  EXPECT_EQ(Said(Item(ids::kAsxList)), "ASX 情報リスト");
  EXPECT_EQ(Said(Item(ids::kMoveUp)), "上へ移動");
  EXPECT_EQ(Said(Item(ids::kMoveDown)), "下へ移動");
  EXPECT_EQ(Said(Item(ids::kDeleteFile)), "削除");
  EXPECT_EQ(Said(Item(ids::kExecute)), "実行");

  // Empty, the line is read by what it is.
  EXPECT_EQ(Said(Item(ids::kStatus)), "ステータス");
  ClickButton(ids::kExecute);  // nothing to convert: message 0
  ASSERT_TRUE(WaitForRun());
  // A screen reader speaks the name: the line's text, not only what the line is.
  EXPECT_EQ(Said(Item(ids::kStatus)), "変換エラー");
  EXPECT_EQ(Said(Item(ids::kStatus), QAccessible::Value), "変換エラー");
  EXPECT_EQ(Said(Item(ids::kStatus), QAccessible::Description), "ステータス");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Item(ids::kStatus))->role(),
            QAccessible::StaticText);

  // Every control with an id has a name to be read by.
  for (const ui::ControlTemplate& control : dlg->Template().controls) {
    if (control.id != ui::kIdStatic) {
      EXPECT_NE(Said(Item(control.id)), "") << control.id;
    }
  }
}

}  // namespace
}  // namespace pelorin::testing
