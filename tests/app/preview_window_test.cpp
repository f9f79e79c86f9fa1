// The preview as the user reads it: planned on a worker while the window lives ("確認中…"),
// a dialog that grows with its border and remembers nothing, destinations below the output
// directory, paths cut in the middle with the file name whole, and the whole path on the pointer
// and for a screen reader.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QThread>
#include <QTreeWidget>
#include <functional>

#include "app/preview_dlg.h"
#include "platform/fault_injection.h"
#include "tests/app/window_fixture.h"
#include "ui/path_delegate.h"

namespace pelorin::testing {
namespace {

class PreviewWindowTest : public WindowTest {
 public:
  ~PreviewWindowTest() override { platform::fault::ClearHook(); }

  // out/ exists; the album goes into out/歌手/夜明け/.
  void StartWithAlbum() {
    WriteSettings();
    Start();
    DropAlbum();
  }
};

TEST_F(PreviewWindowTest, ThePlanIsMadeOnAWorkerWhileTheWindowLives) {
  StartWithAlbum();
  // A copy already there with the same audio: the plan reads it to decide, and the test looks
  // at the window at the plan's first read.
  MakeFile("out/歌手/夜明け/01 - 第一曲.mp3", AlbumTrack(1));
  QThread* window = QThread::currentThread();
  struct Seen {
    bool offTheWindowThread = false;
    std::string status;
    bool execute = true;
    bool preview = true;
  };
  std::optional<Seen> seen;
  platform::fault::SetHook([&](platform::fault::Op op) {
    if (op != platform::fault::Op::kRead || seen) {
      return false;
    }
    Seen now;
    now.offTheWindowThread = QThread::currentThread() != window;
    // The window's thread answers while the worker waits here.
    QMetaObject::invokeMethod(
        dlg.get(),
        [&] {
          now.status = StatusShown();
          now.execute = Item(ids::kExecute)->isEnabled();
          now.preview = dlg->GetMenuCommand(ids::kCmdPreview)->isEnabled();
        },
        Qt::BlockingQueuedConnection);
    seen = now;
    return false;
  });
  dlg->m_strStatus = Cp932("変換正常終了");
  dlg->UpdateData(false);
  std::vector<std::string> third;
  EXPECT_TRUE(WithPreview([&](CPreviewDlg& preview) {
    for (int row = 0; row < preview.m_list.GetItemCount(); ++row) {
      third.push_back(Utf8Of(preview.m_list.GetItemText(row, 2)));
    }
  }));
  platform::fault::ClearHook();
  ASSERT_TRUE(seen.has_value()) << "the plan read nothing";
  EXPECT_TRUE(seen->offTheWindowThread);
  EXPECT_EQ(seen->status, "確認中…");
  EXPECT_FALSE(seen->execute);
  EXPECT_FALSE(seen->preview);
  EXPECT_EQ(third, (std::vector<std::string>{"置き換え (同じ音声)", ""}));
  // Afterwards the line says what it said before, and everything is on again.
  EXPECT_EQ(StatusShown(), "変換正常終了");
  EXPECT_TRUE(Item(ids::kExecute)->isEnabled());
  EXPECT_TRUE(dlg->GetMenuCommand(ids::kCmdPreview)->isEnabled());
}

TEST_F(PreviewWindowTest, TheDialogGrowsWithItsBorderAndRemembersNothing) {
  StartWithAlbum();
  QSize first;
  WithPreview([&](CPreviewDlg& preview) {
    QWidget* client = preview.GetClient();
    first = preview.size();
    const QSize base = client->size();
    EXPECT_EQ(client->minimumSize(), base) << "smaller than its template";
    const QRect list = preview.GetDlgItem(ids::kPreviewList)->geometry();
    const QRect summary = preview.GetDlgItem(ids::kPreviewSummary)->geometry();
    const QRect detail = preview.GetDlgItem(ids::kPreviewDetail)->geometry();
    const QRect close = preview.GetDlgItem(ui::kIdOk)->geometry();
    preview.resize(preview.size() + QSize(120, 60));
    QApplication::processEvents();
    ASSERT_EQ(client->size(), base + QSize(120, 60));
    EXPECT_EQ(preview.GetDlgItem(ids::kPreviewList)->geometry(), list.adjusted(0, 0, 120, 60));
    EXPECT_EQ(preview.GetDlgItem(ids::kPreviewSummary)->geometry(), summary.adjusted(0, 0, 120, 0));
    EXPECT_EQ(preview.GetDlgItem(ids::kPreviewDetail)->geometry(), detail.adjusted(0, 60, 120, 60));
    EXPECT_EQ(preview.GetDlgItem(ui::kIdOk)->geometry(), close.translated(120, 60));
  });
  WithPreview([&](CPreviewDlg& preview) { EXPECT_EQ(preview.size(), first); });
}

TEST_F(PreviewWindowTest, DestinationsShowBelowTheOutputDirectoryAndEachCellGivesItsWholePath) {
  StartWithAlbum();
  WithPreview([&](CPreviewDlg& preview) {
    auto* view = static_cast<QTreeWidget*>(preview.GetDlgItem(ids::kPreviewList));
    ASSERT_EQ(view->topLevelItemCount(), 2);
    QTreeWidgetItem* row = view->topLevelItem(0);
    const std::string source = dir.Host("rip/t1.mp3");
    const std::string destination = dir.Host("out/歌手/夜明け/01 - 第一曲.mp3");
    EXPECT_EQ(row->text(0).toStdString(), source);
    EXPECT_EQ(row->text(1).toStdString(), "歌手/夜明け/01 - 第一曲.mp3");
    EXPECT_EQ(row->toolTip(0).toStdString(), source);
    EXPECT_EQ(row->toolTip(1).toStdString(), destination);
    // A screen reader reads the cell, and hears the whole path.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), destination);
    // The summary is read by what it says.
    QAccessibleInterface* summary =
        QAccessible::queryAccessibleInterface(preview.GetDlgItem(ids::kPreviewSummary));
    EXPECT_EQ(summary->text(QAccessible::Name).toStdString(),
              "作成するディレクトリ: " + dir.Host("out/歌手/夜明け/"));
    QAccessibleInterface* detail =
        QAccessible::queryAccessibleInterface(preview.GetDlgItem(ids::kPreviewDetail));
    EXPECT_NE(detail->text(QAccessible::Name).toStdString().find("2 曲をコピーします"),
              std::string::npos);
    // The path columns cut in the middle.
    EXPECT_NE(dynamic_cast<ui::PathDelegate*>(view->itemDelegateForColumn(0)), nullptr);
    EXPECT_NE(dynamic_cast<ui::PathDelegate*>(view->itemDelegateForColumn(1)), nullptr);
  });
}

TEST(ElidePathTest, APathIsCutInItsDirectoriesAndKeepsItsFileName) {
  const QFontMetrics metrics(QApplication::font());
  const QString name = QStringLiteral("夏の終わりのハーモニー.mp3");
  const QString path =
      QStringLiteral("/home/user/Music/アーティスト名/とても長いアルバムの名前/") + name;
  const int nameRoom = metrics.horizontalAdvance(QStringLiteral("…/") + name);
  struct Case {
    const char* what;
    int width;
  };
  const Case cases[] = {{"room for the name and a little", nameRoom + 30},
                        {"room for the name alone", nameRoom},
                        {"much room but not enough", metrics.horizontalAdvance(path) - 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString shown = ui::ElidePath(path, metrics, c.width);
    EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…/") + name)) << shown.toStdString();
    EXPECT_TRUE(path.startsWith(shown.left(shown.indexOf(QStringLiteral("…")))));
  }
  EXPECT_EQ(ui::ElidePath(path, metrics, metrics.horizontalAdvance(path)), path);
  // Too narrow for the name: the name's middle goes, its start and end stay.
  const QString narrow = ui::ElidePath(path, metrics, nameRoom / 2);
  EXPECT_LE(metrics.horizontalAdvance(narrow), nameRoom / 2);
  EXPECT_TRUE(narrow.startsWith(QStringLiteral("夏"))) << narrow.toStdString();
  EXPECT_TRUE(narrow.endsWith(QStringLiteral(".mp3"))) << narrow.toStdString();
}

}  // namespace
}  // namespace pelorin::testing
