// Runs pelorin-cli as a child process, as a user or a script would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/album.h"

namespace pelorin::testing {

class TempDir;

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Forks (on a new pseudo-terminal, its master side put in `*ptyMaster`, when that is given) and
// notes the child as this test's own. A failed fork fails the test and gives -1.
pid_t ForkChild(int* ptyMaster = nullptr);

// Sends `signal` to `pid` only if ForkChild started it and it has not been reaped; anything else
// (-1, 0, a stranger's pid) fails the test and is signalled not at all.
bool SignalChild(pid_t pid, int signal);

// waitpid for one of ForkChild's children, which it then forgets; -1 for any other pid.
int WaitForChild(pid_t pid, int* status);

// Runs the binary with `args`, standard input from /dev/null, in `workingDir` when given.
CliResult RunCli(const std::vector<std::string>& args, const std::string& workingDir = "",
                 const std::string& binary = PELORIN_CLI_PATH);

// Starts the binary without waiting (output discarded); the caller waits (WaitForCli) or
// signals it (SignalChild).
pid_t StartCli(const std::vector<std::string>& args, const std::string& binary = PELORIN_CLI_PATH);

// Starts the binary without waiting, its standard error going to the file `errPath`.
pid_t StartCliWithErrors(const std::vector<std::string>& args, const std::string& errPath);

// What WaitForCli gives for a process that a signal ended (it exited not at all).
inline constexpr int kKilledBySignal = 1000;

// Waits for `pid`; its exit status, or kKilledBySignal + the signal that ended it.
int WaitForCli(pid_t pid);

struct TerminalResult {
  int exitCode = -1;
  std::string screen;  // everything the binary wrote on the terminal
};

// Runs the binary on a new pseudo-terminal and types `answer` and Enter once, when the first
// "[y/N] " question shows. Reads until the binary has closed the terminal (it ended), however
// long that takes: what is waited for is the end itself.
TerminalResult RunOnTerminal(const std::vector<std::string>& args, const std::string& answer,
                             const std::string& binary = PELORIN_CLI_PATH);

// The arguments of an unattended run of MakeAlbum's album into out/ with `settings`.
std::vector<std::string> AlbumRunArgs(const std::string& settings, const TempDir& dir,
                                      const std::vector<std::string>& files, bool move);

// True when `copy` holds `original` whole as its audio: behind an ID3v2 tag if it has one,
// before an optional 128-byte ID3v1 block.
bool HoldsWhole(const std::string& copy, const std::string& original);

}  // namespace pelorin::testing
