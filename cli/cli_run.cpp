#include "cli/cli_run.h"

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string_view>

#include "convert/messages.h"
#include "convert/path_text.h"
#include "convert/pelorin_core.h"
#include "convert/track_file_list.h"
#include "platform/code_page.h"
#include "platform/command_line_path.h"
#include "platform/file_ops.h"
#include "platform/win_path.h"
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

// The terminal speaks UTF-8; the program's texts are CP932.
std::string ForTerminal(std::string_view cp932) {
  return platform::Cp932ToUtf8(cp932).value_or(std::string(cp932));
}

std::string HostForm(std::string_view winPath) {
  return platform::ToHostPath(winPath).value_or(ForTerminal(winPath));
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
  }

  void OnRunEnded(const RunOutcome& outcome) override { m_outcome = outcome; }

 public:
  const RunOutcome& Outcome() const { return m_outcome; }

 private:
  const Options& m_options;
  RunOutcome m_outcome;
  std::size_t m_nDryRunTracks = 0;
};

int UsageFailure(const std::string& message) {
  std::cerr << "pelorin-cli: " << message << "\nTry 'pelorin-cli --help' for more information.\n";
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

// Loads the settings file into `run`, or creates it with the first-run values as the window's
// first start does (a dry run only takes the values). False, with a message, when the file
// cannot be used; nothing is then written over it.
bool OpenSettings(TerminalRun& run, const std::optional<std::string>& path, bool dryRun) {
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
void ApplyOverrides(TerminalRun& run, const Options& options, Inputs& inputs) {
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
  apply(run.m_nDirIndex, options.dirIndex);
  apply(run.m_nFileIndex, options.fileIndex);
  if (inputs.outDir) {
    run.m_szOutDir = *inputs.outDir;
  }
  run.m_dirPatternOverride = std::move(inputs.dirPattern);
  run.m_filePatternOverride = std::move(inputs.filePattern);
  run.m_bDryRun = options.dryRun;
}

// The two lists, filled as the window fills them: the playlist as a load does, the files as
// dropped files are added.
void LoadLists(TerminalRun& run, const Options& options, const Inputs& inputs) {
  const PlaylistEncoding encoding =
      options.playlistUtf8 ? PlaylistEncoding::kUtf8 : PlaylistEncoding::kAuto;
  switch (run.m_table.ParseAsxFile(inputs.playlist, encoding)) {
    case PlaylistTable::kNotCp932:
      std::cerr << "pelorin-cli: the playlist " << options.playlist << " line "
                << run.m_table.UnconvertibleLine()
                << " holds a character that Shift-JIS (CP932) cannot hold\n";
      break;
    case PlaylistTable::kOpenFailed:
      std::cerr << "pelorin-cli: warning: cannot open the playlist " << options.playlist << '\n';
      break;
    case PlaylistTable::kNoHeader:
      std::cerr << "pelorin-cli: warning: the playlist " << options.playlist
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

}  // namespace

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
    return kExitConverted;
  }
  if (options.version) {
    std::cout << "pelorin-cli " << PELORIN_VERSION << '\n';
    return kExitConverted;
  }
  std::variant<Inputs, UsageError> converted = ConvertInputs(options);
  if (auto* error = std::get_if<UsageError>(&converted)) {
    return UsageFailure(error->message);
  }
  Inputs& inputs = std::get<Inputs>(converted);

  TerminalRun run(options);
  if (!OpenSettings(run, inputs.settings, options.dryRun)) {
    return kExitSettings;
  }
  ApplyOverrides(run, options, inputs);
  LoadLists(run, options, inputs);
  run.OnConvert();
  std::cout.flush();
  const RunOutcome& outcome = run.Outcome();
  if (const int signal = StopSignal(); signal != 0 && (outcome.stopped || outcome.message >= 0)) {
    std::cerr << "pelorin-cli: stopped: " << outcome.tracksDone << " of " << outcome.trackCount
              << " tracks done\n";
    return 128 + signal;
  }
  return run.LastError() >= 0 ? kExitMessageBase + run.LastError() : kExitConverted;
}

}  // namespace pelorin::cli
