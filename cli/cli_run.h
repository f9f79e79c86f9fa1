// One run of pelorin-cli: the settings file, the playlist and the files loaded as the window
// loads them, then the same conversion run, reported on the terminal.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace pelorin::cli {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSettings = 3;
// --undo: nothing left to undo (or no such run); a run undone in part.
inline constexpr int kExitNothingToUndo = 1;
inline constexpr int kExitUndonePartly = 4;
// A run that stops with message k exits with kExitMessageBase + k.
inline constexpr int kExitMessageBase = 10;

// SIGINT and SIGTERM stop a run between two tracks; Main then exits with 128 + the signal.
void CatchStopSignals();

// Runs pelorin-cli with argv[1..]; the exit status.
int Main(const std::vector<std::string>& args);

}  // namespace pelorin::cli
