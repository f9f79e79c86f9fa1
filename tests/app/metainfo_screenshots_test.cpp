// The screenshots the software centre shows (dist/screenshots, named in the AppStream metainfo):
// taken here from the real window, and the shipped ones must still look like it. With
// PELORIN_UPDATE_SCREENSHOTS=1 the fresh ones replace the shipped ones (dist/update-screenshots).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "tests/app/window_fixture.h"
#include "ui/property_sheet.h"

namespace pelorin::testing {
namespace {

bool Updating() {
  const char* update = std::getenv("PELORIN_UPDATE_SCREENSHOTS");
  return update != nullptr && std::string_view(update) == "1";
}

// Saves the window's picture beside the build's other screenshots, then holds it against the
// shipped one of the same name, or ships it when updating.
void Compare(QWidget& window, const QString& name) {
  const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(fresh.isNull());
  const QString built = SaveScreenshot(fresh, QStringLiteral("metainfo-") + name);
  ASSERT_FALSE(built.isEmpty()) << "metainfo-" << name.toStdString();
  const QString shipped = QStringLiteral(PELORIN_SHIPPED_SCREENSHOT_DIR "/%1.png").arg(name);
  if (Updating()) {
    ASSERT_TRUE(fresh.save(shipped)) << shipped.toStdString();
    return;
  }
  const std::string remedy =
      " (" + built.toStdString() + " is the window now; dist/update-screenshots ships it)";
  const QImage old = QImage(shipped).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(old.isNull()) << shipped.toStdString() << " is missing" << remedy;
  ASSERT_EQ(old.size(), fresh.size()) << shipped.toStdString() << remedy;
  long differing = 0;
  for (int y = 0; y < fresh.height(); ++y) {
    for (int x = 0; x < fresh.width(); ++x) {
      differing += fresh.pixel(x, y) != old.pixel(x, y) ? 1 : 0;
    }
  }
  // The same widgets on the same offscreen platform paint the same pixels; a moved control, a
  // changed text or another font shows as far more than this.
  const long allowed = static_cast<long>(fresh.width()) * fresh.height() / 200;
  EXPECT_LE(differing, allowed) << shipped.toStdString() << ": " << differing << " pixels differ"
                                << remedy;
}

std::string Entry(const char* title, const char* index) {
  return std::string("<Entry>\n<Param Name = \"Name\" Value = \"") + title +
         "\"/>\n<Param Name = \"Artist\" Value = \"青木楽団\"/>\n"
         "<Param Name = \"Album\" Value = \"夜明けのアルバム\"/>\n"
         "<Param Name = \"Style\" Value = \"Classical\"/>\n"
         "<Param Name = \"OriginalIndex\" Value = \"" +
         index + "\"/>\n</Entry>\n";
}

TEST_F(WindowTest, MetainfoScreenshotsShowTheWindowAsItIs) {
  MakeFile("pelorin.INI",
           "[Setting]\nMOVE=0\nTAG=1\nTAGV11=1\nTAGV20=1\nMAKEDIR=1\nCHGFILE=1\n"
           "OUTDIR=Z:\\home\\me\\Music\nDIRINDEX=1\nFILEINDEX=1\n");
  Start();
  const std::string asx =
      Cp932("<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"夜明けのアルバム\"/>\n" +
            Entry("序曲", "0") + Entry("朝の歌", "1") + Entry("川のほとり", "2") +
            Entry("風の舞", "3") + Entry("夜明け", "4") + "</Asx>\n");
  Drop(ids::kAsxList, {MakeFile("album.asx", asx)});
  // Names as a user's rip folder holds them; the list takes them without opening them.
  Drop(ids::kMp3List, {"/home/me/rip/01.mp3", "/home/me/rip/02.mp3", "/home/me/rip/03.mp3",
                       "/home/me/rip/04.mp3", "/home/me/rip/05.mp3"});
  ASSERT_EQ(View(ids::kMp3List)->topLevelItemCount(), 5);
  ASSERT_EQ(View(ids::kAsxList)->topLevelItemCount(), 5);
  ClickRow(ids::kMp3List, 2);
  dlg->m_strStatus = Cp932("変換正常終了");
  dlg->UpdateData(false);
  Compare(*dlg, QStringLiteral("main"));

  bool shot = false;
  QTimer::singleShot(0, dlg.get(), [&] {
    auto* sheet = dynamic_cast<ui::PropertySheet*>(QApplication::activeModalWidget());
    if (sheet == nullptr) {
      ADD_FAILURE() << "no settings sheet is up";
      return;
    }
    QApplication::setActiveWindow(sheet);
    Compare(*sheet, QStringLiteral("settings"));
    shot = true;
    sheet->reject();
  });
  ClickButton(ids::kSettings);
  EXPECT_TRUE(shot);
}

}  // namespace
}  // namespace pelorin::testing
