// The tag writer's temporary file is always a new file: whatever is found under its name (a
// symbolic link planted there, a hard link to another file, a failed write's leftover) is never
// opened for writing, so nothing it leads to is emptied or written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "convert/id3v2_writer.h"
#include "tests/support/test_support.h"

namespace pelorin {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

class Id3v2TempNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mp3_ = testing::SampleMp3();
    WriteFile(dir_.Host("a.mp3"), mp3_);
    WriteFile(dir_.Host("precious.txt"), "the user's own file\n");
    entry_.name = "Title";
  }
  int Write() { return WriteId3v2Tag(dir_.Win("a.mp3"), entry_, 0, dir_.Win("pelorin.TMP")); }
  struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
  }

  testing::TempDir dir_;
  std::string mp3_;
  TrackInfo entry_;
};

TEST_F(Id3v2TempNameTest, ASymbolicLinkAtTheNameIsRefusedAndItsTargetKept) {
  for (const std::string target : {"precious.txt", "missing.txt"}) {
    SCOPED_TRACE(target);
    ::unlink(dir_.Host("pelorin.TMP").c_str());
    ASSERT_EQ(::symlink(dir_.Host(target).c_str(), dir_.Host("pelorin.TMP").c_str()), 0);
    const struct stat before = StatOf(dir_.Host("precious.txt"));
    std::error_code reason;
    EXPECT_EQ(WriteId3v2Tag(dir_.Win("a.mp3"), entry_, 0, dir_.Win("pelorin.TMP"),
                            platform::Durability::kCache, {}, &reason),
              0);
    EXPECT_EQ(reason, std::errc::too_many_symbolic_link_levels) << reason.message();
    EXPECT_EQ(ReadFile(dir_.Host("precious.txt")), "the user's own file\n");
    const struct stat after = StatOf(dir_.Host("precious.txt"));
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(ReadFile(dir_.Host("a.mp3")), mp3_);   // the track as it was
    EXPECT_FALSE(Exists(dir_.Host("missing.txt")));  // a dangling link makes no file either
  }
}

TEST_F(Id3v2TempNameTest, ALeftoverIsReplacedByANewFileNotWrittenThrough) {
  // The name is a second link of the user's file: writing into it would change that file.
  ASSERT_EQ(::link(dir_.Host("precious.txt").c_str(), dir_.Host("pelorin.TMP").c_str()), 0);
  ASSERT_EQ(Write(), 1);
  EXPECT_EQ(ReadFile(dir_.Host("precious.txt")), "the user's own file\n");
  EXPECT_EQ(StatOf(dir_.Host("precious.txt")).st_nlink, 1u);  // only the name went
  EXPECT_EQ(ReadFile(dir_.Host("a.mp3")).substr(0, 3), "ID3");
  EXPECT_FALSE(Exists(dir_.Host("pelorin.TMP")));
  // A plain leftover of a failed write is taken away the same way.
  WriteFile(dir_.Host("pelorin.TMP"), "half a tag");
  ASSERT_EQ(Write(), 1);
  EXPECT_FALSE(Exists(dir_.Host("pelorin.TMP")));
}

}  // namespace
}  // namespace pelorin
