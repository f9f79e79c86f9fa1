#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/file_ops.h"
#include "platform/posix_detail.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

using detail::Errno;

bool IsLeadByte(char c) {
  return IsCp932LeadByte(static_cast<unsigned char>(c));
}

// The temporary files of a save: this prefix and six letters or digits, nothing else.
constexpr std::string_view kSavePrefix = ".pelorin-ini-";

std::string RandomSuffix(std::size_t length) {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (std::size_t k = 0; k < length; ++k) {
    suffix += kLetters[random() % kLetters.size()];
  }
  return suffix;
}

bool IsSaveName(std::string_view name) {
  if (!name.starts_with(kSavePrefix) ||
      name.size() != kSavePrefix.size() + detail::kPartialSuffixSize) {
    return false;
  }
  return std::all_of(
      name.begin() + static_cast<std::ptrdiff_t>(kSavePrefix.size()), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      });
}

char FoldAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Section and key names match without regard to ASCII letter case. A trail byte such as the
// 0x61 of 0x83 0x61 is compared exactly: folding it would make two different characters equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  bool trail = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char ca = trail ? a[i] : FoldAscii(a[i]);
    const char cb = trail ? b[i] : FoldAscii(b[i]);
    if (ca != cb) {
      return false;
    }
    trail = !trail && IsLeadByte(ca);
  }
  return true;
}

// The first `c` that is a character of its own, not the trail byte of a double-byte one.
std::size_t FindChar(std::string_view text, char c) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) {
      return i;
    }
    if (IsLeadByte(text[i])) {
      ++i;
    }
  }
  return std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "[name]" (blanks allowed around and inside the brackets, as a hand-edited file may have).
std::optional<std::string_view> SectionNameOf(std::string_view line) {
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() != '[') {
    return std::nullopt;
  }
  const std::size_t close = FindChar(text.substr(1), ']');
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return Trim(text.substr(1, close));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// "KEY=value": the key is trimmed, since hand-edited files put blanks around it; the value is
// everything after the first '=', untouched, so that whatever was written reads back the same.
// Lines that start with ';' are comments.
std::optional<KeyValue> SplitKeyLine(std::string_view line) {
  const std::size_t equals = line.find('=');  // 0x3D is never a trail byte
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view key = Trim(line.substr(0, equals));
  if (key.empty() || key.front() == ';') {
    return std::nullopt;
  }
  return KeyValue{key, line.substr(equals + 1)};
}

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name that a line of the file can hold and that reads back as the same name.
bool IsWritableName(std::string_view name, bool isSection) {
  return !name.empty() && Trim(name) == name && name.front() != ';' && name.front() != '[' &&
         !HoldsLineBreakOrNul(name) && name.find('=') == std::string_view::npos &&
         (!isSection || FindChar(name, ']') == std::string_view::npos);
}

// The whole file, or nothing with the reason when it cannot be opened, a read fails, or it is
// larger than any settings file (read in chunks, so memory stays bounded whatever it holds).
std::optional<std::string> ReadWholeFile(std::string_view winPath, std::error_code& error) {
  File file = File::OpenExisting(winPath, File::Access::kRead, ProfileFile::kLockWait);
  if (!file.IsOpen()) {
    error = file.Error();
    return std::nullopt;
  }
  std::string bytes;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const std::int64_t n = file.Read(chunk.data(), chunk.size());
    if (n < 0) {
      error = file.Error();
      return std::nullopt;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > ProfileFile::kMaxBytes) {
      error = Errno(EOVERFLOW);
      return std::nullopt;
    }
    bytes.append(chunk, 0, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < chunk.size()) {
      return bytes;
    }
  }
}

// The path a write lands on: a symbolic link (kept in a dotfiles folder, say) stays a link and
// the file it points to is written, also when that file does not exist yet.
std::string WriteTarget(const std::string& host) {
  std::string at = host;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return at;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
      return at;
    }
    target.resize(static_cast<std::size_t>(n));
    at = target.front() == '/' ? target : detail::ParentOf(at) + "/" + target;
  }
  return at;
}

// A new file for a save in `dir`, locked while it is in use: unnamed (O_TMPFILE) where the file
// system has them, so that a killed save leaves nothing; else a name of the one form that a
// later start removes when no one holds it. `named` gets that name, or stays empty.
int CreateSaveFile(const std::string& dir, std::string& named, std::error_code& ec) {
  named.clear();
  int fd = detail::OpenUnnamed(AT_FDCWD, dir.c_str(), 0666, ec);
  if (fd >= 0) {
    if (!detail::TryLock(fd, true, ec)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  if (ec) {
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = dir + "/" + std::string(kSavePrefix) + "XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      ec = Errno(errno);
      return -1;
    }
    // A start tidying the directory may take the name before the lock: then another one.
    if (detail::TryLock(fd, true) && detail::IsNamedBy(fd, path)) {
      named = std::move(path);
      return fd;
    }
    ::close(fd);
  }
  ec = std::make_error_code(std::errc::resource_unavailable_try_again);
  return -1;
}

// Gives the unnamed file `fd` the name `path`; EEXIST when the name is taken.
std::error_code LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return {};
  }
  if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
    return Errno(errno);
  }
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
    return {};
  }
  return Errno(errno);
}

// Writes `bytes` into the new file `fd`, with the permissions of the file it replaces (`old`),
// and brings them to the disk.
std::error_code FillSaveFile(int fd, std::string_view bytes, const struct stat* old) {
  if (fault::ShouldFail(fault::Op::kWrite)) {
    return std::make_error_code(std::errc::io_error);
  }
  if (const std::error_code written = detail::WriteAll(fd, bytes.data(), bytes.size())) {
    return written;
  }
  // The user's permissions stay, where the file system holds them.
  if (old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0 &&
      !detail::HoldsNoAttributes(errno)) {
    return Errno(errno);
  }
  if (const std::error_code flushed = detail::Flush(fd)) {
    return flushed;
  }
  // A second descriptor's close reports delayed write errors; this one keeps the lock.
  const int probe = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (probe < 0) {
    return Errno(errno);
  }
  if (::close(probe) != 0) {
    return Errno(errno);
  }
  if (fault::ShouldFail(fault::Op::kClose)) {
    return std::make_error_code(std::errc::io_error);
  }
  return {};
}

// Gives the finished file `fd` (unnamed, or named `named`) the name `host`: only where none is
// with `createOnly`, else over the old file in one rename. `named` is cleared once it is gone.
std::error_code PlaceSaveFile(int fd, std::string& named, const std::string& host,
                              bool createOnly) {
  if (fault::ShouldFail(fault::Op::kRename)) {
    return std::make_error_code(std::errc::io_error);
  }
  std::error_code ec;
  if (createOnly) {
    // Never over a file another program created meanwhile.
    ec = named.empty() ? LinkUnnamed(fd, host) : detail::RenameNoReplace(named, host);
    if (!ec) {
      named.clear();
    }
    return ec;
  }
  // No call puts an unnamed file over an existing one: it gets a name of the saves' form for
  // the moment before the rename (locked: no start takes it for a leftover).
  for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
    std::string path = detail::ParentOf(host) + "/" + std::string(kSavePrefix) +
                       RandomSuffix(detail::kPartialSuffixSize);
    ec = LinkUnnamed(fd, path);
    if (!ec) {
      named = std::move(path);
    } else if (ec != std::errc::file_exists) {
      return ec;
    }
  }
  if (named.empty()) {
    return ec;
  }
  if (::rename(named.c_str(), host.c_str()) != 0) {
    return Errno(errno);
  }
  named.clear();
  return {};
}

// Puts `bytes` at `winPath`. Replacing: in one rename, so that a reader, or the next start after
// a crash, finds the old file or the new one, never a mixture. Creating: only where no file
// is, never over one that appeared meanwhile (EEXIST).
std::error_code WriteContents(std::string_view winPath, std::string_view bytes, bool createOnly) {
  const std::optional<std::string> winHost = ToHostPath(winPath);
  if (!winHost) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  const std::string host = WriteTarget(*winHost);
  struct stat old {};
  const bool exists = ::stat(host.c_str(), &old) == 0;
  if (exists && createOnly) {
    return std::make_error_code(std::errc::file_exists);
  }
  if (exists && !S_ISREG(old.st_mode)) {
    return std::make_error_code(std::errc::is_a_directory);
  }
  if (exists && detail::IsReadOnly(old)) {
    return std::make_error_code(std::errc::permission_denied);
  }
  // Held for the whole replacement, so that another program's read or write of the file waits
  // for this one rather than failing or interleaving.
  int held = -1;
  if (exists) {
    held = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (held < 0) {
      return Errno(errno);
    }
    std::error_code locked;
    if (!detail::LockWithin(held, true, ProfileFile::kLockWait, locked)) {
      ::close(held);
      return locked;
    }
  }
  struct Release {
    int fd;
    ~Release() {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  } release{held};
  std::error_code ec;
  std::string named;
  const int fd = CreateSaveFile(detail::ParentOf(host), named, ec);
  if (fd < 0) {
    return ec;
  }
  ec = FillSaveFile(fd, bytes, exists ? &old : nullptr);
  if (!ec) {
    ec = PlaceSaveFile(fd, named, host, createOnly);
  }
  if (!named.empty()) {
    ::unlink(named.c_str());  // ours, and still locked by us
  }
  ::close(fd);
  if (ec) {
    return ec;
  }
  return detail::SyncDirectoryOf(host);
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultText, std::size_t bufferSize,
                                    std::string_view iniPath) {
  std::string text = ProfileFile(iniPath).Get(section, key).value_or(std::string(defaultText));
  // The caller's buffer keeps one byte for the terminator.
  text.resize(std::min(text.size(), bufferSize == 0 ? 0 : bufferSize - 1));
  return text;
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::optional<std::string_view> value, std::string_view iniPath) {
  ProfileFile file(iniPath);
  if (!value) {
    file.Remove(section, key);
  } else if (!file.Set(section, key, *value)) {
    return false;
  }
  return file.Commit();
}

ProfileFile::ProfileFile(std::string_view iniPath) : m_path(iniPath) {
  std::error_code ec;
  if (!StatusOf(iniPath, ec)) {
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      m_readError = ec;  // there may be a file, one we may not look at
    }
    return;  // no file yet: the first save creates it
  }
  const std::optional<std::string> bytes = ReadWholeFile(iniPath, m_readError);
  if (!bytes) {
    return;
  }
  std::string_view rest = *bytes;
  bool firstEnd = true;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::size_t end = std::min(lf, rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // A CR before the LF belongs to the line end (a file written on Windows); a last line
    // without a LF keeps its CR, if any, as its end too.
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) {
      line.remove_suffix(1);
    }
    std::string lineEnd = std::string(cr ? "\r" : "") + (lf != std::string_view::npos ? "\n" : "");
    if (firstEnd && lf != std::string_view::npos) {
      m_lineEnd = lineEnd;
      firstEnd = false;
    }
    Line read{std::string(line), std::move(lineEnd)};
    if (const std::optional<std::string_view> name = SectionNameOf(line)) {
      m_sections.push_back({std::move(read), std::string(*name), {}});
    } else if (m_sections.empty()) {
      m_leadingLines.push_back(std::move(read));
    } else {
      m_sections.back().lines.push_back(std::move(read));
    }
  }
}

const std::string* ProfileFile::FindKeyLine(std::string_view section, std::string_view key) const {
  // A hand-edited file may repeat a section; the first line with the key counts.
  for (const Section& s : m_sections) {
    if (!SameName(s.name, section)) {
      continue;
    }
    for (const Line& line : s.lines) {
      const std::optional<KeyValue> kv = SplitKeyLine(line.text);
      if (kv && SameName(kv->key, key)) {
        return &line.text;
      }
    }
  }
  return nullptr;
}

std::string* ProfileFile::FindKeyLine(std::string_view section, std::string_view key) {
  return const_cast<std::string*>(std::as_const(*this).FindKeyLine(section, key));
}

std::optional<std::string> ProfileFile::Get(std::string_view section, std::string_view key) const {
  const std::string* line = FindKeyLine(section, key);
  if (line == nullptr) {
    return std::nullopt;
  }
  const std::string_view value = SplitKeyLine(*line)->value;
  // A value is a C text: a NUL, which only a damaged file holds, ends it.
  return std::string(value.substr(0, value.find('\0')));
}

bool ProfileFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  // A line break would end the value early and turn its rest into other lines.
  if (!IsWritableName(section, true) || !IsWritableName(key, false) || HoldsLineBreakOrNul(value)) {
    return false;
  }
  std::string newLine = std::string(key) + "=" + std::string(value);
  if (std::string* line = FindKeyLine(section, key)) {
    if (*line != newLine) {
      *line = std::move(newLine);
      m_changed = true;
    }
    return true;
  }
  Section* target = nullptr;
  for (Section& s : m_sections) {
    if (SameName(s.name, section)) {
      target = &s;
      break;
    }
  }
  if (target == nullptr) {
    std::string header = "[";
    header.append(section).append("]");
    target = &m_sections.emplace_back(
        Section{Line{std::move(header), m_lineEnd}, std::string(section), {}});
  }
  // After the section's last line that is not blank: a blank line that separates it from the
  // next section stays where it is.
  auto at = target->lines.end();
  while (at != target->lines.begin() && Trim((at - 1)->text).empty()) {
    --at;
  }
  target->lines.insert(at, Line{std::move(newLine), m_lineEnd});
  m_changed = true;
  return true;
}

void ProfileFile::Remove(std::string_view section, std::string_view key) {
  for (Section& s : m_sections) {
    if (!SameName(s.name, section)) {
      continue;
    }
    const std::size_t removed = std::erase_if(s.lines, [key](const Line& line) {
      const std::optional<KeyValue> kv = SplitKeyLine(line.text);
      return kv && SameName(kv->key, key);
    });
    m_changed = m_changed || removed > 0;
  }
}

bool ProfileFile::Commit(std::error_code& error) {
  const bool written = Commit();
  error = written ? std::error_code() : WriteError();
  return written;
}

bool ProfileFile::Commit() {
  return Write(false) == CommitResult::kWritten;
}

ProfileFile::CommitResult ProfileFile::CommitNew() {
  return Write(true);
}

ProfileFile::CommitResult ProfileFile::Write(bool createOnly) {
  m_writeError.clear();
  if (m_readError) {
    m_writeError = m_readError;
    return CommitResult::kFailed;  // writing would lose whatever the unread file holds
  }
  if (!m_changed && !createOnly) {
    return CommitResult::kWritten;  // the file already holds exactly this
  }
  std::vector<const Line*> lines;
  for (const Line& line : m_leadingLines) {
    lines.push_back(&line);
  }
  for (const Section& s : m_sections) {
    lines.push_back(&s.header);
    for (const Line& line : s.lines) {
      lines.push_back(&line);
    }
  }
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bytes += lines[i]->text;
    // A last line without a LF stays so while it is last; once a line follows it, it ends as
    // the file's lines end.
    const bool whole = lines[i]->end.ends_with('\n');
    bytes += whole || i + 1 == lines.size() ? lines[i]->end : m_lineEnd;
  }
  m_writeError = WriteContents(m_path, bytes, createOnly);
  if (m_writeError == std::errc::file_exists && createOnly) {
    return CommitResult::kExists;
  }
  if (m_writeError) {
    return CommitResult::kFailed;
  }
  m_changed = false;
  return CommitResult::kWritten;
}

std::error_code WhyNotCreatable(std::string_view iniPath) {
  const std::optional<std::string> host = ToHostPath(iniPath);
  if (!host) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  const std::string folder = detail::ParentOf(WriteTarget(*host));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return Errno(errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  // A save makes a new file in the folder (searched, written): what access() checks, for this
  // user, on this mount (EROFS).
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return Errno(errno);
  }
  return {};
}

int RemoveStaleSaveFiles(std::string_view iniPath) {
  const std::optional<std::string> host = ToHostPath(iniPath);
  if (!host) {
    return 0;
  }
  return detail::RemoveUnheldFiles(detail::ParentOf(WriteTarget(*host)), IsSaveName);
}

}  // namespace pelorin::platform
