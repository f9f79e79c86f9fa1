// A moved source kept by a second name in the run's own folder (on the same file system), in
// place of a copy of the bytes around its audio: nothing is written before the first step, and
// once the run has removed the source the audio between is given back to the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/run_files.h"

namespace pelorin::platform {

// Makes `link` (Windows form, a name that must be free) a second name of the file at `source`,
// when that file can stand for what the run keeps of it: the same file as `seen` (device and
// inode), regular, of no other name, owned by this user and writable by no one else (a kept
// file is read only when no one else could have changed it), on the file system of `link`.
// Its facts after the link (its change time moved), or nothing, with no name made, and `ec`
// saying why: EXDEV, EPERM, EMLINK from the file system (no hard links), or EPERM when the file
// is not one to keep this way.
std::optional<FileFacts> LinkKeptSource(std::string_view source, std::string_view link,
                                        const FileIdentity& seen, std::error_code& ec);

// Flushes the data of the files at `links` (Windows form, all in one folder) to the disk, side
// by side, then their folder with the names: each flush a step of the fault seam (kFlush, then
// kFlushDirectory). False with the file concerned in `failed`.
bool FlushKeptLinks(const std::vector<std::string>& links, std::string& failed,
                    std::error_code& ec);

// After the run removed the source: when `link` is still `identity` and its only name, the
// bytes from `begin` to `end` become a hole (the file keeps its size and every other byte).
// Nothing otherwise, and nothing when the file system cannot punch holes: the bytes stay.
void PunchKeptAudio(std::string_view link, const FileIdentity& identity, std::uint64_t begin,
                    std::uint64_t end);

// What the file at `path` alone keeps on the disk, in bytes: 0 while it has another name too
// (a source not yet moved: those blocks are the user's file, and stay whatever becomes of this
// name), and 0 when it cannot be looked at.
std::uint64_t KeptAloneBytes(std::string_view path);

}  // namespace pelorin::platform
