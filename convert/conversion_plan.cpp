// The plan of a conversion run: every check that can be made before anything is touched.
#include <algorithm>
#include <cerrno>
#include <map>
#include <string>

#include "convert/detail_text.h"
#include "convert/messages.h"
#include "convert/name_pattern.h"
#include "convert/path_text.h"
#include "convert/pelorin_core.h"
#include "platform/file.h"
#include "platform/file_ops.h"
#include "platform/number_format.h"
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

// Why the host cannot hold `winPath` under that name, or empty: a character CP932 cannot
// spell, or one element longer than a directory entry may be once it is UTF-8 (a CP932 name of
// 94 bytes can take 274).
std::string HostNameProblem(std::string_view winPath) {
  const std::optional<std::string> host = platform::ToHostPath(winPath);
  if (!host) {
    return Ours(
        "この名前はファイルシステムで使えません (Shift-JIS で表せない文字か、長すぎるパス)");
  }
  std::size_t start = 0;
  while (start <= host->size()) {
    const std::size_t end = std::min(host->find('/', start), host->size());
    if (end - start > platform::kMaxHostNameBytes) {
      return Ours("名前が長すぎます (UTF-8 で 255 バイトを超えます)");
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::variant<RunPlan, RunFailure> PelorinCore::Plan(const Snapshot& lists) const {
  const int a = lists.playlistRows;
  const int b = static_cast<int>(lists.files.size());
  if (a == 0 || b == 0) {
    return RunFailure{messages::kNoLists, -1, {}};
  }
  if (a != b) {
    return RunFailure{messages::kCountMismatch, -1,
                      Ours("ASX 情報リスト: " + platform::FormatDecimal(a) +
                           " 行、MP3 ファイルリスト: " + platform::FormatDecimal(b) + " 行")};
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
  plan.directory = m_szOutDir;
  if (m_bMakeDir == 1) {
    if (!EndsWithSeparator(plan.directory)) {
      plan.directory += '\\';
    }
    std::string subdirectory;
    pelorin::ExpandPattern(*dirPattern, subdirectory, kAlbumIndex, lists.table);
    plan.directory += subdirectory;
    plan.directory += '\\';
    const auto refuse = [&](std::string_view reason) {
      return RunFailure{messages::kDirectoryCreationFailed, -1, PathReason(plan.directory, reason)};
    };
    // Playlist texts are outside input: none of them may lead out of the output directory.
    if (HasDotElement(subdirectory)) {
      return refuse(Ours("\".\" や \"..\" はディレクトリ名に使えません"));
    }
    if (plan.directory.size() > platform::kMaxPath) {
      return refuse(Ours("パスが 259 バイトを超えます"));
    }
    if (const std::string problem = HostNameProblem(plan.directory); !problem.empty()) {
      return refuse(problem);
    }
    errno = 0;
    const std::uint32_t attributes = platform::GetFileAttributes(plan.directory);
    if (attributes == platform::kInvalidFileAttributes) {
      if (errno != 0 && errno != ENOENT && errno != ENOTDIR) {
        return refuse(platform::SystemReason(errno));
      }
      if (!IsCreatablePath(plan.directory)) {
        return refuse(Ours("ディレクトリ名に使えない文字があるか、区切りが続いています"));
      }
      plan.createDirectory = true;
    }
  }
  if (!plan.createDirectory) {
    // Whatever stands at that name is the directory; if it is none, no copy can go there.
    const std::uint32_t attributes = platform::GetFileAttributes(plan.directory);
    if (attributes == platform::kInvalidFileAttributes ||
        (attributes & platform::kFileAttributeDirectory) == 0) {
      return RunFailure{
          messages::kCopyFailed, -1,
          PathReason(plan.directory, Ours("出力ディレクトリがないか、ディレクトリではありません"))};
    }
  }

  // Every source first: a destination that is another track's source (or its own) would be
  // overwritten before it is read.
  std::vector<std::optional<platform::FileIdentity>> sources;
  for (int i = 0; i < a; ++i) {
    sources.push_back(platform::IdentityOf(lists.files[static_cast<std::size_t>(i)]));
  }
  std::map<std::string, int> byName;  // destination file name -> first track with it
  for (int i = 0; i < a; ++i) {
    const std::string& source = lists.files[static_cast<std::size_t>(i)];
    std::string fileName;
    if (m_bChgFile == 1) {
      pelorin::ExpandPattern(*filePattern, fileName, i, lists.table);
      fileName += ".mp3";
    } else {
      fileName = FileNamePart(source);
    }
    PlannedTrack track{i, source, plan.directory};
    if (!EndsWithSeparator(track.destination)) {
      track.destination += '\\';
    }
    track.destination += fileName;
    const auto refuse = [&](int message, std::string_view path, std::string_view reason) {
      return RunFailure{message, i, PathReason(path, reason)};
    };

    // The source: there, a regular file, readable now.
    if (source.size() > platform::kMaxPath) {
      return refuse(messages::kCopyFailed, source, Ours("パスが 259 バイトを超えます"));
    }
    errno = 0;
    const std::uint32_t sourceAttributes = platform::GetFileAttributes(source);
    if (sourceAttributes == platform::kInvalidFileAttributes) {
      return RunFailure{messages::kCopyFailed, i, PathError(source, errno ? errno : ENOENT)};
    }
    if ((sourceAttributes & platform::kFileAttributeDirectory) != 0) {
      return RunFailure{messages::kCopyFailed, i, PathError(source, EISDIR)};
    }
    errno = 0;
    if (!platform::File::OpenExisting(source, platform::File::Access::kRead).IsOpen()) {
      return RunFailure{messages::kCopyFailed, i, PathError(source, errno ? errno : EIO)};
    }
    // A source that cannot be deleted would leave its track copied but not moved.
    if (m_bMove == 1 && (sourceAttributes & platform::kFileAttributeReadOnly) != 0) {
      return RunFailure{messages::kMoveFailed, i, PathError(source, EACCES)};
    }

    // The destination: a name the host can hold, inside the directory, no other track's.
    if (HoldsSeparator(fileName) || HasDotElement(fileName)) {
      return refuse(messages::kCopyFailed, track.destination,
                    Ours("ファイル名に \\ や / があるか、\".\" や \"..\" です"));
    }
    if (track.destination.size() > platform::kMaxPath) {
      return refuse(messages::kCopyFailed, track.destination, Ours("パスが 259 バイトを超えます"));
    }
    if (const std::string problem = HostNameProblem(track.destination); !problem.empty()) {
      return refuse(messages::kCopyFailed, track.destination, problem);
    }
    if (const auto [at, added] = byName.emplace(fileName, i); !added) {
      return refuse(messages::kCopyFailed, track.destination,
                    Ours(platform::FormatDecimal(at->second + 1) + " 曲目と " +
                         platform::FormatDecimal(i + 1) + " 曲目の出力先が同じです"));
    }
    if (const std::optional<platform::FileIdentity> existing =
            platform::IdentityOf(track.destination)) {
      const auto same = std::find(sources.begin(), sources.end(), existing);
      if (same != sources.end()) {
        const auto other = static_cast<int>(same - sources.begin());
        return refuse(
            messages::kCopyFailed, track.destination,
            Ours("出力先が " + platform::FormatDecimal(other + 1) + " 曲目の元のファイルです"));
      }
      const std::uint32_t attributes = platform::GetFileAttributes(track.destination);
      if ((attributes & platform::kFileAttributeDirectory) != 0) {
        return RunFailure{messages::kCopyFailed, i, PathError(track.destination, EISDIR)};
      }
      if ((attributes & platform::kFileAttributeReadOnly) != 0) {
        return RunFailure{messages::kCopyFailed, i, PathError(track.destination, EACCES)};
      }
    }
    plan.tracks.push_back(std::move(track));
  }
  return plan;
}

}  // namespace pelorin
