// The settings sheet "詳細設定" on the real widgets: what OK and Cancel keep and save (the file's
// bytes checked), the tag and list switches, Add and Delete, the folder dialog, and the limits
// of the lists and the output directory.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>

#include "app/pattern_tab.h"
#include "app/setting_tab1.h"
#include "platform/fault_injection.h"
#include "tests/app/window_fixture.h"
#include "ui/dialog_units.h"
#include "ui/property_sheet.h"

namespace pelorin::testing {
namespace {

// A settings file in the order SaveSettings writes it. TAG=5 reads as 1 and any save writes it
// as TAG=1, so a file that still holds TAG=5 was not saved.
const std::string kSeed =
    "[Setting]\nMOVE=0\nTAG=5\nTAGV11=1\nTAGV20=1\nMAKEDIR=1\nCHGFILE=1\nOUTDIR=Z:\\music\n"
    "DIRINDEX=1\nFILEINDEX=2\n"
    "[DirList]\nCNT=3\nITEM00=@ar\nITEM01=@ar\\@nm\nITEM02=@nm\n"
    "[FileList]\nCNT=3\nITEM00=@tr\nITEM01=@tr - @nm\nITEM02=@ar - @nm\n";

// `text` with each `from` replaced by its `to`; each must be there.
std::string Edited(std::string text,
                   std::initializer_list<std::pair<std::string, std::string>> edits) {
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// kSeed as any save writes it back, with `edits`.
std::string Saved(std::initializer_list<std::pair<std::string, std::string>> edits = {}) {
  std::string text = Edited(kSeed, {{"TAG=5", "TAG=1"}});
  return Edited(text, edits);
}

constexpr int kGeneral = 0;
constexpr int kDirs = 1;
constexpr int kFiles = 2;

class SheetTest : public WindowTest {
 public:
  void StartWith(const std::string& ini) {
    MakeFile("pelorin.INI", ini);
    Start();
  }
  std::string Ini() const { return ReadFile(dir.Host("pelorin.INI")); }

  // Opens the sheet with button 3 (or command 32776) and runs `script` inside its loop. A sheet
  // the script left open is cancelled, so a failed step cannot hang the test.
  void WithSheet(const std::function<void()>& script, bool fromMenu = false) {
    sheet = nullptr;
    leftOpen = false;
    bool ran = false;
    QTimer::singleShot(0, dlg.get(), [&] {
      ran = true;
      sheet = dynamic_cast<ui::PropertySheet*>(QApplication::activeModalWidget());
      if (sheet == nullptr) {
        ADD_FAILURE() << "no sheet is up";
        if (QWidget* other = QApplication::activeModalWidget()) {
          other->close();
        }
        return;
      }
      QApplication::setActiveWindow(sheet);  // as the desktop activates a new modal window
      script();
      if (sheet->isVisible()) {
        leftOpen = true;
        sheet->reject();
      }
    });
    if (fromMenu) {
      dlg->GetMenuCommand(ids::kCmdSettings)->trigger();
    } else {
      ClickButton(ids::kSettings);
    }
    EXPECT_TRUE(ran) << "the sheet did not open";
  }

  CSettingTab1& General() const { return dynamic_cast<CSettingTab1&>(*sheet->GetPage(kGeneral)); }
  CPatternTab& Patterns(int page) const {
    return dynamic_cast<CPatternTab&>(*sheet->GetPage(page));
  }
  // A control of the page in front.
  QWidget* Control(int id) const { return sheet->GetActivePage()->GetDlgItem(id); }
  QAbstractButton* Button(int id) const { return static_cast<QAbstractButton*>(Control(id)); }
  QLineEdit* EditBox(int id) const { return static_cast<QLineEdit*>(Control(id)); }
  ui::ReportView* List(int id) const { return static_cast<ui::ReportView*>(Control(id)); }

  void ShowPage(int index) {
    QTabBar* bar = sheet->GetTabControl()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    EXPECT_EQ(sheet->GetActiveIndex(), index);
  }
  void Click(int id) {
    ASSERT_NE(Control(id), nullptr) << id;
    QTest::mouseClick(Button(id), Qt::LeftButton);
  }
  // The user's typing in place of what the box held.
  void Type(int id, const QString& text) {
    QLineEdit* edit = EditBox(id);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Japanese comes in through the input method, as the user's IME commits it.
    for (qsizetype i = 0; i < text.size();) {
      qsizetype end = i;
      const bool ascii = text[i].unicode() < 0x80;
      while (end < text.size() && (text[end].unicode() < 0x80) == ascii) {
        ++end;
      }
      if (ascii) {
        QTest::keyClicks(edit, text.mid(i, end - i));
      } else {
        QInputMethodEvent commit;
        commit.setCommitString(text.mid(i, end - i));
        QApplication::sendEvent(edit, &commit);
      }
      i = end;
    }
    EXPECT_EQ(edit->text(), text);
  }
  void SelectRow(int listId, int row) {
    ui::ReportView* view = List(listId);
    const QRect rect = view->visualItemRect(view->topLevelItem(row));
    ASSERT_TRUE(rect.isValid()) << "row " << row << " is not on screen";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(view->viewport()->width() / 2, rect.center().y()));
  }
  // The rows as the user reads them (UTF-8).
  std::vector<std::string> RowsShown(int listId) const {
    std::vector<std::string> rows;
    ui::ReportView* view = List(listId);
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      rows.push_back(view->topLevelItem(i)->text(0).toStdString());
    }
    return rows;
  }
  void Ok() { QTest::mouseClick(sheet->GetButton(ui::kIdOk), Qt::LeftButton); }
  void Cancel() { QTest::mouseClick(sheet->GetButton(ui::kIdCancel), Qt::LeftButton); }

  ui::PropertySheet* sheet = nullptr;
  bool leftOpen = false;
};

TEST_F(SheetTest, ButtonAndMenuOpenTheSheetOnItsFirstPageWithOnlyOkAndCancel) {
  StartWith(kSeed);
  EXPECT_TRUE(Item(ids::kSettings)->isEnabled());
  EXPECT_TRUE(dlg->GetMenuCommand(ids::kCmdSettings)->isEnabled());
  for (const bool fromMenu : {false, true}) {
    SCOPED_TRACE(fromMenu ? "command 32776" : "button 3");
    WithSheet(
        [&] {
          EXPECT_EQ(sheet->windowTitle().toStdString(), "詳細設定");
          EXPECT_EQ(sheet->parentWidget(), dlg.get());
          QTabWidget* tabs = sheet->GetTabControl();
          ASSERT_EQ(tabs->count(), 3);
          EXPECT_EQ(tabs->tabText(0).toStdString(), "一般");
          EXPECT_EQ(tabs->tabText(1).toStdString(), "ディレクトリ名");
          EXPECT_EQ(tabs->tabText(2).toStdString(), "ファイル名");
          EXPECT_EQ(sheet->GetActiveIndex(), kGeneral);
          EXPECT_NE(General().Window(), nullptr);
          EXPECT_EQ(Patterns(kDirs).Window(), nullptr);
          EXPECT_EQ(Patterns(kFiles).Window(), nullptr);
          // The output directory as the user knows it on this host.
          EXPECT_EQ(EditBox(ids::kOutDir)->text().toStdString(), "/music");
          std::vector<std::string> buttons;
          for (const QPushButton* b :
               sheet->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            buttons.push_back(b->text().toStdString());
          }
          EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "キャンセル"}));
          Cancel();
        },
        fromMenu);
    EXPECT_FALSE(leftOpen);
  }
  EXPECT_EQ(Ini(), kSeed);
}

TEST_F(SheetTest, OkWithoutVisitingThePatternPagesKeepsTheirSettings) {
  const std::string seed = Edited(
      kSeed,
      {{"MAKEDIR=1", "MAKEDIR=0"}, {"DIRINDEX=1", "DIRINDEX=-1"}, {"FILEINDEX=2", "FILEINDEX=0"}});
  StartWith(seed);
  WithSheet([&] {
    Click(ids::kMove);
    Ok();
  });
  EXPECT_FALSE(leftOpen);
  EXPECT_EQ(dlg->m_bMove, 1);
  EXPECT_EQ(dlg->m_nDirIndex, -1);
  EXPECT_EQ(dlg->m_nFileIndex, 0);
  EXPECT_EQ(dlg->m_nDirCount, 3);
  EXPECT_EQ(dlg->m_nFileCount, 3);
  EXPECT_EQ(dlg->m_bMakeDir, 0);
  EXPECT_EQ(dlg->m_bChgFile, 1);
  EXPECT_EQ(Ini(), Edited(seed, {{"TAG=5", "TAG=1"}, {"MOVE=0", "MOVE=1"}}));
}

struct CancelCase {
  const char* name;
  std::function<void(SheetTest&)> act;  // on the sheet, before Cancel
  std::string file;                     // the settings file afterwards
  int dirCount, fileCount;
};

TEST_F(SheetTest, CancelKeepsAndSavesThePatternEditsAndDropsEverythingElse) {
  const CancelCase cases[] = {
      {"add a directory pattern",
       [](SheetTest& t) {
         t.Click(ids::kMove);
         t.Type(ids::kOutDir, QStringLiteral("Z:\\elsewhere"));
         t.ShowPage(kDirs);
         t.Click(ids::kDirPage.enable);
         t.Type(ids::kDirPage.edit, QStringLiteral("@st\\@nm"));
         t.Click(ids::kDirPage.add);
         t.SelectRow(ids::kDirPage.list, 0);
       },
       Saved({{"ITEM02=@nm\n", "ITEM02=@nm\nITEM03=@st\\@nm\n"},
              {"[DirList]\nCNT=3", "[DirList]\nCNT=4"}}),
       4, 3},
      // The selected file pattern (2) is gone with the rows; the row shown selected after the
      // deletion (the one that took row 0's place) is the one kept.
      {"delete a file pattern",
       [](SheetTest& t) {
         t.ShowPage(kFiles);
         t.SelectRow(ids::kFilePage.list, 0);
         t.Click(ids::kFilePage.remove);
       },
       Saved({{"[FileList]\nCNT=3\nITEM00=@tr\nITEM01=@tr - @nm\nITEM02=@ar - @nm\n",
               "[FileList]\nCNT=2\nITEM00=@tr - @nm\nITEM01=@ar - @nm\n"},
              {"FILEINDEX=2", "FILEINDEX=0"}}),
       3, 2},
      {"a check box and the output directory only",
       [](SheetTest& t) {
         t.Click(ids::kTag);
         t.Type(ids::kOutDir, QStringLiteral("Z:\\elsewhere"));
         t.ShowPage(kDirs);
         t.Click(ids::kDirPage.enable);
       },
       kSeed, 3, 3},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartWith(kSeed);
    WithSheet([&] {
      c.act(*this);
      Cancel();
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(Ini(), c.file);
    EXPECT_EQ(dlg->m_nDirCount, c.dirCount);
    EXPECT_EQ(dlg->m_nFileCount, c.fileCount);
    EXPECT_EQ(dlg->m_bMove, 0);
    EXPECT_EQ(dlg->m_bTag, 1);
    EXPECT_EQ(dlg->m_bMakeDir, 1);
    EXPECT_EQ(dlg->m_szOutDir, "Z:\\music");
    EXPECT_EQ(dlg->m_nDirIndex, 1);
  }
}

// The row shown selected when the sheet closes is the index kept: after the deletion that is the
// pattern that moved up into row 0, "@ar\@nm", the one selected before.
TEST_F(SheetTest, FirstRunListDeleteRowZeroThenCancelKeepsTheRowShownSelected) {
  Start();
  ASSERT_EQ(dlg->m_nDirIndex, 1);
  WithSheet([&] {
    ShowPage(kDirs);
    EXPECT_EQ(List(ids::kDirPage.list)->SelectionMark(), 1);
    EXPECT_TRUE(List(ids::kDirPage.list)->topLevelItem(1)->isSelected());
    SelectRow(ids::kDirPage.list, 0);
    Click(ids::kDirPage.remove);
    EXPECT_EQ(RowsShown(ids::kDirPage.list).front(), "@ar\\@nm");
    EXPECT_TRUE(List(ids::kDirPage.list)->topLevelItem(0)->isSelected());
    Cancel();
  });
  EXPECT_EQ(dlg->m_nDirCount, 14);
  EXPECT_EQ(dlg->m_pszDirList[0], "@ar\\@nm");
  EXPECT_EQ(dlg->m_nDirIndex, 0);
  const std::string file = Ini();
  for (const char* line : {"[DirList]\r\nCNT=14\r\nITEM00=@ar\\@nm\r\nITEM01=@ar\\@nm\\@st\r\n",
                           "ITEM0D=@st\\@nm\\@ar\r\n[FileList]", "DIRINDEX=0\r\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;
  }
  EXPECT_EQ(file.find("ITEM0E"), std::string::npos);
}

TEST_F(SheetTest, TheVersionBoxesFollowTheTagSwitchButKeepTheirMarksForOk) {
  StartWith(Edited(kSeed, {{"TAGV11=1", "TAGV11=0"}}));
  WithSheet([&] {
    EXPECT_TRUE(Control(ids::kTagV11)->isEnabled());
    Click(ids::kTagV11);
    Click(ids::kTag);
    EXPECT_FALSE(Control(ids::kTagV11)->isEnabled());
    EXPECT_FALSE(Control(ids::kTagV20)->isEnabled());
    EXPECT_TRUE(Button(ids::kTagV11)->isChecked());
    EXPECT_TRUE(Button(ids::kTagV20)->isChecked());
    // Only the two version boxes follow it.
    EXPECT_TRUE(Control(ids::kMove)->isEnabled());
    EXPECT_TRUE(Control(ids::kV2Unicode)->isEnabled());
    Ok();
  });
  EXPECT_EQ(Ini(), Saved({{"TAG=1", "TAG=0"}}));
  EXPECT_EQ(dlg->m_bTagV11, 1);

  // Opened with the switch off, they start disabled, and come back with it.
  WithSheet([&] {
    EXPECT_FALSE(Control(ids::kTagV11)->isEnabled());
    Click(ids::kTag);
    EXPECT_TRUE(Control(ids::kTagV11)->isEnabled());
    EXPECT_TRUE(Control(ids::kTagV20)->isEnabled());
  });
}

TEST_F(SheetTest, WithTheListSwitchedOffAddAndDeleteStillWork) {
  StartWith(Edited(kSeed, {{"CHGFILE=1", "CHGFILE=0"}}));
  WithSheet([&] {
    ShowPage(kFiles);
    EXPECT_FALSE(Control(ids::kFilePage.list)->isEnabled()) << "the page opens with the switch";
    ShowPage(kDirs);
    EXPECT_TRUE(Control(ids::kDirPage.list)->isEnabled());
    SelectRow(ids::kDirPage.list, 0);
    Click(ids::kDirPage.enable);
    EXPECT_FALSE(Control(ids::kDirPage.list)->isEnabled());
    for (const int id : {ids::kDirPage.edit, ids::kDirPage.add, ids::kDirPage.remove}) {
      EXPECT_TRUE(Control(id)->isEnabled()) << id;
    }
    Click(ids::kDirPage.remove);  // row 0, the list's selection mark
    Type(ids::kDirPage.edit, QStringLiteral("@nm"));
    Click(ids::kDirPage.add);
    EXPECT_EQ(RowsShown(ids::kDirPage.list), (std::vector<std::string>{"@ar\\@nm", "@nm", "@nm"}));
    Ok();
  });
  EXPECT_EQ(dlg->m_bMakeDir, 0);
  // The mark moved to the row that took the deleted row's place.
  EXPECT_EQ(dlg->m_nDirIndex, 0);
  EXPECT_EQ(Ini(), Saved({{"MAKEDIR=1", "MAKEDIR=0"},
                          {"CHGFILE=1", "CHGFILE=0"},
                          {"DIRINDEX=1", "DIRINDEX=0"},
                          {"ITEM00=@ar\nITEM01=@ar\\@nm\nITEM02=@nm\n",
                           "ITEM00=@ar\\@nm\nITEM01=@nm\nITEM02=@nm\n"}}));
}

TEST_F(SheetTest, DeleteWithoutASelectionMarkDoesNothing) {
  StartWith(Edited(kSeed, {{"DIRINDEX=1", "DIRINDEX=-1"}}));
  WithSheet([&] {
    ShowPage(kDirs);
    EXPECT_EQ(List(ids::kDirPage.list)->SelectionMark(), -1);
    Click(ids::kDirPage.remove);
    EXPECT_EQ(RowsShown(ids::kDirPage.list).size(), 3u);
    EXPECT_EQ(Patterns(kDirs).m_bModified, 0);
    Ok();
  });
  // Visited, no row selected: the index stays -1.
  EXPECT_EQ(dlg->m_nDirIndex, -1);
  EXPECT_EQ(dlg->m_nDirCount, 3);
}

struct CutCase {
  const char* name;
  std::string typed;  // UTF-8
  std::string kept;   // CP932
};

TEST_F(SheetTest, AddTakesAnyTextUpTo254BytesEndingOnAWholeCharacter) {
  const std::string a252(252, 'a');
  const CutCase cases[] = {
      {"empty", "", ""},
      {"254 bytes", std::string(254, 'a'), std::string(254, 'a')},
      {"255 bytes are cut to 254", std::string(255, 'a'), std::string(254, 'a')},
      {"a double-byte character ends at 254", a252 + "予", Cp932(a252 + "予")},
      {"a double-byte character that would end at 255 is left out", "a" + a252 + "予", "a" + a252},
      {"a token-free repeat", "@ar\\@nm", "@ar\\@nm"},
  };
  StartWith(kSeed);
  WithSheet([&] {
    ShowPage(kFiles);
    for (const CutCase& c : cases) {
      Type(ids::kFilePage.edit, QString::fromStdString(c.typed));
      Click(ids::kFilePage.add);
      // The edit box keeps its text; the selection does not move.
      EXPECT_EQ(EditBox(ids::kFilePage.edit)->text().toStdString(), c.typed) << c.name;
    }
    EXPECT_EQ(List(ids::kFilePage.list)->SelectionMark(), 2);
    Ok();
  });
  ASSERT_EQ(dlg->m_nFileCount, 3 + static_cast<int>(std::size(cases)));
  const std::string file = Ini();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(dlg->m_pszFileList[3 + i], cases[i].kept) << cases[i].name;
    const std::string line = "ITEM0" + std::to_string(3 + i) + "=" + cases[i].kept + "\n";
    EXPECT_NE(file.find(line), std::string::npos) << cases[i].name;
  }
}

TEST_F(SheetTest, AddOnAFullListSaysSoAndChangesNothing) {
  std::string full = "[FileList]\nCNT=32\n";
  for (int i = 0; i < 32; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%02X", i);
    full += "ITEM" + std::string(key) + "=p" + std::to_string(i) + "\n";
  }
  const std::string seed = kSeed.substr(0, kSeed.find("[FileList]")) + full;
  StartWith(seed);
  WithSheet([&] {
    ShowPage(kFiles);
    Type(ids::kFilePage.edit, QStringLiteral("@tr"));
    Click(ids::kFilePage.add);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].request.text.find("32"), std::string::npos);
    EXPECT_EQ(RowsShown(ids::kFilePage.list).size(), 32u);
    EXPECT_EQ(Patterns(kFiles).m_nPatternCount, 32);
    EXPECT_EQ(Patterns(kFiles).m_bModified, 0);
    Cancel();
  });
  EXPECT_EQ(dlg->m_nFileCount, 32);
  EXPECT_EQ(Ini(), seed);
}

struct LongDirCase {
  const char* name;
  std::size_t bytes;  // of the output directory typed
  int okFrom;         // the page in front when OK is pressed
  bool accepted;
};

// The settings file gives back 255 bytes of a value: a longer directory would not survive a
// restart.
TEST_F(SheetTest, AnOutputDirectoryOver255BytesIsRefusedOnOkAndTheSheetStaysOnGeneral) {
  const LongDirCase cases[] = {
      {"255 bytes", 255, kGeneral, true},
      {"256 bytes", 256, kGeneral, false},
      {"259 bytes, OK on another page", 259, kFiles, false},
      {"256 bytes, OK on the directory page", 256, kDirs, false},
      // Double-byte characters count as their two bytes, typed as a host path: "Z:\" and 127
      // of them.
      {"127 double-byte characters", 257, kDirs, false},
  };
  for (const LongDirCase& c : cases) {
    SCOPED_TRACE(c.name);
    services.boxes.clear();
    StartWith(kSeed);
    const bool wide = std::string(c.name).find("double") != std::string::npos;
    const QString typed =
        wide ? QStringLiteral("/") +
                   QString(static_cast<qsizetype>((c.bytes - 3) / 2), QChar(0x4E88))
             : QStringLiteral("Z:\\") + QString(c.bytes - 3, QLatin1Char('a'));
    // The box shows the directory as a host path once the page has been shown again.
    const QString shown = wide ? typed : QStringLiteral("/") + typed.mid(3);
    bool stayedOnGeneral = false;
    WithSheet([&] {
      Type(ids::kOutDir, typed);
      Click(ids::kMove);
      ShowPage(c.okFrom);
      Ok();
      if (c.accepted) {
        return;
      }
      EXPECT_TRUE(sheet->isVisible());
      stayedOnGeneral = sheet->GetActiveIndex() == kGeneral &&
                        QApplication::focusWidget() == Control(ids::kOutDir);
      EXPECT_EQ(EditBox(ids::kOutDir)->text(), c.okFrom == kGeneral ? typed : shown);
      EXPECT_EQ(Ini(), kSeed) << "saved while refused";
      // Put right, OK goes through.
      Type(ids::kOutDir, QStringLiteral("Z:\\short"));
      Ok();
    });
    if (c.accepted) {
      EXPECT_FALSE(leftOpen);
      EXPECT_TRUE(services.boxes.empty());
      EXPECT_EQ(dlg->m_szOutDir.size(), c.bytes);
      EXPECT_EQ(dlg->m_bMove, 1);
      continue;
    }
    EXPECT_TRUE(stayedOnGeneral);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].request.text.find("255"), std::string::npos);
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(dlg->m_szOutDir, "Z:\\short");
    EXPECT_EQ(Ini(), Saved({{"MOVE=0", "MOVE=1"}, {"OUTDIR=Z:\\music", "OUTDIR=Z:\\short"}}));
  }
}

// After deletions the index kept is the row the list shows selected, for OK and Cancel alike,
// and -1 only when no row is shown selected; the run then refuses.
TEST_F(SheetTest, AfterDeletionsTheIndexIsTheRowShownSelected) {
  const struct {
    const char* name;
    const char* dirList;
    int dirIndex;
    bool ok;
    const char* savedIndex;
    int index;
  } cases[] = {
      {"the selected last row, Cancel", "CNT=3\nITEM00=@ar\nITEM01=@ar\\@nm\nITEM02=@nm\n", 2,
       false, "DIRINDEX=1\n", 1},
      {"the selected last row, OK", "CNT=3\nITEM00=@ar\nITEM01=@ar\\@nm\nITEM02=@nm\n", 2, true,
       "DIRINDEX=1\n", 1},
      {"the only row, Cancel", "CNT=1\nITEM00=@ar\n", 0, false, "DIRINDEX=-1\n", -1},
      {"the only row, OK", "CNT=1\nITEM00=@ar\n", 0, true, "DIRINDEX=-1\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartWith(Edited(kSeed, {{"DIRINDEX=1", "DIRINDEX=" + std::to_string(c.dirIndex)},
                             {"OUTDIR=Z:\\music", "OUTDIR=" + dir.Win("out")},
                             {"CNT=3\nITEM00=@ar\nITEM01=@ar\\@nm\nITEM02=@nm\n", c.dirList}}));
    std::vector<int> shownSelected;
    WithSheet([&] {
      ShowPage(kDirs);
      Click(ids::kDirPage.remove);  // the selected row
      ui::ReportView* list = List(ids::kDirPage.list);
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->isSelected()) {
          shownSelected.push_back(row);
        }
      }
      if (c.ok) {
        Ok();
      } else {
        Cancel();
      }
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(shownSelected, c.index < 0 ? std::vector<int>{} : std::vector<int>{c.index});
    EXPECT_EQ(dlg->m_nDirIndex, c.index);
    EXPECT_NE(Ini().find(c.savedIndex), std::string::npos) << Ini();
    if (c.index >= 0) {
      continue;
    }
    const std::string asx =
        "<Asx Version = \"3.0\">\n<Entry>\n<Param Name = \"Name\" Value = \"a\"/>\n"
        "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n</Asx>\n";
    Drop(ids::kAsxList, {MakeFile("album.asx", asx)});
    Drop(ids::kMp3List, {MakeFile("rip/1.mp3", SampleMp3())});
    services.boxes.clear();
    ClickButton(ids::kExecute);
    WaitForRun();
    EXPECT_EQ(dlg->LastError(), 3);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].request.text, "ディレクトリ名のフォーマットを指定してください");
  }
}

struct SaveFailureCase {
  const char* name;
  std::function<void(SheetTest&)> breakFile;  // makes the settings file unwritable
  std::function<void(SheetTest&)> mendFile;
  const char* reason;  // in the box
  bool ok;             // OK, or Cancel after a pattern was added
};

// A save that fails is shown: the box names the file and the system's reason, the sheet stays
// open with what the user entered, and nothing in the window or the file changes. Put right,
// the same button saves and closes.
TEST_F(SheetTest, AFailedSaveIsShownAndTheSheetStaysOpenWithTheUsersValues) {
  const SaveFailureCase cases[] = {
      {"file mode 0444, OK",
       [](SheetTest& t) {
         std::filesystem::permissions(t.dir.Host("pelorin.INI"),
                                      std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
       },
       [](SheetTest& t) {
         std::filesystem::permissions(t.dir.Host("pelorin.INI"),
                                      std::filesystem::perms::owner_write,
                                      std::filesystem::perm_options::add);
       },
       "読み取り専用か、アクセスが許可されていません", true},
      {"the disk fails the rename, Cancel",
       [](SheetTest&) {
         platform::fault::SetHook(
             [](platform::fault::Op op) { return op == platform::fault::Op::kRename; });
       },
       [](SheetTest&) { platform::fault::ClearHook(); }, "入出力エラー", false},
  };
  for (const SaveFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    services.boxes.clear();
    StartWith(kSeed);
    bool stayedOpen = false;
    std::string shownDir;
    std::vector<std::string> rowsShown;
    WithSheet([&] {
      Type(ids::kOutDir, QStringLiteral("/home/me/Music"));
      Click(ids::kMove);
      ShowPage(kDirs);
      Type(ids::kDirPage.edit, QStringLiteral("@st"));
      Click(ids::kDirPage.add);
      c.breakFile(*this);
      c.ok ? Ok() : Cancel();
      stayedOpen = sheet->isVisible();
      rowsShown = RowsShown(ids::kDirPage.list);
      EXPECT_EQ(Ini(), kSeed) << "the file changed";
      EXPECT_EQ(dlg->m_nDirCount, 3) << "the window took values that were not saved";
      EXPECT_EQ(dlg->m_bMove, 0);
      c.mendFile(*this);
      ShowPage(kGeneral);
      shownDir = EditBox(ids::kOutDir)->text().toStdString();
      c.ok ? Ok() : Cancel();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(leftOpen) << "put right, the sheet did not close";
    EXPECT_EQ(shownDir, "/home/me/Music");
    EXPECT_EQ(rowsShown, (std::vector<std::string>{"@ar", "@ar\\@nm", "@nm", "@st"}));
    ASSERT_EQ(services.boxes.size(), 1u);
    const ui::MessageBoxRequest& box = services.boxes[0].request;
    EXPECT_EQ(box.icon, ui::BoxIcon::kExclamation);
    EXPECT_NE(box.text.find(dir.Host("pelorin.INI")), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(c.reason), std::string::npos) << box.text;
    EXPECT_EQ(dlg->m_nDirCount, 4);
    EXPECT_NE(Ini().find("ITEM03=@st\n"), std::string::npos);
    EXPECT_EQ(dlg->m_bMove, c.ok ? 1 : 0);
    EXPECT_EQ(dlg->m_szOutDir, c.ok ? "Z:\\home\\me\\Music" : "Z:\\music");
  }
}

// A Cancel whose save keeps failing does not hold the user: the second Cancel closes, and the
// pattern edits hold until the program ends, as the box said.
TEST_F(SheetTest, ASecondCancelAfterAFailedSaveCloses) {
  StartWith(kSeed);
  platform::fault::SetHook(
      [](platform::fault::Op op) { return op == platform::fault::Op::kRename; });
  WithSheet([&] {
    ShowPage(kDirs);
    Type(ids::kDirPage.edit, QStringLiteral("@st"));
    Click(ids::kDirPage.add);
    Cancel();
    EXPECT_TRUE(sheet->isVisible());
    Cancel();
  });
  platform::fault::ClearHook();
  EXPECT_FALSE(leftOpen);
  EXPECT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(Ini(), kSeed);
  EXPECT_EQ(dlg->m_nDirCount, 4);
}

// After a Cancel whose save failed, OK is still OK: while the save fails it does not close and
// the window takes nothing; once the file can be written it saves everything and closes.
TEST_F(SheetTest, OkAfterAFailedCancelSavesOrStaysOpen) {
  StartWith(kSeed);
  platform::fault::SetHook(
      [](platform::fault::Op op) { return op == platform::fault::Op::kRename; });
  bool openAfterOk = false;
  WithSheet([&] {
    Click(ids::kMove);
    ShowPage(kDirs);
    Type(ids::kDirPage.edit, QStringLiteral("@st"));
    Click(ids::kDirPage.add);
    Cancel();
    EXPECT_TRUE(sheet->isVisible());
    Ok();
    openAfterOk = sheet->isVisible();
    EXPECT_EQ(Ini(), kSeed) << "the file changed";
    EXPECT_EQ(dlg->m_bMove, 0) << "the window took values that were not saved";
    platform::fault::ClearHook();
    Ok();
  });
  platform::fault::ClearHook();
  EXPECT_TRUE(openAfterOk) << "OK closed the sheet though its save failed";
  EXPECT_FALSE(leftOpen) << "put right, OK did not close the sheet";
  EXPECT_EQ(services.boxes.size(), 2u);  // one box for each failed save
  EXPECT_EQ(dlg->m_bMove, 1);
  EXPECT_EQ(dlg->m_nDirCount, 4);
  EXPECT_NE(Ini().find("MOVE=1\n"), std::string::npos) << Ini();
  EXPECT_NE(Ini().find("ITEM03=@st\n"), std::string::npos) << Ini();
}

// The output directory as a Linux user types it: taken in its Windows form (the file keeps its
// bytes as before), shown again as the host path after a restart, and used by the run, whose
// message 5 names the host path.
TEST_F(SheetTest, AnOutputDirectoryTypedAsAHostPathIsSavedRestartedAndRun) {
  StartWith(kSeed);
  MakeFile("music/");
  MakeFile("blocker", "a file where a folder should be");
  WithSheet([&] {
    Type(ids::kOutDir, QString::fromStdString(dir.Host("music")));
    Ok();
  });
  EXPECT_FALSE(leftOpen);
  EXPECT_EQ(dlg->m_szOutDir, dir.Win("music"));
  EXPECT_NE(Ini().find("OUTDIR=" + dir.Win("music") + "\n"), std::string::npos) << Ini();

  // Restarted: read back, and shown as the user typed it.
  dlg.reset();
  Start();
  EXPECT_EQ(dlg->m_szOutDir, dir.Win("music"));
  std::string shown;
  WithSheet([&] {
    shown = EditBox(ids::kOutDir)->text().toStdString();
    Cancel();
  });
  EXPECT_EQ(shown, dir.Host("music"));

  const std::string asx =
      "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"Album\"/>\n"
      "<Param Name = \"Artist\" Value = \"Band\"/>\n<Entry>\n"
      "<Param Name = \"Name\" Value = \"One\"/>\n<Param Name = \"Artist\" Value = \"Band\"/>\n"
      "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n</Asx>\n";
  Drop(ids::kAsxList, {MakeFile("rip/album.asx", asx)});
  Drop(ids::kMp3List, {MakeFile("rip/1.mp3", SampleMp3())});
  services.boxes.clear();
  ClickButton(ids::kExecute);
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(dlg->LastError(), -1);
  EXPECT_TRUE(Exists(dir.Host("music/Band/Album/Band - One.mp3")));

  // A directory that cannot be made: the detail names it as the host names it.
  WithSheet([&] {
    Type(ids::kOutDir, QString::fromStdString(dir.Host("blocker/sub")));
    Ok();
  });
  services.boxes.clear();
  ClickButton(ids::kExecute);
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(dlg->LastError(), 5);
  ASSERT_EQ(services.boxes.size(), 2u);  // the question, then message 5
  const std::string& detail = services.boxes[1].request.detail;
  EXPECT_NE(detail.find(dir.Host("blocker/sub/Band/Album")), std::string::npos) << detail;
  EXPECT_EQ(detail.find('\\'), std::string::npos) << detail;
}

struct RefusedDirCase {
  const char* name;
  QString typed;
  const char* said;  // in the box
  bool byOk;         // refused by OK rather than by leaving the page
};

// What cannot be an output directory is refused when the user leaves the page or presses OK,
// with a box that says why; the user stays at the edit box and nothing is kept.
TEST_F(SheetTest, AnOutputDirectoryThatIsNoPathOfThisHostIsRefused) {
  const RefusedDirCase cases[] = {
      {"relative, leaving the page", QStringLiteral("music"), "相対パス", false},
      {"relative, OK", QStringLiteral("music\\album"), "相対パス", true},
      {"a character Shift-JIS lacks", QStringLiteral("/home/me/출력"), "Shift-JIS", false},
      {"Windows form that Shift-JIS lacks", QStringLiteral("Z:\\출력"), "Shift-JIS", true},
      {"another drive", QStringLiteral("C:\\Music"), "ドライブ", true},
  };
  for (const RefusedDirCase& c : cases) {
    SCOPED_TRACE(c.name);
    services.boxes.clear();
    StartWith(kSeed);
    bool stayed = false;
    WithSheet([&] {
      Type(ids::kOutDir, c.typed);
      if (c.byOk) {
        Ok();
      } else {
        QTabBar* bar = sheet->GetTabControl()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(kDirs).center());
      }
      stayed = sheet->isVisible() && sheet->GetActiveIndex() == kGeneral &&
               QApplication::focusWidget() == Control(ids::kOutDir) &&
               EditBox(ids::kOutDir)->text() == c.typed;
      Cancel();
    });
    EXPECT_TRUE(stayed);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].request.text.find(c.said), std::string::npos)
        << services.boxes[0].request.text;
    EXPECT_EQ(dlg->m_szOutDir, "Z:\\music");
    EXPECT_EQ(Ini(), kSeed);
  }
}

// Every control of the three pages has a name for a screen reader: its own text, or that of the
// label that stands for it; the pattern pages' edit box and list, which have none, are named for
// what they hold.
TEST_F(SheetTest, EveryControlOfThePagesIsNamedForAScreenReader) {
  StartWith(kSeed);
  std::map<int, std::map<int, std::string>> names;
  WithSheet([&] {
    for (int page = 0; page < 3; ++page) {
      ShowPage(page);
      for (const ui::ControlTemplate& control : sheet->GetPage(page)->Template().controls) {
        if (control.id == ui::kIdStatic) {
          continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Control(control.id));
        names[page][control.id] =
            face == nullptr ? "" : face->text(QAccessible::Name).toStdString();
        EXPECT_NE(names[page][control.id], "") << page << "/" << control.id;
      }
    }
    Cancel();
  });
  EXPECT_EQ(names[kGeneral][ids::kOutDir], "出力ディレクトリ");
  EXPECT_EQ(names[kGeneral][ids::kTagV11], "ID3 TAG ver1.1");
  EXPECT_EQ(names[kDirs][ids::kDirPage.list], "ディレクトリ名のフォーマット");
  EXPECT_EQ(names[kDirs][ids::kDirPage.edit], "ディレクトリ名に追加するフォーマット");
  EXPECT_EQ(names[kFiles][ids::kFilePage.list], "ファイル名のフォーマット");
}

struct EscapeCase {
  const char* name;
  std::function<void(SheetTest&)> close;
};

TEST_F(SheetTest, EscapeAndTheCloseBoxAreCancel) {
  const EscapeCase cases[] = {
      {"Escape",
       [](SheetTest& t) {
         QWidget* focus = QApplication::focusWidget();
         EXPECT_NE(focus, nullptr);
         QTest::keyClick(focus != nullptr ? focus : t.sheet, Qt::Key_Escape);
       }},
      {"close box", [](SheetTest& t) { t.sheet->close(); }},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartWith(kSeed);
    WithSheet([&] {
      Click(ids::kMove);
      ShowPage(kDirs);
      Type(ids::kDirPage.edit, QStringLiteral("x"));
      Click(ids::kDirPage.add);
      c.close(*this);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(dlg->m_bMove, 0);
    EXPECT_EQ(Ini(), Saved({{"ITEM02=@nm\n", "ITEM02=@nm\nITEM03=x\n"},
                            {"[DirList]\nCNT=3", "[DirList]\nCNT=4"}}));
  }
}

struct ChoiceCase {
  const char* name;
  const char* seedKeys;  // added to [Setting]
  bool clickBoth;
  bool ok;
  const char* savedKeys;  // the keys after OUTDIR..FILEINDEX in the file afterwards
  int v2Unicode, keepFrames;
};

TEST_F(SheetTest, TheUnicodeAndKeepFramesBoxesAreSavedWithOkOnly) {
  const ChoiceCase cases[] = {
      {"both on, OK", "", true, true, "V2UNICODE=1\nKEEPFRAMES=1\n", 1, 1},
      {"both on, Cancel", "", true, false, nullptr, 0, 0},
      {"both off again, OK", "V2UNICODE=1\nKEEPFRAMES=1\n", true, true,
       "V2UNICODE=0\nKEEPFRAMES=0\n", 0, 0},
      // An old file without the keys stays without them.
      {"untouched, OK", "", false, true, "", 0, 0},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string seed =
        Edited(kSeed, {{"FILEINDEX=2\n", "FILEINDEX=2\n" + std::string(c.seedKeys)}});
    StartWith(seed);
    WithSheet([&] {
      const bool seeded = std::string(c.seedKeys).find("V2UNICODE=1") != std::string::npos;
      EXPECT_EQ(Button(ids::kV2Unicode)->isChecked(), seeded);
      EXPECT_EQ(Button(ids::kKeepFrames)->isChecked(), seeded);
      if (c.clickBoth) {
        Click(ids::kV2Unicode);
        Click(ids::kKeepFrames);
      }
      if (c.ok) {
        Ok();
      } else {
        Cancel();
      }
    });
    EXPECT_EQ(dlg->m_bV2Unicode, c.v2Unicode);
    EXPECT_EQ(dlg->m_bKeepFrames, c.keepFrames);
    if (c.savedKeys == nullptr) {
      EXPECT_EQ(Ini(), seed);
    } else {
      EXPECT_EQ(Ini(),
                Edited(kSeed, {{"TAG=5", "TAG=1"},
                               {"FILEINDEX=2\n", "FILEINDEX=2\n" + std::string(c.savedKeys)}}));
    }
  }
}

// REPLACECHARS on page 一般: read from the file, saved with OK only, named for a screen reader.
TEST_F(SheetTest, TheFullWidthNamesBoxIsReadSavedWithOkAndNamed) {
  const struct {
    const char* name;
    const char* seedKeys;
    bool click;
    bool ok;
    const char* savedKeys;  // nullptr: the file as it was
    int replaceChars;
  } cases[] = {
      {"on, OK", "", true, true, "REPLACECHARS=1\n", 1},
      {"on, Cancel", "", true, false, nullptr, 0},
      {"off again, OK", "REPLACECHARS=1\n", true, true, "REPLACECHARS=0\n", 0},
      {"kept on, OK", "REPLACECHARS=1\n", false, true, "REPLACECHARS=1\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string seed =
        Edited(kSeed, {{"FILEINDEX=2\n", "FILEINDEX=2\n" + std::string(c.seedKeys)}});
    StartWith(seed);
    WithSheet([&] {
      QAbstractButton* box = Button(ids::kReplaceChars);
      EXPECT_EQ(box->isChecked(), std::string(c.seedKeys).find("=1") != std::string::npos);
      EXPECT_EQ(box->text(), QStringLiteral("名前に使えない文字を全角にする"));
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
      ASSERT_NE(face, nullptr);
      EXPECT_EQ(face->text(QAccessible::Name), box->text());
      if (c.click) {
        Click(ids::kReplaceChars);
      }
      if (c.ok) {
        Ok();
      } else {
        Cancel();
      }
    });
    EXPECT_EQ(dlg->m_bReplaceChars, c.replaceChars);
    if (c.savedKeys == nullptr) {
      EXPECT_EQ(Ini(), seed);
    } else {
      EXPECT_EQ(Ini(),
                Edited(kSeed, {{"TAG=5", "TAG=1"},
                               {"FILEINDEX=2\n", "FILEINDEX=2\n" + std::string(c.savedKeys)}}));
    }
  }
}

struct BrowseCase {
  const char* name;
  std::function<std::string(SheetTest&)> outDir;   // Windows form in the settings
  std::function<std::string(SheetTest&)> initial;  // what the folder dialog opens on
};

TEST_F(SheetTest, BrowseOpensOnTheOutputDirectoryWhenThereIsOne) {
  const BrowseCase cases[] = {
      {"empty: nothing preselected", [](SheetTest&) { return std::string(); },
       [](SheetTest&) { return std::string(); }},
      {"a folder", [](SheetTest& t) { return t.dir.Win("music"); },
       [](SheetTest& t) { return t.dir.Host("music"); }},
      {"a Japanese folder", [](SheetTest& t) { return t.dir.Win("音楽"); },
       [](SheetTest& t) { return t.dir.Host("音楽"); }},
      // Not a path of this host: nothing to open on.
      {"not a path", [](SheetTest&) { return std::string("Not Data"); },
       [](SheetTest&) { return std::string(); }},
  };
  for (const BrowseCase& c : cases) {
    SCOPED_TRACE(c.name);
    services.folderRequests.clear();
    StartWith(Edited(kSeed, {{"OUTDIR=Z:\\music", "OUTDIR=" + c.outDir(*this)}}));
    WithSheet([&] {
      Click(ids::kBrowse);
      Cancel();
    });
    ASSERT_EQ(services.folderRequests.size(), 1u);
    EXPECT_EQ(services.folderRequests[0].title, "出力先のフォルダを指定してください。");
    EXPECT_EQ(services.folderRequests[0].initial, c.initial(*this));
  }
}

TEST_F(SheetTest, TheChosenFolderEntersInWindowsFormAndAnUnnameableOneIsRefused) {
  StartWith(kSeed);
  const std::string chosen = MakeFile("新しい出力/");
  const std::string unnameable = MakeFile("출력/");
  services.folderAnswers = {unnameable, std::nullopt, chosen};
  WithSheet([&] {
    // The typed text goes into the member first: the dialog opens on it.
    Type(ids::kOutDir, QString::fromStdString(Utf8Of(dir.Win("typed"))));
    Click(ids::kBrowse);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].request.text.find(unnameable), std::string::npos);
    EXPECT_NE(services.boxes[0].request.detail.find("Shift-JIS"), std::string::npos);
    EXPECT_EQ(EditBox(ids::kOutDir)->text().toStdString(), Utf8Of(dir.Win("typed")));
    Click(ids::kBrowse);  // cancelled
    EXPECT_EQ(EditBox(ids::kOutDir)->text().toStdString(), Utf8Of(dir.Win("typed")));
    Click(ids::kBrowse);
    EXPECT_EQ(EditBox(ids::kOutDir)->text().toStdString(), dir.Host("新しい出力"));
    Ok();
  });
  ASSERT_EQ(services.folderRequests.size(), 3u);
  for (const auto& request : services.folderRequests) {
    EXPECT_EQ(request.initial, dir.Host("typed"));
  }
  EXPECT_EQ(dlg->m_szOutDir, dir.Win("新しい出力"));
  EXPECT_NE(Ini().find("OUTDIR=" + dir.Win("新しい出力") + "\n"), std::string::npos);
}

TEST_F(SheetTest, LeavingAPageMovesItsControlsIntoItsMembers) {
  StartWith(kSeed);
  WithSheet([&] {
    Type(ids::kOutDir, QStringLiteral("Z:\\予定"));
    Click(ids::kMove);
    EXPECT_EQ(General().m_strOutDir, "Z:\\music");
    ShowPage(kDirs);
    EXPECT_EQ(General().m_strOutDir, Cp932("Z:\\予定"));
    EXPECT_EQ(General().m_bChkMove, 1);
    Click(ids::kDirPage.enable);
    EXPECT_EQ(Patterns(kDirs).m_bChkEnable, 0);
    ShowPage(kGeneral);
    EXPECT_EQ(EditBox(ids::kOutDir)->text().toStdString(), "/予定");
    Ok();
  });
  EXPECT_EQ(dlg->m_szOutDir, Cp932("Z:\\予定"));
  EXPECT_EQ(dlg->m_bMakeDir, 0);
  EXPECT_EQ(dlg->m_bMove, 1);
}

struct Place {
  int id;
  int x, y, width, height;  // dialog units
};

TEST_F(SheetTest, PagesSitInTheirDialogUnitsAndScreenshots) {
  StartWith(Edited(kSeed, {{"OUTDIR=Z:\\music", "OUTDIR=Z:\\home\\me\\Music"}}));
  WithSheet([&] {
    const ui::BaseUnits units = ui::BaseUnitsOf(Control(ids::kOutDir)->font());
    const auto rect = [&](const Place& p) {
      return ui::DluToPixels(ui::DluRect{p.x, p.y, p.width, p.height}, units);
    };
    const Place general[] = {
        {ids::kOutDir, 14, 28, 111, 12},       {ids::kBrowse, 127, 28, 22, 13},
        {ids::kMove, 14, 49, 88, 10},          {ids::kTag, 22, 75, 78, 10},
        {ids::kTagV11, 40, 90, 59, 10},        {ids::kTagV20, 40, 105, 59, 10},
        {ids::kV2Unicode, 14, 132, 132, 10},   {ids::kKeepFrames, 14, 147, 132, 10},
        {ids::kReplaceChars, 14, 162, 132, 10}};
    for (const Place& p : general) {
      const QRect want = rect(p);
      const QRect got = Control(p.id)->geometry();
      // A check box may run to the right of its template width, so its text shows whole.
      EXPECT_EQ(got.topLeft(), want.topLeft()) << p.id;
      EXPECT_EQ(got.height(), want.height()) << p.id;
      EXPECT_GE(got.width(), want.width()) << p.id;
    }
    // The two choices lie below the ID3 group (14,63 132x61) and inside the page.
    const QRect page = General().Window()->rect();
    const int groupBottom = rect(Place{0, 14, 63, 132, 61}).bottom();
    for (const int id : {ids::kV2Unicode, ids::kKeepFrames, ids::kReplaceChars}) {
      EXPECT_GT(Control(id)->geometry().top(), groupBottom);
      EXPECT_TRUE(page.contains(Control(id)->geometry())) << id;
    }
    Screenshot(*sheet, QStringLiteral("settings-general"));
    ShowPage(kDirs);
    EXPECT_EQ(Control(ids::kDirPage.list)->geometry(), rect(Place{0, 12, 50, 90, 132}));
    EXPECT_EQ(Control(ids::kDirPage.add)->geometry(), rect(Place{0, 111, 29, 30, 16}));
    Screenshot(*sheet, QStringLiteral("settings-directory"));
    ShowPage(kFiles);
    SelectRow(ids::kFilePage.list, 1);
    Screenshot(*sheet, QStringLiteral("settings-file"));
    for (int page = 0; page < sheet->GetPageCount(); ++page) {
      for (const QCheckBox* box : sheet->GetPage(page)->Window()->findChildren<QCheckBox*>()) {
        EXPECT_LE(box->sizeHint().width(), box->width())
            << box->text().toStdString() << ": text cut off";
      }
    }
    Cancel();
  });
}

}  // namespace
}  // namespace pelorin::testing
