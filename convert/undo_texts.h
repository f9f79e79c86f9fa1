// The undo's own detail texts, in UTF-8, each a whole sentence (detail_text::Ours puts them in
// CP932 and fills their blanks).
#pragma once

#include <string_view>

namespace pelorin::undo_text {

// What each planned step checked, shown beside it by --undo --dry-run and the window's list.
inline constexpr std::string_view kTrashRecordWithoutFile =
    "ごみ箱の記録で、その名前のファイルはごみ箱にありません";
inline constexpr std::string_view kOldSpellingFree =
    "前のファイルは実行がつけた名前のつづりのままで、元のつづりは空いています";
inline constexpr std::string_view kOtherFileAtSource = "元のファイルの場所に別のファイルがあります";
inline constexpr std::string_view kRenamedIsSource =
    "新しい名前のファイルは元のファイルそのままです";
inline constexpr std::string_view kCopyChangedNoRebuild =
    "出力先のファイルが実行の後で変わっているので、元のファイルを作り直せません";
inline constexpr std::string_view kCopyMissingNoRebuild =
    "出力先のファイルがないので、元のファイルを作り直せません";
inline constexpr std::string_view kCopyWholeRebuildAside =
    "出力先のファイルは実行が書いたときのままで、同じ音声です "
    "(元のファイルは一時的な名前に作り直してから元の名前にします)";
inline constexpr std::string_view kAsideIsSource =
    "元のファイルの名前は空いていて、一時的な名前のファイルは元のファイルです";
inline constexpr std::string_view kCopyChanged =
    "出力先のファイルが実行の後で変わっています (大きさ、inode、変更時刻か音声のチェックサム)";
inline constexpr std::string_view kLinkPlaceFree = "元のリンクの場所は空いています";
inline constexpr std::string_view kSourcePlaceFreeCopyWhole =
    "元のファイルの場所は空いていて、出力先のファイルは実行が書いたときのままで、同じ音声です";
inline constexpr std::string_view kCopyWholePriorAudio =
    "出力先のファイルは実行が書いたときのままで、前のファイルと同じ音声です";
inline constexpr std::string_view kCopyWhole = "出力先のファイルは実行が書いたときのままです";
inline constexpr std::string_view kTrashedNotInTrash =
    "ごみ箱に移した前のファイルがごみ箱にありません";
inline constexpr std::string_view kPriorNotFoundInTrash = "前のファイルがごみ箱に見つかりません";
inline constexpr std::string_view kTrashReturnOccupied =
    "ごみ箱に移した前のファイルを戻す場所に別のファイルがあります";
inline constexpr std::string_view kTrashFileSame =
    "ごみ箱のファイルは、ごみ箱に移したファイルと同じ大きさ、時刻、音声です";
inline constexpr std::string_view kMadeDirectoryEmpty =
    "実行が作ったディレクトリで、前の手順の後で空です";
inline constexpr std::string_view kPartialUnheld =
    "中断された手順が残した作りかけのファイルで、使っているプログラムはありません";
// Why a step could not be taken.
inline constexpr std::string_view kTrackNotJournaled = "記録にない曲です";
inline constexpr std::string_view kChangedSincePlan = "計画の後で変わったので、そのままにしました";
// %1: the path and the reason ("PATH: REASON").
inline constexpr std::string_view kCannotRebuildSource = "元のファイルを作り直せません: %1";
inline constexpr std::string_view kCannotRebuildLink = "元のリンクを作り直せません: %1";
inline constexpr std::string_view kCannotRebuildPrior = "前のファイルを作り直せません: %1";
inline constexpr std::string_view kCannotRemoveCopy = "出力先のファイルを削除できません: %1";
inline constexpr std::string_view kCannotReturnFromTrash = "ごみ箱からファイルを戻せません: %1";
inline constexpr std::string_view kCannotRemovePartial = "作りかけのファイルを削除できません: %1";
inline constexpr std::string_view kCannotRemoveTrashRecord = "ごみ箱の記録を削除できません: %1";
inline constexpr std::string_view kCannotRemoveDirectory = "ディレクトリを削除できません: %1";
inline constexpr std::string_view kCannotRenameBack = "元のファイルの名前を戻せません: %1";
// %1: what the journal asks that its run did not do.
inline constexpr std::string_view kJournalAsksBeyondRun =
    "この実行の記録は、その実行がしなかったことを求めています: %1";

}  // namespace pelorin::undo_text
