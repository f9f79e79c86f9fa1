// Windows profile files (INI files) as the settings need them: sections of KEY=value lines,
// sections and keys matched without regard to ASCII letter case, values kept byte for byte
// (blanks and quotes included). Every change replaces the file atomically; the lines a change
// does not touch keep their bytes and their line ends (CRLF or LF), new lines take the file's
// line end, and a new file is written with CRLF.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pelorin::platform {

// GetPrivateProfileString: the value of `key` in `section`, or `defaultText` when the file,
// the section or the key is missing; either way cut to bufferSize - 1 bytes.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultText, std::size_t bufferSize,
                                    std::string_view iniPath);

// WritePrivateProfileString: creates the file, the section and the key as needed and replaces
// the value of an existing key; an empty optional removes the key. False when the file could
// not be written or the value holds a line break (it could not be read back).
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::optional<std::string_view> value, std::string_view iniPath);

// A profile file loaded into memory, edited, and written back in one atomic replacement, so
// that a save of many keys never leaves a half-written file.
class ProfileFile {
 public:
  // How long a reader or a writer waits for another program's write to end.
  static constexpr std::chrono::milliseconds kLockWait{3000};
  // No settings file is larger; a larger one is refused unread (EOVERFLOW), so that whatever
  // sits at the path, reading it takes bounded memory.
  static constexpr std::size_t kMaxBytes = 1 << 20;

  // Loads `iniPath` (Windows form); a missing file loads as empty. A file that exists but
  // cannot be read (held past kLockWait, an I/O error, no permission, not a regular file)
  // loads as empty too, but ReadError() tells so and Commit() refuses to write over it.
  explicit ProfileFile(std::string_view iniPath);

  // Why a file that exists could not be read; empty when it was read or is missing.
  std::error_code ReadError() const { return m_readError; }

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  void Remove(std::string_view section, std::string_view key);
  // Writes the file: a new file (unnamed where the file system has them), flushed, renamed
  // over the old one.
  bool Commit();
  // The same; on failure `error` holds the reason of the call that failed, and the old file is
  // as it was.
  bool Commit(std::error_code& error);
  enum class CommitResult { kWritten, kExists, kFailed };
  // Writes the file only where none is: never over one that another program created since it
  // was looked at (kExists then; that one is to be loaded).
  CommitResult CommitNew();
  // The reason the last Commit or CommitNew failed.
  std::error_code WriteError() const { return m_writeError; }

 private:
  // One line of the file and what ended it ("\r\n", "\n", or nothing for a last line without
  // one), so that a save gives back every line it did not change byte for byte.
  struct Line {
    std::string text;
    std::string end;
  };
  struct Section {
    Line header;              // the "[name]" line as it was read or written
    std::string name;         // what the header names, blanks trimmed
    std::vector<Line> lines;  // the lines after the header, in file order, as they were
  };
  CommitResult Write(bool createOnly);
  std::string* FindKeyLine(std::string_view section, std::string_view key);
  const std::string* FindKeyLine(std::string_view section, std::string_view key) const;

  std::string m_path;
  // The line end of new lines: the file's own (the end of its first line), CRLF for a new file
  // as the Windows profile functions write it.
  std::string m_lineEnd = "\r\n";
  std::vector<Line> m_leadingLines;  // lines before the first section
  std::vector<Section> m_sections;
  std::error_code m_readError;  // the file exists but could not be read: never overwrite it
  bool m_changed = false;
  std::error_code m_writeError;
};

// Why a save could not create a file at `iniPath` now, which is missing (its folder is missing
// or no folder, or this user may not write there); empty when it could. A link at the path is
// followed as the save follows it. What a dry run refuses of a settings file it only reads.
std::error_code WhyNotCreatable(std::string_view iniPath);

// Removes the temporary files that killed saves left beside the settings file `iniPath`: names
// of exactly their form that no running program holds. Gives how many went.
int RemoveStaleSaveFiles(std::string_view iniPath);

}  // namespace pelorin::platform
