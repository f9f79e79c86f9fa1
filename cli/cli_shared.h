// What the batch commands of pelorin-cli share with its single run: paths as the user names
// them, the stop signal, the settings and overrides, the output check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"

namespace pelorin {
class PelorinCore;
struct RunJournal;
struct UndoStep;
}  // namespace pelorin

namespace pelorin::cli {

// A Windows-form path as the user names it on this host, safe to show.
std::string HostPathText(std::string_view winPath);
// A command-line path (taken against the working directory) in Windows form.
std::optional<std::string> CommandLinePath(const std::string& hostPath);
// The signal that asked to stop (SIGINT, SIGTERM), or 0.
int CurrentStopSignal();
// Flushes standard output; false, with a message, when some of it could not be written.
bool StdoutWritten();
int ReportUsageError(const std::string& message);
std::string LocalTimeText(std::int64_t seconds);
// The journals' folder for the settings file given (or the default one).
std::optional<std::string> RunsFolderOf(const std::optional<std::string>& settings);
// `base` with the settings file loaded (created when missing, unless a dry run) and the
// options' overrides; 0, or the exit status after a message.
int PrepareBase(PelorinCore& base, const Options& options);
// A line of --runs.
std::string RunLine(const RunJournal& run, std::string_view state = {});
// One line an undo's step on standard output (`remove`, `rebuild`, `restore`, `remove
// directory`, with "would " before it in a dry run, which also names on standard error what
// allows it).
void PrintUndoStep(const UndoStep& step, bool dryRun);

}  // namespace pelorin::cli
