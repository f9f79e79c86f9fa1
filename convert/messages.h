// The program's own texts, as the CP932 bytes it shows. Each is given in UTF-8 beside it.
#pragma once

#include <string_view>

namespace pelorin::messages {

// status while a run is under way: "変換中…"
inline constexpr std::string_view kConverting = "\x95\xCF\x8A\xB7\x92\x86\x81\x63";
// status after a run that finished: "変換正常終了"
inline constexpr std::string_view kFinished = "\x95\xCF\x8A\xB7\x90\xB3\x8F\xED\x8FI\x97\xB9";
// status after a run that stopped at an error: "変換エラー"
inline constexpr std::string_view kFailed = "\x95\xCF\x8A\xB7\x83G\x83\x89\x81[";
// the Yes/No question before the destination directory is created:
// "ﾃﾞｨﾚｸﾄﾘが存在しません。作成します。"
inline constexpr std::string_view kAskCreateDirectory =
    "\xC3\xDE\xA8\xDA\xB8\xC4\xD8\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81\x42"
    "\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB7\x81\x42";

// The error table of a conversion run. Message k (0 to 9) ends the run.
inline constexpr int kNoLists = 0;
inline constexpr int kCountMismatch = 1;
inline constexpr int kNoOutputDirectory = 2;
inline constexpr int kNoDirectoryFormat = 3;
inline constexpr int kDirectoryNotCreated = 4;
inline constexpr int kDirectoryCreationFailed = 5;
inline constexpr int kCopyFailed = 6;
inline constexpr int kMoveFailed = 7;
inline constexpr int kTagFailed = 8;
inline constexpr int kNoFileFormat = 9;
inline constexpr int kErrorCount = 10;

// The text of message k; empty outside 0..9.
std::string_view ErrorMessage(int k);

}  // namespace pelorin::messages
