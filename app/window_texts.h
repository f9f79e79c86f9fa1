// The windows' own texts, in UTF-8, each a whole sentence: "%1" to "%9" are the values filled
// in (platform::FillIn), so that no sentence is put together from pieces. The fixed texts of a
// run are convert/messages.h's.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelorin::texts {

// A text of ours in the program's CP932.
std::string Ours(std::string_view utf8);
// A sentence of ours in CP932 with its blanks filled by `values`, which are CP932 already
// (names from a playlist, paths, the system's reasons).
std::string Ours(std::string_view utf8, std::initializer_list<std::string_view> values);

// The main window.
inline constexpr std::string_view kColumnTitle = "曲名";
inline constexpr std::string_view kColumnArtist = "アーティスト名";
inline constexpr std::string_view kColumnAlbum = "アルバム名";
inline constexpr std::string_view kColumnGenre = "ジャンル";
inline constexpr std::string_view kColumnFileName = "ファイル名";
inline constexpr std::string_view kMoveUpName = "上へ移動";
inline constexpr std::string_view kMoveDownName = "下へ移動";
inline constexpr std::string_view kStatusName = "ステータス";
inline constexpr std::string_view kSettingsCaption = "詳細設定";
inline constexpr std::string_view kNoSettingsPlace =
    "このプログラムの置き場所のパスが長すぎるか、Shift-JIS (CP932) で書けない文字を含むため、"
    "設定ファイルを置けません。Pelorin を終了します。";
// %1: why the file cannot be used.
inline constexpr std::string_view kSettingsUnusable =
    "設定ファイルを使えないため、Pelorin を終了します。\n\n%1";
inline constexpr std::string_view kSettingsNotSaved =
    "設定ファイルを作成できませんでした。初期設定で続けますが、設定はまだ保存されていません。"
    "\n\n%1";
inline constexpr std::string_view kNoJournalNoRun =
    "実行の記録を書けないので、実行しませんでした (元に戻せなくなるため)。"
    "記録なしで実行するには、pelorin-cli の --no-journal を使います。";
inline constexpr std::string_view kChecking = "確認中…";
inline constexpr std::string_view kStopping = "中止中…";
inline constexpr std::string_view kChooseBatchFolder = "一括変換するフォルダーを選んでください";

// The undo of the newest run. %1: the album; %2 the tracks of the run, or %2 of them and %3
// done for a run that stopped.
inline constexpr std::string_view kNoRunToUndo = "元に戻す実行はありません";
inline constexpr std::string_view kUndoCopyQuestion =
    "アルバム「%1」の %2 曲のコピーを元に戻しますか?";
inline constexpr std::string_view kUndoCopyPartQuestion =
    "アルバム「%1」の %2 曲中 %3 曲のコピーを元に戻しますか?";
inline constexpr std::string_view kUndoMoveQuestion =
    "アルバム「%1」の %2 曲の移動を元に戻しますか?";
inline constexpr std::string_view kUndoMovePartQuestion =
    "アルバム「%1」の %2 曲中 %3 曲の移動を元に戻しますか?";
// The steps of the plan, each followed by what allows it. %1: the path; %2: the side file.
inline constexpr std::string_view kUndoStepRemove = "削除: %1";
inline constexpr std::string_view kUndoStepRebuild = "作り直す: %1 (%2 から)";
inline constexpr std::string_view kUndoStepRebuildPrior = "前のファイルに戻す: %1";
inline constexpr std::string_view kUndoStepRename = "元の名前に戻す: %1 (%2 から)";
inline constexpr std::string_view kUndoStepRestore = "ごみ箱から戻す: %1";
inline constexpr std::string_view kUndoStepRemoveDirectory = "ディレクトリを削除: %1";
// %1: the track's number; %2: its file; %3: why it stays.
inline constexpr std::string_view kUndoTrackStays = "%1 曲目はそのまま: %2: %3";
inline constexpr std::string_view kUndoing = "元に戻しています…";
inline constexpr std::string_view kUndoFailed = "元に戻せませんでした";
inline constexpr std::string_view kUndoJournalUntrusted =
    "この実行の記録は信用できないので、元に戻しませんでした。";
inline constexpr std::string_view kUndoJournalUnwritable =
    "実行の記録に書けないので、元に戻しませんでした。";
inline constexpr std::string_view kUndone = "元に戻しました (%1 曲)";
inline constexpr std::string_view kUndonePartly = "一部を元に戻せません (%1 曲)";
// %1: the tracks taken back or left; %2: those left.
inline constexpr std::string_view kUndoTracksLeft =
    "%1 曲のうち %2 曲は実行の後で変わっているので、そのままにしました。";
// %1: the track's number; %2: its file; %3: why it was left.
inline constexpr std::string_view kUndoTrackLeft = "%1 曲目: %2: %3";

// The playlist list.
inline constexpr std::string_view kReadAsUtf8Unmarked =
    "プレイリストを UTF-8 (BOM なし) として読み込みました";
inline constexpr std::string_view kReadAsUtf8 = "プレイリストを UTF-8 として読み込みました";
inline constexpr std::string_view kReadAsUtf16 = "プレイリストを UTF-16 として読み込みました";
inline constexpr std::string_view kPlaylistNotCp932 =
    "プレイリストに Shift-JIS で表せない文字があるため、読み込めませんでした。";
// %1: the playlist; %2: the line; %3: the character (kCharacter or kControlCharacter).
inline constexpr std::string_view kNotCp932Line = "%1: %2 行目";
inline constexpr std::string_view kNotCp932LineCharacter = "%1: %2 行目: %3";
// %1: the character; %2: its name ("U+00E9"). A control shows by its name alone.
inline constexpr std::string_view kCharacter = "「%1」(%2)";
inline constexpr std::string_view kControlCharacter = "(%1)";

// The MP3 file list: headings of the folders that are named below them.
inline constexpr std::string_view kFoldersWithoutMp3 = "このフォルダには MP3 ファイルがありません:";
inline constexpr std::string_view kFoldersUnreadable = "フォルダを読めませんでした:";

// The settings sheet.
inline constexpr std::string_view kChooseOutDir = "出力先のフォルダを指定してください。";
inline constexpr std::string_view kOutDirNotCp932 =
    "Shift-JIS (CP932) で書けない文字を含んでいます。";
inline constexpr std::string_view kOutDirOtherDrive =
    "このコンピュータにないドライブです。Z:\\ がルート (/) にあたります。";
inline constexpr std::string_view kOutDirRelative =
    "相対パスです。/ で始まるパスで指定してください。";
// %1: the folder chosen.
inline constexpr std::string_view kOutDirUnnamed =
    "次のフォルダは名前を扱えないため、出力先にできません。\n\n%1";
// %1: why.
inline constexpr std::string_view kOutDirRefused =
    "この出力ディレクトリは使えません。\n%1\n\n例: /home/me/Music (または Z:\\home\\me\\Music)";
// %1: the most bytes; %2: the bytes typed.
inline constexpr std::string_view kOutDirTooLong =
    "出力ディレクトリが長すぎます。\n%1 バイト (Shift-JIS、Z:\\ の形で数えて) までにしてください "
    "(今は %2 バイトです)。";
inline constexpr std::string_view kColumnPattern = "フォーマット";
// %1: the page's name.
inline constexpr std::string_view kPatternEditName = "%1に追加するフォーマット";
inline constexpr std::string_view kPatternListName = "%1のフォーマット";
// %1: the most patterns a list holds.
inline constexpr std::string_view kPatternListFull =
    "パターンは %1 個までです。これ以上は追加できません。\n使わないパターンを削除してから追加して"
    "ください。";
inline constexpr std::string_view kPatternNotCp932 =
    "パターンに Shift-JIS (CP932) で書けない文字が入っているため、追加できません。";
// %1: the settings file; %2: the system's reason.
inline constexpr std::string_view kSaveFailedOnOk =
    "設定ファイルに書き込めませんでした。\n\n%1\n%2\n\n"
    "原因を取り除いてから OK を押すか、キャンセルしてください。";
inline constexpr std::string_view kSaveFailedOnCancel =
    "設定ファイルに書き込めませんでした。\n\n%1\n%2\n\n"
    "追加・削除したパターンは保存されていません。原因を取り除いてからもう一度キャンセルを"
    "押してください。保存できないときは、パターンの変更を Pelorin の終了まで使います。";

// The preview of a run.
inline constexpr std::string_view kColumnSource = "MP3 ファイル";
inline constexpr std::string_view kColumnDestination = "出力先";
inline constexpr std::string_view kColumnExisting = "出力先にあるファイル";
inline constexpr std::string_view kPreviewSummaryName = "確認の結果";
inline constexpr std::string_view kPreviewDetailName = "詳細";
// %1: the track's number; %2: why the run would stop there.
inline constexpr std::string_view kPreviewTrackRefusal = "%1 曲目: %2";
// %1: the directory.
inline constexpr std::string_view kPreviewCreateDirectory = "作成するディレクトリ: %1";
inline constexpr std::string_view kPreviewDirectory = "出力ディレクトリ: %1";
// %1: the tracks; %2: the files that go to the trash.
inline constexpr std::string_view kPreviewCopy = "%1 曲をコピーします。何も変更していません。";
inline constexpr std::string_view kPreviewMove = "%1 曲を移動します。何も変更していません。";
inline constexpr std::string_view kPreviewCopyTrash =
    "%1 曲をコピーします。出力先にある %2 個のファイルをごみ箱に移します。何も変更していません。";
inline constexpr std::string_view kPreviewMoveTrash =
    "%1 曲を移動します。出力先にある %2 個のファイルをごみ箱に移します。何も変更していません。";
// What becomes of a file at a destination; %1: its name when it is spelled otherwise.
inline constexpr std::string_view kPreviewRenameOwn = "名前の大文字と小文字だけを変える";
inline constexpr std::string_view kPreviewReplaceSpelled = "置き換え (%1)";
inline constexpr std::string_view kPreviewReplaceSame = "置き換え (同じ音声)";
inline constexpr std::string_view kPreviewReplaceSameSpelled = "置き換え (同じ音声) (%1)";
inline constexpr std::string_view kPreviewTrash = "ごみ箱へ移す";
inline constexpr std::string_view kPreviewTrashSpelled = "ごみ箱へ移す (%1)";

// The batch dialog.
inline constexpr std::string_view kColumnFolder = "フォルダー";
inline constexpr std::string_view kColumnBatchAlbum = "アルバム";
inline constexpr std::string_view kColumnTracks = "曲数";
inline constexpr std::string_view kColumnOutput = "出力先";
inline constexpr std::string_view kColumnState = "状態";
inline constexpr std::string_view kBatchListName = "アルバムの一覧";
inline constexpr std::string_view kBatchSummaryName = "見つかったアルバム";
inline constexpr std::string_view kBatchProgressName = "進み具合";
inline constexpr std::string_view kBatchSearching = "アルバムを探しています…";
inline constexpr std::string_view kUnshownName = "(表示できない名前)";
inline constexpr std::string_view kFolderNoPlaylist = "対象外: プレイリスト (*.asx) がありません";
// %1: how many.
inline constexpr std::string_view kFolderManyPlaylists =
    "対象外: プレイリスト (*.asx) が %1 個あります";
inline constexpr std::string_view kFolderNoMp3 = "対象外: MP3 ファイルがありません";
inline constexpr std::string_view kFolderLink =
    "対象外: フォルダーへのシンボリックリンクはたどりません";
// %1: why.
inline constexpr std::string_view kFolderUnreadable = "対象外: 読めません: %1";
inline constexpr std::string_view kFolderUnnamed =
    "対象外: Shift-JIS (CP932) で書けない名前があります";
// %1: why.
inline constexpr std::string_view kFolderMissing = "対象外: フォルダーがありません: %1";
inline constexpr std::string_view kAlbumPlanned = "可";
inline constexpr std::string_view kAlbumDoneEarlier = "済 (前回)";
inline constexpr std::string_view kAlbumRedo = "やり直し";
inline constexpr std::string_view kAlbumRunning = "変換中…";
inline constexpr std::string_view kAlbumDone = "完了";
// %1: the message and why.
inline constexpr std::string_view kAlbumFailed = "失敗: %1";
// %1: the tracks done.
inline constexpr std::string_view kAlbumStopped = "中止 (%1 曲済)";
inline constexpr std::string_view kAlbumNotReached = "未実行";
// %1 albums found: %2 to run (%3 tracks), %4 refused, %5 done earlier.
inline constexpr std::string_view kBatchPlanned = "%1 枚のアルバム: 可 %2 枚 (%3 曲)、不可 %4 枚";
inline constexpr std::string_view kBatchPlannedDoneEarlier =
    "%1 枚のアルバム: 可 %2 枚 (%3 曲)、不可 %4 枚、済 %5 枚";
// %1 albums done, %2 failed, %3 refused, %4 tracks; %5 albums not done after a stop.
inline constexpr std::string_view kBatchRan = "完了 %1 枚、失敗 %2 枚、不可 %3 枚、%4 曲";
inline constexpr std::string_view kBatchRanStopped =
    "完了 %1 枚、失敗 %2 枚、不可 %3 枚、%4 曲。中止しました (%5 枚は未完了)";
// %1/%2 albums, %3/%4 tracks.
inline constexpr std::string_view kBatchProgress = "%1/%2 枚  %3/%4 曲";

}  // namespace pelorin::texts
