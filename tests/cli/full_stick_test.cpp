// A stick that fills up during a copy keeps nothing of ours, on each of the user-space stick
// drivers (ntfs-3g refuses the unlink of a file on a full disk: the partial file is emptied
// first), and a source on a stick that a writer holds open is not moved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/stick_image.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

class FullStickTest : public ::testing::TestWithParam<StickType> {
 protected:
  void SetUp() override {
    const std::string reason = stick_.Mount(GetParam(), dir_.Host());
    if (!reason.empty()) {
      GTEST_SKIP() << reason;
    }
  }
  std::vector<std::string> OutArgs(const std::vector<std::string>& files, bool move) const {
    std::vector<std::string> args = AlbumRunArgs(dir_.Host("pelorin.INI"), dir_, files, move);
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--out") {
        args[i + 1] = stick_.MountPoint();
      }
    }
    args.insert(args.begin(), "--no-journal");
    return args;
  }
  TempDir dir_;
  StickImage stick_;
};

TEST_P(FullStickTest, AFullStickKeepsNoPartialFile) {
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(stick_.MountPoint().c_str(), &vfs), 0);
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (free == 0) {
    GTEST_SKIP() << "this driver (fusefat) gives no free-space figure to fill the stick by";
  }
  ASSERT_GT(free, 256u << 10);
  // Filled to within 128 KiB; the track is larger than what is left.
  WriteFile(stick_.MountPoint() + "/filler.bin", std::string(free - (128 << 10), 'f'));
  const std::vector<std::string> files = MakeAlbum(dir_, 1, 1 << 20);
  const CliResult result = RunCli(OutArgs(files, false));
  EXPECT_EQ(result.exitCode, 16) << result.err;
  EXPECT_NE(result.err.find("ディスクに空きがありません"), std::string::npos) << result.err;
  for (const std::string& name : Names(stick_.MountPoint() + "/A/B")) {
    EXPECT_NE(name.rfind(".pelorin-partial-", 0), 0u) << "left behind: " << name;
  }
  EXPECT_TRUE(Exists(files[0]));
}

TEST_P(FullStickTest, ASourceOnTheStickHeldOpenForWritingIsNotMoved) {
  MakeDirs(stick_.MountPoint() + "/rip");
  const std::vector<std::string> made = MakeAlbum(dir_, 2, 32 << 10);
  std::vector<std::string> files;
  for (const std::string& file : made) {
    const std::string onStick = stick_.MountPoint() + "/rip/" + file.substr(file.rfind('/') + 1);
    WriteFile(onStick, ReadFile(file));
    files.push_back(onStick);
  }
  const std::string original = ReadFile(files[1]);
  const int writer = ::open(files[1].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const CliResult result = RunCli(OutArgs(files, true));
  ::close(writer);
  EXPECT_EQ(result.exitCode, 17) << result.err;
  EXPECT_TRUE(Exists(files[0])) << "the album was not refused whole";
  EXPECT_EQ(ReadFile(files[1]), original);
}

INSTANTIATE_TEST_SUITE_P(Sticks, FullStickTest,
                         ::testing::Values(StickType::kFat, StickType::kExfat, StickType::kNtfs),
                         [](const ::testing::TestParamInfo<StickType>& info) {
                           return std::string(StickTypeName(info.param));
                         });

}  // namespace
}  // namespace pelorin::testing
