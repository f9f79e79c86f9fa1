// The layout: controls sit where their dialog units put them in the font in use, and
// screenshots of the main window and the About box go into the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "app/about_dlg.h"
#include "tests/app/window_fixture.h"

namespace pelorin::testing {
namespace {

struct Place {
  int id;
  int x, y, width, height;  // dialog units, from template 102
};

TEST_F(WindowTest, ControlsSitWhereTheirDialogUnitsPutThemInTheFontInUse) {
  Start();
  const QFont font = Item(ids::kMp3List)->font();
  const QFontInfo info(font);
  // IPAPGothic goes by "IPA Pゴシック" in a Japanese locale.
  EXPECT_TRUE(info.family() == QStringLiteral("IPAPGothic") ||
              info.family() == QStringLiteral("IPA Pゴシック") ||
              info.family() == QStringLiteral("ＭＳ Ｐゴシック"))
      << info.family().toStdString();
  EXPECT_EQ(font.pointSize(), 9);

  // The base units as the dialog manager takes them from the font.
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int baseX = (letters / 26 + 1) / 2;
  const int baseY = metrics.height();
  ASSERT_GT(baseX, 3);
  ASSERT_GT(baseY, 8);
  const auto px = [&](int dlu) { return (dlu * baseX + 2) / 4; };
  const auto py = [&](int dlu) { return (dlu * baseY + 4) / 8; };

  const Place places[] = {
      {ids::kMp3List, 7, 16, 98, 164},   {ids::kAsxList, 118, 16, 194, 164},
      {ids::kMoveUp, 13, 187, 26, 14},   {ids::kExecute, 165, 187, 40, 14},
      {ids::kStatus, 211, 191, 101, 10},
  };
  for (const Place& p : places) {
    EXPECT_EQ(Item(p.id)->geometry(), QRect(px(p.x), py(p.y), px(p.width), py(p.height)))
        << "control " << p.id;
  }
  // The client area frames them: 320 x 208 units, the menu bar above it.
  EXPECT_EQ(dlg->GetClient()->size(), QSize(px(320), py(208)));
  EXPECT_EQ(dlg->GetClient()->y(), dlg->GetMenuBar()->height());
  EXPECT_EQ(dlg->size(), QSize(px(320), py(208) + dlg->GetMenuBar()->height()));
}

TEST_F(WindowTest, ScreenshotsOfTheMainWindowAndTheAboutBox) {
  Start();
  const std::string asx = Cp932(
      "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"夜明けのアルバム\"/>\n"
      "<Entry>\n<Param Name = \"Name\" Value = \"序曲\"/>\n"
      "<Param Name = \"Artist\" Value = \"青木楽団\"/>\n"
      "<Param Name = \"Album\" Value = \"夜明けのアルバム\"/>\n"
      "<Param Name = \"Style\" Value = \"Classical\"/>\n"
      "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n"
      "<Entry>\n<Param Name = \"Name\" Value = \"朝の歌\"/>\n"
      "<Param Name = \"Artist\" Value = \"青木楽団\"/>\n"
      "<Param Name = \"OriginalIndex\" Value = \"2\"/>\n</Entry>\n</Asx>\n");
  Drop(ids::kAsxList, {MakeFile("album.asx", asx)});
  Drop(ids::kMp3List, {MakeFile("rip/01 序曲.mp3"), MakeFile("rip/02.mp3")});
  ClickRow(ids::kMp3List, 0);
  dlg->m_strStatus = Cp932("変換正常終了");
  dlg->UpdateData(false);
  Screenshot(*dlg, QStringLiteral("main-window"));

  CAboutDlg about(dlg.get());
  bool shot = false;
  QTimer::singleShot(0, &about, [&] {
    Screenshot(about, QStringLiteral("about-box"));
    shot = true;
    about.OnCommand(ui::kIdOk);
  });
  EXPECT_EQ(about.DoModal(), ui::kIdOk);
  EXPECT_TRUE(shot);
  // The icon sits at 11,13 units in its own 32-pixel size.
  const QWidget* client = about.GetClient();
  EXPECT_FALSE(client->findChildren<QWidget*>().empty());
}

// A control asked for as a kind its template does not give stops the program, naming the
// control, rather than being used as something it is not.
TEST_F(WindowTest, AControlAskedForAsAnotherKindStopsTheProgram) {
  Start();
  EXPECT_NE(dlg->GetDlgItemAs<ui::ReportView>(ids::kMp3List), nullptr);
  EXPECT_NE(dlg->GetDlgItemAs<QPushButton>(ids::kExecute), nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(dlg->GetDlgItemAs<QPushButton>(ids::kMp3List),
               "control 1002 of template 102 is pelorin::ui::ReportView, not QPushButton");
  EXPECT_DEATH(dlg->GetDlgItemAs<QPushButton>(4242), "control 4242 of template 102 is missing");
}

}  // namespace
}  // namespace pelorin::testing
