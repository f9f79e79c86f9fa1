// The preview onto a real exFAT stick: a file there under another spelling of a track's name is
// named in the row, with what the run will do to it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <functional>

#include "app/preview_dlg.h"
#include "settings/settings_store.h"
#include "tests/app/window_fixture.h"
#include "tests/support/stick_image.h"

namespace pelorin::testing {
namespace {

class PreviewStickTest : public WindowTest {
 protected:
  void SetUp() override {
    const std::string reason = stick_.Mount(StickType::kExfat, dir.Host());
    if (!reason.empty()) {
      GTEST_SKIP() << "no exFAT stick here: " << reason;
    }
  }
  StickImage stick_;
};

TEST_F(PreviewStickTest, AFileUnderAnotherSpellingIsNamedWithWhatBecomesOfIt) {
  SettingsStore settings;
  settings.m_szIniPath = dir.Win("pelorin.INI");
  settings.SetDefaultSettings();
  settings.m_szOutDir = dir.Win("exfat/out");
  settings.SaveSettings();
  MakeFile("exfat/out/Singer/Dawn/");
  // Other audio under "01 - one.mp3"; the second track's own audio under "02 - TWO.mp3".
  MakeFile("exfat/out/Singer/Dawn/01 - one.mp3", "an older song");
  MakeFile("exfat/out/Singer/Dawn/02 - TWO.mp3", SampleMp3() + "two");
  Start();
  Drop(ids::kAsxList,
       {MakeFile("rip/album.asx",
                 "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"Dawn\"/>\n"
                 "<Param Name = \"Artist\" Value = \"Singer\"/>\n"
                 "<Entry>\n<Param Name = \"Name\" Value = \"One\"/>\n"
                 "<Param Name = \"OriginalIndex\" Value = \"0\"/>\n</Entry>\n"
                 "<Entry>\n<Param Name = \"Name\" Value = \"Two\"/>\n"
                 "<Param Name = \"OriginalIndex\" Value = \"1\"/>\n</Entry>\n</Asx>\n")});
  Drop(ids::kMp3List,
       {MakeFile("rip/t1.mp3", SampleMp3() + "one"), MakeFile("rip/t2.mp3", SampleMp3() + "two")});
  std::vector<std::string> third;
  ASSERT_TRUE(WithPreview([&](CPreviewDlg& preview) {
    for (int row = 0; row < preview.m_list.GetItemCount(); ++row) {
      third.push_back(Utf8Of(preview.m_list.GetItemText(row, 2)));
    }
  })) << "no preview came up";
  EXPECT_EQ(third, (std::vector<std::string>{"ごみ箱へ移す (01 - one.mp3)",
                                             "置き換え (同じ音声) (02 - TWO.mp3)"}));
}

}  // namespace
}  // namespace pelorin::testing
