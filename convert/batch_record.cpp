/*
 * Keeps a batch as an append-only text file and rebuilds its state by replaying the lines in
 * order. BatchRecordWriter creates or reopens the file; its Note methods change the record in
 * memory and append the matching line, so each of them must agree with what ParseBatchRecord does
 * on reading that line. ListBatches finds the records by their names, whose order is also their
 * age, and Begin relies on the same order to drop the oldest.
 */
#include "convert/batch_record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "convert/path_text.h"
#include "platform/trusted_record.h"

namespace pelorin {
namespace {

// Compared with the whole first line, so a record with another number after the name is refused
// outright.
constexpr std::string_view kMagic = "PELORIN-BATCH 1";
constexpr std::string_view kSuffix = ".batch";
// A record names a few thousand albums at most; anything far larger is no record of ours.
constexpr std::uint64_t kMaxRecordBytes = 64u << 20;

// Hexadecimal keeps blanks and newlines in a folder name from splitting a field or a line: "A b"
// becomes "=412062".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "=";  // an empty text is still a field
  out.reserve(bytes.size() * 2 + 1);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Reverses Hex and accepts just what it writes: '=' and then pairs of lowercase digits, hence an
// odd length. "=" is the empty text, while "=4" or an uppercase digit gives nullopt.
std::optional<std::string> Unhex(std::string_view field) {
  if (field.empty() || field[0] != '=' || field.size() % 2 == 0) {
    return std::nullopt;
  }
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 1; i + 1 < field.size(); i += 2) {
    const int hi = digit(field[i]);
    const int lo = digit(field[i + 1]);
    if (hi < 0 || lo < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Splits at every single blank, so two in a row make an empty field. The loop runs while at <=
// size, which gives even an empty line one empty field; ParseBatchRecord can then read f[0]
// unchecked.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t blank = line.find(' ', at);
    const std::size_t end = blank == std::string_view::npos ? line.size() : blank;
    fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

bool IsPlainId(std::string_view id) {
  // Only what NewBatchId and the journals' ids are made of: nothing that could lead a path out
  // of the runs folder.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// UTC and zero padding make the byte order of the ids their order in time: second 0 with attempt 0
// gives "batch-19700101-000000-00". The text must keep to kBatchIdPrefix and the characters of
// IsPlainId, or the record could not be read back.
std::string NewBatchId(std::int64_t now, int attempt) {
  const auto t = static_cast<std::time_t>(now);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "batch-%04d%02d%02d-%02d%02d%02d-%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, attempt);
  return text;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!EndsWithSeparator(path)) {
    path += '\\';
  }
  path += name;
  return path;
}

// A folder that cannot be listed counts as one without records.
std::vector<std::string> RecordNames(std::string_view directory) {
  std::error_code ec;
  std::vector<std::string> names =
      platform::NamesIn(directory, ec).value_or(std::vector<std::string>{});
  // Begin deletes from this list, so the filter is also what keeps the journals in the same folder
  // out of its reach.
  std::erase_if(names, [](const std::string& name) {
    return !name.starts_with(kBatchIdPrefix) || !name.ends_with(kSuffix);
  });
  std::sort(names.begin(), names.end());  // the ids sort by time
  return names;
}

}  // namespace

bool IsBatchId(std::string_view id) {
  return id.starts_with(kBatchIdPrefix) && IsPlainId(id);
}

std::string BatchRecord::LastEnd(std::string_view folder) const {
  // Only an end after the album's last run began counts: a run begun again since has not ended.
  std::string how;
  // No early exit: a later end of the same folder replaces an earlier one.
  for (const End& end : ends) {
    if (end.folder == folder) {
      how = end.how;
    }
  }
  return how;
}

std::vector<std::string> BatchRecord::RunsOf(std::string_view folder) const {
  std::vector<std::string> ids;
  for (const Run& run : runs) {
    if (run.folder == folder) {
      ids.push_back(run.id);
    }
  }
  return ids;
}

bool BatchRecord::Holds(std::string_view folder) const {
  return std::find(albums.begin(), albums.end(), folder) != albums.end();
}

bool BatchRecord::Finished() const {
  // A record killed before it named its albums has finished nothing.
  return !albums.empty() &&
         std::all_of(albums.begin(), albums.end(),
                     [this](const std::string& folder) { return LastEnd(folder) == "finished"; });
}

// Replays the lines into a record. A line with an unknown tag, a wrong number of fields or a bad
// folder is skipped; the whole text is refused just for a wrong first line or when no valid id was
// found.
std::optional<BatchRecord> ParseBatchRecord(std::string_view text) {
  BatchRecord record;
  bool first = true;
  // Which album each line concerns, in the order of the lines: a run line resets the album's
  // end, so that a run begun again and killed is not taken for the one that ended before.
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    if (newline == std::string_view::npos) {
      break;  // cut short by a kill
    }
    const std::string_view line = text.substr(at, newline - at);
    at = newline + 1;
    if (first) {
      if (line != kMagic) {
        return std::nullopt;
      }
      first = false;
      continue;
    }
    const std::vector<std::string_view> f = Fields(line);
    const std::string_view tag = f[0];
    if (tag == "id" && f.size() == 2 && IsBatchId(f[1])) {
      record.id = std::string(f[1]);
    } else if (tag == "time" && f.size() == 2) {
      // A number that cannot be parsed leaves the time at 0 and does not refuse the record.
      std::from_chars(f[1].data(), f[1].data() + f[1].size(), record.time);
    } else if (tag == "key" && f.size() == 2) {
      record.key = Unhex(f[1]).value_or(std::string());
    } else if (tag == "move" && f.size() == 2) {
      record.move = f[1] == "1";
    } else if (tag == "album" && f.size() == 2) {
      // A folder listed again keeps its first place, so `albums` holds no duplicates.
      if (std::optional<std::string> folder = Unhex(f[1]); folder && !record.Holds(*folder)) {
        record.albums.push_back(std::move(*folder));
      }
    } else if (tag == "run" && f.size() == 3 && IsPlainId(f[2])) {
      if (std::optional<std::string> folder = Unhex(f[1])) {
        // Erase before the move below, which empties *folder. For "run A", "end A failed", "run A"
        // and then a kill, A keeps two runs and no end.
        std::erase_if(record.ends, [&](const BatchRecord::End& e) { return e.folder == *folder; });
        record.runs.push_back(BatchRecord::Run{std::move(*folder), std::string(f[2])});
      }
    } else if (tag == "end" && f.size() == 3) {
      if (std::optional<std::string> folder = Unhex(f[1])) {
        record.ends.push_back(BatchRecord::End{std::move(*folder), std::string(f[2])});
      }
    } else if (tag == "undo") {
      // A new undo clears the mark of an earlier one: undo, undone, undo leaves undos at 2 and
      // undone false.
      ++record.undos;
      record.undone = false;
    } else if (tag == "undone") {
      record.undone = true;
    }
  }
  // `first` is still set when the text is empty or its first line has no newline.
  if (first || record.id.empty()) {
    return std::nullopt;
  }
  return record;
}

std::optional<BatchRecord> ReadBatchRecord(std::string_view path, std::error_code& ec) {
  const std::optional<std::string> text = platform::ReadTrustedRecord(path, kMaxRecordBytes, ec);
  if (!text) {
    return std::nullopt;
  }
  std::optional<BatchRecord> record = ParseBatchRecord(*text);
  if (!record) {
    // Tells a file that was read but is no batch record from one that could not be read, where
    // `ec` comes from the read itself.
    ec = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  // The text does not hold its own path; Continue needs it to reopen the file.
  record->path = std::string(path);
  return record;
}

std::vector<BatchRecord> ListBatches(std::string_view runsDirectory) {
  std::vector<BatchRecord> batches;
  const std::vector<std::string> names = RecordNames(runsDirectory);
  // Names ascend by time, so walking them backwards gives the newest first. A record that fails to
  // read is passed over and the rest are still listed.
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    std::error_code ec;
    if (std::optional<BatchRecord> record = ReadBatchRecord(JoinPath(runsDirectory, *name), ec)) {
      // A record renamed by hand is not taken for another batch.
      if (*name == record->id + std::string(kSuffix)) {
        batches.push_back(std::move(*record));
      }
    }
  }
  return batches;
}

std::set<std::string> RunsHeldByBatches(std::string_view runsDirectory) {
  std::set<std::string> held;
  for (const BatchRecord& batch : ListBatches(runsDirectory)) {
    for (const BatchRecord::Run& run : batch.runs) {
      held.insert(run.id);
    }
  }
  return held;
}

// Creates the file, writes and flushes the header, and then removes old records. In this order a
// start that fails deletes no earlier batch.
std::optional<BatchRecordWriter> BatchRecordWriter::Begin(std::string_view runsDirectory,
                                                          std::string_view key, bool move,
                                                          std::error_code& ec) {
  BatchRecordWriter writer;
  BatchRecord& record = writer.m_record;
  record.time = static_cast<std::int64_t>(std::time(nullptr));
  record.key = std::string(key);
  record.move = move;
  if (!platform::CreateDirectories(runsDirectory, ec)) {
    return std::nullopt;
  }
  // Batches begun within the same second differ in the attempt, 00 to 99, which fits the two
  // digits of the id. Just an existing file leads to another try; any other error would meet the
  // next name too.
  for (int attempt = 0; attempt < 100; ++attempt) {
    record.id = NewBatchId(record.time, attempt);
    record.path = JoinPath(runsDirectory, record.id + std::string(kSuffix));
    writer.m_file = platform::RecordFile::CreateNew(record.path, ec);
    if (writer.m_file.IsOpen() || ec != std::errc::file_exists) {
      break;
    }
  }
  if (!writer.m_file.IsOpen()) {
    return std::nullopt;
  }
  const std::string header = std::string(kMagic) + "\nid " + record.id + "\ntime " +
                             std::to_string(record.time) + "\nkey " + Hex(key) + "\nmove " +
                             (move ? "1" : "0") + "\n";
  if (!writer.m_file.Append(header, ec) || !writer.m_file.Flush(ec)) {
    // Cleaning up uses an error code of its own, so `ec` still says why the write failed.
    std::error_code ignored;
    platform::RemoveName(record.path, ignored);
    return std::nullopt;
  }
  const std::vector<std::string> names = RecordNames(runsDirectory);
  // The list includes the record just made, so it counts among those kept: of 23 names the first 3
  // go. The sum avoids an unsigned size() - kBatchesKept, which would wrap when there are fewer
  // names.
  for (std::size_t i = 0; i + kBatchesKept < names.size(); ++i) {
    std::error_code ignored;
    platform::RemoveName(JoinPath(runsDirectory, names[i]), ignored);
  }
  return writer;
}

// Writes nothing by itself. `record` needs its path, which ReadBatchRecord sets and
// ParseBatchRecord alone does not.
std::optional<BatchRecordWriter> BatchRecordWriter::Continue(const BatchRecord& record,
                                                             std::error_code& ec) {
  BatchRecordWriter writer;
  writer.m_record = record;
  writer.m_file = platform::RecordFile::OpenForAppend(record.path, ec);
  if (!writer.m_file.IsOpen()) {
    return std::nullopt;
  }
  return writer;
}

// For notes whose failure does not stop the batch: the error is dropped and the record in memory
// keeps the note. An end line lost this way makes the album read back as not ended.
void BatchRecordWriter::Append(const std::string& line) {
  std::error_code ignored;
  m_file.Append(line, ignored);
}

void BatchRecordWriter::NoteAlbum(std::string_view folder) {
  if (m_record.Holds(folder)) {
    return;
  }
  m_record.albums.emplace_back(folder);
  Append("album " + Hex(folder) + "\n");
}

// Drops the album's earlier end as the parser does for a run line. The run is in memory even when
// this returns false. `runId` is written as it is, so it must satisfy IsPlainId or the line is
// skipped on reading.
bool BatchRecordWriter::NoteRun(std::string_view folder, std::string_view runId,
                                std::error_code& ec, bool flush) {
  std::erase_if(m_record.ends, [&](const BatchRecord::End& e) { return e.folder == folder; });
  m_record.runs.push_back(BatchRecord::Run{std::string(folder), std::string(runId)});
  // Goes to the file directly, not through Append, because the caller must learn of a failure. A
  // failed append skips the flush.
  return m_file.Append("run " + Hex(folder) + " " + std::string(runId) + "\n", ec) &&
         (!flush || m_file.Flush(ec));
}

bool BatchRecordWriter::Flush(std::error_code& ec) {
  return m_file.Flush(ec);
}

// `how` is written bare and must be one word: a blank would make a fourth field, and the parser
// would ignore the line.
void BatchRecordWriter::NoteEnd(std::string_view folder, std::string_view how) {
  m_record.ends.push_back(BatchRecord::End{std::string(folder), std::string(how)});
  Append("end " + Hex(folder) + " " + std::string(how) + "\n");
}

// The time goes to the file alone; reading back counts the line but does not keep its time.
void BatchRecordWriter::NoteUndo(std::int64_t time) {
  ++m_record.undos;
  m_record.undone = false;
  Append("undo " + std::to_string(time) + "\n");
}

void BatchRecordWriter::NoteUndone() {
  m_record.undone = true;
  Append("undone\n");
}

}  // namespace pelorin
