// Which trash folder at the top of a stick would take a file, as the plan judges it before a run,
// held against what GIO's g_file_trash then does with it on the test file system: a shared
// .Trash is used only with its sticky bit, a .Trash-UID only when it is our own real folder;
// where the plan refuses, GIO takes the file nowhere either.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/trash.h"
#include "platform/win_path.h"
#include "tests/support/stick_mount.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

namespace fs = std::filesystem;

struct TrashCase {
  const char* name;
  // Lays out the top of the stick (`backing`: the folder under the mount) before the file goes.
  std::function<void(const std::string& backing)> layOut;
  TrashRefusal refusal;
  const char* trash;  // the trash folder, relative to the top, where the plan and GIO put it
};

std::string Uid() {
  return std::to_string(::getuid());
}

TEST(TrashRulesTest, ThePlansChoiceOfADriveTrashIsGiosOwn) {
  const TrashCase cases[] = {
      {"nothing there yet: .Trash-UID made", [](const std::string&) {}, TrashRefusal::kNone,
       ".Trash-UID"},
      {"shared .Trash with the sticky bit",
       [](const std::string& top) {
         testing::MakeDirs(top + "/.Trash");
         fs::permissions(top + "/.Trash", fs::perms::all | fs::perms::sticky_bit);
       },
       TrashRefusal::kNone, ".Trash/UID"},
      {"shared .Trash without the sticky bit",
       [](const std::string& top) {
         testing::MakeDirs(top + "/.Trash");
         fs::permissions(top + "/.Trash", fs::perms::all);
       },
       TrashRefusal::kNone, ".Trash-UID"},
      {".Trash-UID a symbolic link to a folder",
       [](const std::string& top) {
         testing::MakeDirs(top + "/elsewhere");
         fs::create_directory_symlink("elsewhere", top + "/.Trash-" + Uid());
       },
       TrashRefusal::kNoDriveTrash, nullptr},
      {".Trash-UID another user's",
       [](const std::string& top) {
         testing::MakeDirs(top + "/.Trash-" + Uid());
         ASSERT_EQ(::chown((top + "/.Trash-" + Uid()).c_str(), ::getuid() + 1, ::getgid()), 0);
       },
       TrashRefusal::kNoDriveTrash, nullptr},
  };
  for (const TrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::StickMount stick;
    const std::string reason = stick.Mount(dir.Host("stick-data"), dir.Host("stick"));
    if (!reason.empty()) {
      GTEST_SKIP() << "no test file system: " << reason;
    }
    c.layOut(dir.Host("stick-data"));
    testing::MakeDirs(dir.Host("stick/music"));
    testing::WriteFile(dir.Host("stick/music/a.mp3"), "the old file");
    const std::string file = dir.Win("stick/music/a.mp3");

    const TrashPlan plan = PlanTrash(file);
    EXPECT_EQ(plan.refusal, c.refusal);
    std::error_code ec;
    std::string gioReason;
    const std::optional<TrashedFile> trashed = MoveToTrash(file, ec, gioReason);
    if (c.trash == nullptr) {
      // GIO takes it nowhere: the file stays, no trash of ours or the link's folder holds it.
      EXPECT_FALSE(trashed) << "GIO trashed what the plan refused";
      EXPECT_TRUE(testing::Exists(dir.Host("stick/music/a.mp3")));
      EXPECT_FALSE(testing::Exists(dir.Host("stick-data/elsewhere/files/a.mp3")));
      continue;
    }
    std::string where = c.trash;
    where.replace(where.find("UID"), 3, Uid());
    EXPECT_EQ(plan.trashDirectory, dir.Win("stick/" + where));
    ASSERT_TRUE(trashed) << ec.message() << " " << gioReason;
    EXPECT_EQ(testing::ReadFile(dir.Host("stick-data/" + where + "/files/a.mp3")), "the old file");
    EXPECT_EQ(trashed->file, dir.Win("stick/" + where + "/files/a.mp3"));
    EXPECT_FALSE(testing::Exists(dir.Host("stick/music/a.mp3")));
  }
}

// As an ordinary user (the kernel checks no modes for root), with the home trash's info/ folder
// not writable: the plan refuses the home trash, and GIO, asked all the same, trashes nothing.
// The look is made in a fresh process of this program (GLib reads $HOME and $XDG_DATA_HOME
// once per process), which runs the test below and prints what it found.
TEST(TrashRulesTest, AHomeTrashWhoseInfoFolderIsNotWritableIsRefusedAsGioRefusesIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to lay out another user's home; as that user it runs alone";
  }
  if (::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "no setpriv (Debian: util-linux)";
  }
  constexpr uid_t kUser = 65534;
  testing::TempDir dir;
  fs::permissions(dir.Host(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string home = dir.Host("user/home");
  const std::string trash = home + "/.local/share/Trash";
  testing::MakeDirs(trash + "/files");
  testing::MakeDirs(trash + "/info");
  testing::MakeDirs(dir.Host("user/music"));
  testing::WriteFile(dir.Host("user/music/a.mp3"), "the old file");
  for (const auto& entry : fs::recursive_directory_iterator(dir.Host("user"))) {
    ASSERT_EQ(::chown(entry.path().c_str(), kUser, kUser), 0);
  }
  ASSERT_EQ(::chown(dir.Host("user").c_str(), kUser, kUser), 0);
  fs::permissions(trash + "/info", fs::perms::owner_read | fs::perms::owner_exec);

  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string output = dir.Host("probe.txt");
  const std::string command =
      "HOME='" + home + "' XDG_DATA_HOME='" + home + "/.local/share' PELORIN_TRASH_PROBE='" +
      dir.Host("user/music/a.mp3") +
      "' ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 --regid=65534 --clear-groups '" +
      std::string(self) +
      "' --gtest_also_run_disabled_tests "
      "--gtest_filter=TrashRulesTest.DISABLED_ProbeTheHomeTrash > '" +
      output + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << testing::ReadFile(output);
  const std::string probe = testing::ReadFile(output);
  EXPECT_NE(probe.find("plan: home trash unfit"), std::string::npos) << probe;
  EXPECT_NE(probe.find("gio: not trashed"), std::string::npos) << probe;
  EXPECT_EQ(testing::ReadFile(dir.Host("user/music/a.mp3")), "the old file");
  EXPECT_TRUE(testing::Names(trash + "/files").empty());
}

// The probe of the test above, in its own process as the ordinary user.
TEST(TrashRulesTest, DISABLED_ProbeTheHomeTrash) {
  const char* host = std::getenv("PELORIN_TRASH_PROBE");
  ASSERT_NE(host, nullptr);
  const std::optional<std::string> file = FromHostPath(host);
  ASSERT_TRUE(file);
  const TrashPlan plan = PlanTrash(*file);
  std::printf("plan: %s\n",
              plan.refusal == TrashRefusal::kHomeTrashUnfit ? "home trash unfit" : "other");
  std::error_code ec;
  std::string reason;
  std::printf("gio: %s\n", MoveToTrash(*file, ec, reason) ? "trashed" : "not trashed");
}

}  // namespace
}  // namespace pelorin::platform
