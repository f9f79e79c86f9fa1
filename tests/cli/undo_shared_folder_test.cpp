// A move out of a folder everyone may write (a stick mounted for all, a shared folder) is
// undone like any other: the undo puts each source back where the run took it from, through a
// held folder, never replacing a name, so others being able to write there changes nothing of
// what it may do. The dry run says the same as the undo then does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "tests/cli/cli_process.h"
#include "tests/support/private_home.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

struct FolderCase {
  const char* name;
  mode_t mode;
};

class UndoSharedFolderTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  PrivateHome home_;
  TempDir dir_;
};

TEST_P(UndoSharedFolderTest, AMoveOutOfItIsUndoneWhole) {
  const std::vector<std::string> files = MakeAlbum(dir_, 3, 64 << 10);
  std::map<std::string, std::string> before;
  for (const std::string& file : files) {
    before[file] = ReadFile(file);
  }
  ASSERT_EQ(::chmod(dir_.Host("rip").c_str(), GetParam().mode), 0);
  const std::string settings = dir_.Host("pelorin.INI");
  ASSERT_EQ(RunCli(AlbumRunArgs(settings, dir_, files, true)).exitCode, 0);
  for (const std::string& file : files) {
    ASSERT_FALSE(Exists(file)) << "the move left " << file;
  }

  const CliResult dry = RunCli({"--settings", settings, "--dry-run", "--undo"});
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  for (const std::string& file : files) {
    EXPECT_NE(dry.out.find("would rebuild\t" + file + "\t"), std::string::npos) << dry.out;
  }
  const CliResult undo = RunCli({"--settings", settings, "--undo"});
  ASSERT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  for (const std::string& file : files) {
    ASSERT_TRUE(Exists(file)) << file << " was not put back\n" << undo.err;
    EXPECT_EQ(ReadFile(file), before[file]) << file;
  }
  EXPECT_FALSE(Exists(dir_.Host("out"))) << "the run's folders were not taken back";
}

INSTANTIATE_TEST_SUITE_P(Modes, UndoSharedFolderTest,
                         ::testing::Values(FolderCase{"OwnerOnly", 0700},
                                           FolderCase{"EveryoneWrites", 0777},
                                           FolderCase{"EveryoneWritesSticky", 01777}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pelorin::testing
