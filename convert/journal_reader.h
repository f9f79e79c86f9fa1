// Reading journals back: one journal (trusted and bounded), the pieces of its side file, and the
// journals of a runs folder. An undo reads a journal and checks every track on disk itself, so a
// killed run is undone like a finished one.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/journal_format.h"

namespace pelorin {

// The journal at `path`, trusted (platform/trusted_files.h) and bounded; its id must be its
// file's name. ec says why not (EILSEQ: not a journal); `distrust` is set when it was refused
// for who could have written it.
std::optional<RunJournal> ReadJournal(std::string_view path, std::error_code& ec,
                                      std::string* distrust = nullptr);

// The side file's bytes of `piece`, in pieces to `sink`; false (ec) when the side file is not
// trusted, cannot be read, or the piece's CRC-32 is not what the journal says (EILSEQ); the sink
// may have had bytes by then, so a caller commits nothing before this returns true.
bool ReadKept(const RunJournal& journal, const KeptBytes& piece,
              const std::function<void(const unsigned char*, std::size_t)>& sink,
              std::error_code& ec);
// True when the bytes `offset` to `offset` + piece.length of the file at `path` are the piece.
bool SameAsKept(const RunJournal& journal, const KeptBytes& piece, std::string_view path,
                std::uint64_t offset);

// What the file at `path` (Windows form) is now, as a step record, or nothing when it cannot be
// looked at.
std::optional<StepRecord> StepRecordOf(std::string_view path);

// A journal or folder not read, and why (CP932).
struct IgnoredJournal {
  std::string path;
  std::string reason;
};
struct RunList {
  std::vector<RunJournal> runs;  // newest first, by the time each records
  std::vector<IgnoredJournal> ignored;
};
// The journals in `directory`, headers and records only (never the side files): those not
// trusted, and those that are no whole journal, are named in `ignored`; a folder that is not
// trusted is not read at all.
RunList ListRunsIn(std::string_view directory);
std::vector<RunJournal> ListRuns(std::string_view directory);

// The names of the journal files in `directory` (ID.run, no hidden ones), sorted.
std::vector<std::string> JournalNames(std::string_view directory);
// `name` in `directory` (Windows form).
std::string JournalPath(std::string_view directory, std::string_view name);

}  // namespace pelorin
