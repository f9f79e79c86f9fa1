// A step puts its file only where its plan saw it may: over a name that was free only while it is
// still free, over a file only when it is the very file the plan saw. Anything else found there
// (another run's file, a file changed since) stays as it is, and the step says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_ops.h"
#include "platform/staged_file.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using fault::Op;
using pelorin::testing::Exists;
using pelorin::testing::Names;
using pelorin::testing::ReadFile;
using pelorin::testing::TempDir;
using pelorin::testing::WriteFile;

// What happens to the target between the plan's look and the commit.
enum class Meanwhile {
  kNothing,       // as the plan saw it
  kNameTaken,     // another program created the name (the plan saw it free)
  kFileReplaced,  // another program put a new file in place of the planned one
  kFileChanged,   // the planned file was rewritten in place (same inode, other bytes)
  kFileRemoved,   // the planned file went away
};

struct RuleCase {
  const char* name;
  bool existsInPlan;  // a file was at the target when the plan looked
  Meanwhile meanwhile;
  bool placed;  // the commit puts the new file there
};

constexpr RuleCase kCases[] = {
    {"free and still free", false, Meanwhile::kNothing, true},
    {"free, then taken", false, Meanwhile::kNameTaken, false},
    {"planned file still there", true, Meanwhile::kNothing, true},
    {"planned file replaced by another", true, Meanwhile::kFileReplaced, false},
    {"planned file rewritten in place", true, Meanwhile::kFileChanged, false},
    {"planned file gone", true, Meanwhile::kFileRemoved, true},
};

// Replaces the file at `host` by a new file (a new inode) holding `bytes`, as a program that
// writes a temporary file and renames it does.
void PutNewFile(const std::string& host, const std::string& bytes) {
  const std::string temp = host + ".other-tmp";
  WriteFile(temp, bytes);
  ASSERT_EQ(std::rename(temp.c_str(), host.c_str()), 0);
}

void Act(Meanwhile meanwhile, const std::string& host) {
  switch (meanwhile) {
    case Meanwhile::kNothing:
      break;
    case Meanwhile::kNameTaken:
    case Meanwhile::kFileReplaced:
      PutNewFile(host, "another program's file");
      break;
    case Meanwhile::kFileChanged:
      WriteFile(host, "the planned file, rewritten in place and longer");
      break;
    case Meanwhile::kFileRemoved:
      ASSERT_EQ(::unlink(host.c_str()), 0);
      break;
  }
}

// The rule a plan would make: the file it saw, or a free name.
TargetRule PlanFor(const TempDir& dir, std::string_view name, bool existsInPlan) {
  if (!existsInPlan) {
    return TargetRule::Free();
  }
  const std::optional<SeenFile> seen = SeenFileAt(dir.Win(name));
  EXPECT_TRUE(seen.has_value());
  return seen ? TargetRule::Replacing(*seen) : TargetRule::Free();
}

// What is at the target after a refused commit: what the other program left there.
std::string Expected(const RuleCase& c) {
  return c.meanwhile == Meanwhile::kFileChanged ? "the planned file, rewritten in place and longer"
                                                : "another program's file";
}

class CommitRuleTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { fault::ClearHook(); }
  // Unnamed files (O_TMPFILE) where the parameter is true, a hidden sibling as on a stick where
  // it is false.
  void UseHiddenSibling() {
    if (!GetParam()) {
      fault::SetHook([](Op op) { return op == Op::kUnnamedFile; });
    }
  }
};

TEST_P(CommitRuleTest, AStagedFileTakesOnlyWhatThePlanAllows) {
  for (const RuleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir.Host("t.mp3");
    if (c.existsInPlan) {
      WriteFile(target, "the planned file");
    }
    const TargetRule rule = PlanFor(dir, "t.mp3", c.existsInPlan);
    UseHiddenSibling();
    StagedFile out = StagedFile::Create(dir.Win("t.mp3"));
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(out.Write("new bytes", 9));
    Act(c.meanwhile, target);
    const bool committed = out.Commit(Durability::kDisk, {}, rule);
    const std::error_code left = out.Abandon();
    fault::ClearHook();
    EXPECT_FALSE(left);
    EXPECT_EQ(committed, c.placed);
    if (c.placed) {
      EXPECT_EQ(ReadFile(target), "new bytes");
    } else {
      EXPECT_TRUE(out.Unplanned());
      EXPECT_EQ(out.ErrorCode(), std::errc::file_exists);
      EXPECT_EQ(ReadFile(target), Expected(c)) << "the other file was touched";
    }
    // Nothing of ours is left beside it: the old file of a replace, or the refused new one.
    EXPECT_EQ(Names(dir.Host()), std::vector<std::string>{"t.mp3"});
  }
}

TEST_P(CommitRuleTest, ACopyTakesOnlyWhatThePlanAllows) {
  for (const RuleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Host("src.mp3"), "new bytes");
    const std::string target = dir.Host("t.mp3");
    if (c.existsInPlan) {
      WriteFile(target, "the planned file");
    }
    CopyReport report;
    report.target = PlanFor(dir, "t.mp3", c.existsInPlan);
    Act(c.meanwhile, target);
    std::error_code ec;
    const bool copied =
        CopyFile(dir.Win("src.mp3"), dir.Win("t.mp3"), false, Durability::kDisk, ec, &report);
    EXPECT_EQ(copied, c.placed) << ec.message();
    if (c.placed) {
      EXPECT_EQ(ReadFile(target), "new bytes");
    } else {
      EXPECT_TRUE(report.unplanned);
      EXPECT_EQ(ec, std::errc::file_exists);
      EXPECT_EQ(ReadFile(target), Expected(c));
    }
    EXPECT_EQ(Names(dir.Host()), (std::vector<std::string>{"src.mp3", "t.mp3"}));
  }
}

// Between the look and the exchange another program puts its own file at the name: the exchange
// takes that file out, the check sees it is not the planned one, and it goes back.
TEST_P(CommitRuleTest, AFileSlippedInBeforeTheExchangeIsPutBack) {
  TempDir dir;
  const std::string target = dir.Host("t.mp3");
  WriteFile(target, "the planned file");
  const TargetRule rule = PlanFor(dir, "t.mp3", true);
  UseHiddenSibling();
  StagedFile out = StagedFile::Create(dir.Win("t.mp3"));
  ASSERT_TRUE(out.IsOpen());
  ASSERT_EQ(out.IsUnnamed(), GetParam());
  ASSERT_TRUE(out.Write("new bytes", 9));
  // The exchange is the last rename the commit asks for: an unnamed file is given its hidden
  // name first, a hidden sibling already has it.
  const int exchangeAt = out.IsUnnamed() ? 2 : 1;
  int renames = 0;
  fault::SetHook([&](Op op) {
    if (op == Op::kRename && ++renames == exchangeAt) {
      PutNewFile(target, "slipped in");
    }
    return false;
  });
  EXPECT_FALSE(out.Commit(Durability::kDisk, {}, rule));
  fault::ClearHook();
  EXPECT_EQ(renames, exchangeAt + 1) << "no exchange back";
  EXPECT_TRUE(out.Unplanned());
  EXPECT_FALSE(out.IsPlaced());
  EXPECT_EQ(ReadFile(target), "slipped in");
  EXPECT_FALSE(out.Abandon());
  EXPECT_EQ(Names(dir.Host()), std::vector<std::string>{"t.mp3"});
}

// A move by rename into a name the plan saw free: refused once it is taken, the source kept.
TEST_P(CommitRuleTest, ARenamedSourceNeverLandsOnANameTakenSince) {
  TempDir dir;
  WriteFile(dir.Host("src.mp3"), "the source");
  SourceFile source = SourceFile::Open(dir.Win("src.mp3"), true);
  ASSERT_TRUE(source.IsOpen());
  PutNewFile(dir.Host("t.mp3"), "another program's file");
  EXPECT_EQ(source.MoveTo(dir.Win("t.mp3"), Durability::kDisk, {}, TargetRule::Free()),
            SourceFile::MoveResult::kFailed);
  EXPECT_TRUE(source.Unplanned());
  EXPECT_EQ(ReadFile(dir.Host("src.mp3")), "the source");
  EXPECT_EQ(ReadFile(dir.Host("t.mp3")), "another program's file");
  // A planned replace is never a rename: the old file would be left at the source's name.
  const std::optional<SeenFile> seen = SeenFileAt(dir.Win("t.mp3"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(source.MoveTo(dir.Win("t.mp3"), Durability::kDisk, {}, TargetRule::Replacing(*seen)),
            SourceFile::MoveResult::kFailed);
  EXPECT_EQ(ReadFile(dir.Host("src.mp3")), "the source");
}

INSTANTIATE_TEST_SUITE_P(Files, CommitRuleTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Unnamed") : std::string("Hidden");
                         });

// A step that no plan checked replaces as a copy always did.
TEST(CommitRuleTest, AnUnplannedCommitStillReplaces) {
  TempDir dir;
  WriteFile(dir.Host("t.mp3"), "an older copy");
  StagedFile out = StagedFile::Create(dir.Win("t.mp3"));
  ASSERT_TRUE(out.Write("new bytes", 9));
  EXPECT_TRUE(out.Commit(Durability::kCache));
  EXPECT_EQ(ReadFile(dir.Host("t.mp3")), "new bytes");
}

}  // namespace
}  // namespace pelorin::platform
