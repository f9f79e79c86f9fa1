#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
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

bool IsLeadByte(char c) {
  return IsCp932LeadByte(static_cast<unsigned char>(c));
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

// The whole file, or nothing (errno says why) when it cannot be opened or a read fails.
std::optional<std::string> ReadWholeFile(std::string_view winPath) {
  File file = File::OpenExisting(winPath, File::Access::kRead, ProfileFile::kLockWait);
  if (!file.IsOpen()) {
    return std::nullopt;
  }
  std::string bytes;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const std::int64_t n = file.Read(chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == 0) {
        errno = EIO;
      }
      return std::nullopt;
    }
    bytes.append(chunk, 0, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < chunk.size()) {
      return bytes;
    }
  }
}

// A new file beside `host` that no one else uses (O_EXCL refuses a name in use). Its mode comes
// from 0666 and the user's umask, as for any new file.
int CreateSibling(const std::string& host, std::string& temp) {
  const std::string stem =
      detail::ParentOf(host) + "/.pelorin-ini-" + std::to_string(::getpid()) + "-";
  for (int n = 0; n < 100; ++n) {
    temp = stem + std::to_string(n);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

std::error_code SystemError() {
  return std::error_code(errno, std::generic_category());
}

bool WriteAll(int fd, std::string_view bytes, std::error_code& error) {
  if (fault::ShouldFail(fault::Op::kWrite)) {
    error = std::make_error_code(std::errc::io_error);
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      error = n < 0 ? SystemError() : std::make_error_code(std::errc::no_space_on_device);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Puts `bytes` in place of the file at `winPath` in one rename: a reader, or the next start
// after a crash, finds the old file or the new one, never a mixture.
bool ReplaceContents(std::string_view winPath, std::string_view bytes, std::error_code& error) {
  std::optional<std::string> host = ToHostPath(winPath);
  if (!host) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  // A settings file that is a symbolic link (kept in a dotfiles folder, say) stays a link: the
  // file it points to is the one replaced.
  if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(host->c_str(), nullptr),
                                                       &std::free);
      real != nullptr) {
    host = std::string(real.get());
  }
  struct stat old {};
  const bool exists = ::stat(host->c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    error = std::make_error_code(S_ISDIR(old.st_mode) ? std::errc::is_a_directory
                                                      : std::errc::invalid_argument);
    return false;
  }
  if (exists && detail::IsReadOnly(old)) {
    error = std::make_error_code(std::errc::permission_denied);
    return false;
  }
  // Held for the whole replacement, so that another program's read or write of the file waits
  // for this one rather than failing or interleaving.
  int held = -1;
  if (exists) {
    held = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (held < 0) {
      error = SystemError();
      return false;
    }
    if (!detail::LockWithin(held, true, ProfileFile::kLockWait)) {
      error = std::make_error_code(std::errc::device_or_resource_busy);
      ::close(held);
      return false;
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
  std::string temp;
  const int fd = CreateSibling(*host, temp);
  if (fd < 0) {
    error = SystemError();
    return false;
  }
  // The first step that fails gives the reason, taken right at its call.
  const auto fail = [&error](std::error_code reason) {
    error = reason;
    return false;
  };
  const std::error_code injected = std::make_error_code(std::errc::io_error);
  error.clear();
  bool ok = WriteAll(fd, bytes, error);
  if (ok && exists && ::fchmod(fd, old.st_mode & 07777) != 0) {  // the user's permissions stay
    ok = fail(SystemError());
  }
  if (ok && fault::ShouldFail(fault::Op::kFlush)) {
    ok = fail(injected);
  }
  if (ok && ::fsync(fd) != 0) {
    ok = fail(SystemError());
  }
  if (::close(fd) != 0) {
    ok = ok ? fail(SystemError()) : false;
  } else if (fault::ShouldFail(fault::Op::kClose)) {
    ok = ok ? fail(injected) : false;
  }
  if (ok && fault::ShouldFail(fault::Op::kRename)) {
    ok = fail(injected);
  }
  if (ok && ::rename(temp.c_str(), host->c_str()) != 0) {
    ok = fail(SystemError());
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  detail::SyncDirectoryOf(*host);
  return true;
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
  errno = 0;
  if (GetFileAttributes(iniPath) == kInvalidFileAttributes) {
    if (errno != 0 && errno != ENOENT && errno != ENOTDIR) {
      m_readError = errno;  // there may be a file, one we may not look at
    }
    return;  // no file yet: the first save creates it
  }
  errno = 0;
  const std::optional<std::string> bytes = ReadWholeFile(iniPath);
  if (!bytes) {
    m_readError = errno != 0 ? errno : EIO;
    return;
  }
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);  // a file edited on Windows
    }
    if (const std::optional<std::string_view> name = SectionNameOf(line)) {
      m_sections.push_back({std::string(line), std::string(*name), {}});
    } else if (m_sections.empty()) {
      m_leadingLines.emplace_back(line);
    } else {
      m_sections.back().lines.emplace_back(line);
    }
  }
}

const std::string* ProfileFile::FindKeyLine(std::string_view section, std::string_view key) const {
  // A hand-edited file may repeat a section; the first line with the key counts.
  for (const Section& s : m_sections) {
    if (!SameName(s.name, section)) {
      continue;
    }
    for (const std::string& line : s.lines) {
      const std::optional<KeyValue> kv = SplitKeyLine(line);
      if (kv && SameName(kv->key, key)) {
        return &line;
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
    target = &m_sections.emplace_back(Section{std::move(header), std::string(section), {}});
  }
  // After the section's last line that is not blank: a blank line that separates it from the
  // next section stays where it is.
  auto at = target->lines.end();
  while (at != target->lines.begin() && Trim(*(at - 1)).empty()) {
    --at;
  }
  target->lines.insert(at, std::move(newLine));
  m_changed = true;
  return true;
}

void ProfileFile::Remove(std::string_view section, std::string_view key) {
  for (Section& s : m_sections) {
    if (!SameName(s.name, section)) {
      continue;
    }
    const std::size_t removed = std::erase_if(s.lines, [key](const std::string& line) {
      const std::optional<KeyValue> kv = SplitKeyLine(line);
      return kv && SameName(kv->key, key);
    });
    m_changed = m_changed || removed > 0;
  }
}

bool ProfileFile::Commit() {
  m_writeError.clear();
  if (m_readError != 0) {
    // Writing would lose whatever the unread file holds.
    m_writeError = std::error_code(m_readError, std::generic_category());
    return false;
  }
  if (!m_changed) {
    return true;  // the file already holds exactly this
  }
  std::string bytes;
  const auto add = [&bytes](const std::string& line) {
    bytes += line;
    bytes += '\n';
  };
  for (const std::string& line : m_leadingLines) {
    add(line);
  }
  for (const Section& s : m_sections) {
    add(s.header);
    for (const std::string& line : s.lines) {
      add(line);
    }
  }
  if (!ReplaceContents(m_path, bytes, m_writeError)) {
    return false;
  }
  m_changed = false;
  return true;
}

}  // namespace pelorin::platform
