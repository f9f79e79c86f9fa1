// Every save of a settings file ends on the disk: the new file flushed, put in place, and then
// the directory that holds the new name flushed, so that a power cut after the save returned
// finds the new file under its name. Each flush is the real call behind the fault seam, so a
// save that leaves one out no longer asks for it here.
#include <gtest/gtest.h>

#include <vector>

#include "platform/fault_injection.h"
#include "platform/name_case.h"
#include "platform/profile_file.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using fault::Op;

struct SaveCase {
  const char* name;
  bool fileThere;  // replacing a file, or creating the first one
};

TEST(DurableSaveTest, ASaveFlushesTheFileThenPlacesItThenFlushesItsDirectory) {
  for (const SaveCase& c : {SaveCase{"replacing", true}, SaveCase{"creating", false}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (c.fileThere) {
      testing::WriteFile(dir.Host("pelorin.INI"), "[Setting]\nMOVE=0\n");
    }
    std::vector<Op> ops;
    fault::SetHook([&ops](Op op) {
      ops.push_back(op);
      return false;
    });
    const bool saved = WritePrivateProfileString("Setting", "MOVE", "1", dir.Win("pelorin.INI"));
    fault::ClearHook();
    ASSERT_TRUE(saved);
    std::vector<Op> durable;
    for (const Op op : ops) {
      if (op == Op::kFlush || op == Op::kRename || op == Op::kFlushDirectory) {
        durable.push_back(op);
      }
    }
    EXPECT_EQ(durable, (std::vector<Op>{Op::kFlush, Op::kRename, Op::kFlushDirectory}));
  }
}

// A save whose directory cannot be flushed is not reported as saved, though the new file is in
// place: the user is told, as for any other failure of the disk.
TEST(DurableSaveTest, ASaveWhoseDirectoryFlushFailsIsReportedAsFailed) {
  testing::TempDir dir;
  testing::WriteFile(dir.Host("pelorin.INI"), "[Setting]\nMOVE=0\n");
  bool failed = false;
  {
    testing::FaultGuard guard(Op::kFlushDirectory);
    failed = !WritePrivateProfileString("Setting", "MOVE", "1", dir.Win("pelorin.INI"));
  }
  EXPECT_TRUE(failed);
}

// The file systems known to compare names byte for byte, beside the common ones: a folder on one
// of them is filed exactly, so "One.mp3" and "ONE.mp3" are two names there.
TEST(NameCaseOfTypeTable, TheLessCommonLinuxFileSystemsCompareBytes) {
  const struct {
    const char* name;
    unsigned long type;
  } exact[] = {
      {"overlayfs", 0x794C7630}, {"ramfs", 0x858458F6}, {"ReiserFS", 0x52654973},
      {"NILFS", 0x3434},         {"eCryptfs", 0xF15F},  {"squashfs", 0x73717368},
  };
  for (const auto& row : exact) {
    EXPECT_EQ(NameCaseOfType(row.type), NameCase::kExact) << row.name;
  }
}

}  // namespace
}  // namespace pelorin::platform
