// One snapshot of a file's state for every look this layer takes (at the name, through a link,
// at an opened source), and one test of "still the same file with the same bytes".
#include "platform/file_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_ops.h"
#include "platform/run_files.h"
#include "platform/staged_file.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using pelorin::testing::WriteFile;

FileFacts Base() {
  FileFacts facts;
  facts.identity = {7, 42};
  facts.size = 1000;
  facts.mode = 0644;
  facts.accessed = {100, 1};
  facts.modified = {200, 2};
  facts.changed = {300, 3};
  facts.regular = true;
  return facts;
}

TEST(FileFacts, TheSameContentIsTheSameFileSizeAndChangeTimeAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(FileFacts&)> change;
    bool same;
  };
  const Case cases[] = {
      {"nothing", [](FileFacts&) {}, true},
      {"another device", [](FileFacts& f) { f.identity.device = 8; }, false},
      {"another inode", [](FileFacts& f) { f.identity.inode = 43; }, false},
      {"another size", [](FileFacts& f) { f.size = 999; }, false},
      {"changed a second later", [](FileFacts& f) { f.changed.tv_sec = 301; }, false},
      {"changed a nanosecond later", [](FileFacts& f) { f.changed.tv_nsec = 4; }, false},
      // A rename moves nothing of these; a link and the file it names are one file.
      {"read at another time",
       [](FileFacts& f) {
         f.accessed = {900, 9};
       },
       true},
      {"another modification time",
       [](FileFacts& f) {
         f.modified = {901, 9};
       },
       true},
      {"other permissions", [](FileFacts& f) { f.mode = 0444; }, true},
      {"looked at through a link", [](FileFacts& f) { f.link = true; }, true},
  };
  for (const Case& c : cases) {
    FileFacts now = Base();
    c.change(now);
    EXPECT_EQ(now.SameContentAs(Base()), c.same) << c.what;
    EXPECT_EQ(Base().SameContentAs(now), c.same) << c.what;
  }
}

TEST(FileFacts, ReadOnlyIsTheMissingOwnerWriteBit) {
  for (const auto& [mode, readOnly] : {std::pair{0644u, false}, std::pair{0444u, true},
                                       std::pair{0200u, false}, std::pair{0577u, true}}) {
    FileFacts facts;
    facts.mode = mode;
    EXPECT_EQ(facts.ReadOnly(), readOnly) << std::oct << mode;
  }
}

// The three looks describe one file alike: the name's own look, the look through a link to it,
// and the source opened through that link; only the look at the link's own name describes the
// link.
TEST(FileFacts, EveryLookAtAFileDescribesItAlike) {
  pelorin::testing::TempDir dir;
  WriteFile(dir.Host("a.mp3"), "abcdef");
  ASSERT_EQ(::chmod(dir.Host("a.mp3").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("a.mp3", dir.Host("link.mp3").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(dir.Host("a.mp3").c_str(), &st), 0);

  std::error_code ec;
  const std::optional<FileFacts> named = FactsOf(dir.Win("a.mp3"), ec);
  const std::optional<FileFacts> followed = StatusOf(dir.Win("link.mp3"), ec);
  const std::optional<FileFacts> ofLink = FactsOf(dir.Win("link.mp3"), ec);
  ASSERT_TRUE(named && followed && ofLink) << ec.message();

  for (const FileFacts* facts : {&*named, &*followed}) {
    EXPECT_EQ(facts->identity.device, static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(facts->identity.inode, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(facts->size, 6u);
    EXPECT_EQ(facts->mode, 0444u);
    EXPECT_TRUE(SameTime(facts->modified, st.st_mtim));
    EXPECT_TRUE(SameTime(facts->changed, st.st_ctim));
    EXPECT_TRUE(facts->regular);
    EXPECT_FALSE(facts->directory);
    EXPECT_TRUE(facts->ReadOnly());
  }
  EXPECT_FALSE(named->link);
  EXPECT_TRUE(followed->link);
  EXPECT_TRUE(followed->SameContentAs(*named));

  EXPECT_TRUE(ofLink->link);
  EXPECT_FALSE(ofLink->regular);
  EXPECT_FALSE(ofLink->SameContentAs(*named));

  SourceFile source = SourceFile::Open(dir.Win("link.mp3"), false);
  ASSERT_TRUE(source.IsOpen()) << source.ErrorCode().message();
  EXPECT_TRUE(source.IsLink());
  EXPECT_EQ(source.Size(), 6u);
  EXPECT_TRUE(source.IsReadOnly());
  EXPECT_FALSE(source.ChangedSinceOpen(ec)) << ec.message();
  // Grown through the link's file: the size tells, whatever the clock's grain.
  ASSERT_EQ(::chmod(dir.Host("a.mp3").c_str(), 0644), 0);
  WriteFile(dir.Host("a.mp3"), "abcdefg");
  EXPECT_TRUE(source.ChangedSinceOpen(ec));
}

}  // namespace
}  // namespace pelorin::platform
