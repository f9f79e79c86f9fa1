// The program's logic behind the main window: the settings block, the name patterns, the two
// tag writers and the conversion run. What the run needs of the window (row counts, row texts,
// the status line, the Execute button, the two kinds of message box) reaches it through the
// virtual hooks below, so the window, pelorin-cli and the tests run the same code.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "convert/id3v2_writer.h"
#include "convert/name_pattern.h"
#include "convert/run_plan.h"
#include "platform/file_ops.h"
#include "playlist/playlist_table.h"
#include "settings/settings_store.h"

namespace pelorin {

class JournalWriter;

class PelorinCore : public SettingsStore {
 public:
  virtual ~PelorinCore() = default;

  // The conversion run: the plan, then the question and the directory, then one step per track.
  // Ends with the status "変換正常終了", or with "変換エラー" and one message box. Works on the
  // lists as they were when it started; a call while a run is under way (from a message box's
  // own event loop, say) does nothing.
  void OnConvert();
  // Everything the run would do with the lists and settings as they are now, or the first
  // refusal: touches nothing on disk, asks nothing (the window's preview).
  std::variant<RunPlan, RunFailure> PlanConversion() const;
  // Creates the directory named by `path` (which ends with '\') and every missing ancestor.
  // Shortens the text in `path`. Nonzero on success.
  static int CreateDirectoryTree(std::string& path);
  // The same, with the reason of the failing creation in `ec`.
  static int CreateDirectoryTree(std::string& path, std::error_code& ec);
  // The refusals of CreateDirectoryTree: true when it would try to create `path` at all.
  // Looks at characters, never at the trail bytes of double-byte ones.
  static bool IsCreatablePath(std::string_view path);
  // The enabled tags for the copy at `path` and playlist slot i: 1 when all were written.
  int WriteTags(std::string_view path, int i);
  int WriteId3v1Tag(std::string_view path, int i);
  int WriteId3v2Tag(std::string_view path, int i);
  // What V2UNICODE and KEEPFRAMES ask of the ID3v2 writer.
  Id3v2Options Id3v2Choices() const;
  // The run's switches as the journal shows them.
  std::string SwitchesText() const;

  void ExpandPattern(std::string_view pattern, std::string& output, int index) const;
  int FindToken(std::string_view text) const;
  void GetTokenText(std::string& output, int token, int index) const;

  // The patterns a run uses: an override given for this run only, else the selected slot of
  // its list; null when none is selected or the index names no pattern in use.
  const std::string* SelectedDirPattern() const;
  const std::string* SelectedFilePattern() const;

  // The message the last run ended with, or -1 when it finished normally (or none ran).
  int LastError() const { return m_nLastError; }

  std::string m_strStatus;

  // For one run only, never saved: patterns given as text, and a dry run that builds every
  // name and makes every check but changes nothing on disk.
  std::optional<std::string> m_dirPatternOverride;
  std::optional<std::string> m_filePatternOverride;
  bool m_bDryRun = false;
  // Where the run's journal goes (Windows form). Set, a run is journaled and undoable, and a
  // file at a destination that does not hold the new track's audio goes to the trash first;
  // empty, a run replaces such files as it always did and keeps no journal.
  std::optional<std::string> m_runsDirectory;

 protected:
  virtual const PlaylistTable& Playlist() const = 0;
  virtual int PlaylistRowCount() const = 0;
  virtual int Mp3RowCount() const = 0;
  virtual std::string Mp3RowText(int row) const = 0;
  // Shows m_strStatus (the window's UpdateData(FALSE)).
  virtual void UpdateStatus() = 0;
  // Where the run leaves its state: the message it ended with (-1: none, or still under way)
  // and the status text. By default both are stored here and shown (UpdateStatus). A host whose
  // run goes on a worker hands them to the thread that shows them, which alone stores them.
  virtual void ShowRunState(int lastError, std::string status);
  virtual void EnableExecuteButton(bool enabled) = 0;
  // The modal Yes/No question; true only for Yes.
  virtual bool AskYesNo(std::string_view question) = 0;
  // The modal error box with an OK button: the fixed message, and beside it the detail (the
  // path concerned and the system's reason; may be empty). Both CP932.
  virtual void ShowErrorBox(std::string_view message, std::string_view detail) = 0;
  // Told before track `i` of `total` is written. False stops the run before that track; the
  // tracks done so far stay.
  virtual bool OnTrackStarted(int i, int total, std::string_view source,
                              std::string_view destination) {
    (void)i;
    (void)total;
    (void)source;
    (void)destination;
    return true;
  }
  // A dry run hands its plan here instead of carrying it out. The directory the run would
  // create is plan.directory when plan.createDirectory is set; nothing was asked.
  virtual void OnDryRunPlan(const RunPlan& plan) { (void)plan; }
  // A journal that the host wrote and put on the disk beforehand for exactly `plan` (a batch
  // writes every album's before its first step), open for the run's records; nothing makes
  // the run write its own.
  virtual std::optional<JournalWriter> PreparedJournal(const RunPlan& plan);
  // Told once the run's journal is on the disk, before anything else is changed: its id.
  virtual void OnJournalBegun(std::string_view runId) { (void)runId; }
  // Told once at the end of every run, refused, stopped or finished, after the status.
  virtual void OnRunEnded(const RunOutcome& outcome) { (void)outcome; }

 private:
  // The lists as a run found them when it started.
  struct Snapshot {
    PlaylistTable table;
    int playlistRows = 0;
    std::vector<std::string> files;
  };
  Snapshot TakeSnapshot() const;
  std::variant<RunPlan, RunFailure> Plan(const Snapshot& lists) const;
  // The plan's three groups of checks: the destination directory (fills plan.directory,
  // createDirectory and nameCase), a track's source, a track's destination against the tracks
  // before it (`byName`: names as the directory files them).
  std::optional<RunFailure> CheckDirectory(const Snapshot& lists, const std::string& dirPattern,
                                           RunPlan& plan) const;
  std::optional<RunFailure> CheckSource(PlannedTrack& track) const;
  // Every source as the plan saw it before any destination was looked at.
  struct SourcesSeen;
  SourcesSeen SeeSources(const Snapshot& lists, const RunPlan& plan) const;
  std::optional<RunFailure> CheckDestination(PlannedTrack& track, std::string_view fileName,
                                             const RunPlan& plan, const SourcesSeen& sources,
                                             std::map<std::string, int>& byName) const;
  // Which characters of the playlist's texts names take in full-width forms (REPLACECHARS).
  NameCharacters NameCharactersFor(bool windowsNames) const;
  // Track i with everything its step needs, taken from the settings and the lists now;
  // `fileName` gets the name it is given, as built, before it joins the directory.
  PlannedTrack TrackFor(const Snapshot& lists, int i, const RunPlan& plan,
                        std::string& fileName) const;
  static const TrackInfo& EntryOf(const PlaylistTable& table, int i);
  // `written`: the files this run has put in place so far; `notes` gets what a track that was
  // done left behind.
  std::optional<RunFailure> RunTrack(const PlannedTrack& track,
                                     std::vector<platform::FileIdentity>& written,
                                     std::vector<std::string>& notes);
  // Before the step of a track whose destination holds the file to replace in another
  // spelling: that file takes the new spelling.
  static std::optional<RunFailure> RespellExistingDestination(const PlannedTrack& track,
                                                              JournalWriter* journal);
  const PlaylistTable& RunTable() const { return m_running ? m_running->table : Playlist(); }
  // Every step of the plan in turn, each recorded in `journal` (when there is one) once it is
  // on the disk; ends the run.
  void RunSteps(const RunPlan& plan, JournalWriter* journal);
  void Finish(const RunOutcome& outcome);
  // Ends the run: the status, then (for a failure, after the status) the box, then the host.
  void End(const RunOutcome& outcome);
  void Fail(const RunFailure& failure, int tracksDone, int trackCount,
            std::vector<std::string> notes = {});

  int m_nLastError = -1;
  std::optional<Snapshot> m_running;
};

}  // namespace pelorin
