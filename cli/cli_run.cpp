#include "cli/cli_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "cli/cli_batch.h"
#include "cli/cli_shared.h"
#include "cli/terminal_text.h"
#include "convert/batch_record.h"
#include "convert/messages.h"
#include "convert/path_text.h"
#include "convert/pelorin_core.h"
#include "convert/run_journal.h"
#include "convert/run_undo.h"
#include "convert/track_file_list.h"
#include "platform/code_page.h"
#include "platform/command_line_path.h"
#include "platform/file_ops.h"
#include "platform/system_error.h"
#include "platform/win_path.h"
#include "playlist/character_references.h"
#include "playlist/playlist_table.h"
#include "settings/settings_location.h"
#include "settings/settings_startup.h"

namespace pelorin::cli {
namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void NoteStopSignal(int signal) {
  g_stopSignal = signal;
}

int StopSignal() {
  return g_stopSignal;
}

// A path as the user names it on this host, safe to show.
std::string HostForm(std::string_view winPath) {
  if (const std::optional<std::string> host = platform::ToHostPath(winPath)) {
    return Printable(*host);
  }
  return ForTerminal(winPath);
}

// A command-line path in Windows form.
std::optional<std::string> WindowsForm(const std::string& hostPath) {
  if (hostPath.empty()) {
    return std::nullopt;
  }
  return platform::FromHostPath(platform::ResolveCommandLinePath(hostPath));
}

class TerminalRun : public PelorinCore {
 public:
  explicit TerminalRun(const Options& options) : m_options(options) {}

  PlaylistTable m_table;
  int m_nPlaylistRows = 0;
  TrackFileList m_files;

 protected:
  const PlaylistTable& Playlist() const override { return m_table; }
  int PlaylistRowCount() const override { return m_nPlaylistRows; }
  int Mp3RowCount() const override { return m_files.RowCount(); }
  std::string Mp3RowText(int row) const override { return m_files.RowText(row); }
  void UpdateStatus() override {
    // A dry run that went through has converted nothing: it says so instead of "変換正常終了".
    if (m_bDryRun && m_strStatus == messages::kFinished) {
      std::cerr << "dry run: " << m_nDryRunTracks << " tracks, nothing changed\n";
      return;
    }
    std::cerr << ForTerminal(m_strStatus) << '\n';
  }
  void EnableExecuteButton(bool) override {}

  bool AskYesNo(std::string_view question) override {
    if (m_options.answer) {
      return *m_options.answer;
    }
    if (StopSignal() != 0) {
      return false;
    }
    if (!::isatty(STDIN_FILENO)) {
      m_bUnasked = true;
      return false;  // nobody to ask
    }
    std::cerr << ForTerminal(question) << " [y/N] " << std::flush;
    std::string reply;
    if (!std::getline(std::cin, reply) || StopSignal() != 0) {
      return false;
    }
    return reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes";
  }

  void ShowErrorBox(std::string_view message, std::string_view detail) override {
    std::cerr << ForTerminal(message) << '\n';
    if (!detail.empty()) {
      std::cerr << ForTerminal(detail) << '\n';
    }
    // A script that never said what to do learns how to say it.
    if (m_bUnasked && message == messages::ErrorMessage(messages::kDirectoryNotCreated)) {
      std::cerr << "pelorin-cli: there is no terminal to ask whether to create the directory; "
                   "--yes creates it, --no declines without asking\n";
    }
  }

  bool OnTrackStarted(int i, int total, std::string_view, std::string_view destination) override {
    if (StopSignal() != 0) {
      return false;  // the tracks done so far stay; this one is not begun
    }
    if (!m_options.quiet && ::isatty(STDERR_FILENO)) {
      std::cerr << '[' << (i + 1) << '/' << total << "] " << HostForm(destination) << '\n';
    }
    return true;
  }

  void OnDryRunPlan(const RunPlan& plan) override {
    m_nDryRunTracks = plan.tracks.size();
    if (plan.createDirectory) {
      std::cerr << "pelorin-cli: would create the directory " << HostForm(plan.directory) << '\n';
    }
    for (const PlannedTrack& track : plan.tracks) {
      std::cout << HostForm(track.source) << '\t' << HostForm(track.destination) << '\n';
    }
    for (const PlannedTrack& track : plan.tracks) {
      if (track.existing == ExistingDestination::kTrash) {
        std::cerr << "pelorin-cli: would move to the trash: " << HostForm(ExistingPathOf(track))
                  << '\n';
      } else if (!track.existingPath.empty()) {
        // The file to replace, found under another spelling, takes the new one first.
        std::cerr << "pelorin-cli: would respell (letter case only), then replace: "
                  << HostForm(track.existingPath) << " -> " << HostForm(track.destination) << '\n';
      }
      if (track.renamesOwnSource) {
        std::cerr << "pelorin-cli: would respell its source (letter case only): "
                  << HostForm(track.source) << " -> " << HostForm(track.destination) << '\n';
      }
    }
  }

  void OnRunEnded(const RunOutcome& outcome) override {
    m_outcome = outcome;
    for (const std::string& note : outcome.notes) {
      std::cerr << "pelorin-cli: note: " << ForTerminal(note) << '\n';
    }
  }

 public:
  const RunOutcome& Outcome() const { return m_outcome; }

 private:
  const Options& m_options;
  bool m_bUnasked = false;  // the directory question found no terminal to ask
  RunOutcome m_outcome;
  std::size_t m_nDryRunTracks = 0;
};

int UsageFailure(const std::string& message) {
  std::cerr << "pelorin-cli: " << Printable(message)
            << "\nTry 'pelorin-cli --help' for more information.\n";
  return kExitUsage;
}

// The settings file of the window program `pelorin` beside us.
std::optional<std::string> DefaultSettingsPath() {
  const std::optional<std::string> self = platform::GetModuleFileName();
  if (!self) {
    return std::nullopt;
  }
  const std::size_t cut = LastSeparator(*self);
  if (cut == std::string::npos) {
    return std::nullopt;
  }
  return SettingsFileFor(self->substr(0, cut + 1) + "pelorin");
}

std::optional<std::string> PatternText(const std::string& utf8) {
  return platform::Utf8ToCp932(utf8);
}

// The command line's paths and texts in the program's own form.
struct Inputs {
  std::string playlist;
  std::vector<std::string> files;
  std::optional<std::string> outDir;
  std::optional<std::string> settings;  // empty: the window program's settings file
  std::optional<std::string> dirPattern;
  std::optional<std::string> filePattern;
};

// Converts every path and pattern before anything happens; a usage error names the first that
// cannot be converted.
std::variant<Inputs, UsageError> ConvertInputs(const Options& options) {
  Inputs inputs;
  auto path = [](const std::string& host, const char* what,
                 std::string& out) -> std::optional<UsageError> {
    const std::optional<std::string> win = WindowsForm(host);
    if (!win) {
      return UsageError{std::string("cannot name the ") + what + ": " + host};
    }
    out = *win;
    return std::nullopt;
  };
  if (auto error = path(options.playlist, "playlist path", inputs.playlist)) {
    return *error;
  }
  for (const std::string& file : options.files) {
    if (auto error = path(file, "file path", inputs.files.emplace_back())) {
      return *error;
    }
  }
  if (options.outDir) {
    if (auto error = path(*options.outDir, "output directory", inputs.outDir.emplace())) {
      return *error;
    }
  }
  if (options.settings) {
    if (auto error = path(*options.settings, "settings file path", inputs.settings.emplace())) {
      return *error;
    }
  }
  for (auto [text, out] : {std::pair{&options.dirPattern, &inputs.dirPattern},
                           std::pair{&options.filePattern, &inputs.filePattern}}) {
    if (*text) {
      *out = PatternText(**text);
      if (!*out) {
        return UsageError{"the pattern cannot be written in CP932: " + **text};
      }
    }
  }
  return inputs;
}

// For --undo and --runs: only the settings file's path matters.
std::variant<Inputs, UsageError> ConvertSettingsOnly(const Options& options) {
  Inputs inputs;
  if (options.settings) {
    const std::optional<std::string> win = WindowsForm(*options.settings);
    if (!win) {
      return UsageError{"cannot name the settings file path: " + *options.settings};
    }
    inputs.settings = *win;
  }
  return inputs;
}

// Loads the settings file into `run`, or creates it with the first-run values as the window's
// first start does (a dry run only takes the values). False, with a message, when the file
// cannot be used; nothing is then written over it.
bool OpenSettings(PelorinCore& run, const std::optional<std::string>& path, bool dryRun) {
  const std::optional<std::string> iniPath = path ? path : DefaultSettingsPath();
  if (!iniPath) {
    std::cerr << "pelorin-cli: the default settings file path is too long or cannot be named; "
                 "give one with --settings\n";
    return false;
  }
  run.m_szIniPath = *iniPath;
  std::string reason;
  const SettingsStart start = StartSettings(run, !dryRun, reason);
  if (start == SettingsStart::kUnreadable || start == SettingsStart::kUnsaved) {
    std::cerr << "pelorin-cli: cannot use the settings file: " << ForTerminal(reason) << '\n';
    return false;
  }
  return true;
}

// The overrides hold for this run only: the settings file is not written again.
void ApplyOverrides(PelorinCore& run, const Options& options, Inputs& inputs) {
  auto apply = [](int& field, const std::optional<int>& value) {
    if (value) {
      field = *value;
    }
  };
  apply(run.m_bMove, options.move);
  apply(run.m_bMakeDir, options.makeDir);
  apply(run.m_bChgFile, options.rename);
  apply(run.m_bTag, options.tag);
  apply(run.m_bTagV11, options.v1);
  apply(run.m_bTagV20, options.v2);
  apply(run.m_bV2Unicode, options.v2Unicode);
  apply(run.m_bKeepFrames, options.keepFrames);
  apply(run.m_bReplaceChars, options.replaceChars);
  apply(run.m_nDirIndex, options.dirIndex);
  apply(run.m_nFileIndex, options.fileIndex);
  if (inputs.outDir) {
    run.m_szOutDir = *inputs.outDir;
  }
  run.m_dirPatternOverride = std::move(inputs.dirPattern);
  run.m_filePatternOverride = std::move(inputs.filePattern);
  run.m_bDryRun = options.dryRun;
}

// True when a text the playlist gave is no valid CP932 (a lone lead byte, an unassigned code).
bool HoldsInvalidCp932(const PlaylistTable& table) {
  const auto invalid = [](const std::optional<std::string>& text) {
    return text && !platform::Cp932ToUtf8(*text);
  };
  if (invalid(table.m_pszHeaderName) || invalid(table.m_pszHeaderArtist) ||
      invalid(table.m_pszHeaderStyle)) {
    return true;
  }
  for (int slot = 0; slot < table.m_nCount; ++slot) {
    const TrackInfo& entry = table.m_entries[static_cast<std::size_t>(slot)];
    if (invalid(entry.name) || invalid(entry.artist) || invalid(entry.album) ||
        invalid(entry.style)) {
      return true;
    }
  }
  return false;
}

// A playlist without a byte-order mark is read by what its bytes look like; the user hears
// which way it went, and how to have it the other way.
void NoteHowThePlaylistWasRead(const PlaylistTable& table, const Options& options) {
  if (table.ReadAs() == PlaylistSource::kUtf8Unmarked) {
    std::cerr << "pelorin-cli: note: the playlist " << Printable(options.playlist)
              << " has no byte-order mark and reads as UTF-8, so it is taken as UTF-8 "
                 "(--playlist-encoding cp932 reads it as Shift-JIS)\n";
  } else if (table.ReadAs() == PlaylistSource::kCp932 &&
             options.playlistEncoding == PlaylistEncoding::kAuto && HoldsInvalidCp932(table)) {
    std::cerr << "pelorin-cli: warning: the playlist " << Printable(options.playlist)
              << " is not valid Shift-JIS (CP932) and not valid UTF-8 either; if it is UTF-8, "
                 "--playlist-encoding utf-8 names the line at fault\n";
  }
}

// The two lists, filled as the window fills them: the playlist as a load does, the files as
// dropped files are added.
void LoadLists(TerminalRun& run, const Options& options, const Inputs& inputs) {
  switch (run.m_table.ParseAsxFile(inputs.playlist, options.playlistEncoding)) {
    case PlaylistTable::kNotCp932:
      std::cerr << "pelorin-cli: the playlist " << Printable(options.playlist) << " line "
                << run.m_table.UnconvertibleLine()
                << " holds a character that Shift-JIS (CP932) cannot hold";
      if (const std::optional<std::uint32_t> c = run.m_table.UnconvertibleCharacter()) {
        std::cerr << ": " << Printable(CodePointToUtf8(*c)) << " (" << CodePointName(*c) << ')';
      }
      std::cerr << '\n';
      break;
    case PlaylistTable::kParsed:
      NoteHowThePlaylistWasRead(run.m_table, options);
      break;
    case PlaylistTable::kOpenFailed:
      std::cerr << "pelorin-cli: warning: cannot open the playlist " << Printable(options.playlist)
                << '\n';
      break;
    case PlaylistTable::kNoHeader:
      std::cerr << "pelorin-cli: warning: the playlist " << Printable(options.playlist)
                << " has no \"<Asx Version\" line\n";
      break;
    default:
      break;
  }
  run.m_nPlaylistRows = static_cast<int>(run.m_table.ViewRows().size());
  for (const std::string& file : inputs.files) {
    run.m_files.AddFile(file);
  }
}

// Flushes what went to stdout; false, with a message, when some of it could not be written
// (>/dev/full): the output must not be taken as whole.
bool OutputWritten() {
  std::cout.flush();
  const bool streamOk = static_cast<bool>(std::cout);
  const bool flushed = std::fflush(stdout) == 0;
  const int error = flushed ? 0 : errno;
  if (streamOk && flushed && std::ferror(stdout) == 0) {
    return true;
  }
  std::cerr << "pelorin-cli: cannot write the output";
  if (error != 0) {
    std::cerr << ": " << std::strerror(error);
  }
  std::cerr << '\n';
  return false;
}

// Where the journals of runs with the settings file `iniPath` go (empty when no folder can be
// named: problem says why).
RunsFolder RunsDirectory(const std::string& iniPath, bool create) {
  const std::optional<std::string> self = platform::GetModuleFileName();
  if (!self) {
    RunsFolder none;
    none.problem = "the path of pelorin-cli itself cannot be named";
    return none;
  }
  return RunsFolderFor(*self, iniPath, create);
}

std::optional<std::string> SettingsPathOf(const std::optional<std::string>& given) {
  return given ? given : DefaultSettingsPath();
}

std::string LocalTime(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

void PrintUndoStep(const UndoStep& step, bool dryRun) {
  const std::string would = dryRun ? "would " : "";
  switch (step.action) {
    case UndoAction::kRemoveCopy:
    case UndoAction::kRemovePartial:
    case UndoAction::kRemoveTrashRecord:
      std::cout << would << "remove\t" << HostForm(step.path) << '\n';
      break;
    case UndoAction::kRebuildSource:
      std::cout << would << "rebuild\t" << HostForm(step.path) << '\t' << HostForm(step.from)
                << '\n';
      break;
    case UndoAction::kRebuildPrior:
      std::cout << would << "rebuild\t" << HostForm(step.path) << '\n';
      break;
    case UndoAction::kRestoreTrashed:
      std::cout << would << "restore\t" << HostForm(step.path) << '\t' << HostForm(step.from)
                << '\n';
      break;
    case UndoAction::kRemoveDirectory:
      std::cout << would << "remove directory\t" << HostForm(step.path) << '\n';
      break;
    case UndoAction::kRename:
      std::cout << would << "rename\t" << HostForm(step.path) << '\t' << HostForm(step.from)
                << '\n';
      break;
  }
  if (dryRun) {
    std::cerr << "pelorin-cli:   because " << ForTerminal(step.check) << '\n';
  }
}

namespace {

// What --runs and --undo say of a folder or journal not read.
void NameIgnored(const RunsFolder& folder, const std::vector<IgnoredJournal>& ignored) {
  if (!folder.passedOver.empty()) {
    std::cerr << "pelorin-cli: ignored: " << ForTerminal(folder.passedOverReason) << '\n';
  }
  for (const IgnoredJournal& entry : ignored) {
    std::cerr << "pelorin-cli: ignored: "
              << ForTerminal(platform::PathReason(entry.path, entry.reason)) << '\n';
  }
}

// "5 tracks" for a run that did all it planned, "2 of 5 tracks" for one that stopped.
std::string TracksText(const RunJournal& run) {
  const std::size_t planned = run.tracks.size();
  const auto done = static_cast<std::size_t>(run.TracksDone());
  return (done == planned ? "" : std::to_string(done) + " of ") + std::to_string(planned) +
         " tracks";
}

// The run --undo names (or the newest not undone yet); null, after a message, when there is none
// to undo.
const RunJournal* RunToUndo(const std::vector<RunJournal>& runs, const std::string& runsDirectory,
                            const Options& options) {
  if (!options.undoId) {
    const RunJournal* newest = NewestToUndo(runs);
    if (newest == nullptr) {
      std::cerr << "pelorin-cli: nothing to undo\n";
    }
    return newest;
  }
  const RunJournal* run = nullptr;
  for (const RunJournal& candidate : runs) {
    if (candidate.id == *options.undoId) {
      run = &candidate;
    }
  }
  if (run == nullptr) {
    std::cerr << "pelorin-cli: no run " << Printable(*options.undoId) << " in "
              << HostForm(runsDirectory) << '\n';
    return nullptr;
  }
  if (run->undone) {
    std::cerr << "pelorin-cli: run " << ForTerminal(run->id)
              << " is undone already; nothing to undo\n";
    return nullptr;
  }
  return run;
}

// Names on standard error what the undo left, each with its reason; the number of tracks left.
int ReportLeft(const UndoResult& result) {
  int left = 0;
  for (const UndoTrack& track : result.tracks) {
    if (track.left) {
      ++left;
      std::cerr << "pelorin-cli: left: track " << (track.slot + 1) << ": "
                << HostForm(track.destination) << ": " << ForTerminal(track.reason) << '\n';
    }
  }
  for (const std::string& leftOver : result.leftOver) {
    std::cerr << "pelorin-cli: left: " << ForTerminal(leftOver) << '\n';
  }
  for (const std::string& directory : result.keptDirectories) {
    std::cerr << "pelorin-cli: kept the directory (not empty): " << HostForm(directory) << '\n';
  }
  return left;
}

// The tracks the run did (or began: a killed one may have left its last track whole), "2 of 5"
// when it stopped before the end.
std::string UndoneTracksText(const RunJournal& run, const UndoResult& result) {
  const std::size_t planned = run.tracks.size();
  std::size_t touched = 0;
  for (const UndoTrack& track : result.tracks) {
    touched += track.left || !track.actions.empty() ? 1 : 0;
  }
  const std::size_t done = std::max(touched, static_cast<std::size_t>(run.TracksDone()));
  return (done == planned ? "" : std::to_string(done) + " of ") + std::to_string(planned) +
         " tracks";
}

int UndoCommand(const RunsFolder& folder, const Options& options) {
  const RunList list = ListRunsIn(folder.directory);
  NameIgnored(folder, list.ignored);
  // Listed once for the whole command: the choice of the run, and the runs that learn of files
  // put back.
  const std::vector<RunJournal>& runs = list.runs;
  const RunJournal* run = RunToUndo(runs, folder.directory, options);
  if (run == nullptr) {
    return kExitNothingToUndo;
  }
  // The dry run prints the plan; the undo does exactly that plan and prints what it did.
  const UndoPlan plan = PlanUndo(*run);
  const UndoResult result = options.dryRun ? DescribeUndo(plan) : PerformUndo(plan, runs);
  if (!result.journalError.empty()) {
    std::cerr << "pelorin-cli: cannot undo: the journal cannot be written: "
              << ForTerminal(result.journalError) << '\n';
    return kExitNothingToUndo;
  }
  if (!result.busy.empty()) {
    // Nothing was done, and every track it would have taken back is left: asked again once the
    // other run has ended, it does them all.
    std::cerr << "pelorin-cli: cannot undo: " << ForTerminal(result.busy) << '\n';
    return kExitUndonePartly;
  }
  for (const UndoStep& step : result.steps) {
    PrintUndoStep(step, options.dryRun);
  }
  const int left = ReportLeft(result);
  if (!OutputWritten()) {
    return kExitUsage;
  }
  const std::string tracks = UndoneTracksText(*run, result);
  const std::string id = ForTerminal(run->id);
  if (!result.complete) {
    std::cerr << "pelorin-cli: run " << id << (options.dryRun ? " would be" : " is")
              << " undone in part: " << tracks << ", " << left << " left\n";
    return kExitUndonePartly;
  }
  std::cerr << "pelorin-cli: run " << id << (options.dryRun ? " would be" : " is")
            << " undone: " << tracks << '\n';
  return kExitConverted;
}

}  // namespace

std::string RunLine(const RunJournal& run) {
  return ForTerminal(run.id) + '\t' + LocalTime(run.time) + '\t' + ForTerminal(run.album) + '\t' +
         TracksText(run) + '\t' + (run.move ? "move" : "copy") + '\t' + std::string(RunState(run));
}

std::string HostPathText(std::string_view winPath) {
  return HostForm(winPath);
}

std::optional<std::string> CommandLinePath(const std::string& hostPath) {
  return WindowsForm(hostPath);
}

int CurrentStopSignal() {
  return StopSignal();
}

bool StdoutWritten() {
  return OutputWritten();
}

int ReportUsageError(const std::string& message) {
  return UsageFailure(message);
}

std::string LocalTimeText(std::int64_t seconds) {
  return LocalTime(seconds);
}

std::optional<std::string> RunsFolderOf(const std::optional<std::string>& settings) {
  const std::optional<std::string> iniPath = SettingsPathOf(settings);
  if (!iniPath) {
    return std::nullopt;
  }
  // Made when missing: a batch writes its record there before its first run's journal.
  const RunsFolder runs = RunsDirectory(*iniPath, true);
  if (runs.directory.empty() || !runs.problem.empty()) {
    return std::nullopt;
  }
  return runs.directory;
}

int PrepareBase(PelorinCore& base, const Options& options) {
  std::variant<Inputs, UsageError> converted = ConvertSettingsOnly(options);
  if (auto* error = std::get_if<UsageError>(&converted)) {
    return UsageFailure(error->message);
  }
  Inputs& inputs = std::get<Inputs>(converted);
  if (options.outDir) {
    const std::optional<std::string> win = WindowsForm(*options.outDir);
    if (!win) {
      return UsageFailure("cannot name the output directory: " + *options.outDir);
    }
    inputs.outDir = *win;
  }
  for (auto [text, out] : {std::pair{&options.dirPattern, &inputs.dirPattern},
                           std::pair{&options.filePattern, &inputs.filePattern}}) {
    if (*text) {
      *out = PatternText(**text);
      if (!*out) {
        return UsageFailure("the pattern cannot be written in CP932: " + **text);
      }
    }
  }
  if (!OpenSettings(base, inputs.settings, options.dryRun)) {
    return kExitSettings;
  }
  ApplyOverrides(base, options, inputs);
  return kExitConverted;
}

void CatchStopSignals() {
  // Ctrl-C or a polite kill lets the track under way finish, then stops before the next one, so
  // that no track is left half written or half moved. Without SA_RESTART a question waiting for
  // its answer gives up at once.
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) {
    ::sigaction(signal, &action, nullptr);
  }
}

int Main(const std::vector<std::string>& args) {
  std::variant<Options, UsageError> parsed = ParseOptions(args);
  if (auto* error = std::get_if<UsageError>(&parsed)) {
    return UsageFailure(error->message);
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    std::cout << kUsage;
    return OutputWritten() ? kExitConverted : kExitUsage;
  }
  if (options.version) {
    std::cout << "pelorin-cli " << PELORIN_VERSION << '\n';
    return OutputWritten() ? kExitConverted : kExitUsage;
  }
  if (options.batch) {
    return BatchMain(options);
  }
  std::variant<Inputs, UsageError> converted = ConvertInputs(options);
  if (options.undo || options.listRuns) {
    converted = ConvertSettingsOnly(options);
  }
  if (auto* error = std::get_if<UsageError>(&converted)) {
    return UsageFailure(error->message);
  }
  Inputs& inputs = std::get<Inputs>(converted);

  if (options.undo || options.listRuns) {
    const std::optional<std::string> iniPath = SettingsPathOf(inputs.settings);
    const RunsFolder runs = iniPath ? RunsDirectory(*iniPath, false) : RunsFolder{};
    if (runs.directory.empty()) {
      std::cerr << "pelorin-cli: the folder of the run journals cannot be named: "
                << ForTerminal(runs.problem) << '\n';
      return kExitSettings;
    }
    if (options.listRuns) {
      NameIgnored(runs, ListRunsIn(runs.directory).ignored);
      return ListRunsGrouped(runs.directory);
    }
    if (options.undoId && IsBatchId(*options.undoId)) {
      return UndoBatchCommand(runs.directory, options);
    }
    return UndoCommand(runs, options);
  }

  TerminalRun run(options);
  if (!OpenSettings(run, inputs.settings, options.dryRun)) {
    return kExitSettings;
  }
  ApplyOverrides(run, options, inputs);
  if (!options.noJournal) {
    // Before anything: a run that could not be undone is not started unless asked for.
    const RunsFolder runs = RunsDirectory(run.m_szIniPath, !options.dryRun);
    if (!runs.problem.empty() || runs.directory.empty()) {
      std::cerr << "pelorin-cli: the journal of the run cannot be written, so the run could not "
                   "be undone; --no-journal runs without undo\n"
                << ForTerminal(runs.problem) << '\n';
      return kExitMessageBase + messages::kCopyFailed;
    }
    run.m_runsDirectory = runs.directory;
  }
  LoadLists(run, options, inputs);
  run.OnConvert();
  // A plan that could not be written (a full disk, a closed pipe) is no dry run.
  if (!OutputWritten()) {
    return kExitUsage;
  }
  const RunOutcome& outcome = run.Outcome();
  if (const int signal = StopSignal(); signal != 0 && (outcome.stopped || outcome.message >= 0)) {
    std::cerr << "pelorin-cli: stopped: " << outcome.tracksDone << " of " << outcome.trackCount
              << " tracks done\n";
    return 128 + signal;
  }
  return run.LastError() >= 0 ? kExitMessageBase + run.LastError() : kExitConverted;
}

}  // namespace pelorin::cli
