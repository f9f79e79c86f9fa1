/*
 * Finds out how the file system under a directory compares names and which names it takes, and
 * turns names into keys for comparing them. NameRulesOf does the looking: it climbs to an existing
 * ancestor, reads the file system's magic number there, and then consults the mount table for FUSE
 * or the case-folding flag for ext4 and F2FS. NameCaseOf and FoldedFileKey rest on it, while
 * EntriesNamedAs and NameKey take the NameCase from their caller. Folded comparisons go through
 * FoldCase and its table of ranges. Where the file system is unknown the answer is kFolded, and no
 * state is kept between calls.
 */
#include "platform/name_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/code_page.h"
#include "platform/messages.h"
#include "platform/posix_detail.h"
#include "platform/text_template.h"
#include "platform/win_path.h"

#ifndef FS_CASEFOLD_FL
// For kernel headers that do not define the flag; NameRulesOf tests it in what FS_IOC_GETFLAGS
// returns.
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace pelorin::platform {
namespace {

// File systems that compare names byte for byte. ext4 and F2FS only outside case-folding
// directories; overlayfs and eCryptfs compare as the (Linux) file systems below them do.
constexpr unsigned long kExt4 = 0xEF53;
constexpr unsigned long kF2fs = 0xF2F52010;
// Left out of kExactTypes, so a FUSE mount counts as kFolded whatever its driver; only its
// windowsNames depends on the mount table.
constexpr unsigned long kFuse = 0x65735546;
// The array's size must follow the list: a size larger than the list would fill up with zeros, and
// a type of 0 would then count as exact.
constexpr std::array<unsigned long, 12> kExactTypes = {
    kExt4,       // ext2, ext3, ext4
    kF2fs,       // F2FS
    0x58465342,  // XFS
    0x9123683E,  // Btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0x2FC12FC1,  // ZFS
    0x794C7630,  // overlayfs
    0x52654973,  // ReiserFS
    0x3434,      // NILFS
    0xF15F,      // eCryptfs
    0x73717368,  // squashfs
};

// Simple case folding as ranges: code points first..last fold to cp + delta, or, with `pairs`,
// only every other one from `first` on folds to cp + 1 (upper and lower case side by side).
struct FoldRange {
  std::uint32_t first;
  std::uint32_t last;
  std::int32_t delta;
  bool pairs;
};

// The ranges do not overlap, so the first match is the only one. A range with pairs must begin at
// an upper-case letter, because the distance from its start tells upper from lower case. What lies
// between ranges, such as U+0130 and U+0131, stays as it is. No result is itself changed by the
// table, so folding a folded name again gives the same name.
constexpr FoldRange kFolds[] = {
    {0x0041, 0x005A, 32, false},     // Latin A-Z
    {0x00B5, 0x00B5, 775, false},    // micro sign -> Greek mu
    {0x00C0, 0x00D6, 32, false},     // Latin-1 letters
    {0x00D8, 0x00DE, 32, false},     //
    {0x0100, 0x012F, 1, true},       // Latin Extended-A
    {0x0132, 0x0137, 1, true},       //
    {0x0139, 0x0148, 1, true},       //
    {0x014A, 0x0177, 1, true},       //
    {0x0178, 0x0178, -121, false},   // Ÿ -> ÿ
    {0x0179, 0x017E, 1, true},       //
    {0x017F, 0x017F, -268, false},   // long s -> s
    {0x01CD, 0x01DC, 1, true},       // Latin Extended-B
    {0x01DE, 0x01EF, 1, true},       //
    {0x01F8, 0x021F, 1, true},       //
    {0x0222, 0x0233, 1, true},       //
    {0x0246, 0x024F, 1, true},       //
    {0x0386, 0x0386, 38, false},     // Greek
    {0x0388, 0x038A, 37, false},     //
    {0x038C, 0x038C, 64, false},     //
    {0x038E, 0x038F, 63, false},     //
    {0x0391, 0x03A1, 32, false},     //
    {0x03A3, 0x03AB, 32, false},     //
    {0x03C2, 0x03C2, 1, false},      // final sigma -> sigma
    {0x03D8, 0x03EF, 1, true},       //
    {0x0400, 0x040F, 80, false},     // Cyrillic
    {0x0410, 0x042F, 32, false},     //
    {0x0460, 0x0481, 1, true},       //
    {0x048A, 0x04BF, 1, true},       //
    {0x04C0, 0x04C0, 15, false},     //
    {0x04C1, 0x04CE, 1, true},       //
    {0x04D0, 0x052F, 1, true},       //
    {0x0531, 0x0556, 48, false},     // Armenian
    {0x10A0, 0x10C5, 7264, false},   // Georgian
    {0x1E00, 0x1E95, 1, true},       // Latin Extended Additional
    {0x1E9E, 0x1E9E, -7615, false},  // capital sharp s -> ß
    {0x1EA0, 0x1EFF, 1, true},       //
    {0x2126, 0x2126, -7517, false},  // ohm sign -> omega
    {0x212A, 0x212A, -8383, false},  // Kelvin sign -> k
    {0x212B, 0x212B, -8262, false},  // angstrom sign -> å
    {0x2160, 0x216F, 16, false},     // Roman numerals
    {0x24B6, 0x24CF, 26, false},     // circled letters
    {0x2C00, 0x2C2F, 48, false},     // Glagolitic
    {0xFF21, 0xFF3A, 32, false},     // full-width Ａ-Ｚ
    {0x10400, 0x10427, 40, false},   // Deseret
};

std::uint32_t FoldCodePoint(std::uint32_t cp) {
  for (const FoldRange& range : kFolds) {
    if (cp < range.first || cp > range.last) {
      continue;
    }
    // An odd distance means the lower-case half of a pair. In 0x0139..0x0148, U+0139 is at
    // distance 0 and becomes U+013A, while U+013A is at distance 1 and is returned unchanged.
    if (range.pairs && (cp - range.first) % 2 != 0) {
      return cp;
    }
    // Added in signed 64-bit arithmetic because some deltas are negative: U+0178 is 376, and 376 -
    // 121 = 255, which is U+00FF.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(cp) + range.delta);
  }
  return cp;
}

}  // namespace

// The magic number cannot show a case-folding directory, so ext4 and F2FS come out as kExact here;
// NameRulesOf checks the flag before it relies on that.
NameCase NameCaseOfType(unsigned long fsType) {
  for (const unsigned long exact : kExactTypes) {
    if (fsType == exact) {
      return NameCase::kExact;
    }
  }
  return NameCase::kFolded;
}

bool TakesWindowsNamesOfType(unsigned long fsType) {
  switch (fsType) {
    case 0x4d44:      // FAT (vfat, msdos)
    case 0x2011BAB0:  // exFAT
    case 0x5346544E:  // NTFS (the old driver)
    case 0x7366746E:  // ntfs3
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // smbfs
      return true;
    default:
      return false;
  }
}

bool TakesWindowsNamesOfFuse(std::string_view mountType, std::string_view mountSource) {
  // A user-space driver of a block device is a stick's: exfat-fuse and ntfs-3g mount so.
  if (mountType == "fuseblk") {
    return true;
  }
  constexpr std::string_view kSubtype = "fuse.";
  // With a subtype the driver's name alone decides, and the source is not opened: "fuse.ntfs-3g"
  // gives true, and a name not listed, such as "fuse.sshfs", gives false.
  if (mountType.substr(0, kSubtype.size()) == kSubtype) {
    const std::string_view driver = mountType.substr(kSubtype.size());
    for (const std::string_view known :
         {"fusefat", "exfat", "exfat-fuse", "ntfs", "ntfs-3g", "lowntfs-3g", "vfat", "msdos", "fat",
          "fat32", "smbnetfs", "fusesmb"}) {
      if (driver == known) {
        return true;
      }
    }
    return false;
  }
  // Only an absolute path can be an image file to look into; other sources are just labels a
  // driver chose.
  if (mountType != "fuse" || mountSource.empty() || mountSource[0] != '/') {
    return false;
  }
  // ntfs-3g over an image file names no subtype: the image's boot sector says what it holds.
  const int fd = ::open(std::string(mountSource).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return false;
  }
  std::array<char, 512> sector{};
  const ssize_t got = ::pread(fd, sector.data(), sector.size(), 0);
  ::close(fd);
  // The last field looked at starts at byte 82 and is 8 bytes long, so 90 bytes are needed. With a
  // shorter read, substr could throw for a start beyond the end.
  if (got < 90) {
    return false;
  }
  // NTFS and exFAT name themselves at byte 3. FAT12 and FAT16 have their type text at byte 54,
  // FAT32 at byte 82.
  const std::string_view boot(sector.data(), static_cast<std::size_t>(got));
  return boot.substr(3, 8) == "NTFS    " || boot.substr(3, 8) == "EXFAT   " ||
         boot.substr(54, 3) == "FAT" || boot.substr(82, 5) == "FAT32";
}

namespace {

// The mount table's escapes (\040 for a blank, \011, \012, \134) undone.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape is the backslash and three octal digits, so four bytes must be left. "\040" gives
    // (0 << 6) | (4 << 3) | 0 = 32, a blank; anything else is copied as it stands.
    if (field[i] == '\\' && field.size() - i >= 4) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                 (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The type and source that the mount table gives the FUSE mount of device `dev`.
bool FuseMountOf(dev_t dev, std::string& type, std::string& source) {
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) {
    return false;
  }
  // The table writes a device as decimal MAJOR:MINOR, such as "0:52", so the number from stat is
  // put in the same form and compared as text.
  const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  bool found = false;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (!found && ::getline(&line, &capacity, table) > 0) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
    std::vector<std::string_view> fields;
    std::string_view rest(line);
    while (!rest.empty()) {
      const std::size_t start = rest.find_first_not_of(" \n");
      if (start == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(start);
      const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
      fields.push_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    if (fields.size() < 3 || fields[2] != wanted) {
      continue;
    }
    // The number of optional fields varies, so the type is found from the lone "-" and not by
    // position. The length check also covers a line without one, where `dash` is the end.
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (fields.end() - dash < 3) {
      continue;
    }
    // Unescaped only after the split: a blank restored earlier would cut a source path in two.
    type = Unescape(*(dash + 1));
    source = Unescape(*(dash + 2));
    found = true;
  }
  std::free(line);
  std::fclose(table);
  return found;
}

}  // namespace

NameRules NameRulesOf(std::string_view winDir, std::error_code& ec) {
  ec.clear();
  NameRules rules;
  const std::optional<std::string> host = ToHostPath(winDir);
  if (!host) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return rules;
  }
  // The nearest ancestor that exists: a directory still to be created inherits its file system
  // and, on ext4 and F2FS, its case-folding flag.
  std::string at = *host;
  // Trailing slashes go first, so that ParentOf takes off a name and not just a slash; a lone "/"
  // is kept.
  while (!at.empty() && at.back() == '/' && at.size() > 1) {
    at.pop_back();
  }
  struct stat st {};
  for (;;) {
    // A path that exists but is no directory is treated like a missing one, and the climb goes on.
    // With only /music there, "/music/new/cd1" fails twice and the loop ends at /music, with `st`
    // describing it. An error such as EACCES ends the search, because a higher ancestor could lie
    // on another file system.
    const int error = ::stat(at.c_str(), &st) == 0 ? (S_ISDIR(st.st_mode) ? 0 : ENOTDIR) : errno;
    if (error == 0) {
      break;
    }
    if (error != ENOENT && error != ENOTDIR) {
      ec = detail::Errno(error);
      return rules;
    }
    if (at == "/") {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
      return rules;
    }
    at = detail::ParentOf(at);
  }
  struct statfs fs {};
  if (::statfs(at.c_str(), &fs) != 0) {
    ec = detail::Errno(errno);
    return rules;
  }
  // Unsigned, so that a magic number with its top bit set, such as 0xFF534D42, matches the tables
  // even where f_type is a signed 32-bit value.
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (type == kFuse) {
    std::string mountType;
    std::string mountSource;
    rules.windowsNames = FuseMountOf(st.st_dev, mountType, mountSource) &&
                         TakesWindowsNamesOfFuse(mountType, mountSource);
  } else {
    rules.windowsNames = TakesWindowsNamesOfType(type);
  }
  if (NameCaseOfType(type) == NameCase::kFolded) {
    rules.nameCase = NameCase::kFolded;
    return rules;
  }
  if (type == kExt4 || type == kF2fs) {
    const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      ec = detail::Errno(errno);
      return rules;
    }
    long flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Saved before the close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (!known) {
      // A file system that cannot tell has no case-folding directories.
      if (error == ENOTTY || error == EOPNOTSUPP || error == EINVAL) {
        rules.nameCase = NameCase::kExact;
        return rules;
      }
      ec = detail::Errno(error);
      return rules;
    }
    if ((flags & FS_CASEFOLD_FL) != 0) {
      // nameCase still has its default, kFolded, which is the answer for a case-folding directory.
      return rules;
    }
  }
  rules.nameCase = NameCase::kExact;
  return rules;
}

NameCase NameCaseOf(std::string_view winDir, std::error_code& ec) {
  return NameRulesOf(winDir, ec).nameCase;
}

std::string WindowsNameProblem(std::string_view utf8Name) {
  for (const char c : utf8Name) {
    // Without the cast, the bytes of a multi-byte character would be negative where char is signed
    // and would pass for control characters. The refused characters are all ASCII, so no part of a
    // multi-byte character can match them.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) {
      return std::string(messages::kNameHasControl);
    }
    if (std::string_view("\"*:<>?|").find(c) != std::string_view::npos) {
      return FillIn(messages::kNameCharacterRefused, {std::string_view(&c, 1)});
    }
  }
  if (!utf8Name.empty() && utf8Name.back() == '.') {
    return std::string(messages::kNameEndsInDot);
  }
  if (!utf8Name.empty() && utf8Name.back() == ' ') {
    return std::string(messages::kNameEndsInBlank);
  }
  // The part before the first dot, blanks at its end dropped as Windows drops them.
  std::string_view base = utf8Name.substr(0, std::min(utf8Name.find('.'), utf8Name.size()));
  while (!base.empty() && base.back() == ' ') {
    base.remove_suffix(1);
  }
  std::string upper;
  for (const char c : base) {
    upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  bool reserved = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
  if (upper.size() == 4 && (upper.substr(0, 3) == "COM" || upper.substr(0, 3) == "LPT") &&
      upper[3] >= '1' && upper[3] <= '9') {
    reserved = true;
  }
  if (reserved) {
    return FillIn(messages::kNameOfDevice, {base});
  }
  return {};
}

bool IsSameDirectory(std::string_view winA, std::string_view winB) {
  const std::optional<std::string> a = ToHostPath(winA);
  const std::optional<std::string> b = ToHostPath(winB);
  struct stat stA {};
  struct stat stB {};
  if (!a || !b || ::stat(a->c_str(), &stA) != 0 || ::stat(b->c_str(), &stB) != 0 ||
      !S_ISDIR(stA.st_mode) || !S_ISDIR(stB.st_mode) || stA.st_dev != stB.st_dev) {
    return false;
  }
  if (stA.st_ino == stB.st_ino) {
    return true;
  }
  char* realA = ::realpath(a->c_str(), nullptr);
  char* realB = ::realpath(b->c_str(), nullptr);
  // Either path is null if realpath failed, and the answer is then false; free accepts null.
  const bool same = realA != nullptr && realB != nullptr && FoldCase(realA) == FoldCase(realB);
  std::free(realA);
  std::free(realB);
  return same;
}

std::string FoldedFileKey(std::string_view winPath) {
  const std::optional<std::string> host = ToHostPath(winPath);
  if (!host || host->find('/') == std::string::npos) {
    return {};
  }
  const std::string directory = detail::ParentOf(*host);
  const std::optional<std::string> winDirectory = FromHostPath(directory);
  std::error_code ec;
  // NameCaseOf also answers kFolded when it fails, so `ec` has to be tested as well, and after the
  // call.
  if (!winDirectory || NameCaseOf(*winDirectory, ec) != NameCase::kFolded || ec) {
    return {};
  }
  struct stat st {};
  // Only the directory is resolved, so it must exist, but the file need not: a file still to be
  // created gets a key too. On device 2049, "Song.MP3" in /media/Stick has the key
  // "2049:/media/stick/song.mp3".
  char* real = ::realpath(directory.c_str(), nullptr);
  std::string key;
  if (real != nullptr && ::stat(real, &st) == 0) {
    key = std::to_string(st.st_dev) + ":" + FoldCase(real) + "/" +
          FoldCase(host->substr(host->find_last_of('/') + 1));
  }
  std::free(real);
  return key;
}

std::vector<std::string> EntriesNamedAs(std::string_view winDir, std::string_view cp932Name,
                                        NameCase nameCase, std::error_code& ec) {
  ec.clear();
  std::vector<std::string> found;
  const std::optional<std::string> host = ToHostPath(winDir);
  const std::optional<std::string> name = Cp932ToUtf8(cp932Name);
  if (!host || !name) {
    return found;
  }
  if (nameCase == NameCase::kExact) {
    struct stat st {};
    // lstat, so that a symbolic link counts as an entry even when its target is missing.
    if (::lstat((*host + "/" + *name).c_str(), &st) == 0) {
      found.push_back(*name);
    }
    return found;
  }
  DIR* dir = ::opendir(host->c_str());
  if (dir == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR) {
      ec = detail::Errno(errno);
    }
    return found;
  }
  const std::string key = FoldCase(*name);
  // readdir returns null both at the end and on an error; errno, cleared here, tells them apart
  // after the loop.
  errno = 0;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || FoldCase(entryName) != key) {
      continue;
    }
    if (entryName == *name) {
      found.insert(found.begin(), std::string(entryName));
    } else {
      found.emplace_back(entryName);
    }
  }
  if (errno != 0) {
    ec = detail::Errno(errno);
  }
  ::closedir(dir);
  return found;
}

std::string FoldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto decoded = DecodeUtf8At(utf8, at);
    if (!decoded) {
      // An invalid byte is copied alone and decoding starts again at the next one, so the loop
      // moves on whatever the input.
      out += utf8[at++];
      continue;
    }
    out += CodePointToUtf8(FoldCodePoint(decoded->first));
    at += decoded->second;
  }
  return out;
}

std::string NameKey(std::string_view cp932Name, NameCase nameCase) {
  if (nameCase == NameCase::kExact) {
    return std::string(cp932Name);
  }
  const std::optional<std::string> utf8 = Cp932ToUtf8(cp932Name);
  // A name that does not convert is its own key, byte for byte. Otherwise folded keys are UTF-8
  // and exact ones CP932, so only keys made with the same NameCase can be compared.
  return utf8 ? FoldCase(*utf8) : std::string(cp932Name);
}

}  // namespace pelorin::platform
