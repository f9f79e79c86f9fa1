/*
 * Turns the command-line arguments into either a filled set of options or a usage error with a
 * message. ParseOptions makes one pass from left to right: it tries each dashed argument against
 * the plain switches first and the value-taking options second, and gathers everything else as
 * words. Only after the pass does TakeWords decide what those words mean, because that depends on
 * switches which may stand after them. The tables pair each option name with a member of Options
 * or a setter function, so a new option is mostly a new table row. Nothing here touches the disk,
 * and the first error ends the parse.
 */
#include "cli/cli_options.h"

#include <string_view>
#include <utility>

#include "platform/number_format.h"
#include "playlist/playlist_name.h"

namespace pelorin::cli {

// Written by hand, not built from the tables below, so an option added to or dropped from a table
// has to be changed here as well. The extern declaration in the header is what gives this const
// pointer external linkage; without it the name would be local to this translation unit.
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
    "                        options (the same command again does so too); a batch run with\n"
    "                        --no-journal cannot be resumed nor undone\n"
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

// The switches that override one setting for this run: the first name turns it on, the second
// off; the last one given wins.
struct Override {
  std::string_view on;
  std::string_view off;
  // Pointing at an optional keeps three states apart: 1 for the first name, 0 for the second, and
  // empty when neither was given, which leaves the settings file's value in force.
  std::optional<int> Options::*setting;
};
constexpr Override kOverrides[] = {
    {"--move", "--copy", &Options::move},
    {"--makedir", "--no-makedir", &Options::makeDir},
    {"--rename", "--no-rename", &Options::rename},
    {"--tag", "--no-tag", &Options::tag},
    {"--v1", "--no-v1", &Options::v1},
    {"--v2", "--no-v2", &Options::v2},
    {"--v2-unicode", "--no-v2-unicode", &Options::v2Unicode},
    {"--keep-frames", "--no-keep-frames", &Options::keepFrames},
    {"--replace-chars", "--no-replace-chars", &Options::replaceChars},
};

// The switches that only turn something on.
struct Flag {
  std::string_view name;
  // A plain bool is enough because these start out false and no switch turns them off again;
  // giving one twice changes nothing.
  bool Options::*field;
};
constexpr Flag kFlags[] = {
    {"--dry-run", &Options::dryRun}, {"--no-journal", &Options::noJournal},
    {"--undo", &Options::undo},      {"--runs", &Options::listRuns},
    {"--batch", &Options::batch},    {"--resume", &Options::resume},
    {"--quiet", &Options::quiet},    {"--help", &Options::help},
    {"-h", &Options::help},          {"--version", &Options::version},
};

// Sets what the switch `name` stands for; false when it is no switch.
bool SetSwitch(Options& options, std::string_view name) {
  // Names are compared whole, so "--no" further down cannot swallow "--no-tag" and the order of
  // the tables does not matter.
  for (const Override& option : kOverrides) {
    if (name == option.on || name == option.off) {
      // Reads as (options.*(option.setting)) = (name == option.on ? 1 : 0). With "--move --copy"
      // the field becomes 1 and then 0, which is how the last one wins.
      options.*option.setting = name == option.on ? 1 : 0;
      return true;
    }
  }
  for (const Flag& flag : kFlags) {
    if (name == flag.name) {
      options.*flag.field = true;
      return true;
    }
  }
  if (name == "--yes" || name == "--no") {
    // Stays empty when neither is given, which is a third answer: ask on the terminal. It is an
    // optional bool, not an optional int, so it cannot be a row of kOverrides.
    options.answer = name == "--yes";
    return true;
  }
  return false;
}

// The member is a template argument, so each instance is an ordinary function with the signature
// ValueOption::set expects and can stand in a constexpr table. Any text is accepted, even an empty
// one: "--out=" leaves outDir present but empty, which differs from not giving the option.
template <std::optional<std::string> Options::*field>
bool SetText(Options& options, const std::string& value) {
  options.*field = value;
  return true;
}

template <std::optional<int> Options::*field>
bool SetIndex(Options& options, const std::string& value) {
  // The whole argument must be a number: "--dir-index 2x" is a typing error, not 2.
  if (value.empty() || value.find_first_not_of("+-0123456789") != std::string::npos) {
    // Clearing matters when the option is repeated: in "--dir-index 1 --dir-index 2x" the 1 would
    // otherwise still be there, and the return below would report the bad second value as
    // accepted.
    options.*field = std::nullopt;
  } else {
    options.*field = platform::ScanDecimal(value);
  }
  // The number is not compared with how many patterns there are, since the settings file is not
  // read during parsing.
  return (options.*field).has_value();
}

// Only these exact spellings match; "Utf-8", for example, is refused. No value selects kAuto,
// which holds only while the option is absent.
bool SetEncoding(Options& options, const std::string& value) {
  if (value == "utf-8" || value == "UTF-8" || value == "utf8") {
    options.playlistEncoding = PlaylistEncoding::kUtf8;
    return true;
  }
  if (value == "cp932" || value == "CP932" || value == "shift_jis" || value == "sjis") {
    options.playlistEncoding = PlaylistEncoding::kCp932;
    return true;
  }
  return false;
}

// Reached only by "--undo=ID", since a bare "--undo" is taken by SetSwitch. It has to set undo
// itself because the switch was bypassed. An empty ID is refused, so "--undo=" does not quietly
// mean the newest run.
bool SetUndoId(Options& options, const std::string& value) {
  options.undo = true;
  options.undoId = value;
  return !value.empty();
}

// The options that take a value, as "--out DIR" or "--out=DIR"; `set` is false for a value the
// option does not take, and `refusal` then says what it takes.
struct ValueOption {
  std::string_view name;
  // Returning false makes ParseOptions give up with `refusal` in its message, so a setter may
  // leave the options half changed when it refuses.
  bool (*set)(Options&, const std::string&);
  std::string_view refusal = "needs a whole number";
};
// "--undo" is also in kFlags, and the two rows serve different forms: the flag takes "--undo"
// alone and this one takes "--undo=ID". Any other name put in both tables would likewise lose its
// "--name VALUE" form.
constexpr ValueOption kValueOptions[] = {
    {"--undo", SetUndoId},
    {"--playlist-encoding", SetEncoding, "takes utf-8 or cp932"},
    {"--settings", SetText<&Options::settings>},
    {"--out", SetText<&Options::outDir>},
    {"--dir-pattern", SetText<&Options::dirPattern>},
    {"--file-pattern", SetText<&Options::filePattern>},
    {"--dir-index", SetIndex<&Options::dirIndex>},
    {"--file-index", SetIndex<&Options::fileIndex>},
};

const ValueOption* FindValueOption(std::string_view name) {
  for (const ValueOption& option : kValueOptions) {
    if (name == option.name) {
      return &option;
    }
  }
  // Null means the name is unknown, which the caller must test before using the result.
  return nullptr;
}

// As the window takes the files handed to it: the .asx among them is the playlist, wherever it
// stands, so that "rip/*" works; two are one too many. Without one, the first word is.
std::variant<Options, UsageError> TakePlaylistAndFiles(Options options,
                                                       std::vector<std::string> words) {
  if (words.empty()) {
    return UsageError{"no playlist given"};
  }
  // Starts at the first word as the fallback, and moves only when a playlist name turns up.
  auto playlist = words.begin();
  for (auto at = words.begin(); at != words.end(); ++at) {
    if (!IsPlaylistName(*at)) {
      continue;
    }
    // Compares positions, not texts, so the first word does not clash with itself, while the same
    // playlist given twice is still refused. For "a.mp3 b.asx c.asx", b.asx replaces the fallback
    // a.mp3 without complaint, then c.asx meets b.asx and fails.
    if (IsPlaylistName(*playlist) && playlist != at) {
      return UsageError{"two playlists given: " + *playlist + " and " + *at};
    }
    playlist = at;
  }
  // The name must be copied before the erase, which invalidates the iterator. The remaining words
  // keep their order, and that order pairs file n with playlist entry n.
  options.playlist = *playlist;
  words.erase(playlist);
  options.files = std::move(words);
  if (options.files.empty()) {
    return UsageError{"no MP3 file given"};
  }
  return options;
}

// What the words that are no options are, once the options are read: the folders of a batch,
// the id of the run to undo, or the playlist and the MP3 files.
std::variant<Options, UsageError> TakeWords(Options options, std::vector<std::string> words) {
  // Comes before every other check, so "--help" works without a playlist and beside switches that
  // would otherwise conflict. An unknown option still wins, because ParseOptions returns its error
  // before getting here.
  if (options.help || options.version) {
    return options;
  }
  if (options.resume && !options.batch) {
    return UsageError{"--resume goes with --batch"};
  }
  if (options.resume && options.noJournal) {
    // Without journals a batch keeps no record of what it did: nothing could tell which albums
    // are done, nor take a half-done one back before it is done again.
    return UsageError{
        "--resume goes without --no-journal: a batch without journals keeps no "
        "record, so it cannot be resumed (nor undone)"};
  }
  if (options.batch) {
    if (options.undo || options.listRuns) {
      return UsageError{"--batch goes without --undo and --runs"};
    }
    if (words.empty()) {
      return UsageError{"--batch needs at least one folder"};
    }
    // "--batch" is a switch that takes no value, so every word counts as a folder, even one
    // standing before it: "a --batch b" names both a and b.
    options.batchDirs = std::move(words);
    return options;
  }
  if (options.undo || options.listRuns) {
    if (options.undo && options.listRuns) {
      return UsageError{"--undo and --runs go alone"};
    }
    // The one word after --undo is the run's id.
    if (options.undo && words.size() == 1 && !options.undoId) {
      options.undoId = words.front();
      words.clear();
    }
    if (!words.empty()) {
      // Both being set was ruled out above, so the one named here is the one given. The
      // std::string is needed because + cannot join two string literals.
      return UsageError{std::string(options.undo ? "--undo" : "--runs") +
                        " takes no playlist or MP3 file"};
    }
    return options;
  }
  return TakePlaylistAndFiles(std::move(options), std::move(words));
}

}  // namespace

std::variant<Options, UsageError> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as words, as does everything after "--", so "--
    // -odd.mp3" can name a file that begins with a dash.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Splits at the first '=' only, so "--file-pattern=a=b" gives the value "a=b". Words never get
    // here, so a file name containing '=' stays whole.
    if (const std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // A switch written with a value skips this test, so "--move=1" ends as an unknown option
    // instead of having its value silently ignored.
    if (!value && SetSwitch(options, name)) {
      continue;
    }
    const ValueOption* option = FindValueOption(name);
    if (option == nullptr) {
      return UsageError{"unknown option: " + arg};
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        return UsageError{"option " + name + " needs a value"};
      }
      // Takes the next argument whatever it looks like, even one starting with a dash: "--out
      // --move" sets the directory to "--move". Advancing i keeps the loop from reading it again.
      value = args[++i];
    }
    if (!option->set(options, *value)) {
      return UsageError{"option " + name + " " + std::string(option->refusal) + ", not \"" +
                        *value + "\""};
    }
  }
  return TakeWords(std::move(options), std::move(words));
}

}  // namespace pelorin::cli
