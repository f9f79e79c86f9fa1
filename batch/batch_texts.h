// The batch's own detail texts, in UTF-8, each a whole sentence with its blanks ("%1", "%2")
// filled by detail_text::Ours; beside the run's fixed messages, as convert/detail_text.h's are.
#pragma once

#include <string_view>

namespace pelorin::batch::texts {

// Why an album folder's playlist gives no album. %1: the line; %2: the character's number.
inline constexpr std::string_view kPlaylistUnopenable = "プレイリストを開けません";
inline constexpr std::string_view kPlaylistNoHeader =
    "プレイリストに \"<Asx Version\" の行がありません";
inline constexpr std::string_view kPlaylistNotCp932 =
    "プレイリストに Shift-JIS (CP932) で書けない文字があります (%1 行目)";
inline constexpr std::string_view kPlaylistNotCp932Character =
    "プレイリストに Shift-JIS (CP932) で書けない文字があります (%1 行目, %2)";

// Two albums that would meet at one file. %1: the other album's folder.
inline constexpr std::string_view kDestinationIsOtherAlbumsSource =
    "出力先が別のアルバムの元のファイルです: %1";
inline constexpr std::string_view kSameDestinationAsOtherAlbum =
    "別のアルバムと出力先が同じです: %1";
inline constexpr std::string_view kOtherAlbumsDestination = "別のアルバムの出力先です: %1";

// %1: the stopped run's id; %2: what could not be taken back.
inline constexpr std::string_view kStoppedRunNotUndone =
    "止まった実行 %1 を元に戻せないので、やり直しません: %2";
// %1: the system's reason.
inline constexpr std::string_view kBatchRecordUnwritable = "バッチの記録を書けません: %1";

}  // namespace pelorin::batch::texts
