// The order of a move's durable steps, seen from outside the program: the system calls that
// strace records while pelorin-cli moves one track. The new file is flushed before it gets its
// name, the name is flushed (its directory) before the source goes, and the source goes last.
// A flush that the code still asks the fault seam about but no longer makes shows here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/test_support.h"

namespace pelorin::testing {
namespace {

// One line of strace -f -y: "PID call(args) = result", a descriptor shown as "N</path>".
struct Call {
  std::string name;
  std::string args;
  bool succeeded = false;
};

std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream in(path);
  std::string line;
  // A call that another process's interrupted is shown in two halves: "PID call(args
  // <unfinished ...>" and later "PID <... call resumed>rest".
  std::map<std::string, std::string> unfinished;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) {
      continue;
    }
    const std::string pid = line.substr(0, space);
    // strace pads a short pid with blanks ("8166  fsync(..."): the call starts after them.
    const std::size_t call = line.find_first_not_of(' ', space);
    std::string text = call == std::string::npos ? std::string() : line.substr(call);
    if (const std::size_t cut = text.find(" <unfinished ...>"); cut != std::string::npos) {
      unfinished[pid] = text.substr(0, cut);
      continue;
    }
    if (text.rfind("<... ", 0) == 0) {
      const std::size_t resumed = text.find(" resumed>");
      if (resumed == std::string::npos || unfinished.count(pid) == 0) {
        continue;
      }
      text = unfinished[pid] + text.substr(resumed + 9);
      unfinished.erase(pid);
    }
    const std::size_t open = text.find('(');
    const std::size_t equals = text.rfind(") = ");
    if (open == std::string::npos || equals == std::string::npos) {
      continue;
    }
    calls.push_back({text.substr(0, open), text.substr(open + 1, equals - open - 1),
                     text.compare(equals + 4, 1, "0") == 0});
  }
  return calls;
}

// The first call at or after `from` that `matches`; its index, or none.
template <typename Matches>
std::optional<std::size_t> Find(const std::vector<Call>& calls, std::size_t from, Matches matches) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].succeeded && matches(calls[i])) {
      return i;
    }
  }
  return std::nullopt;
}

bool IsFlush(const Call& call) {
  return call.name == "fsync" || call.name == "fdatasync";
}

// The path of the descriptor a flush was made on: "5</dir/file>" gives "/dir/file".
std::string FlushedPath(const Call& call) {
  const std::size_t open = call.args.find('<');
  const std::size_t close = call.args.find('>', open);
  return open == std::string::npos || close == std::string::npos
             ? std::string()
             : call.args.substr(open + 1, close - open - 1);
}

bool Mentions(const Call& call, const std::string& path) {
  return call.args.find("\"" + path + "\"") != std::string::npos;
}

// Runs pelorin-cli on MakeAlbum's album under strace, recording `traced` calls. Empty when
// strace is missing or cannot trace here (the test is then skipped by the caller).
struct TracedRun {
  CliResult result;
  std::vector<Call> calls;
  std::string skip;  // why it could not be traced
};

TracedRun RunTraced(const TempDir& dir, const std::vector<std::string>& files, bool move,
                    const std::string& traced) {
  TracedRun run;
  if (::access("/usr/bin/strace", X_OK) != 0) {
    run.skip = "no strace (Debian: strace)";
    return run;
  }
  const std::string trace = dir.Host("trace");
  std::vector<std::string> args = {
      "-f", "-y", "-qq", "-o", trace, "-e", "trace=" + traced, PELORIN_CLI_PATH};
  for (const std::string& arg : AlbumRunArgs(dir.Host("pelorin.INI"), dir, files, move)) {
    args.push_back(arg);
  }
  // The leak checker cannot run under ptrace; everything else of the build's checks stays.
  const char* previous = std::getenv("ASAN_OPTIONS");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("ASAN_OPTIONS", (saved.empty() ? "" : saved + ":").append("detect_leaks=0").c_str(), 1);
  run.result = RunCli(args, "", "/usr/bin/strace");
  if (previous != nullptr) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  run.calls = ReadTrace(trace);
  if (run.result.exitCode != 0 && run.calls.empty()) {
    run.skip = "strace cannot trace here: " + run.result.err;
  }
  return run;
}

std::string Listing(const std::vector<Call>& calls) {
  std::string all;
  for (const Call& call : calls) {
    all += call.name + "(" + call.args + ")\n";
  }
  return all;
}

TEST(MoveOrderTest, NewFileFlushedThenNamedThenItsDirectoryFlushedThenTheSourceRemoved) {
  TempDir dir;
  const std::vector<std::string> files = MakeAlbum(dir, 1, 64 << 10);
  const TracedRun run = RunTraced(dir, files, true,
                                  "fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,"
                                  "unlinkat");
  if (!run.skip.empty()) {
    GTEST_SKIP() << run.skip;
  }
  const std::vector<Call>& calls = run.calls;
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  ASSERT_FALSE(Exists(files[0]));

  const std::string directory = dir.Host("out/A/B");
  const std::string copy = directory + "/01 - Song 1.mp3";
  SCOPED_TRACE(Listing(calls));
  const auto named = Find(calls, 0, [&](const Call& c) {
    return (c.name == "linkat" || c.name == "link" || c.name.rfind("rename", 0) == 0) &&
           Mentions(c, copy);
  });
  ASSERT_TRUE(named) << "the copy never got its name";
  // The new file, still unnamed or under a temporary name in the destination, flushed before.
  bool flushedBefore = false;
  for (std::size_t i = 0; i < *named; ++i) {
    const std::string path = FlushedPath(calls[i]);
    flushedBefore = flushedBefore || (calls[i].succeeded && IsFlush(calls[i]) &&
                                      path.rfind(directory + "/", 0) == 0);
  }
  EXPECT_TRUE(flushedBefore) << "the new file was not flushed before it was named";
  const auto directoryFlushed = Find(
      calls, *named + 1, [&](const Call& c) { return IsFlush(c) && FlushedPath(c) == directory; });
  ASSERT_TRUE(directoryFlushed) << "the new name's directory was not flushed";
  const auto removed = Find(calls, 0, [&](const Call& c) {
    return (c.name == "unlink" || c.name == "unlinkat") && Mentions(c, files[0]);
  });
  ASSERT_TRUE(removed) << "the source was not removed";
  EXPECT_GT(*removed, *directoryFlushed) << "the source went before the new name was on the disk";
}

// A move waits for each copy to reach the disk before its source goes. The copy's bytes start on
// their way to the disk while it is being written, so that the flush waits for little; a copy,
// which flushes nothing, leaves the write-back to the system.
TEST(MoveOrderTest, AMovedCopyIsWrittenBackAsItIsCopiedAndAPlainCopyIsNot) {
  constexpr std::size_t kSize = 3 << 20;  // three pieces of the copy
  for (const bool move : {true, false}) {
    SCOPED_TRACE(move ? "move" : "copy");
    TempDir dir;
    const std::vector<std::string> files = MakeAlbum(dir, 1, kSize);
    const TracedRun run = RunTraced(dir, files, move, "sync_file_range,fsync,fdatasync");
    if (!run.skip.empty()) {
      GTEST_SKIP() << run.skip;
    }
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    SCOPED_TRACE(Listing(run.calls));
    const std::string directory = dir.Host("out/A/B") + "/";
    std::size_t pushed = 0;  // write-back calls on the new file before its first flush
    bool flushed = false;
    for (const Call& call : run.calls) {
      const bool onCopy = FlushedPath(call).rfind(directory, 0) == 0;
      flushed = flushed || (onCopy && IsFlush(call));
      pushed += call.succeeded && onCopy && call.name == "sync_file_range" && !flushed ? 1 : 0;
    }
    if (move) {
      EXPECT_TRUE(flushed);
      EXPECT_GE(pushed, 3u) << "the copy was not written back piece by piece before its flush";
    } else {
      EXPECT_EQ(pushed, 0u);
    }
  }
}

}  // namespace
}  // namespace pelorin::testing
