// One album of a batch as one ordinary run: the conversion core with the album's playlist and
// files in place of the window's two lists, and the batch's settings. Its hooks go to the
// batch, which answers the directory question once for all albums and stops between tracks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/album_folders.h"
#include "convert/journal_writer.h"
#include "convert/pelorin_core.h"

namespace pelorin::batch {

// The settings, the overrides of this invocation and the journals' folder that every album of a
// batch takes; it has no lists and runs nothing itself.
class SettingsCore : public PelorinCore {
 public:
  SettingsCore() = default;
  explicit SettingsCore(const PelorinCore& from) { TakeSettingsOf(from); }

 protected:
  void TakeSettingsOf(const PelorinCore& from);

  const PlaylistTable& Playlist() const override { return m_table; }
  int PlaylistRowCount() const override { return 0; }
  int Mp3RowCount() const override { return 0; }
  std::string Mp3RowText(int) const override { return {}; }
  void UpdateStatus() override {}
  void EnableExecuteButton(bool) override {}
  bool AskYesNo(std::string_view) override { return false; }
  void ShowErrorBox(std::string_view, std::string_view) override {}

  PlaylistTable m_table;
};

class AlbumRun : public SettingsCore {
 public:
  // The settings, the overrides for this invocation and the journals' folder of `base`.
  explicit AlbumRun(const PelorinCore& base) : SettingsCore(base) {}

  // The playlist read as a load reads it and the files added as dropped files are; false, with
  // the refusal, when the playlist cannot be read at all.
  bool Load(const AlbumFolder& folder, RunFailure& refusal);
  void Load(const PlaylistTable& table, int playlistRows, const std::vector<std::string>& files);

  const PlaylistTable& Table() const { return m_table; }
  int Rows() const { return m_nPlaylistRows; }
  const std::vector<std::string>& Files() const { return m_files; }

  // How playlists without a byte-order mark are read.
  PlaylistEncoding encoding = PlaylistEncoding::kAuto;
  // What the run asks of the batch.
  std::function<bool()> answer;
  std::function<bool(int i, int total)> trackStarted;
  std::function<void(std::string_view runId)> journalBegun;
  // The journal the batch made for this album before its first step, if it fits the plan.
  std::function<std::optional<JournalWriter>(const RunPlan& plan)> preparedJournal;

  const RunOutcome& Outcome() const { return m_outcome; }
  const RunFailure& Failure() const { return m_failure; }
  const std::string& RunId() const { return m_runId; }

 protected:
  const PlaylistTable& Playlist() const override { return m_table; }
  int PlaylistRowCount() const override { return m_nPlaylistRows; }
  int Mp3RowCount() const override { return static_cast<int>(m_files.size()); }
  std::string Mp3RowText(int row) const override;
  bool AskYesNo(std::string_view question) override;
  void ShowErrorBox(std::string_view message, std::string_view detail) override;
  bool OnTrackStarted(int i, int total, std::string_view source,
                      std::string_view destination) override;
  std::optional<JournalWriter> PreparedJournal(const RunPlan& plan) override;
  void OnJournalBegun(std::string_view runId) override;
  void OnRunEnded(const RunOutcome& outcome) override { m_outcome = outcome; }

 private:
  int m_nPlaylistRows = 0;
  std::vector<std::string> m_files;
  RunOutcome m_outcome;
  RunFailure m_failure;
  std::string m_runId;
};

}  // namespace pelorin::batch
