// The platform layer's own texts for the user, in UTF-8.
#pragma once

#include <string_view>

namespace pelorin::platform::messages {

// The system's reasons that a user most often meets, and the layer's own refusals.
inline constexpr std::string_view kNoSuchFile = "ファイルまたはディレクトリがありません";
inline constexpr std::string_view kNotPermitted = "読み取り専用か、アクセスが許可されていません";
inline constexpr std::string_view kInUse = "ほかのプログラムが使用中です";
inline constexpr std::string_view kDiskFull = "ディスクに空きがありません";
inline constexpr std::string_view kNotARegularFile = "通常のファイルではありません";
inline constexpr std::string_view kNameTooLong = "名前が長すぎます";
inline constexpr std::string_view kFileTooLarge = "ファイルが大きすぎます";
inline constexpr std::string_view kReadOnlyFileSystem = "読み取り専用のファイルシステムです";
// A source that another program still has open for writing (an encoder), or changed just now
// where no lease tells: it is never deleted.
inline constexpr std::string_view kBeingWritten =
    "ほかのプログラムがまだ書き込んでいます (元のファイルは消していません)";
// A run into a directory that another run of this program is writing into now.
inline constexpr std::string_view kDirectoryBusy =
    "ほかの Pelorin がこのディレクトリに書き込み中です。終わってからもう一度実行してください";
// A destination that holds, at the step, a file the plan did not see there.
inline constexpr std::string_view kDestinationTaken =
    "確認の後で出力先にほかのファイルが置かれたため、上書きしませんでした "
    "(元のファイルはそのままです)";
// A destination whose file changed after the plan decided to put it in the trash or re-tag it.
inline constexpr std::string_view kDestinationChanged =
    "確認の後で出力先のファイルが変わったため、ごみ箱に移さず上書きもしませんでした";
// A temporary file of ours that could not be removed: emptied, and named for the user.
inline constexpr std::string_view kPartialLeft =
    "一時ファイルを消せませんでした (中身は空にしました): ";

// Why a run journal, or the folder that holds them, is not believed.
inline constexpr std::string_view kRecordIsLink = "シンボリックリンクです";
inline constexpr std::string_view kRecordNotOwned = "ほかのユーザーのものです";
inline constexpr std::string_view kRecordWritableByOthers = "ほかのユーザーが書き込めます";
inline constexpr std::string_view kRecordWrongKind = "通常のファイルかフォルダではありません";

// Why a host path cannot be given its Windows form.
inline constexpr std::string_view kNotOnThisComputer =
    "このコンピュータ上のファイルではありません。";
inline constexpr std::string_view kNotCp932 = "Shift-JIS (CP932) で書けない文字を含んでいます。";
inline constexpr std::string_view kBackslashInName = "名前に \\ を含んでいます。";
// %1: the most bytes of a path.
inline constexpr std::string_view kPathTooLong = "パスが長すぎます (%1 バイトまで)。";
inline constexpr std::string_view kPathNotHandled = "このパスは扱えません。";
// The box that lists the host paths refused: its first line; %1: how many are not listed.
inline constexpr std::string_view kPathsRefused =
    "次のファイルは名前を扱えないため、使えませんでした。\n";
inline constexpr std::string_view kMorePaths = "ほか %1 件";

// A text field holding what the program's code page (CP932) cannot spell.
inline constexpr std::string_view kFieldNotCp932 =
    "この欄には Shift-JIS (CP932) で書けない文字が入っています。\n"
    "書ける文字に直してください。";

// A reason the tables do not name. %1: its number; %2: the C library's name for it.
inline constexpr std::string_view kSystemError = "システムのエラー %1 (%2)";
inline constexpr std::string_view kGioError = "GIO のエラー %1";

// What a stick (FAT, exFAT, NTFS) or a share refuses in a name. %1: the character or the name.
inline constexpr std::string_view kNameHasControl = "制御文字があります";
inline constexpr std::string_view kNameCharacterRefused = "\"%1\" は使えません";
inline constexpr std::string_view kNameEndsInDot = "名前の終わりに \".\" は使えません";
inline constexpr std::string_view kNameEndsInBlank = "名前の終わりに空白は使えません";
inline constexpr std::string_view kNameOfDevice = "\"%1\" は Windows が装置に使う名前です";

// GIO moved a file to the trash, but it is not found in any trash afterwards.
inline constexpr std::string_view kTrashedButNotFound =
    "ごみ箱に移しましたが、ごみ箱の中に見つかりません";
// UserStateDirectory() has no answer: neither variable names a folder.
inline constexpr std::string_view kStateFolderUnknown =
    "実行の記録を置くフォルダ ($XDG_STATE_HOME か ~/.local/state) の名前が分かりません";

}  // namespace pelorin::platform::messages
