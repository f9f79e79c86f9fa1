// A run into a read-only medium says so, also where the folder it would make is missing: the
// user looks at the stick's switch or the mount, not for a folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

TEST(ReadOnlyMediumTest, AMissingFolderOnAReadOnlyMountIsNamedReadOnly) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a read-only file system needs root";
  }
  TempDir dir;
  const std::vector<std::string> files = MakeAlbum(dir, 2, 16 << 10);
  MakeDirs(dir.Host("ro"));
  // The tmpfs is read-only from the start and so stays empty: ro/missing neither exists nor can be
  // made, and both error texts checked below are plausible answers.
  if (::mount("tmpfs", dir.Host("ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    int exitCode;
  };
  // The dry run must fail with the same status as the real run, 15; with --no-makedir the status
  // is 16, yet the message must name the same cause.
  const Case cases[] = {
      {"the album folder to be made, dry run", {"--dry-run"}, 15},
      {"the album folder to be made", {}, 15},
      {"the output folder itself missing", {"--no-makedir"}, 16},
  };
  // Keep the checks in this loop as EXPECT: a failing ASSERT would return from the test before the
  // unmount and leave the tmpfs mounted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = AlbumRunArgs(dir.Host("pelorin.INI"), dir, files, false);
    // The value follows its option, so the loop stops one short of the end: with two arguments
    // only i = 0 is tried and args[1] replaced.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--out") {
        args[i + 1] = dir.Host("ro/missing/music");
      }
    }
    args.insert(args.begin(), c.extra.begin(), c.extra.end());
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find("読み取り専用のファイルシステムです"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("ファイルまたはディレクトリがありません"), std::string::npos)
        << result.err;
  }
  ::umount2(dir.Host("ro").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace pelorin::testing
