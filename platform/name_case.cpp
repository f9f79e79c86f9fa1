#include "platform/name_case.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/code_page.h"
#include "platform/posix_detail.h"
#include "platform/win_path.h"

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace pelorin::platform {
namespace {

// File systems that compare names byte for byte. ext4 and F2FS only outside case-folding
// directories; overlayfs and eCryptfs compare as the (Linux) file systems below them do.
constexpr unsigned long kExt4 = 0xEF53;
constexpr unsigned long kF2fs = 0xF2F52010;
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
    if (range.pairs && (cp - range.first) % 2 != 0) {
      return cp;
    }
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(cp) + range.delta);
  }
  return cp;
}

void Encode(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

NameCase NameCaseOfType(unsigned long fsType) {
  for (const unsigned long exact : kExactTypes) {
    if (fsType == exact) {
      return NameCase::kExact;
    }
  }
  return NameCase::kFolded;
}

NameCase NameCaseOf(std::string_view winDir, std::error_code& ec) {
  ec.clear();
  const std::optional<std::string> host = ToHostPath(winDir);
  if (!host) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return NameCase::kFolded;
  }
  // The nearest ancestor that exists: a directory still to be created inherits its file system
  // and, on ext4 and F2FS, its case-folding flag.
  std::string at = *host;
  while (!at.empty() && at.back() == '/' && at.size() > 1) {
    at.pop_back();
  }
  for (;;) {
    struct stat st {};
    const int error = ::stat(at.c_str(), &st) == 0 ? (S_ISDIR(st.st_mode) ? 0 : ENOTDIR) : errno;
    if (error == 0) {
      break;
    }
    if (error != ENOENT && error != ENOTDIR) {
      ec.assign(error, std::generic_category());
      return NameCase::kFolded;
    }
    if (at == "/") {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
      return NameCase::kFolded;
    }
    at = detail::ParentOf(at);
  }
  struct statfs fs {};
  if (::statfs(at.c_str(), &fs) != 0) {
    ec.assign(errno, std::generic_category());
    return NameCase::kFolded;
  }
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (NameCaseOfType(type) == NameCase::kFolded) {
    return NameCase::kFolded;
  }
  if (type == kExt4 || type == kF2fs) {
    const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      ec.assign(errno, std::generic_category());
      return NameCase::kFolded;
    }
    long flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    const int error = errno;
    ::close(fd);
    if (!known) {
      // A file system that cannot tell has no case-folding directories.
      if (error == ENOTTY || error == EOPNOTSUPP || error == EINVAL) {
        return NameCase::kExact;
      }
      ec.assign(error, std::generic_category());
      return NameCase::kFolded;
    }
    if ((flags & FS_CASEFOLD_FL) != 0) {
      return NameCase::kFolded;
    }
  }
  return NameCase::kExact;
}

std::string FoldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto decoded = DecodeUtf8At(utf8, at);
    if (!decoded) {
      out += utf8[at++];
      continue;
    }
    Encode(FoldCodePoint(decoded->first), out);
    at += decoded->second;
  }
  return out;
}

std::string NameKey(std::string_view cp932Name, NameCase nameCase) {
  if (nameCase == NameCase::kExact) {
    return std::string(cp932Name);
  }
  const std::optional<std::string> utf8 = Cp932ToUtf8(cp932Name);
  return utf8 ? FoldCase(*utf8) : std::string(cp932Name);
}

}  // namespace pelorin::platform
