// The detail texts that go beside a run's fixed messages, in the program's CP932.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace pelorin::detail_text {

// "PATH: REASON", and the same with the system's reason for an errno value: one text for every
// layer.
using platform::PathError;
using platform::PathReason;
// A text of ours, written here in UTF-8, in CP932.
std::string Ours(std::string_view utf8);
// A sentence of ours in CP932 with its blanks ("%1" to "%9", platform::FillIn) filled by
// `values`, which are CP932 already (paths, names, the system's reasons).
std::string Ours(std::string_view utf8, std::initializer_list<std::string_view> values);

// The run's own detail texts, in UTF-8, each a whole sentence. What a plan refuses:
// %1: the most bytes of a path.
inline constexpr std::string_view kPathTooLong = "パスが %1 バイトを超えます";
inline constexpr std::string_view kNameNotOnHost =
    "この名前はファイルシステムで使えません (Shift-JIS で表せない文字か、長すぎるパス)";
inline constexpr std::string_view kNameTooLongOnHost =
    "名前が長すぎます (UTF-8 で 255 バイトを超えます)";
// %1: the name; %2: what the file system refuses in it.
inline constexpr std::string_view kDirectoryNameNotOnStick =
    "ディレクトリ名 \"%1\" は出力先 (FAT、exFAT、NTFS、SMB) では使えません: %2";
inline constexpr std::string_view kFileNameNotOnStick =
    "ファイル名 \"%1\" は出力先 (FAT、exFAT、NTFS、SMB) では使えません: %2";
inline constexpr std::string_view kDotDirectoryName =
    "\".\" や \"..\" はディレクトリ名に使えません";
inline constexpr std::string_view kControlInDirectoryName = "ディレクトリ名に制御文字があります";
inline constexpr std::string_view kDirectoryNameUnusable =
    "ディレクトリ名に使えない文字があるか、区切りが続いています";
inline constexpr std::string_view kNoOutputDirectory =
    "出力ディレクトリがないか、ディレクトリではありません";
// %1: the system's reason.
inline constexpr std::string_view kSourceNotRemovable = "元のファイルを削除できません: %1";
// %1: the playlist's rows; %2: the MP3 files.
inline constexpr std::string_view kCountMismatchDetail =
    "ASX 情報リスト: %1 行、MP3 ファイルリスト: %2 行";
// %1: the other track; %2: its source.
inline constexpr std::string_view kSameSourceTwice =
    "%1 曲目の元のファイル %2 と同じファイルです (大文字と小文字だけの違い)";
inline constexpr std::string_view kBadFileName =
    "ファイル名に \\ や / があるか、\".\" や \"..\" です";
inline constexpr std::string_view kControlInFileName = "ファイル名に制御文字があります";
// %1: the first track; %2: the track that has its destination too.
inline constexpr std::string_view kSameDestination = "%1 曲目と %2 曲目の出力先が同じです";
inline constexpr std::string_view kSameDestinationFolded =
    "%1 曲目と %2 曲目の出力先が同じです (出力先のファイルシステムは大文字と小文字を区別しません)";
// %1: the names found.
inline constexpr std::string_view kSpellingsAtDestination =
    "出力先に大文字と小文字だけが違う名前のファイルが複数あります: %1";
inline constexpr std::string_view kSpellingNotCp932 =
    "出力先に同じ名前の (大文字と小文字が違う) ファイルがあり、その名前を Shift-JIS で表せません";
// %1: the track whose source is there; %2: the file there.
inline constexpr std::string_view kDestinationIsSource = "出力先が %1 曲目の元のファイル %2 です";
inline constexpr std::string_view kDestinationIsSourceSpelled =
    "出力先が %1 曲目の元のファイル %2 です (大文字と小文字だけが違う同じファイル)";
// %1: the track itself.
inline constexpr std::string_view kDestinationIsOwnSource = "出力先が %1 曲目の元のファイルです";
inline constexpr std::string_view kCopyOntoOwnSource =
    "出力先が %1 曲目の元のファイルです (コピーはそのファイル自身にはできません)";
// Why a file at a destination cannot go to the trash. %1: the system's reason, or the trash.
inline constexpr std::string_view kNotTrashed = "ごみ箱に移せません: %1";
inline constexpr std::string_view kHomeTrashUnfit =
    "ごみ箱に移せません: ホームのごみ箱が別のファイルシステムにあるか、書き込めません";
inline constexpr std::string_view kNoDriveTrash =
    "ごみ箱に移せません: このドライブに使えるごみ箱 (.Trash-UID) がなく、作ることもできません";
inline constexpr std::string_view kSystemMountTrash =
    "ごみ箱に移せません: システムのファイルシステムにはごみ箱がありません";
inline constexpr std::string_view kForeignTrash =
    "ごみ箱に移せません: このドライブのごみ箱 (%1) "
    "は別のユーザーのものか、フォルダーではありません";

// The journal of a run. %1: why it cannot be written.
inline constexpr std::string_view kJournalUnwritable = "実行の記録を書けません: %1";
inline constexpr std::string_view kJournalUnreadable = "実行の記録として読めません";
// An empty journal: its run made the file and was stopped before it wrote the header, which
// comes before the run's first step.
inline constexpr std::string_view kJournalNeverBegun =
    "最初の手順の前に止まった実行の記録です (この実行に元に戻すものはありません)";

// What a step met. %1: what failed; %2: where the file is now.
inline constexpr std::string_view kFileIsAt = "%1 (ファイルは %2 にあります)";
inline constexpr std::string_view kSourceIsAt = "%1 (元のファイルは %2 にあります)";
inline constexpr std::string_view kSourceChangedDuringCopy =
    "コピーの間に元のファイルが変わりました (書き込み中のファイル)";
// %1: the system's reason.
inline constexpr std::string_view kOldFileLeft =
    "置き換えた古いファイルを消せませんでした (次の実行で消します): %1";
inline constexpr std::string_view kTooShortForId3v1 =
    "ファイルが 128 バイトより短く、ID3v1 タグを置けません";
inline constexpr std::string_view kId3v2Unwritable =
    "古い ID3v2 タグがファイルより大きいか、壊れていて書き換えられません";
inline constexpr std::string_view kSameAsWritten =
    "この実行で書いたファイルと同じファイルになります (大文字と小文字を区別しないファイルシステム)";

}  // namespace pelorin::detail_text
