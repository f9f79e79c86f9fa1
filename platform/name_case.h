// How a directory compares the names in it: byte for byte, or without regard to letter case
// (FAT, exFAT, NTFS, SMB shares, FUSE drivers, and case-folding directories of ext4 and F2FS).
// Two names that the file system takes as one must never be given to two tracks of a run.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// What names the file system of a directory takes, and how it compares them.
struct NameRules {
  NameCase nameCase = NameCase::kFolded;
  // FAT, exFAT, NTFS and SMB shares, through the kernel or a user-space driver: names as
  // Windows takes them (see WindowsNameProblem). Elsewhere any name Linux takes.
  bool windowsNames = false;
};

// The rules of the file system that holds `winDir` or, for a directory still to be created,
// its nearest existing ancestor. A user-space driver (FUSE) is known by its type in the mount
// table: fuse.fusefat and the like by their name, a driver of a block device (exfat-fuse,
// ntfs-3g) as a stick's, and a driver of an image file by the file system the image holds.
// `ec` as for NameCaseOf.
NameRules NameRulesOf(std::string_view winDir, std::error_code& ec);

// For a kernel file system's magic number: FAT, exFAT, NTFS (ntfs, ntfs3), CIFS, SMB2, smbfs.
bool TakesWindowsNamesOfType(unsigned long fsType);
// For a FUSE mount, from the mount table's type ("fuseblk", "fuse.fusefat") and source.
bool TakesWindowsNamesOfFuse(std::string_view mountType, std::string_view mountSource);

// Why Windows (and so FAT, exFAT, NTFS and SMB) cannot hold `utf8Name` as one name, as a text
// of ours in UTF-8 for the user, or empty: one of "*:<>?| or a control character (0x00-0x1F),
// a dot or blank at its end, or a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in
// any case and with any extension, "con.mp3" too).
std::string WindowsNameProblem(std::string_view utf8Name);

// The names in the directory `winDir` that a directory of this kind takes as `cp932Name`: the
// host names (UTF-8) of its entries whose folded names equal the folded name, the same spelling
// first. With kExact, the name itself when it is there. A stick's driver may answer `stat` for
// one spelling only (ntfs-3g) or give each spelling its own inode (fusefat, exfat-fuse), so
// only a look through the directory tells what is there. `ec` gets the reason when the
// directory could not be read (a missing one gives nothing and no reason).
// True when the two Windows-form paths name one directory that exists: the same device and
// inode, or (a stick's driver may give each spelling its own inode) the same device and paths
// that differ in letter case only once links are resolved.
bool IsSameDirectory(std::string_view winA, std::string_view winB);

// The key under which the file `winPath` is one file, whatever the spelling of its path, when
// its directory compares names without case: the device and the folded real path. Empty when
// the directory compares exactly or cannot be looked at (its identity then says enough).
std::string FoldedFileKey(std::string_view winPath);

std::vector<std::string> EntriesNamedAs(std::string_view winDir, std::string_view cp932Name,
                                        NameCase nameCase, std::error_code& ec);

// `utf8` with every letter replaced by its Unicode simple case folding (A -> a, Ａ -> ａ,
// Σ -> σ, Ж -> ж ...); bytes that are no valid UTF-8 stay as they are.
std::string FoldCase(std::string_view utf8);

// The key under which a directory of this kind files the name `cp932Name`.
std::string NameKey(std::string_view cp932Name, NameCase nameCase);

}  // namespace pelorin::platform
