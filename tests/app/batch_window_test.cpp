// The batch dialog of the window: 「フォルダーを一括変換(&B)...」 asks for a folder through the
// desktop's folder dialog, lists every album folder under it with what it would become, runs
// them on a worker while the dialog lives and counts them, and stops after the track under way.
#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/batch_dlg.h"
#include "platform/fault_injection.h"
#include "tests/app/window_fixture.h"
#include "tests/support/private_home.h"

namespace pelorin::testing {
namespace {

class BatchWindowTest : public WindowTest {
 public:
  void SetUp() override {
    SettingsStore settings;
    settings.m_szIniPath = dir.Win("pelorin.INI");
    settings.SetDefaultSettings();
    settings.m_szOutDir = dir.Win("out");
    MakeFile("out/");
    settings.SaveSettings();
    Start();
    // Two albums of two tracks, one whose counts differ, one folder without a playlist.
    Album("lib/Alpha", "Alpha", 2, {"Track2.mp3", "Track10.mp3"});
    Album("lib/Beta", "Beta", 2, {"b1.mp3", "b2.mp3"});
    Album("lib/Counts", "Counts", 3, {"c1.mp3", "c2.mp3"});
    MakeFile("lib/NoList/x.mp3", SampleMp3());
    services.folderAnswers.push_back(dir.Host("lib"));
  }

  void Album(const std::string& folder, const std::string& title, int entries,
             const std::vector<std::string>& names) {
    std::string asx = "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"" + title +
                      "\"/>\n<Param Name = \"Artist\" Value = \"Band\"/>\n";
    for (int i = 0; i < entries; ++i) {
      asx += "<Entry>\n<Param Name = \"Name\" Value = \"Song " + std::to_string(i + 1) +
             "\"/>\n<Param Name = \"OriginalIndex\" Value = \"" + std::to_string(i) +
             "\"/>\n</Entry>\n";
    }
    MakeFile(folder + "/album.asx", asx + "</Asx>\n");
    for (const std::string& name : names) {
      MakeFile(folder + "/" + name, SampleMp3() + folder + name);
    }
  }

  // Opens the dialog from the menu and runs `act` on it inside its modal loop; false when no
  // batch dialog came up.
  bool WithDialog(const std::function<void(CBatchDlg&)>& act) {
    bool opened = false;
    QTimer::singleShot(0, dlg.get(), [&] {
      auto* batch = dynamic_cast<CBatchDlg*>(QApplication::activeModalWidget());
      if (batch == nullptr) {
        ADD_FAILURE() << "no batch dialog is up";
        if (QWidget* other = QApplication::activeModalWidget()) {
          other->close();
        }
        return;
      }
      opened = true;
      // The listing is made on a worker; the dialog answers meanwhile.
      EXPECT_EQ(Label(*batch, ids::kBatchSummary), "アルバムを探しています…");
      EXPECT_FALSE(batch->GetDlgItem(ids::kBatchExecute)->isEnabled());
      if (!WaitForBatch(*batch)) {
        ADD_FAILURE() << "the listing did not end";
      }
      act(*batch);
      if (batch->isVisible()) {
        batch->EndDialog(ui::kIdCancel);
      }
    });
    dlg->GetMenuCommand(ids::kCmdBatch)->trigger();
    return opened;
  }

  static std::vector<std::vector<std::string>> Rows(const CBatchDlg& batch) {
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < batch.m_list.GetItemCount(); ++row) {
      std::vector<std::string> cells;
      for (int column = 0; column < 5; ++column) {
        cells.push_back(Utf8Of(batch.m_list.GetItemText(row, column)));
      }
      rows.push_back(cells);
    }
    return rows;
  }

  static std::string Label(const CBatchDlg& batch, int id) {
    return static_cast<QLabel*>(batch.GetDlgItem(id))->text().toStdString();
  }

  // Lets the worker run to its end, handling events as the dialog's loop would: its finished
  // signal is what is waited for.
  static bool WaitForBatch(const CBatchDlg& batch) {
    ProcessEventsUntil([&batch] { return !batch.IsRunUnderWay(); });
    return !batch.IsRunUnderWay();
  }

  PrivateHome home;  // the batch's trash and journals, not the user's
};

TEST_F(BatchWindowTest, TheMenuItemFollowsThePreviewAndTheUndo) {
  QAction* item = dlg->GetMenuCommand(ids::kCmdBatch);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text().toStdString(), "フォルダーを一括変換(&B)...");
}

TEST_F(BatchWindowTest, TheDialogListsTheAlbumsRunsThemAndCountsThemAsTheyGo) {
  const auto before = std::filesystem::exists(dir.Host("runs"));
  EXPECT_FALSE(before);
  const bool opened = WithDialog([&](CBatchDlg& batch) {
    // The listing: every folder, its title, tracks, destination and state; nothing touched.
    const auto rows = Rows(batch);
    const std::string out = dir.Host("out") + "/Band/";
    const std::vector<std::vector<std::string>> want = {
        {dir.Host("lib/Alpha"), "Alpha", "2", out + "Alpha/", "可"},
        {dir.Host("lib/Beta"), "Beta", "2", out + "Beta/", "可"},
        {dir.Host("lib/Counts"), "Counts", "2", "",
         "ASXファイル内容とMP3ファイルリストの数が合っていません (" + dir.Host("lib/Counts") +
             "/album.asx: 3 行, 2 個)"},
        {dir.Host("lib/NoList"), "", "", "", "対象外: プレイリスト (*.asx) がありません"},
    };
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[i][0], want[i][0]);
      EXPECT_EQ(rows[i][1], want[i][1]);
      EXPECT_EQ(rows[i][2], want[i][2]);
      EXPECT_EQ(rows[i][3], want[i][3]);
      if (i == 2) {
        EXPECT_EQ(rows[i][4].rfind("ASXファイル内容とMP3ファイルリストの数が合っていません", 0), 0u)
            << rows[i][4];
      } else {
        EXPECT_EQ(rows[i][4], want[i][4]);
      }
    }
    EXPECT_EQ(Label(batch, ids::kBatchSummary), "3 枚のアルバム: 可 2 枚 (4 曲)、不可 1 枚");
    EXPECT_FALSE(std::filesystem::exists(dir.Host("out/Band")));
    // Every control with an id has a name a screen reader says.
    for (const ui::ControlTemplate& control : batch.Template().controls) {
      if (control.id != ui::kIdStatic) {
        QAccessibleInterface* face =
            QAccessible::queryAccessibleInterface(batch.GetDlgItem(control.id));
        ASSERT_NE(face, nullptr);
        EXPECT_NE(face->text(QAccessible::Name).toStdString(), "") << control.id;
      }
    }

    // 実行: on a worker; the dialog answers meanwhile and counts albums and tracks.
    QTest::mouseClick(static_cast<QPushButton*>(batch.GetDlgItem(ids::kBatchExecute)),
                      Qt::LeftButton);
    ASSERT_TRUE(WaitForBatch(batch));
    const auto after = Rows(batch);
    EXPECT_EQ(after[0][4], "完了");
    EXPECT_EQ(after[1][4], "完了");
    EXPECT_EQ(Label(batch, ids::kBatchProgress), "2/2 枚  4/4 曲");
    EXPECT_EQ(Label(batch, ids::kBatchSummary), "完了 2 枚、失敗 0 枚、不可 1 枚、4 曲");
    EXPECT_FALSE(batch.GetDlgItem(ids::kBatchExecute)->isEnabled());
    // 閉じる closes it.
    QTest::mouseClick(static_cast<QPushButton*>(batch.GetDlgItem(ui::kIdCancel)), Qt::LeftButton);
    EXPECT_FALSE(batch.isVisible());
  });
  ASSERT_TRUE(opened);
  ASSERT_EQ(services.folderRequests.size(), 1u);
  // The directory question once for the batch, not once per album.
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].request.buttons, ui::BoxButtons::kYesNo);
  for (const char* name : {"Alpha/01 - Song 1.mp3", "Alpha/02 - Song 2.mp3", "Beta/01 - Song 1.mp3",
                           "Beta/02 - Song 2.mp3"}) {
    EXPECT_TRUE(Exists(dir.Host("out/Band/" + std::string(name)))) << name;
  }
  // Track2 before Track10: the first song is Track2's.
  EXPECT_NE(ReadFile(dir.Host("out/Band/Alpha/01 - Song 1.mp3")).find("lib/AlphaTrack2.mp3"),
            std::string::npos);
}

// Holds the worker at its first rename until the test lets it go: the moment of a stop is a
// step of the run, never a time. Arriving there wakes the dialog's thread.
class RenameHold {
 public:
  RenameHold() : m_dispatcher(QAbstractEventDispatcher::instance()) {
    platform::fault::SetHook([this](platform::fault::Op op) {
      if (op != platform::fault::Op::kRename || m_passed++ != 0) {
        return false;
      }
      std::unique_lock<std::mutex> lock(m_mutex);
      m_reached = true;
      m_dispatcher->wakeUp();
      m_changed.wait(lock, [this] { return m_released; });
      return false;
    });
  }
  ~RenameHold() {
    Release();
    platform::fault::ClearHook();
  }
  bool Reached() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reached;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  QAbstractEventDispatcher* const m_dispatcher;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_reached = false;
  bool m_released = false;
  std::atomic<int> m_passed{0};
};

TEST_F(BatchWindowTest, EscapeStopsTheBatchAfterTheTrackUnderWay) {
  const bool opened = WithDialog([&](CBatchDlg& batch) {
    RenameHold hold;
    QTest::mouseClick(static_cast<QPushButton*>(batch.GetDlgItem(ids::kBatchExecute)),
                      Qt::LeftButton);
    ProcessEventsUntil([&] { return hold.Reached() || !batch.IsRunUnderWay(); });
    ASSERT_TRUE(hold.Reached()) << "the first track never came to its rename";
    // The first track of Alpha is under way: Escape asks for a stop; the dialog stays, and so
    // does the track.
    QTest::keyClick(&batch, Qt::Key_Escape);
    EXPECT_TRUE(batch.isVisible());
    EXPECT_TRUE(batch.IsRunUnderWay());
    EXPECT_FALSE(batch.GetDlgItem(ui::kIdCancel)->isEnabled());
    hold.Release();
    ASSERT_TRUE(WaitForBatch(batch));
    const auto rows = Rows(batch);
    EXPECT_EQ(rows[0][4], "中止 (1 曲済)");
    EXPECT_EQ(rows[1][4], "未実行");
    EXPECT_NE(Label(batch, ids::kBatchSummary).find("中止しました"), std::string::npos);
    EXPECT_TRUE(batch.GetDlgItem(ui::kIdCancel)->isEnabled());
    QTest::keyClick(&batch, Qt::Key_Escape);  // nothing runs now: Escape closes
    EXPECT_FALSE(batch.isVisible());
  });
  ASSERT_TRUE(opened);
  EXPECT_TRUE(Exists(dir.Host("out/Band/Alpha/01 - Song 1.mp3")));
  EXPECT_FALSE(Exists(dir.Host("out/Band/Alpha/02 - Song 2.mp3")));
  EXPECT_FALSE(Exists(dir.Host("out/Band/Beta")));
  // The same folder again takes the batch up where it stopped.
  services.folderAnswers.push_back(dir.Host("lib"));
  ASSERT_TRUE(WithDialog([&](CBatchDlg& batch) {
    QTest::mouseClick(static_cast<QPushButton*>(batch.GetDlgItem(ids::kBatchExecute)),
                      Qt::LeftButton);
    ASSERT_TRUE(WaitForBatch(batch));
    EXPECT_EQ(Rows(batch)[0][4], "完了");
    EXPECT_EQ(Rows(batch)[1][4], "完了");
  }));
  EXPECT_TRUE(Exists(dir.Host("out/Band/Alpha/02 - Song 2.mp3")));
  EXPECT_TRUE(Exists(dir.Host("out/Band/Beta/02 - Song 2.mp3")));
}

}  // namespace
}  // namespace pelorin::testing
