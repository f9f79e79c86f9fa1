#include "cli/cli_options.h"

#include <functional>
#include <map>
#include <string_view>

#include "platform/number_format.h"
#include "playlist/playlist_name.h"

namespace pelorin::cli {

const char* const kUsage =
    "usage: pelorin-cli [options] PLAYLIST FILE...\n"
    "       pelorin-cli [--settings FILE] [--dry-run] --undo [ID]\n"
    "       pelorin-cli [--settings FILE] --runs\n"
    "       pelorin-cli [options] [--resume] --batch DIR...\n"
    "\n"
    "Copies (or moves) the MP3 files FILE... into the output directory, names them from the\n"
    "ASX playlist PLAYLIST (file n goes with entry n) and writes their ID3v1.1 and ID3v2 tags,\n"
    "as the Pelorin window does with the same settings file. The playlist is the one argument\n"
    "whose name ends in .asx (any case), wherever it stands, so \"pelorin-cli rip/*\" works;\n"
    "without one it is the first.\n"
    "\n"
    "options:\n"
    "  --settings FILE       settings file (default: the window program's, which is\n"
    "                        ~/.config/pelorin/pelorin.INI for an installed program and\n"
    "                        pelorin.INI beside it otherwise; created with the first-run\n"
    "                        values when missing)\n"
    "  --out DIR             output directory\n"
    "  --move, --copy        delete each source once its copy is on disk, or keep it\n"
    "  --makedir, --no-makedir\n"
    "                        put the files into a subdirectory named by the directory pattern\n"
    "  --rename, --no-rename name each file by the file-name pattern, or keep its own name\n"
    "  --tag, --no-tag       write ID3 tags at all\n"
    "  --v1, --no-v1         write the ID3v1.1 tag\n"
    "  --v2, --no-v2         write the ID3v2 tag\n"
    "  --v2-unicode, --no-v2-unicode\n"
    "                        ID3v2 texts in Unicode (UTF-16 in a v2.3 tag, UTF-8 in a v2.4\n"
    "                        tag) instead of Shift-JIS bytes; the ID3v1.1 tag stays Shift-JIS\n"
    "  --keep-frames, --no-keep-frames\n"
    "                        carry the old ID3v2 tag's other frames (cover art, lyrics,\n"
    "                        comments...) over into the new one when its version is the same\n"
    "  --replace-chars, --no-replace-chars\n"
    "                        in names only (tags keep the text): a '/' or '\\' of the playlist\n"
    "                        becomes ／ or ＼ and, on FAT, exFAT, NTFS and SMB, \"*:<>?|\n"
    "                        become ＂＊：＜＞？｜ (their full-width forms), where they would\n"
    "                        refuse the run\n"
    "  --dir-index N         select directory pattern N (from 0) of the settings file\n"
    "  --file-index N        select file-name pattern N (from 0) of the settings file\n"
    "  --dir-pattern TEXT    use TEXT as the directory pattern (@nm @ar @st)\n"
    "  --file-pattern TEXT   use TEXT as the file-name pattern (@nm @ar @st @al @tr)\n"
    "  --yes, --no           answer to the question whether to create a missing directory\n"
    "                        (default: ask on the terminal; No without a terminal)\n"
    "  --playlist-encoding utf-8|cp932\n"
    "                        the playlist's encoding when it has no byte-order mark (default:\n"
    "                        UTF-8 when the file is valid UTF-8 with at least one character\n"
    "                        beyond ASCII, else cp932; a mark always decides)\n"
    "  --dry-run             check and build every name, print \"SOURCE<TAB>DESTINATION\" per\n"
    "                        track on standard output, change nothing on disk\n"
    "  --no-journal          keep no journal: the run cannot be undone, and a file already at\n"
    "                        a destination is replaced even when its audio differs (without\n"
    "                        this, such a file goes to the trash first)\n"
    "  --undo [ID]           take back the newest run not yet undone, or run ID: copies\n"
    "                        removed, moved sources rebuilt, replaced files back from the\n"
    "                        trash, created directories removed when empty; with --dry-run\n"
    "                        only print what would be done\n"
    "  --runs                list the journaled runs: id, time, album, tracks, copy or move,\n"
    "                        done, undone or killed\n"
    "  --batch DIR...        every album folder under each DIR (one *.asx and its *.mp3\n"
    "                        files, paired in the natural order of their names; symbolic\n"
    "                        links to folders not followed): all planned first, then run one\n"
    "                        after another, each with its own journal, under one batch id\n"
    "  --resume              with --batch: go on with the stopped batch of the same DIRs and\n"
    "                        options (the same command again does so too)\n"
    "  --undo BATCH-ID       take back every album of a batch, newest first\n"
    "  --quiet               no progress lines\n"
    "  -h, --help            this text\n"
    "  --version             the program's name and version\n"
    "\n"
    "The overrides hold for this run only; the settings file is never changed.\n"
    "exit status: 0 converted (or undone); 10+k stopped with message k; 2 usage error;\n"
    "3 settings file unusable; 130 or 143 stopped by SIGINT or SIGTERM between two tracks;\n"
    "1 nothing to undo; 4 undone in part (each track left is named with its reason).\n"
    "A batch exits 0 only when every album was done; else with the first failed album's\n"
    "10+k, or the first refused one's, or 130/143 when stopped.\n";

namespace {

std::optional<int> ParseIndex(std::string_view text) {
  // The whole argument must be a number: "--dir-index 2x" is a typing error, not 2.
  if (text.empty() || text.find_first_not_of("+-0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return platform::ScanDecimal(text);
}

}  // namespace

std::variant<Options, UsageError> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  const std::map<std::string_view, std::function<void()>> flags = {
      {"--move", [&] { options.move = 1; }},
      {"--copy", [&] { options.move = 0; }},
      {"--makedir", [&] { options.makeDir = 1; }},
      {"--no-makedir", [&] { options.makeDir = 0; }},
      {"--rename", [&] { options.rename = 1; }},
      {"--no-rename", [&] { options.rename = 0; }},
      {"--tag", [&] { options.tag = 1; }},
      {"--no-tag", [&] { options.tag = 0; }},
      {"--v1", [&] { options.v1 = 1; }},
      {"--no-v1", [&] { options.v1 = 0; }},
      {"--v2", [&] { options.v2 = 1; }},
      {"--no-v2", [&] { options.v2 = 0; }},
      {"--v2-unicode", [&] { options.v2Unicode = 1; }},
      {"--no-v2-unicode", [&] { options.v2Unicode = 0; }},
      {"--keep-frames", [&] { options.keepFrames = 1; }},
      {"--no-keep-frames", [&] { options.keepFrames = 0; }},
      {"--replace-chars", [&] { options.replaceChars = 1; }},
      {"--no-replace-chars", [&] { options.replaceChars = 0; }},
      {"--yes", [&] { options.answer = true; }},
      {"--no", [&] { options.answer = false; }},
      {"--dry-run", [&] { options.dryRun = true; }},
      {"--no-journal", [&] { options.noJournal = true; }},
      {"--undo", [&] { options.undo = true; }},
      {"--runs", [&] { options.listRuns = true; }},
      {"--batch", [&] { options.batch = true; }},
      {"--resume", [&] { options.resume = true; }},
      {"--quiet", [&] { options.quiet = true; }},
      {"--help", [&] { options.help = true; }},
      {"-h", [&] { options.help = true; }},
      {"--version", [&] { options.version = true; }},
  };
  using Setter = std::function<bool(const std::string&)>;
  auto text = [](std::optional<std::string>& field) {
    return Setter([&field](const std::string& value) {
      field = value;
      return true;
    });
  };
  auto index = [](std::optional<int>& field) {
    return Setter([&field](const std::string& value) {
      field = ParseIndex(value);
      return field.has_value();
    });
  };
  const auto encoding = Setter([&options](const std::string& value) {
    if (value == "utf-8" || value == "UTF-8" || value == "utf8") {
      options.playlistEncoding = PlaylistEncoding::kUtf8;
      return true;
    }
    if (value == "cp932" || value == "CP932" || value == "shift_jis" || value == "sjis") {
      options.playlistEncoding = PlaylistEncoding::kCp932;
      return true;
    }
    return false;
  });
  const auto undoId = Setter([&options](const std::string& value) {
    options.undo = true;
    options.undoId = value;
    return !value.empty();
  });
  const std::map<std::string_view, Setter> withValue = {
      {"--undo", undoId},
      {"--playlist-encoding", encoding},
      {"--settings", text(options.settings)},
      {"--out", text(options.outDir)},
      {"--dir-pattern", text(options.dirPattern)},
      {"--file-pattern", text(options.filePattern)},
      {"--dir-index", index(options.dirIndex)},
      {"--file-index", index(options.fileIndex)},
  };

  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    if (auto flag = flags.find(name); flag != flags.end() && !inlineValue) {
      flag->second();
      continue;
    }
    auto setter = withValue.find(name);
    if (setter == withValue.end()) {
      return UsageError{"unknown option: " + arg};
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        return UsageError{"option " + name + " needs a value"};
      }
      inlineValue = args[++i];
    }
    if (!setter->second(*inlineValue)) {
      if (name == "--playlist-encoding") {
        return UsageError{"option --playlist-encoding takes utf-8 or cp932, not \"" + *inlineValue +
                          "\""};
      }
      return UsageError{"option " + name + " needs a whole number, not \"" + *inlineValue + "\""};
    }
  }
  if (options.help || options.version) {
    return options;
  }
  if (options.resume && !options.batch) {
    return UsageError{"--resume goes with --batch"};
  }
  if (options.batch) {
    if (options.undo || options.listRuns) {
      return UsageError{"--batch goes without --undo and --runs"};
    }
    if (positional.empty()) {
      return UsageError{"--batch needs at least one folder"};
    }
    options.batchDirs = std::move(positional);
    return options;
  }
  if (options.undo || options.listRuns) {
    if (options.undo && options.listRuns) {
      return UsageError{"--undo and --runs go alone"};
    }
    // The one word after --undo is the run's id.
    if (options.undo && positional.size() == 1 && !options.undoId) {
      options.undoId = positional.front();
      positional.clear();
    }
    if (!positional.empty()) {
      return UsageError{std::string(options.undo ? "--undo" : "--runs") +
                        " takes no playlist or MP3 file"};
    }
    return options;
  }
  if (positional.empty()) {
    return UsageError{"no playlist given"};
  }
  // As the window takes the files handed to it: the .asx among them is the playlist, wherever
  // it stands, so that "rip/*" works; two are one too many.
  auto playlist = positional.begin();
  for (auto at = positional.begin(); at != positional.end(); ++at) {
    if (!IsPlaylistName(*at)) {
      continue;
    }
    if (IsPlaylistName(*playlist) && playlist != at) {
      return UsageError{"two playlists given: " + *playlist + " and " + *at};
    }
    playlist = at;
  }
  options.playlist = *playlist;
  positional.erase(playlist);
  options.files = std::move(positional);
  if (options.files.empty()) {
    return UsageError{"no MP3 file given"};
  }
  return options;
}

}  // namespace pelorin::cli
