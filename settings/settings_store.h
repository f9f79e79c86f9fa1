// Every user setting, held by the main window and kept in the settings file beside the
// executable: sections Setting, DirList and FileList.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pelorin::platform {
class ProfileFile;
}

namespace pelorin {

class SettingsStore {
 public:
  static constexpr int kMaxPatterns = 32;
  // The profile reads go through 256-byte buffers: a value comes back as at most 255 bytes.
  static constexpr std::size_t kValueBufferSize = 256;
  // What a missing key reads as.
  static constexpr std::string_view kNotData = "Not Data";

  // Fills the whole block with the first-run values and the built-in pattern lists.
  void SetDefaultSettings();
  // Writes the whole block to m_szIniPath, removing item keys beyond the new counts. The
  // system's reason when the file could not be written; the old file is then as it was.
  std::error_code SaveSettings();
  // The first start's save: writes the whole block to m_szIniPath only where no file is, never
  // over one that another program created meanwhile (kExists: load that one).
  enum class CreateResult { kCreated, kExists, kFailed };
  CreateResult CreateSettings(std::error_code& ec);
  // Reads the whole block from m_szIniPath. A flag or index key that is missing or holds no
  // number takes its first-run value; a list whose count is missing or holds no number has the
  // items present from ITEM00 on, without gaps, or the first-run list when there are none; a
  // count is brought into 0..32; an index that names no pattern in use becomes -1.
  // False, with the block unchanged and `error` set to the errno, when the file exists but
  // cannot be read: it must not be taken for a missing one. An OUTDIR that starts with '/' is a
  // host path (UTF-8) and is taken in its Windows form.
  bool LoadSettings(int* error = nullptr);
  // Releases every pattern text in use (the window's destroy handler).
  void ReleasePatterns();

  std::string m_szIniPath;
  int m_bMove = 0;
  int m_bTag = 0;
  int m_bTagV11 = 0;
  int m_bTagV20 = 0;
  int m_bMakeDir = 0;
  int m_bChgFile = 0;
  std::string m_szOutDir;
  int m_nDirIndex = -1;
  int m_nFileIndex = -1;
  int m_nDirCount = 0;
  int m_nFileCount = 0;
  std::array<std::string, kMaxPatterns> m_pszDirList{};
  std::array<std::string, kMaxPatterns> m_pszFileList{};
  // Opt-in tag choices for today's players (keys V2UNICODE and KEEPFRAMES). They are saved only
  // once they differ from 0 or the file holds them, so a file of the old form keeps its bytes.
  int m_bV2Unicode = 0;   // ID3v2 texts in Unicode
  int m_bKeepFrames = 0;  // the old tag's other frames carried over
  // Opt-in (key REPLACECHARS), saved the same way: '/' and, where the destination refuses them,
  // \"*:<>?| in the playlist's texts become their full-width forms in names (never in tags).
  int m_bReplaceChars = 0;

 private:
  void FillProfile(platform::ProfileFile& file) const;
};

// The settings file's path from the executable's (Windows form): everything from the first '.'
// on is replaced by ".INI"; a path without '.' gets ".INI" appended. Empty when the result
// would be longer than 259 bytes.
std::optional<std::string> IniPathFromModulePath(std::string_view modulePath);

}  // namespace pelorin
