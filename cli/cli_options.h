// The command line of pelorin-cli.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "playlist/playlist_encoding.h"

namespace pelorin::cli {

struct Options {
  // Host paths as given (UTF-8); relative ones are taken against the working directory later.
  // The playlist is the one argument whose name ends in ".asx" (any case), wherever it stands,
  // as the window takes it from its files; without one, the first.
  std::string playlist;
  std::vector<std::string> files;
  std::optional<std::string> settings;
  std::optional<std::string> outDir;
  // Overrides of the settings for this run only; empty means "as the settings file says".
  std::optional<int> move;
  std::optional<int> makeDir;
  std::optional<int> rename;
  std::optional<int> tag;
  std::optional<int> v1;
  std::optional<int> v2;
  std::optional<int> v2Unicode;
  std::optional<int> keepFrames;
  std::optional<int> replaceChars;
  std::optional<int> dirIndex;
  std::optional<int> fileIndex;
  std::optional<std::string> dirPattern;  // UTF-8 as typed
  std::optional<std::string> filePattern;
  // The answer to the directory question: empty means ask on the terminal.
  std::optional<bool> answer;
  // "--playlist-encoding utf-8" or "cp932": what a playlist without a byte-order mark is;
  // without the option the program tells by its bytes.
  PlaylistEncoding playlistEncoding = PlaylistEncoding::kAuto;
  bool dryRun = false;
  // No journal: the run cannot be undone, and files at destinations are replaced as before.
  bool noJournal = false;
  // --undo [ID]: take back the newest run not yet undone, or run ID. --runs: list them.
  bool undo = false;
  std::optional<std::string> undoId;
  bool listRuns = false;
  // --batch DIR...: every album folder under the DIRs, planned together and run one after
  // another; --resume goes on with the unfinished batch of the same DIRs and options.
  bool batch = false;
  std::vector<std::string> batchDirs;
  bool resume = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

struct UsageError {
  std::string message;
};

// Parses argv[1..]; a usage error names what was wrong.
std::variant<Options, UsageError> ParseOptions(const std::vector<std::string>& args);

// The usage text printed by --help and after a usage error.
extern const char* const kUsage;

}  // namespace pelorin::cli
