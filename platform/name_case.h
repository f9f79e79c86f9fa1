// How a directory compares the names in it: byte for byte, or without regard to letter case
// (FAT, exFAT, NTFS, SMB shares, FUSE drivers, and case-folding directories of ext4 and F2FS).
// Two names that the file system takes as one must never be given to two tracks of a run.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace pelorin::platform {

enum class NameCase { kExact, kFolded };

// How names are compared in the directory `winDir` (Windows form), judged from the file system
// that holds its nearest existing ancestor and, on ext4 and F2FS, that ancestor's case-folding
// flag, so that a directory still to be created is judged right; nothing is written to find
// out. A type not known to compare byte for byte counts as kFolded. `ec` gets the reason when
// no ancestor could be looked at (the answer is then kFolded).
NameCase NameCaseOf(std::string_view winDir, std::error_code& ec);

// Judged from a file system's magic number (statfs f_type) alone.
NameCase NameCaseOfType(unsigned long fsType);

// `utf8` with every letter replaced by its Unicode simple case folding (A -> a, Ａ -> ａ,
// Σ -> σ, Ж -> ж ...); bytes that are no valid UTF-8 stay as they are.
std::string FoldCase(std::string_view utf8);

// The key under which a directory of this kind files the name `cp932Name`.
std::string NameKey(std::string_view cp932Name, NameCase nameCase);

}  // namespace pelorin::platform
