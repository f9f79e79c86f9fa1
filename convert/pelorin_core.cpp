#include "convert/pelorin_core.h"

#include <algorithm>

#include "convert/id3v1_writer.h"
#include "convert/messages.h"
#include "convert/name_pattern.h"
#include "convert/path_text.h"
#include "platform/win_path.h"

namespace pelorin {
namespace {

// Bytes that the directory creation refuses from the third byte on.
constexpr std::string_view kRefusedInDirectory = "/,:;*\"<>|";

const std::string* PatternAt(const std::array<std::string, SettingsStore::kMaxPatterns>& list,
                             int count, int index) {
  const int inUse = std::clamp(count, 0, SettingsStore::kMaxPatterns);
  if (index < 0 || index >= inUse) {
    return nullptr;
  }
  return &list[static_cast<std::size_t>(index)];
}

}  // namespace

const std::string* PelorinCore::SelectedDirPattern() const {
  if (m_dirPatternOverride) {
    return &*m_dirPatternOverride;
  }
  return PatternAt(m_pszDirList, m_nDirCount, m_nDirIndex);
}

const std::string* PelorinCore::SelectedFilePattern() const {
  if (m_filePatternOverride) {
    return &*m_filePatternOverride;
  }
  return PatternAt(m_pszFileList, m_nFileCount, m_nFileIndex);
}

void PelorinCore::SetStatus(std::string_view text) {
  m_strStatus = text;
  UpdateStatus();
}

void PelorinCore::Fail(int k) {
  m_nLastError = k;
  m_strStatus = messages::kFailed;
  EnableExecuteButton(true);
  UpdateStatus();
  ShowErrorBox(messages::ErrorMessage(k), {});
  OnRunEnded(RunOutcome{k, false, 0, 0});
}

void PelorinCore::OnConvert() {
  m_nLastError = -1;
  const int a = PlaylistRowCount();
  const int b = Mp3RowCount();
  if (a == 0 || b == 0) {
    return Fail(messages::kNoLists);
  }
  if (a != b) {
    return Fail(messages::kCountMismatch);
  }
  m_strStatus = messages::kConverting;
  EnableExecuteButton(false);
  UpdateStatus();

  if (m_szOutDir.empty()) {
    return Fail(messages::kNoOutputDirectory);
  }
  // A run without a subdirectory needs a selected directory pattern all the same.
  const std::string* dirPattern = SelectedDirPattern();
  if (dirPattern == nullptr) {
    return Fail(messages::kNoDirectoryFormat);
  }
  const std::string* filePattern = SelectedFilePattern();
  if (m_bChgFile == 1 && filePattern == nullptr) {
    return Fail(messages::kNoFileFormat);
  }
  m_durability = m_bMove == 1 ? platform::Durability::kDisk : platform::Durability::kCache;

  std::string destination = m_szOutDir;
  if (m_bMakeDir == 1) {
    if (!EndsWithSeparator(destination)) {
      destination += '\\';
    }
    std::string subdirectory;
    ExpandPattern(*dirPattern, subdirectory, kAlbumIndex);
    // Playlist texts are outside input: none of them may lead out of the output directory.
    if (HasDotElement(subdirectory)) {
      return Fail(messages::kDirectoryCreationFailed);
    }
    destination += subdirectory;
    destination += '\\';
    if (destination.size() > platform::kMaxPath) {
      return Fail(messages::kDirectoryCreationFailed);
    }
    if (platform::GetFileAttributes(destination) == platform::kInvalidFileAttributes) {
      if (!AskYesNo(messages::kAskCreateDirectory)) {
        return Fail(messages::kDirectoryNotCreated);
      }
      std::string copy = destination;
      const bool created = m_bDryRun ? IsCreatablePath(copy) : CreateDirectoryTree(copy) != 0;
      if (!created) {
        return Fail(messages::kDirectoryCreationFailed);
      }
    }
  }

  for (int i = 0; i < a; ++i) {
    const std::string source = Mp3RowText(i);
    std::string fileName;
    if (m_bChgFile == 1) {
      ExpandPattern(*filePattern, fileName, i);
      fileName += ".mp3";
    } else {
      fileName = FileNamePart(source);
    }
    std::string target = destination;
    if (!EndsWithSeparator(target)) {
      target += '\\';
    }
    target += fileName;
    // A name that cannot be held, or that would leave the destination directory, fails that
    // track before anything of it is copied.
    if (source.size() > platform::kMaxPath || target.size() > platform::kMaxPath ||
        HasDotElement(fileName)) {
      return Fail(messages::kCopyFailed);
    }
    if (!OnTrackStarted(i, a, source, target)) {
      m_strStatus = messages::kFailed;
      EnableExecuteButton(true);
      UpdateStatus();
      OnRunEnded(RunOutcome{-1, true, i, a});
      return;
    }
    if (m_bDryRun) {
      const std::uint32_t attributes = platform::GetFileAttributes(source);
      if (attributes == platform::kInvalidFileAttributes ||
          (attributes & platform::kFileAttributeDirectory) != 0) {
        return Fail(messages::kCopyFailed);
      }
      continue;
    }
    // When moving, the copy reaches the disk before its source is deleted.
    if (!platform::CopyFile(source, target, false, m_durability)) {
      return Fail(messages::kCopyFailed);
    }
    if (m_bMove == 1 && !platform::DeleteFile(source)) {
      return Fail(messages::kMoveFailed);
    }
    if (m_bTag == 1 && WriteTags(target, i) != 1) {
      return Fail(messages::kTagFailed);
    }
  }

  m_strStatus = messages::kFinished;
  EnableExecuteButton(true);
  UpdateStatus();
  OnRunEnded(RunOutcome{-1, false, a, a});
}

bool PelorinCore::IsCreatablePath(std::string_view path) {
  // Byte tests: the trail byte of a double-byte character counts as the character of the same
  // value, so names ending in ソ (0x83 0x5C) are refused.
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\') {
    return false;
  }
  if (path.find_first_of(kRefusedInDirectory, 2) != std::string_view::npos) {
    return false;
  }
  return path.find("\\\\") == std::string_view::npos && path.find(" \\") == std::string_view::npos;
}

int PelorinCore::CreateDirectoryTree(std::string& path) {
  if (!IsCreatablePath(path)) {
    return 0;
  }
  path.resize(path.rfind('\\'));
  if (platform::CreateDirectory(path)) {
    return 1;
  }
  std::string parent = path;
  CreateDirectoryTree(parent);
  return platform::CreateDirectory(path) ? 1 : 0;
}

int PelorinCore::WriteTags(std::string_view path, int i) {
  if (m_bTagV11 == 1 && WriteId3v1Tag(path, i) != 1) {
    return 0;
  }
  if (m_bTagV20 == 1 && WriteId3v2Tag(path, i) != 1) {
    return 0;
  }
  return 1;
}

namespace {
const TrackInfo& EntryAt(const PlaylistTable& table, int i) {
  static const TrackInfo kEmpty;
  if (i < 0 || i >= PlaylistTable::kMaxEntries) {
    return kEmpty;
  }
  return table.m_entries[static_cast<std::size_t>(i)];
}
}  // namespace

int PelorinCore::WriteId3v1Tag(std::string_view path, int i) {
  return pelorin::WriteId3v1Tag(path, EntryAt(Playlist(), i), i);
}

int PelorinCore::WriteId3v2Tag(std::string_view path, int i) {
  return pelorin::WriteId3v2Tag(path, EntryAt(Playlist(), i), i, Id3v2TempPath(m_szIniPath),
                                m_durability);
}

void PelorinCore::BuildId3v2Frames(std::span<unsigned char, kId3v2FrameBlockSize> block,
                                   int i) const {
  pelorin::BuildId3v2Frames(block, EntryAt(Playlist(), i), i);
}

void PelorinCore::ExpandPattern(std::string_view pattern, std::string& output, int index) const {
  pelorin::ExpandPattern(pattern, output, index, Playlist());
}

int PelorinCore::FindToken(std::string_view text) const {
  return pelorin::FindToken(text);
}

void PelorinCore::GetTokenText(std::string& output, int token, int index) const {
  pelorin::GetTokenText(output, token, index, Playlist());
}

}  // namespace pelorin
