// The ID3v2 tag in front of an MP3 file's audio: a 10-byte header, the old tag's extended
// header if it had one (its CRC and padding size made true of the new tag), and a 1024-byte
// frame block with five text frames (larger with the choices of Id3v2Options). The file is
// rewritten through a temporary file that then replaces it in one step.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "convert/id3v2_tag.h"
#include "platform/file_ops.h"
#include "playlist/playlist_table.h"

namespace pelorin {

// How long a call waits for a temporary file that another run is writing.
inline constexpr std::chrono::milliseconds kId3v2TempFileWait{3000};

// The settings file's path with its last '.' and what follows replaced by ".TMP".
std::string Id3v2TempPath(std::string_view iniPath);

// Rewrites the file at `path` (Windows form) with the new tag in front of its audio. The
// rewritten file is built in `tempPath`, locked from its creation until it has replaced `path`
// atomically; while another run holds it, the call waits up to kId3v2TempFileWait. 1 on
// success; on 0 the file at `path` is byte for byte what it was, and `reason`, when given, has
// the system's reason taken at the failing call (none when the writer refuses the old tag).
int WriteId3v2Tag(std::string_view path, const TrackInfo& entry, int i, std::string_view tempPath,
                  platform::Durability durability = platform::Durability::kCache,
                  const Id3v2Options& options = {}, std::error_code* reason = nullptr);

}  // namespace pelorin
