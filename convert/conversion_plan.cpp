// The plan of a conversion run: every check that can be made before anything is touched, in
// three groups: the destination directory, each track's source, each track's destination.
#include <algorithm>
#include <cerrno>
#include <map>
#include <string>

#include "convert/detail_text.h"
#include "convert/messages.h"
#include "convert/name_pattern.h"
#include "convert/path_text.h"
#include "convert/pelorin_core.h"
#include "convert/replaced_files.h"
#include "platform/code_page.h"
#include "platform/file_ops.h"
#include "platform/messages.h"
#include "platform/name_case.h"
#include "platform/number_format.h"
#include "platform/read_lease.h"
#include "platform/staged_file.h"
#include "platform/system_error.h"
#include "platform/win_path.h"

namespace pelorin {
namespace {

using detail_text::Ours;
using detail_text::PathError;
using detail_text::PathReason;

// True when `name` holds a separator character ('\' or '/', never a trail byte).
bool HoldsSeparator(std::string_view name) {
  return LastSeparator(name) != std::string_view::npos;
}

// A control character (0x01 to 0x1F, 0x7F), which Windows refuses in names and which would
// reach a terminal as a command. Never a CP932 trail byte, so the bytes can be looked at alone.
bool HoldsControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x01 && b <= 0x1F) || b == 0x7F;
  });
}

// The one length rule for every path of a run: at most platform::kMaxPath bytes.
std::string PathLengthProblem(std::string_view winPath) {
  if (winPath.size() > platform::kMaxPath) {
    return Ours(detail_text::kPathTooLong,
                {platform::FormatDecimal(static_cast<int>(platform::kMaxPath))});
  }
  return {};
}

// Why the host cannot hold `winPath` under that name, or empty: too long, a character CP932
// cannot spell, or one element longer than a directory entry may be once it is UTF-8 (a CP932
// name of 94 bytes can take 274).
std::string HostNameProblem(std::string_view winPath) {
  if (std::string problem = PathLengthProblem(winPath); !problem.empty()) {
    return problem;
  }
  const std::optional<std::string> host = platform::ToHostPath(winPath);
  if (!host) {
    return Ours(detail_text::kNameNotOnHost);
  }
  std::size_t start = 0;
  while (start <= host->size()) {
    const std::size_t end = std::min(host->find('/', start), host->size());
    if (end - start > platform::kMaxHostNameBytes) {
      return Ours(detail_text::kNameTooLongOnHost);
    }
    start = end + 1;
  }
  return {};
}

bool IsMissing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// The elements of a CP932 path text between its separator characters (never trail bytes).
std::vector<std::string_view> Elements(std::string_view path) {
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::IsCp932LeadByte(static_cast<unsigned char>(path[i]))) {
      ++i;
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') {
      elements.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  elements.push_back(path.substr(start));
  return elements;
}

// Why a stick (FAT, exFAT, NTFS) or a share cannot hold the name `cp932Name`, or empty;
// `sentence` says so with the name and the problem.
std::string WindowsNameRefusal(std::string_view cp932Name, std::string_view sentence) {
  const std::optional<std::string> utf8 = platform::Cp932ToUtf8(cp932Name);
  const std::string problem = platform::WindowsNameProblem(utf8.value_or(std::string(cp932Name)));
  if (problem.empty()) {
    return {};
  }
  return Ours(sentence, {cp932Name, Ours(problem)});
}

std::string DirectoryWithSeparator(std::string directory) {
  if (!EndsWithSeparator(directory)) {
    directory += '\\';
  }
  return directory;
}

}  // namespace

// Every source as the plan saw it: its identity, whether it lies in the destination directory
// (the same directory, however the path to it is spelled) and its name's key there.
struct PelorinCore::SourcesSeen {
  std::vector<std::optional<platform::FileIdentity>> identities;
  std::vector<bool> inDirectory;
  std::vector<std::string> keys;
  // Per source: the key under which its own directory files it (empty where names are exact).
  std::vector<std::string> fileKeys;
};

std::optional<RunFailure> PelorinCore::CheckDirectory(const Snapshot& lists,
                                                      const std::string& dirPattern,
                                                      RunPlan& plan) const {
  plan.directory = m_szOutDir;
  if (m_bMakeDir == 1) {
    if (!EndsWithSeparator(plan.directory)) {
      plan.directory += '\\';
    }
    std::string subdirectory;
    pelorin::ExpandPattern(dirPattern, subdirectory, kAlbumIndex, lists.table,
                           NameCharactersFor(false));
    if (m_bReplaceChars == 1) {
      // Where the names go decides which characters take their full-width forms.
      std::error_code ignored;
      if (platform::NameRulesOf(plan.directory + subdirectory, ignored).windowsNames) {
        pelorin::ExpandPattern(dirPattern, subdirectory, kAlbumIndex, lists.table,
                               NameCharactersFor(true));
      }
    }
    plan.directory += subdirectory;
    plan.directory += '\\';
    const auto refuse = [&](std::string_view reason) {
      return RunFailure{messages::kDirectoryCreationFailed, -1, PathReason(plan.directory, reason)};
    };
    // Playlist texts are outside input: none of them may lead out of the output directory.
    if (HasDotElement(subdirectory)) {
      return refuse(Ours(detail_text::kDotDirectoryName));
    }
    if (HoldsControl(subdirectory)) {
      return refuse(Ours(detail_text::kControlInDirectoryName));
    }
    if (const std::string problem = HostNameProblem(plan.directory); !problem.empty()) {
      return refuse(problem);
    }
    // A stick takes what Windows takes: no "Album." made on FAT.
    std::error_code rulesError;
    if (platform::NameRulesOf(plan.directory, rulesError).windowsNames) {
      for (const std::string_view element : Elements(subdirectory)) {
        if (std::string problem =
                WindowsNameRefusal(element, detail_text::kDirectoryNameNotOnStick);
            !problem.empty()) {
          return refuse(problem);
        }
      }
    }
    std::error_code ec;
    if (!platform::StatusOf(plan.directory, ec)) {
      if (!IsMissing(ec)) {
        return refuse(platform::SystemReason(ec));
      }
      // Nothing can be made on a read-only medium, whichever folders are missing.
      if (const std::error_code readOnly = platform::ReadOnlyIfMissing(plan.directory, ec);
          readOnly == std::errc::read_only_file_system) {
        return refuse(platform::SystemReason(readOnly));
      }
      if (!IsCreatablePath(plan.directory)) {
        return refuse(Ours(detail_text::kDirectoryNameUnusable));
      }
      if (HoldsControl(plan.directory)) {
        return refuse(Ours(detail_text::kControlInDirectoryName));
      }
      plan.createDirectory = true;
    }
  }
  if (!plan.createDirectory) {
    // Whatever stands at that name is the directory; if it is none, no copy can go there.
    std::error_code ec;
    const std::optional<platform::FileFacts> status = platform::StatusOf(plan.directory, ec);
    if (!status &&
        platform::ReadOnlyIfMissing(plan.directory, ec) == std::errc::read_only_file_system) {
      return RunFailure{
          messages::kCopyFailed, -1,
          PathError(plan.directory, std::make_error_code(std::errc::read_only_file_system))};
    }
    if (!status || !status->directory) {
      return RunFailure{messages::kCopyFailed, -1,
                        PathReason(plan.directory, Ours(detail_text::kNoOutputDirectory))};
    }
  }
  // Judged where the directory is or will be, never by writing a probe there.
  std::error_code ec;
  const platform::NameRules rules = platform::NameRulesOf(plan.directory, ec);
  plan.nameCase = rules.nameCase;
  plan.windowsNames = rules.windowsNames;
  return std::nullopt;
}

std::optional<RunFailure> PelorinCore::CheckSource(PlannedTrack& track) const {
  const std::string& source = track.source;
  const int i = track.slot;
  if (const std::string problem = PathLengthProblem(source); !problem.empty()) {
    return RunFailure{messages::kCopyFailed, i, PathReason(source, problem)};
  }
  // There, a regular file, readable now.
  std::error_code ec;
  track.sourceSeen = platform::StatusOf(source, ec);
  if (!track.sourceSeen) {
    return RunFailure{messages::kCopyFailed, i, PathError(source, ec)};
  }
  if (track.sourceSeen->directory) {
    return RunFailure{messages::kCopyFailed, i, PathError(source, EISDIR)};
  }
  if (const platform::SourceFile readable = platform::SourceFile::Open(source, false);
      !readable.IsOpen()) {
    return RunFailure{messages::kCopyFailed, i, PathError(source, readable.ErrorCode())};
  }
  if (!track.move) {
    return std::nullopt;
  }
  // A source that cannot be deleted would leave its track copied but not moved.
  if (track.sourceSeen->ReadOnly()) {
    return RunFailure{messages::kMoveFailed, i, PathError(source, EACCES)};
  }
  if (const std::error_code removable = platform::CheckRemovable(source)) {
    return RunFailure{messages::kMoveFailed, i,
                      PathReason(source, Ours(detail_text::kSourceNotRemovable,
                                              {platform::SystemReason(removable)}))};
  }
  // A source another program is still writing (an encoder) would be deleted with the audio it
  // has yet to write: the album is refused whole, before any track is moved.
  if (const platform::ReadLease lease = platform::ReadLease::Take(source); lease.MustKeep()) {
    return RunFailure{messages::kMoveFailed, i,
                      PathReason(source, Ours(platform::messages::kBeingWritten))};
  }
  return std::nullopt;
}

std::variant<RunPlan, RunFailure> PelorinCore::Plan(const Snapshot& lists) const {
  const int a = lists.playlistRows;
  const int b = static_cast<int>(lists.files.size());
  if (a == 0 || b == 0) {
    return RunFailure{messages::kNoLists, -1, {}};
  }
  if (a != b) {
    return RunFailure{messages::kCountMismatch, -1,
                      Ours(detail_text::kCountMismatchDetail,
                           {platform::FormatDecimal(a), platform::FormatDecimal(b)})};
  }
  if (m_szOutDir.empty()) {
    return RunFailure{messages::kNoOutputDirectory, -1, {}};
  }
  // A run without a subdirectory needs a selected directory pattern all the same.
  const std::string* dirPattern = SelectedDirPattern();
  if (dirPattern == nullptr) {
    return RunFailure{messages::kNoDirectoryFormat, -1, {}};
  }
  const std::string* filePattern = SelectedFilePattern();
  if (m_bChgFile == 1 && filePattern == nullptr) {
    return RunFailure{messages::kNoFileFormat, -1, {}};
  }

  RunPlan plan;
  if (std::optional<RunFailure> refused = CheckDirectory(lists, *dirPattern, plan)) {
    return *refused;
  }

  // Every source first: a destination that is another track's source (or its own) would be
  // overwritten before it is read.
  const SourcesSeen sources = SeeSources(lists, plan);
  // One file in two rows under two spellings (a stick's "a.mp3" and "A.mp3"): a move would take
  // it away with the first and find nothing for the second, half way through the album.
  for (std::size_t j = 1; m_bMove == 1 && j < sources.fileKeys.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (!sources.fileKeys[j].empty() && sources.fileKeys[i] == sources.fileKeys[j]) {
        const std::string& other = lists.files[i];
        return RunFailure{
            messages::kCopyFailed, static_cast<int>(j),
            PathReason(lists.files[j], Ours(detail_text::kSameSourceTwice,
                                            {platform::FormatDecimal(static_cast<int>(i) + 1),
                                             platform::DisplayPath(other)}))};
      }
    }
  }
  // Destination file names as the directory files them -> the first track with it.
  std::map<std::string, int> byName;
  for (int i = 0; i < a; ++i) {
    std::string fileName;
    PlannedTrack track = TrackFor(lists, i, plan, fileName);
    if (std::optional<RunFailure> refused = CheckSource(track)) {
      return *refused;
    }
    if (std::optional<RunFailure> refused =
            CheckDestination(track, fileName, plan, sources, byName)) {
      return *refused;
    }
    // Seen before the decision below reads it, under the spelling the directory holds it by:
    // what the step may replace, and nothing else.
    track.destinationPlanned = true;
    track.destinationSeen = platform::SeenFileAt(ExistingPathOf(track));
    if (m_runsDirectory && !track.renamesOwnSource) {
      if (std::optional<RunFailure> refused = DecideExistingDestination(track)) {
        return *refused;
      }
    }
    plan.tracks.push_back(std::move(track));
  }
  return plan;
}

PlannedTrack PelorinCore::TrackFor(const Snapshot& lists, int i, const RunPlan& plan,
                                   std::string& fileName) const {
  PlannedTrack track;
  track.slot = i;
  track.source = lists.files[static_cast<std::size_t>(i)];
  fileName.clear();
  if (m_bChgFile == 1) {
    pelorin::ExpandPattern(*SelectedFilePattern(), fileName, i, lists.table,
                           NameCharactersFor(plan.windowsNames));
    fileName += ".mp3";
  } else {
    fileName = FileNamePart(track.source);
  }
  track.destination = plan.directory;
  if (!EndsWithSeparator(track.destination)) {
    track.destination += '\\';
  }
  track.destination += fileName;
  track.entry = EntryOf(lists.table, i);
  track.tag = m_bTag;
  track.tagV11 = m_bTagV11;
  track.tagV20 = m_bTagV20;
  track.move = m_bMove == 1;
  track.id3v2 = Id3v2Choices();
  // When moving, the new file reaches the disk before its source is deleted.
  track.durability = track.move ? platform::Durability::kDisk : platform::Durability::kCache;
  track.id3v2TempPath = Id3v2TempPath(m_szIniPath);
  track.nameCase = plan.nameCase;
  return track;
}

NameCharacters PelorinCore::NameCharactersFor(bool windowsNames) const {
  if (m_bReplaceChars != 1) {
    return NameCharacters::kAsTheyAre;
  }
  return windowsNames ? NameCharacters::kSeparatorsAndWindows : NameCharacters::kSeparators;
}

PelorinCore::SourcesSeen PelorinCore::SeeSources(const Snapshot& lists, const RunPlan& plan) const {
  SourcesSeen seen;
  for (const std::string& source : lists.files) {
    seen.identities.push_back(platform::IdentityOf(source));
    const std::size_t separator = LastSeparator(source);
    const std::string_view directory = separator == std::string_view::npos
                                           ? std::string_view()
                                           : std::string_view(source).substr(0, separator);
    seen.inDirectory.push_back(plan.nameCase == platform::NameCase::kFolded &&
                               platform::IsSameDirectory(directory, plan.directory));
    seen.keys.push_back(platform::NameKey(FileNamePart(source), plan.nameCase));
    seen.fileKeys.push_back(platform::FoldedFileKey(source));
  }
  return seen;
}

namespace {

// Why `fileName` cannot be track's name in the directory; empty when it can.
std::string FileNameProblem(const PlannedTrack& track, std::string_view fileName,
                            const RunPlan& plan) {
  if (HoldsSeparator(fileName) || HasDotElement(fileName)) {
    return Ours(detail_text::kBadFileName);
  }
  if (HoldsControl(fileName)) {
    return Ours(detail_text::kControlInFileName);
  }
  if (std::string problem = HostNameProblem(track.destination); !problem.empty()) {
    return problem;
  }
  return plan.windowsNames ? WindowsNameRefusal(fileName, detail_text::kFileNameNotOnStick)
                           : std::string();
}

// Where the directory compares names without case: whether a file answers to `fileName`
// (`exists`), found by a look through the directory, since a stick's driver may find another
// spelling under an inode of its own, or not at all. Another spelling goes into
// track.existingPath. A failure when the look fails or finds more than one.
std::optional<RunFailure> FindSpelling(PlannedTrack& track, std::string_view fileName,
                                       const RunPlan& plan, bool& exists) {
  const auto refuse = [&](std::string reason) {
    return RunFailure{messages::kCopyFailed, track.slot, PathReason(track.destination, reason)};
  };
  std::error_code ec;
  const std::optional<std::string> wanted = platform::Cp932ToUtf8(fileName);
  const std::vector<std::string> entries =
      platform::EntriesNamedAs(plan.directory, fileName, track.nameCase, ec);
  if (ec) {
    return RunFailure{messages::kCopyFailed, track.slot, PathError(plan.directory, ec)};
  }
  if (entries.size() > 1) {
    std::string names;
    for (const std::string& entry : entries) {
      names += (names.empty() ? "" : ", ") + entry;
    }
    return refuse(
        Ours(detail_text::kSpellingsAtDestination, {platform::Utf8ToCp932(names).value_or("?")}));
  }
  if (!entries.empty() && entries.front() != wanted) {
    const std::optional<std::string> spelled = platform::Utf8ToCp932(entries.front());
    if (!spelled) {
      return refuse(Ours(detail_text::kSpellingNotCp932));
    }
    track.existingPath = DirectoryWithSeparator(plan.directory) + *spelled;
  }
  exists = !entries.empty();
  return std::nullopt;
}

}  // namespace

std::optional<RunFailure> PelorinCore::CheckDestination(PlannedTrack& track,
                                                        std::string_view fileName,
                                                        const RunPlan& plan,
                                                        const SourcesSeen& sources,
                                                        std::map<std::string, int>& byName) const {
  const int i = track.slot;
  const auto refuse = [&](std::string_view reason) {
    return RunFailure{messages::kCopyFailed, i, PathReason(track.destination, reason)};
  };
  // A name the host can hold, inside the directory, no other track's.
  if (const std::string problem = FileNameProblem(track, fileName, plan); !problem.empty()) {
    return refuse(problem);
  }
  const bool folded = track.nameCase == platform::NameCase::kFolded;
  const std::string key = platform::NameKey(fileName, track.nameCase);
  if (const auto [at, added] = byName.emplace(key, i); !added) {
    return refuse(Ours(folded ? detail_text::kSameDestinationFolded : detail_text::kSameDestination,
                       {platform::FormatDecimal(at->second + 1), platform::FormatDecimal(i + 1)}));
  }
  // What is there now.
  bool exists = false;
  if (folded) {
    if (std::optional<RunFailure> failed = FindSpelling(track, fileName, plan, exists)) {
      return failed;
    }
  }
  const std::optional<platform::FileIdentity> existing =
      platform::IdentityOf(ExistingPathOf(track));
  exists = exists || existing.has_value();
  if (!exists) {
    return std::nullopt;
  }
  // The file there may be a source: the run would write over it before reading it.
  for (std::size_t j = 0; j < sources.identities.size(); ++j) {
    const bool same = (existing && sources.identities[j] == existing) ||
                      (sources.inDirectory[j] && sources.keys[j] == key);
    if (!same) {
      continue;
    }
    const int other = static_cast<int>(j);
    if (other != i) {
      return refuse(
          Ours(track.existingPath.empty() ? detail_text::kDestinationIsSource
                                          : detail_text::kDestinationIsSourceSpelled,
               {platform::FormatDecimal(other + 1), platform::DisplayPath(ExistingPathOf(track))}));
    }
    // Its own source: a move that only changes the letter case renames it; anything else
    // would copy a file onto itself.
    if (track.move && folded && sources.inDirectory[j] && FileNamePart(track.source) != fileName) {
      track.renamesOwnSource = true;
      track.existingPath.clear();
      return std::nullopt;
    }
    return refuse(
        Ours(track.move ? detail_text::kDestinationIsOwnSource : detail_text::kCopyOntoOwnSource,
             {platform::FormatDecimal(other + 1)}));
  }
  std::error_code ec;
  const std::optional<platform::FileFacts> status = platform::StatusOf(ExistingPathOf(track), ec);
  if (status && status->directory) {
    return RunFailure{messages::kCopyFailed, i, PathError(ExistingPathOf(track), EISDIR)};
  }
  if (status && status->ReadOnly()) {
    return RunFailure{messages::kCopyFailed, i, PathError(ExistingPathOf(track), EACCES)};
  }
  return std::nullopt;
}

}  // namespace pelorin
