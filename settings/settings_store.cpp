#include "settings/settings_store.h"

#include <algorithm>

#include "platform/number_format.h"
#include "platform/profile_file.h"
#include "platform/win_path.h"

namespace pelorin {
namespace {

using platform::FormatDecimal;
using platform::FormatItemKey;
using platform::ProfileFile;
using PatternList = std::array<std::string, SettingsStore::kMaxPatterns>;

constexpr std::string_view kSetting = "Setting";
constexpr std::string_view kDirList = "DirList";
constexpr std::string_view kFileList = "FileList";
constexpr std::string_view kCount = "CNT";

// First-run values, also taken by a flag, index or count key that is missing or holds no number.
constexpr int kFirstRunMove = 0;
constexpr int kFirstRunFlagOn = 1;  // TAG, TAGV11, TAGV20, MAKEDIR, CHGFILE
constexpr int kFirstRunDirIndex = 1;
constexpr int kFirstRunFileIndex = 8;

// The built-in pattern lists, in the order the sheet shows them. '\' is the path separator.
constexpr std::array<std::string_view, 15> kFirstRunDirPatterns = {
    "@ar", "@ar\\@nm", "@ar\\@nm\\@st", "@ar\\@st", "@ar\\@st\\@nm",
    "@nm", "@nm\\@ar", "@nm\\@ar\\@st", "@nm\\@st", "@nm\\@st\\@ar",
    "@st", "@st\\@ar", "@st\\@ar\\@nm", "@st\\@nm", "@st\\@nm\\@ar",
};
constexpr std::array<std::string_view, 9> kFirstRunFilePatterns = {
    "@ar - @tr",       "@ar - @tr - @nm", "@ar - @nm",       "@ar - @nm - @tr", "@al - @tr",
    "@al - @tr - @nm", "@al - @nm",       "@al - @nm - @tr", "@tr - @nm",
};

// A key's text as the 256-byte read buffer receives it: "Not Data" when the key is missing, and
// never more than 255 bytes.
std::string ReadText(const ProfileFile& file, std::string_view section, std::string_view key) {
  std::string text = file.Get(section, key).value_or(std::string(SettingsStore::kNotData));
  text.resize(std::min(text.size(), SettingsStore::kValueBufferSize - 1));
  return text;
}

std::optional<int> ReadNumber(const ProfileFile& file, std::string_view section,
                              std::string_view key) {
  return platform::ScanDecimal(ReadText(file, section, key));
}

// The rest of the program relies on a count in 0..32, whatever the file says.
int ClampCount(int count) {
  return std::clamp(count, 0, SettingsStore::kMaxPatterns);
}

// An index is -1 or names a pattern in use.
int IndexInUse(int index, int count) {
  return index >= -1 && index < count ? index : -1;
}

template <std::size_t N>
int LoadPatterns(const ProfileFile& file, std::string_view section,
                 const std::array<std::string_view, N>& firstRun, PatternList& slots) {
  std::optional<int> count = ReadNumber(file, section, kCount);
  if (!count) {
    // A file edited by hand may lack the count: the items it does hold are the list. Reading
    // "Not Data" for the missing ones instead would give every track the same name.
    int present = 0;
    while (present < SettingsStore::kMaxPatterns &&
           file.Get(section, FormatItemKey(present)).has_value()) {
      ++present;
    }
    if (present == 0) {
      std::copy(firstRun.begin(), firstRun.end(), slots.begin());
      return static_cast<int>(N);
    }
    count = present;
  }
  *count = ClampCount(*count);
  for (int i = 0; i < *count; ++i) {
    slots[i] = ReadText(file, section, FormatItemKey(i));
  }
  return *count;
}

void SavePatterns(ProfileFile& file, std::string_view section, int count,
                  const PatternList& slots) {
  count = ClampCount(count);
  // Item keys that the last save wrote beyond the new count go, so the section holds exactly
  // the patterns in use. No old count (first save, damaged file) means nothing to remove.
  const int oldCount = ClampCount(ReadNumber(file, section, kCount).value_or(0));
  file.Set(section, kCount, FormatDecimal(count));
  for (int i = 0; i < count; ++i) {
    file.Set(section, FormatItemKey(i), slots[i]);
  }
  for (int i = count; i < oldCount; ++i) {
    file.Remove(section, FormatItemKey(i));
  }
}

void ReleaseSlots(PatternList& slots, int count) {
  for (int i = 0; i < ClampCount(count); ++i) {
    std::string().swap(slots[i]);  // gives the memory back, which clear() need not
  }
}

}  // namespace

void SettingsStore::SetDefaultSettings() {
  m_bMove = kFirstRunMove;
  m_bTag = m_bTagV11 = m_bTagV20 = m_bMakeDir = m_bChgFile = kFirstRunFlagOn;
  m_bV2Unicode = m_bKeepFrames = m_bReplaceChars = 0;
  m_szOutDir.clear();
  m_nDirIndex = kFirstRunDirIndex;
  m_nFileIndex = kFirstRunFileIndex;
  m_nDirCount = static_cast<int>(kFirstRunDirPatterns.size());
  m_nFileCount = static_cast<int>(kFirstRunFilePatterns.size());
  std::copy(kFirstRunDirPatterns.begin(), kFirstRunDirPatterns.end(), m_pszDirList.begin());
  std::copy(kFirstRunFilePatterns.begin(), kFirstRunFilePatterns.end(), m_pszFileList.begin());
}

std::error_code SettingsStore::SaveSettings() {
  // One batch, one atomic replacement: a failed save leaves the old file whole.
  ProfileFile file(m_szIniPath);
  FillProfile(file);
  // A save that fails leaves the block in memory as it is; the caller tells the user.
  std::error_code error;
  file.Commit(error);
  return error;
}

SettingsStore::CreateResult SettingsStore::CreateSettings(std::error_code& ec) {
  ProfileFile file(m_szIniPath);
  FillProfile(file);
  const ProfileFile::CommitResult result = file.CommitNew();
  ec = file.WriteError();
  switch (result) {
    case ProfileFile::CommitResult::kWritten:
      return CreateResult::kCreated;
    case ProfileFile::CommitResult::kExists:
      return CreateResult::kExists;
    case ProfileFile::CommitResult::kFailed:
      break;
  }
  return CreateResult::kFailed;
}

void SettingsStore::FillProfile(platform::ProfileFile& file) const {
  file.Set(kSetting, "MOVE", FormatDecimal(m_bMove));
  file.Set(kSetting, "TAG", FormatDecimal(m_bTag));
  file.Set(kSetting, "TAGV11", FormatDecimal(m_bTagV11));
  file.Set(kSetting, "TAGV20", FormatDecimal(m_bTagV20));
  file.Set(kSetting, "MAKEDIR", FormatDecimal(m_bMakeDir));
  file.Set(kSetting, "CHGFILE", FormatDecimal(m_bChgFile));
  file.Set(kSetting, "OUTDIR", m_szOutDir);
  file.Set(kSetting, "DIRINDEX", FormatDecimal(m_nDirIndex));
  file.Set(kSetting, "FILEINDEX", FormatDecimal(m_nFileIndex));
  for (const auto& [key, value] :
       {std::pair{"V2UNICODE", m_bV2Unicode}, std::pair{"KEEPFRAMES", m_bKeepFrames},
        std::pair{"REPLACECHARS", m_bReplaceChars}}) {
    if (value != 0 || file.Get(kSetting, key)) {
      file.Set(kSetting, key, FormatDecimal(value));
    }
  }
  SavePatterns(file, kDirList, m_nDirCount, m_pszDirList);
  SavePatterns(file, kFileList, m_nFileCount, m_pszFileList);
}

bool SettingsStore::LoadSettings(int* error) {
  const ProfileFile file(m_szIniPath);
  if (file.ReadError()) {
    if (error != nullptr) {
      *error = file.ReadError().value();
    }
    return false;
  }
  const auto flag = [&file](std::string_view key, int firstRun) {
    return ReadNumber(file, kSetting, key).value_or(firstRun) != 0 ? 1 : 0;
  };
  m_bMove = flag("MOVE", kFirstRunMove);
  m_bTag = flag("TAG", kFirstRunFlagOn);
  m_bTagV11 = flag("TAGV11", kFirstRunFlagOn);
  m_bTagV20 = flag("TAGV20", kFirstRunFlagOn);
  m_bMakeDir = flag("MAKEDIR", kFirstRunFlagOn);
  m_bChgFile = flag("CHGFILE", kFirstRunFlagOn);
  m_bV2Unicode = flag("V2UNICODE", 0);
  m_bKeepFrames = flag("KEEPFRAMES", 0);
  m_bReplaceChars = flag("REPLACECHARS", 0);
  const int dirIndex = ReadNumber(file, kSetting, "DIRINDEX").value_or(kFirstRunDirIndex);
  const int fileIndex = ReadNumber(file, kSetting, "FILEINDEX").value_or(kFirstRunFileIndex);
  m_szOutDir = ReadText(file, kSetting, "OUTDIR");
  // A Windows path never starts with '/': such a value was written by hand as a host path
  // (UTF-8), and means that folder.
  if (!m_szOutDir.empty() && m_szOutDir.front() == '/') {
    if (std::optional<std::string> windowsForm = platform::FromHostPath(m_szOutDir)) {
      m_szOutDir = std::move(*windowsForm);
    }
  }
  m_nDirCount = LoadPatterns(file, kDirList, kFirstRunDirPatterns, m_pszDirList);
  m_nFileCount = LoadPatterns(file, kFileList, kFirstRunFilePatterns, m_pszFileList);
  m_nDirIndex = IndexInUse(dirIndex, m_nDirCount);
  m_nFileIndex = IndexInUse(fileIndex, m_nFileCount);
  return true;
}

void SettingsStore::ReleasePatterns() {
  ReleaseSlots(m_pszDirList, m_nDirCount);
  ReleaseSlots(m_pszFileList, m_nFileCount);
}

std::optional<std::string> IniPathFromModulePath(std::string_view modulePath) {
  // The first '.' of the whole path, directory names included; 0x2E is never a trail byte.
  std::string path(modulePath.substr(0, modulePath.find('.')));
  path += ".INI";
  if (path.size() > platform::kMaxPath) {
    return std::nullopt;
  }
  return path;
}

}  // namespace pelorin
