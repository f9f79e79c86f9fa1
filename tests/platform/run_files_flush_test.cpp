// The name changes of the journal and of the undo end on the disk: each flush of a file and of
// the directory holding a changed name is asked of the fault seam, right where it is made, so a
// kill test walks it as a step and a failing disk there is reported, never passed over.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/run_files.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using fault::Op;

struct FlushCase {
  const char* name;
  // Prepares `dir` and returns the operation, true when it says it succeeded.
  std::function<std::function<bool(std::error_code&)>(const testing::TempDir& dir)> prepare;
  std::vector<Op> durable;  // the renames, removals and flushes it asks for, in order
};

std::vector<FlushCase> Cases() {
  return {
      {"a record file's flush",
       [](const testing::TempDir& dir) {
         auto file = std::make_shared<RecordFile>();
         std::error_code ec;
         *file = RecordFile::CreateNew(dir.Win("a.run"), ec);
         EXPECT_FALSE(ec) << ec.message();
         EXPECT_TRUE(file->Append("record", ec));
         return [file](std::error_code& ec) { return file->Flush(ec); };
       },
       {Op::kFlush, Op::kFlushDirectory}},
      {"a rebuilt file's commit",
       [](const testing::TempDir& dir) {
         return [target = dir.Win("rebuilt.mp3")](std::error_code& ec) {
           RebuiltFile file = RebuiltFile::Create(target, ec);
           return !ec && file.Write("bytes", ec) && file.Commit(0644, {1, 0}, {2, 0}, false, ec);
         };
       },
       {Op::kFlush, Op::kRename, Op::kFlushDirectory}},
      {"a rename within a folder",
       [](const testing::TempDir& dir) {
         testing::WriteFile(dir.Host("from.mp3"), "x");
         return [from = dir.Win("from.mp3"), to = dir.Win("to.mp3")](std::error_code& ec) {
           return RenameNoReplace(from, to, ec);
         };
       },
       {Op::kRename, Op::kFlushDirectory}},
      {"a rename between two folders",
       [](const testing::TempDir& dir) {
         testing::MakeDirs(dir.Host("a"));
         testing::MakeDirs(dir.Host("b"));
         testing::WriteFile(dir.Host("a/from.mp3"), "x");
         return [from = dir.Win("a/from.mp3"), to = dir.Win("b/to.mp3")](std::error_code& ec) {
           return RenameNoReplace(from, to, ec);
         };
       },
       {Op::kRename, Op::kFlushDirectory, Op::kFlushDirectory}},
      {"a removed name",
       [](const testing::TempDir& dir) {
         testing::WriteFile(dir.Host("gone.mp3"), "x");
         return [path = dir.Win("gone.mp3")](std::error_code& ec) { return RemoveName(path, ec); };
       },
       {Op::kUnlink, Op::kFlushDirectory}},
      {"a removed directory",
       [](const testing::TempDir& dir) {
         testing::MakeDirs(dir.Host("empty"));
         return [path = dir.Win("empty")](std::error_code& ec) {
           return RemoveEmptyDirectory(path, ec);
         };
       },
       {Op::kUnlink, Op::kFlushDirectory}},
      {"made directories",
       [](const testing::TempDir& dir) {
         testing::MakeDirs(dir.Host("state"));
         return [path = dir.Win("state/pelorin/runs")](std::error_code& ec) {
           return CreateDirectories(path, ec);
         };
       },
       {Op::kFlushDirectory, Op::kFlushDirectory}},
  };
}

std::vector<Op> DurableOnly(const std::vector<Op>& ops) {
  std::vector<Op> durable;
  for (const Op op : ops) {
    if (op == Op::kFlush || op == Op::kRename || op == Op::kUnlink || op == Op::kFlushDirectory) {
      durable.push_back(op);
    }
  }
  return durable;
}

TEST(RunFilesFlushTest, EveryNameChangeAsksForItsFlushesAfterIt) {
  for (const FlushCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto operation = c.prepare(dir);
    std::vector<Op> ops;
    fault::SetHook([&ops](Op op) {
      ops.push_back(op);
      return false;
    });
    std::error_code ec;
    const bool done = operation(ec);
    fault::ClearHook();
    EXPECT_TRUE(done) << ec.message();
    EXPECT_EQ(DurableOnly(ops), c.durable);
  }
}

// Each flush in turn fails as a failing disk would: the operation says so (EIO), whatever it
// had already changed.
TEST(RunFilesFlushTest, AFailedFlushIsReportedAsAFailure) {
  for (const FlushCase& c : Cases()) {
    int flushes = 0;
    for (const Op op : c.durable) {
      flushes += op == Op::kFlush || op == Op::kFlushDirectory ? 1 : 0;
    }
    for (int failing = 1; failing <= flushes; ++failing) {
      SCOPED_TRACE(std::string(c.name) + ", flush " + std::to_string(failing) + " failing");
      testing::TempDir dir;
      const auto operation = c.prepare(dir);
      int seen = 0;
      fault::SetHook([&seen, failing](Op op) {
        return (op == Op::kFlush || op == Op::kFlushDirectory) && ++seen == failing;
      });
      std::error_code ec;
      const bool done = operation(ec);
      fault::ClearHook();
      EXPECT_FALSE(done);
      EXPECT_EQ(ec, std::error_code(EIO, std::generic_category())) << ec.message();
    }
  }
}

}  // namespace
}  // namespace pelorin::platform
