/*
 * Feeds the conversion core one album's playlist and files, and turns the core's questions and
 * reports into calls to the batch. One AlbumRun loads from the folder for the planning; another
 * takes over that table and those files for the run itself. The callbacks are to be set before the
 * run starts.
 */
#include "batch/album_run.h"

#include "batch/batch_texts.h"
#include "convert/detail_text.h"
#include "convert/messages.h"
#include "convert/track_file_list.h"
#include "playlist/character_references.h"

namespace pelorin::batch {

// Assigns only the SettingsStore part of `from`, so that its lists stay behind; the overrides and
// the journals' folder are then copied by name.
void SettingsCore::TakeSettingsOf(const PelorinCore& from) {
  static_cast<SettingsStore&>(*this) = static_cast<const SettingsStore&>(from);
  m_dirPatternOverride = from.m_dirPatternOverride;
  m_filePatternOverride = from.m_filePatternOverride;
  m_runsDirectory = from.m_runsDirectory;
}

// `encoding` must be set before the call. On a refusal the row count and the files keep their
// former values, though the table has been through the parser.
bool AlbumRun::Load(const AlbumFolder& folder, RunFailure& refusal) {
  const int read = m_table.ParseAsxFile(folder.playlist, encoding);
  if (read != PlaylistTable::kParsed) {
    // The window would show an empty list, and the run refuse with message 0; a batch says why.
    std::string reason;
    if (read == PlaylistTable::kOpenFailed) {
      reason = detail_text::Ours(texts::kPlaylistUnopenable);
    } else if (read == PlaylistTable::kNoHeader) {
      reason = detail_text::Ours(texts::kPlaylistNoHeader);
    } else {
      // The character by its number only: the reason is CP932, which cannot hold it.
      const std::optional<std::uint32_t> character = m_table.UnconvertibleCharacter();
      const std::string line = std::to_string(m_table.UnconvertibleLine());
      reason = character ? detail_text::Ours(texts::kPlaylistNotCp932Character,
                                             {line, CodePointName(*character)})
                         : detail_text::Ours(texts::kPlaylistNotCp932, {line});
    }
    refusal = RunFailure{messages::kNoLists, -1, detail_text::PathReason(folder.playlist, reason)};
    return false;
  }
  m_nPlaylistRows = static_cast<int>(m_table.ViewRows().size());
  TrackFileList list;
  for (const std::string& file : folder.files) {
    list.AddFile(file);
  }
  m_files.clear();
  for (int row = 0; row < list.RowCount(); ++row) {
    m_files.push_back(list.RowText(row));
  }
  return true;
}

void AlbumRun::Load(const PlaylistTable& table, int playlistRows,
                    const std::vector<std::string>& files) {
  m_table = table;
  m_nPlaylistRows = playlistRows;
  m_files = files;
}

std::string AlbumRun::Mp3RowText(int row) const {
  return row >= 0 && row < static_cast<int>(m_files.size()) ? m_files[static_cast<std::size_t>(row)]
                                                            : std::string();
}

bool AlbumRun::AskYesNo(std::string_view) {
  return answer ? answer() : false;
}

void AlbumRun::ShowErrorBox(std::string_view message, std::string_view detail) {
  (void)message;
  // The batch takes the message's number from Outcome(), so only the detail is kept here.
  m_failure.detail = std::string(detail);
}

bool AlbumRun::OnTrackStarted(int i, int total, std::string_view, std::string_view) {
  // Without a callback the run goes on, whereas a question without one is answered no.
  return trackStarted ? trackStarted(i, total) : true;
}

std::optional<JournalWriter> AlbumRun::PreparedJournal(const RunPlan& plan) {
  return preparedJournal ? preparedJournal(plan) : std::nullopt;
}

void AlbumRun::OnJournalBegun(std::string_view runId) {
  // Kept before the callback, so that RunId() already gives the new id inside it.
  m_runId = std::string(runId);
  if (journalBegun) {
    journalBegun(runId);
  }
}

}  // namespace pelorin::batch
