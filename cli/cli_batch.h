// pelorin-cli --batch DIR...: many album folders planned together, run one after another,
// resumable and undoable as one; and the batch's part in --runs and --undo.
#pragma once

#include <string>

#include "cli/cli_options.h"

namespace pelorin::cli {

int BatchMain(const Options& options);
// --runs: the runs newest first, a batch's runs grouped under its line.
int ListRunsGrouped(const std::string& runsDirectory);
// --undo BATCH-ID: every album of the batch, newest first.
int UndoBatchCommand(const std::string& runsDirectory, const Options& options);

}  // namespace pelorin::cli
