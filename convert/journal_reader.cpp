/*
 * Reads journals from disk and checks files against what they recorded. ListRunsIn walks a
 * folder's journal names and gives each to ReadJournal, which opens the file through TrustedFile,
 * reads it in bounded steps and leaves the decoding to ParseJournal. ReadKept then streams a kept
 * piece with its CRC, finding it by the path, kept and id members that ReadJournal has set or
 * checked, so the journal should come from there.
 */
#include "convert/journal_reader.h"

#include <algorithm>

#include "convert/crc32.h"
#include "convert/detail_text.h"
#include "convert/path_text.h"
#include "platform/run_files.h"
#include "platform/trusted_files.h"

namespace pelorin {

std::optional<RunJournal> ReadJournal(std::string_view path, std::error_code& ec,
                                      std::string* distrust) {
  ec.clear();
  platform::Trust trust;
  const platform::TrustedFile file = platform::TrustedFile::Open(path, trust);
  if (!file.IsOpen()) {
    // When the refusal carries no system code one is supplied, so a file that did not open still
    // gives an error. The reason text is left alone for a missing file, which lets ListRunsIn pass
    // over a journal that vanished after the listing.
    ec = trust.ec ? trust.ec : std::make_error_code(std::errc::permission_denied);
    if (distrust != nullptr && trust.why != platform::Distrust::kMissing) {
      *distrust = platform::DistrustReason(trust);
    }
    return std::nullopt;
  }
  std::string prefix;
  if (!file.Read(0, kJournalPrefixSize, prefix, ec)) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> length = JournalHeaderLength(prefix);
  std::string bytes;
  // Starts again at 0, because ParseJournal wants the prefix in front of the fields. The length
  // has passed its limit by now, so it bounds the read.
  if (!length || !file.Read(0, kJournalPrefixSize + *length + kJournalChecksumSize, bytes, ec)) {
    if (!ec) {
      ec = std::make_error_code(std::errc::illegal_byte_sequence);
    }
    return std::nullopt;
  }
  // The records after the header, as far as a reader takes them.
  std::string records;
  if (!file.Read(bytes.size(), kMaxJournalRecords, records, ec)) {
    return std::nullopt;
  }
  bytes += records;
  std::optional<RunJournal> journal = ParseJournal(bytes);
  std::string name(FileNamePart(path));
  if (name.ends_with(kJournalSuffix)) {
    name.resize(name.size() - kJournalSuffix.size());
  }
  // The id must equal the file name without its suffix, so a renamed or copied journal is refused.
  // The names of the side file and the linked sources are both built on that match.
  if (!journal || journal->id != name) {
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return std::nullopt;
  }
  journal->path = std::string(path);
  if (journal->keptSize != 0) {
    journal->kept = KeptPathOf(path);
  }
  return journal;
}

// The sink gets the bytes as they are read, before the CRC can be compared, so a caller must not
// rely on them until this returns true.
bool ReadKept(const RunJournal& journal, const KeptBytes& piece,
              const std::function<void(const unsigned char*, std::size_t)>& sink,
              std::error_code& ec) {
  ec.clear();
  if (piece.length == 0) {
    // An empty piece opens no file and does not call the sink; its checksum must be that of no
    // bytes at all.
    if (piece.checksum != Crc32().Value()) {
      ec = std::make_error_code(std::errc::illegal_byte_sequence);
      return false;
    }
    return true;
  }
  // A piece of a linked source lies in that file, beside the journal, under a name of this
  // run's; any other piece lies in the side file, within what the journal says it holds.
  std::string path;
  if (!piece.file.empty()) {
    const std::size_t cut = LastSeparator(journal.path);
    // The name comes from the journal's text, so it must have the form KeptLinkName gives for this
    // run before it is joined to the journal's folder.
    if (!IsKeptLinkOf(piece.file, journal.id) || cut == std::string::npos) {
      ec = std::make_error_code(std::errc::illegal_byte_sequence);
      return false;
    }
    path = JournalPath(std::string_view(journal.path).substr(0, cut), piece.file);
  } else if (journal.kept.empty() || piece.offset + piece.length > journal.keptSize) {
    // Offset 80 and length 30 end at 110, which is refused when keptSize is 100.
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return false;
  } else {
    path = journal.kept;
  }
  platform::Trust trust;
  const platform::TrustedFile file = platform::TrustedFile::Open(path, trust);
  if (!file.IsOpen()) {
    ec = trust.ec ? trust.ec : std::make_error_code(std::errc::permission_denied);
    return false;
  }
  Crc32 crc;
  if (!file.ReadPieces(
          piece.offset, piece.length,
          [&](const unsigned char* data, std::size_t size) {
            crc.Update(data, size);
            sink(data, size);
          },
          ec)) {
    return false;
  }
  if (crc.Value() != piece.checksum) {
    ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return false;
  }
  return true;
}

// Compares by CRC-32, not byte against byte: first piece.length bytes of the file from `offset`,
// then the kept piece through ReadKept with a sink that drops them.
bool SameAsKept(const RunJournal& journal, const KeptBytes& piece, std::string_view path,
                std::uint64_t offset) {
  // Both read in step, piece by piece: neither is ever held whole.
  Crc32 crc;
  std::error_code ec;
  if (!platform::ReadPieces(
          path, offset, piece.length,
          [&](const unsigned char* data, std::size_t size) { crc.Update(data, size); }, ec) ||
      crc.Value() != piece.checksum) {
    return false;
  }
  // The file's bytes give the piece's CRC-32; the side file must still hold the piece too, or
  // nothing could be rebuilt from it.
  return ReadKept(
      journal, piece, [](const unsigned char*, std::size_t) {}, ec);
}

// Nothing when the file is not regular or any step fails; the error itself is not passed on. The
// checksum is the sampled one, so it is not comparable with KeptFile::audioChecksum, which covers
// the whole audio.
std::optional<StepRecord> StepRecordOf(std::string_view path) {
  std::error_code ec;
  const std::optional<platform::FileFacts> facts = platform::FactsOf(path, ec);
  if (!facts || !facts->regular) {
    return std::nullopt;
  }
  const std::optional<AudioSpan> span = AudioSpanOfFile(path, facts->size, ec);
  const std::optional<std::uint32_t> checksum =
      span ? SampledAudioChecksum(path, *span, ec) : std::nullopt;
  if (!checksum) {
    return std::nullopt;
  }
  return StepRecord{facts->identity, facts->size, facts->changed, *checksum};
}

namespace {

// Tells a journal with no bytes yet from one whose bytes cannot be read as a journal.
bool IsEmptyFile(std::string_view path) {
  std::error_code ec;
  const std::optional<platform::FileFacts> facts = platform::FactsOf(path, ec);
  return facts && facts->regular && facts->size == 0;
}

}  // namespace

// A missing folder gives an empty list, and a folder that is not trusted gives one ignored entry
// without its journals being opened.
RunList ListRunsIn(std::string_view directory) {
  RunList list;
  const platform::Trust folder = platform::TrustOfFolder(directory);
  if (folder.why == platform::Distrust::kMissing) {
    return list;  // no run yet
  }
  if (!folder.Trusted()) {
    list.ignored.push_back({folder.where, platform::DistrustReason(folder)});
    return list;
  }
  for (const std::string& name : JournalNames(directory)) {
    const std::string path = JournalPath(directory, name);
    std::error_code ec;
    std::string distrust;
    std::optional<RunJournal> journal = ReadJournal(path, ec, &distrust);
    if (journal) {
      list.runs.push_back(std::move(*journal));
    } else if (!distrust.empty()) {
      list.ignored.push_back({path, distrust});
    } else if (ec == std::errc::illegal_byte_sequence) {
      // Reached when the file opened but is no valid journal. A journal that failed with another
      // error goes into neither list.
      list.ignored.push_back(
          {path, detail_text::Ours(IsEmptyFile(path) ? detail_text::kJournalNeverBegun
                                                     : detail_text::kJournalUnreadable)});
    }
  }
  // Newest first; runs of the same second are ordered by id, the greater first, so the order does
  // not depend on the directory's.
  std::sort(list.runs.begin(), list.runs.end(), [](const RunJournal& a, const RunJournal& b) {
    return a.time != b.time ? a.time > b.time : a.id > b.id;
  });
  return list;
}

std::vector<RunJournal> ListRuns(std::string_view directory) {
  return ListRunsIn(directory).runs;
}

// A folder that cannot be listed gives no names. The suffix alone (".run") and names starting with
// a dot are dropped, and so are side files and linked sources, which end differently.
std::vector<std::string> JournalNames(std::string_view directory) {
  std::error_code ec;
  std::vector<std::string> names =
      platform::NamesIn(directory, ec).value_or(std::vector<std::string>{});
  std::erase_if(names, [](const std::string& name) {
    return name.size() <= kJournalSuffix.size() || !name.ends_with(kJournalSuffix) ||
           name[0] == '.';
  });
  std::sort(names.begin(), names.end());
  return names;
}

// "D:\runs" and "a1.run" give "D:\runs\a1.run"; a directory that already ends with a separator
// gets no second one.
std::string JournalPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!EndsWithSeparator(path)) {
    path += '\\';
  }
  path += name;
  return path;
}

}  // namespace pelorin
