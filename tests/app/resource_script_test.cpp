// The resource script: the program's own templates hold the controls and menu items the
// windows are built from, and a faulty script is refused with the place of the fault.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "ui/resource_script.h"
#include "ui/resources.h"

namespace pelorin::ui {
namespace {

// Compares parsed dialog and menu templates with tables written out by hand, and feeds small
// faulty scripts to the parser to check its messages. The program's own templates come from
// ProgramResources and are looked up by id, then walked control by control in step with rows of
// this type. The order of the rows is thus part of what is checked: moving a control in the script
// without moving its row fails the test. The parser tests need no program resources, as they call
// ResourceScript::Parse on literals and read the outcome from both the error text and the lookups.
struct RowCase {
  // Unique only within one dialog: 1012 is a check box on page 129 and an edit box on page 130.
  // The labels and the group box in these tables carry -1, so they can be told apart only by their
  // position.
  int id;
  ControlKind kind;
  const char* text;
  // Written as x, y, width, height, in the dialog units of the script.
  DluRect rect;
};

TEST(ResourceScriptTest, MainDialogHoldsEveryControlOfItsTemplate) {
  const DialogTemplate* dialog = ProgramResources().FindDialog(102);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->caption, "PELORIN");
  EXPECT_EQ(dialog->menu, 132);
  EXPECT_EQ(dialog->fontFace, "ＭＳ Ｐゴシック");
  EXPECT_EQ(dialog->fontPointSize, 9);
  EXPECT_NE(dialog->styles & kWsMinimizeBox, 0u);
  // Both bits are masked together, so the check fails if either of them is set.
  EXPECT_EQ(dialog->styles & (kWsMaximizeBox | kWsThickFrame), 0u);

  const RowCase rows[] = {
      {1002, ControlKind::kListView, "", {7, 16, 98, 164}},
      {1000, ControlKind::kListView, "", {118, 16, 194, 164}},
      {-1, ControlKind::kStatic, "MP3 ファイルリスト", {8, 4, 59, 8}},
      {-1, ControlKind::kStatic, "ASX 情報リスト", {120, 4, 59, 8}},
      {-1, ControlKind::kStatic, "←", {108, 79, 8, 9}},
      {1003, ControlKind::kPushButton, "↑", {13, 187, 26, 14}},
      {1004, ControlKind::kPushButton, "↓", {43, 187, 26, 14}},
      {1005, ControlKind::kPushButton, "削除", {73, 187, 26, 14}},
      {3, ControlKind::kDefPushButton, "設定", {121, 187, 40, 14}},
      {1006, ControlKind::kDefPushButton, "実行", {165, 187, 40, 14}},
      {1023, ControlKind::kStatic, "", {211, 191, 101, 10}},
  };
  // Fatal on purpose: the loop below indexes the controls by row number and would read past the
  // end if the template held fewer.
  ASSERT_EQ(dialog->controls.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ControlTemplate& c = dialog->controls[i];
    const RowCase& want = rows[i];
    EXPECT_EQ(c.id, want.id) << i;
    EXPECT_EQ(c.kind, want.kind) << i;
    EXPECT_EQ(c.text, want.text) << i;
    EXPECT_EQ(std::tie(c.rect.x, c.rect.y, c.rect.width, c.rect.height),
              std::tie(want.rect.x, want.rect.y, want.rect.width, want.rect.height))
        << i;
  }
  // The indexes follow the rows above: 0 is list 1002, which takes a single selection, 1 is list
  // 1000, which takes several, and 10 is the sunken text 1023.
  EXPECT_NE(dialog->controls[0].styles & kLvsSingleSel, 0u);
  EXPECT_EQ(dialog->controls[1].styles & kLvsSingleSel, 0u);
  EXPECT_NE(dialog->controls[10].styles & kSsSunken, 0u);
}

// Flattens the two menu levels into one list of text and command, so a single comparison covers
// order, nesting and ids. A popup opens its group with -1 in place of a command, and its items
// follow until the next -1.
TEST(ResourceScriptTest, MenuHoldsTheCommandsInOrder) {
  const MenuTemplate* menu = ProgramResources().FindMenu(132);
  ASSERT_NE(menu, nullptr);
  std::vector<std::pair<std::string, int>> seen;
  for (const MenuItem& popup : menu->popups) {
    seen.emplace_back(popup.text, -1);
    for (const MenuItem& item : popup.items) {
      // A separator is shown as "-" whatever its text, but its command is still compared and has
      // to be 0.
      seen.emplace_back(item.separator ? "-" : item.text, item.command);
    }
  }
  const std::vector<std::pair<std::string, int>> want = {
      {"ﾌｧｲﾙ(&F)", -1},
      {"MP3ファイル名指定(&M)", 32773},
      {"ASXファイル指定(&A)", 32774},
      {"-", 0},
      {"終了(&X)", 32775},
      {"機能(&F)", -1},
      {"設定(&S)", 32776},
      {"変換開始(&R)", 32777},
      {"-", 0},
      {"出力先の確認(&P)...", 32778},
      {"元に戻す(&U)", 32779},
      {"フォルダーを一括変換(&B)...", 32780},
      {"その他(&O)", -1},
      {"ﾊﾞｰｼﾞｮﾝ情報(&V)", 32771},
      {"-", 0},
      {"ﾍﾙﾌﾟ(&H)", 32772},
  };
  EXPECT_EQ(seen, want);
}

TEST(ResourceScriptTest, AboutBoxTemplate) {
  const DialogTemplate* about = ProgramResources().FindDialog(100);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->caption, "Velmaraのﾊﾞｰｼﾞｮﾝ情報");
  // make_tuple holds the literal numbers by value; tie would need variables to refer to.
  EXPECT_EQ(std::tie(about->rect.width, about->rect.height), std::make_tuple(167, 49));
  ASSERT_EQ(about->controls.size(), 4u);
  EXPECT_EQ(about->controls[0].kind, ControlKind::kIcon);
  // The icon's resource number is kept as text, in the same field as a label's caption.
  EXPECT_EQ(about->controls[0].text, "128");
  EXPECT_EQ(about->controls[1].text, "Pelorin Version 1.01");
  EXPECT_EQ(about->controls[3].id, 1);
  EXPECT_EQ(about->controls[3].kind, ControlKind::kDefPushButton);
}

struct PageCase {
  int id;
  const char* caption;
  // Only the width and height are compared; the two leading zeros play no part.
  DluRect size;
  std::vector<RowCase> rows;
};

TEST(ResourceScriptTest, SettingsPagesHoldEveryControlOfTheirTemplates) {
  // These belong to page 130 alone. Page 131 repeats two of the marks but cannot share the rows:
  // "@nm=" stands beside the album name here and beside the track title there, and "@st=" sits at
  // y 136 instead of 116.
  const std::vector<RowCase> legends2 = {
      {-1, ControlKind::kStatic, "@nm=\nｱﾙﾊﾞﾑ名", {112, 76, 33, 17}},
      {-1, ControlKind::kStatic, "@ar=\nｱｰﾃｨｽﾄ名", {112, 96, 34, 17}},
      {-1, ControlKind::kStatic, "@st=\nｽﾀｲﾙ", {112, 116, 34, 17}},
  };
  const PageCase pages[] = {
      {129,
       "一般",
       {0, 0, 159, 189},
       {
           {-1, ControlKind::kStatic, "出力ディレクトリ", {10, 16, 47, 8}},
           {1007, ControlKind::kEdit, "", {14, 28, 111, 12}},
           {1008, ControlKind::kPushButton, "参照", {127, 28, 22, 13}},
           {1009, ControlKind::kCheckBox, "コピーしない（移動のみ）", {14, 49, 88, 10}},
           {-1, ControlKind::kGroupBox, "ID3 TAG", {14, 63, 132, 61}},
           {1010, ControlKind::kCheckBox, "ID3 TAGを変更する", {22, 75, 78, 10}},
           {1011, ControlKind::kCheckBox, "ID3 TAG ver1.1", {40, 90, 59, 10}},
           {1012, ControlKind::kCheckBox, "ID3 TAG ver2.0", {40, 105, 59, 10}},
           {1024, ControlKind::kCheckBox, "ID3v2 の文字を Unicode で書く", {14, 132, 132, 10}},
           {1025, ControlKind::kCheckBox, "元のタグのほかのフレームを残す", {14, 147, 132, 10}},
           {1026, ControlKind::kCheckBox, "名前に使えない文字を全角にする", {14, 162, 132, 10}},
       }},
      {130,
       "ディレクトリ名",
       {0, 0, 159, 189},
       {
           {1021, ControlKind::kCheckBox, "ディレクトリ作成する", {12, 12, 83, 10}},
           {1012, ControlKind::kEdit, "", {12, 30, 90, 12}},
           {1013, ControlKind::kPushButton, "追加", {111, 29, 30, 16}},
           {1014, ControlKind::kListView, "", {12, 50, 90, 132}},
           {1015, ControlKind::kPushButton, "削除", {111, 52, 30, 16}},
           legends2[0],
           legends2[1],
           legends2[2],
       }},
      {131,
       "ファイル名",
       {0, 0, 159, 189},
       {
           {1022, ControlKind::kCheckBox, "ファイル名を変更する", {12, 12, 83, 10}},
           {1016, ControlKind::kEdit, "", {12, 30, 90, 12}},
           {1018, ControlKind::kPushButton, "追加", {111, 29, 30, 16}},
           {1017, ControlKind::kListView, "", {12, 50, 90, 132}},
           {1019, ControlKind::kPushButton, "削除", {111, 52, 30, 16}},
           {-1, ControlKind::kStatic, "@nm=\n曲名", {112, 76, 33, 17}},
           {-1, ControlKind::kStatic, "@ar=\nｱｰﾃｨｽﾄ名", {112, 96, 34, 17}},
           {-1, ControlKind::kStatic, "@al=\nｱﾙﾊﾞﾑ名", {112, 116, 34, 17}},
           {-1, ControlKind::kStatic, "@st=\nｽﾀｲﾙ", {112, 136, 34, 17}},
           {-1, ControlKind::kStatic, "@tr=\nﾄﾗｯｸ番号", {112, 156, 34, 17}},
       }},
  };
  for (const PageCase& page : pages) {
    SCOPED_TRACE(page.caption);
    const DialogTemplate* dialog = ProgramResources().FindDialog(page.id);
    // A failed ASSERT ends the whole test, so the pages after a missing one are not looked at; the
    // trace above names the page.
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->caption, page.caption);
    EXPECT_EQ(dialog->fontFace, "ＭＳ Ｐゴシック");
    EXPECT_EQ(dialog->fontPointSize, 9);
    EXPECT_EQ(std::tie(dialog->rect.width, dialog->rect.height),
              std::tie(page.size.width, page.size.height));
    ASSERT_EQ(dialog->controls.size(), page.rows.size());
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
      const ControlTemplate& c = dialog->controls[i];
      const RowCase& want = page.rows[i];
      EXPECT_EQ(std::tie(c.id, c.kind, c.text), std::tie(want.id, want.kind, want.text)) << i;
      EXPECT_EQ(std::tie(c.rect.x, c.rect.y, c.rect.width, c.rect.height),
                std::tie(want.rect.x, want.rect.y, want.rect.width, want.rect.height))
          << i;
      // Applies to lists 1014 and 1017; page 129 has no list, so nothing is checked there.
      if (c.kind == ControlKind::kListView) {
        EXPECT_NE(c.styles & kLvsSingleSel, 0u);
      }
    }
  }
}

// Two levels of escaping meet here. The C++ literal hands the parser a backslash followed by n,
// which must become a line break, and doubled quotes, which must become one each. The text ends in
// three quotes: the first two give the quote after q, and the third closes the string.
TEST(ResourceScriptTest, TextsKeepQuotesAndLineBreaks) {
  std::string error;
  const ResourceScript script = ResourceScript::Parse(
      "1 DIALOGEX 0, 0, 10, 10\nFONT 9, \"F\"\nBEGIN\n"
      "  LTEXT \"@nm=\\nｱﾙﾊﾞﾑ名 \"\"q\"\"\", -1, 112, 76, 33, 17\nEND\n",
      error);
  ASSERT_EQ(error, "");
  ASSERT_NE(script.FindDialog(1), nullptr);
  // at() throws on an empty control list, which fails the test instead of reading past the end.
  EXPECT_EQ(script.FindDialog(1)->controls.at(0).text, "@nm=\nｱﾙﾊﾞﾑ名 \"q\"");
}

struct FaultCase {
  const char* name;
  const char* script;
  const char* where;  // the start of the message
};

TEST(ResourceScriptTest, FaultsAreRefusedWithTheirLine) {
  const FaultCase cases[] = {
      {"unknown style", "1 DIALOGEX 0,0,1,1\nSTYLE WS_POPUP | WS_BOGUS\nFONT 9,\"F\"\nBEGIN\nEND",
       "line 2: unknown style WS_BOGUS"},
      {"no font", "1 DIALOGEX 0,0,1,1\nBEGIN\nEND\n", "line 3: dialog 1 has no FONT"},
      {"unterminated text", "1 DIALOGEX 0,0,1,1\nFONT 9,\"F\nBEGIN\nEND",
       "line 2: unterminated string"},
      {"unknown kind", "1 DIALOGEX 0,0,1,1\nFONT 9,\"F\"\nBEGIN\nBUTTON \"a\",1,0,0,1,1\nEND",
       "line 4: unknown control kind BUTTON"},
      {"missing comma", "1 DIALOGEX 0,0,1,1\nFONT 9,\"F\"\nBEGIN\nLTEXT \"a\" 1,0,0,1,1\nEND",
       "line 4: ',' expected"},
      {"twice", "5 MENU\nBEGIN\nEND\n5 MENU\nBEGIN\nEND\n", "line 6: menu 5 given twice"},
      {"negative size", "1 DIALOGEX 0,0,-1,1\nFONT 9,\"F\"\nBEGIN\nEND", "line 1: negative size"},
  };
  for (const FaultCase& c : cases) {
    std::string error;
    const ResourceScript script = ResourceScript::Parse(c.script, error);
    // rfind with position 0 can match only at the very start, so this is a prefix test; whatever
    // the message says after that is not checked.
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(script.FindDialog(1), nullptr) << c.name;
    // In the "twice" case the first menu 5 is complete, yet it must not be found either: one fault
    // empties the whole result.
    EXPECT_EQ(script.FindMenu(5), nullptr) << c.name;
  }
}

}  // namespace
}  // namespace pelorin::ui
