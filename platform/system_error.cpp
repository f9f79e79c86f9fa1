/*
 * Turns errno values and GIO error codes into the reason shown to a user, optionally after the
 * path concerned. Two constant tables hold the texts in UTF-8, and one linear search serves both.
 * GIO codes travel inside std::error_code under a category of their own, shifted up by one;
 * whatever reads such a value takes the one off before the lookup. SystemReason picks the table by
 * category and converts to CP932 at the end, so the plain lookups and the category's message()
 * give UTF-8 while SystemReason and PathError give CP932 reasons.
 */
#include "platform/system_error.h"

#include <gio/gio.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/code_page.h"
#include "platform/messages.h"
#include "platform/text_template.h"
#include "platform/win_path.h"

namespace pelorin::platform {
namespace {

// One table row. The lookups hand out the view itself, not a copy, so the text must have static
// storage; the constexpr tables enforce that at compile time.
struct Reason {
  // An errno value or a GIOErrorEnum number, depending on the table; GIO numbers stand here
  // without the shift by one that GioError applies.
  int code;
  std::string_view text;  // UTF-8
};

// Every errno value that a file call of this layer can give, and those that its callers see
// from the drives the users plug in (FUSE drivers of sticks, network shares).
constexpr auto kErrnoTexts = std::to_array<Reason>({
    {EPERM, "この操作は許可されていません"},
    {ENOENT, messages::kNoSuchFile},
    {EINTR, "操作が中断されました"},
    {EIO, "読み書きに失敗しました (入出力エラー)"},
    {ENXIO, "デバイスがないか、使えません"},
    {E2BIG, "引数が長すぎます"},
    {EBADF, "ファイルが開かれていません"},
    {EAGAIN, "ほかのプログラムが使用中です (しばらくしてからもう一度)"},
    {ENOMEM, "メモリが足りません"},
    {EACCES, messages::kNotPermitted},
    {EFAULT, "不正なアドレスです (プログラムの誤り)"},
    {ENOTBLK, "ブロックデバイスではありません"},
    {EBUSY, messages::kInUse},
    {EEXIST, "同じ名前のファイルがすでにあります"},
    {EXDEV, "別のファイルシステムをまたいではできません"},
    {ENODEV, "デバイスがありません"},
    {ENOTDIR, "パスの途中がディレクトリではありません"},
    {EISDIR, messages::kNotARegularFile},
    {EINVAL, "このファイルシステムではできない操作か、使えない名前です"},
    {ENFILE, "システム全体で開いているファイルが多すぎます"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENOTTY, "このファイルではできない操作です"},
    {ETXTBSY, "実行中のプログラムのファイルなので変更できません"},
    {EFBIG, "ファイルがこのファイルシステムの扱える大きさを超えます"},
    {ENOSPC, messages::kDiskFull},
    {ESPIPE, "位置を指定して読み書きできないファイルです"},
    {EROFS, messages::kReadOnlyFileSystem},
    {EMLINK, "リンクかディレクトリの項目が多すぎます"},
    {EPIPE, "書き込み先が閉じられました"},
    {ERANGE, "値が範囲を超えています"},
    {EDEADLK, "ロックを待つとデッドロックになります"},
    {ENAMETOOLONG, messages::kNameTooLong},
    {ENOLCK, "ロックを取れません (ロックが多すぎるか、このファイルシステムにはありません)"},
    {ENOSYS, "このシステムにはない機能です"},
    {ENOTEMPTY, "ディレクトリが空ではありません"},
    {ELOOP, "シンボリックリンクが多すぎるか、循環しています"},
    {ENODATA, "データがありません"},
    {ENOLINK, "接続が切れました"},
    {EPROTO, "通信の手順に誤りがあります"},
    {EBADMSG, "壊れたデータです"},
    {EOVERFLOW, messages::kFileTooLarge},
    {EILSEQ, "このファイルシステムで使えない文字を含む名前です"},
    {EOPNOTSUPP, "このファイルシステムではできない操作です"},
    {ENETDOWN, "ネットワークが使えません"},
    {ENETUNREACH, "ネットワークに届きません"},
    {ECONNABORTED, "ドライブとの接続が切れました (抜かれたか、ドライバーが終了しました)"},
    {ECONNRESET, "接続が相手から切られました"},
    {ENOBUFS, "システムのバッファが足りません"},
    {ENOTCONN, "ドライブにつながっていません (抜かれたか、ドライバーが終了しました)"},
    {ESHUTDOWN, "接続が閉じられています"},
    {ETIMEDOUT, "時間内に応答がありませんでした"},
    {ECONNREFUSED, "接続を拒否されました"},
    {EHOSTDOWN, "相手のコンピュータが止まっています"},
    {EHOSTUNREACH, "相手のコンピュータに届きません"},
    {ESTALE, "ファイルの情報が古くなりました (ネットワークのファイルが消されたか、変わりました)"},
    {EUCLEAN, "ファイルシステムが壊れています (修復が必要です)"},
    {EREMOTEIO, "相手側で入出力エラーが起きました"},
    {EDQUOT, "ディスクの使用量の制限 (クォータ) を超えます"},
    {ENOMEDIUM, "メディアが入っていません"},
    {EMEDIUMTYPE, "メディアの種類が違います"},
    {ECANCELED, "操作が取り消されました"},
    {EKEYEXPIRED, "鍵の期限が切れています (暗号化されたディレクトリ)"},
    {ENOKEY, "鍵がありません (暗号化されたディレクトリ)"},
    {EOWNERDEAD, "ロックを持っていたプログラムが終了しました"},
    {ERFKILL, "デバイスが無効にされています"},
    {EHWPOISON, "メモリのハードウェアエラーです"},
});

// GIO's own error codes (g_file_trash and the like), by their GIOErrorEnum numbers.
constexpr auto kGioTexts = std::to_array<Reason>({
    {G_IO_ERROR_FAILED, "GIO の操作に失敗しました"},
    {G_IO_ERROR_NOT_FOUND, messages::kNoSuchFile},
    {G_IO_ERROR_EXISTS, "同じ名前のファイルがすでにあります"},
    {G_IO_ERROR_IS_DIRECTORY, "ディレクトリです"},
    {G_IO_ERROR_NOT_DIRECTORY, "ディレクトリではありません"},
    {G_IO_ERROR_NOT_EMPTY, "ディレクトリが空ではありません"},
    {G_IO_ERROR_NOT_REGULAR_FILE, messages::kNotARegularFile},
    {G_IO_ERROR_NOT_SYMBOLIC_LINK, "シンボリックリンクではありません"},
    {G_IO_ERROR_NOT_MOUNTABLE_FILE, "マウントできるファイルではありません"},
    {G_IO_ERROR_FILENAME_TOO_LONG, messages::kNameTooLong},
    {G_IO_ERROR_INVALID_FILENAME, "使えないファイル名です"},
    {G_IO_ERROR_TOO_MANY_LINKS, "シンボリックリンクが多すぎます"},
    {G_IO_ERROR_NO_SPACE, messages::kDiskFull},
    {G_IO_ERROR_INVALID_ARGUMENT, "引数が正しくありません"},
    {G_IO_ERROR_PERMISSION_DENIED, "アクセスが許可されていません"},
    {G_IO_ERROR_NOT_SUPPORTED, "ここではできない操作です (ごみ箱がないか、使えません)"},
    {G_IO_ERROR_NOT_MOUNTED, "マウントされていません"},
    {G_IO_ERROR_ALREADY_MOUNTED, "すでにマウントされています"},
    {G_IO_ERROR_CLOSED, "ファイルが閉じられています"},
    {G_IO_ERROR_CANCELLED, "操作が取り消されました"},
    {G_IO_ERROR_PENDING, "ほかの操作が終わっていません"},
    {G_IO_ERROR_READ_ONLY, messages::kReadOnlyFileSystem},
    {G_IO_ERROR_CANT_CREATE_BACKUP, "バックアップを作れません"},
    {G_IO_ERROR_WRONG_ETAG, "ファイルがほかのプログラムに変えられました"},
    {G_IO_ERROR_TIMED_OUT, "時間内に応答がありませんでした"},
    {G_IO_ERROR_WOULD_RECURSE, "ディレクトリの中へはできません"},
    {G_IO_ERROR_BUSY, messages::kInUse},
    {G_IO_ERROR_WOULD_BLOCK, "ほかのプログラムが使用中です (しばらくしてからもう一度)"},
    {G_IO_ERROR_HOST_NOT_FOUND, "相手のコンピュータが見つかりません"},
    {G_IO_ERROR_WOULD_MERGE, "ディレクトリを統合することになります"},
    {G_IO_ERROR_FAILED_HANDLED, "GIO の操作に失敗しました (報告済み)"},
    {G_IO_ERROR_TOO_MANY_OPEN_FILES, "開いているファイルが多すぎます"},
    {G_IO_ERROR_NOT_INITIALIZED, "GIO の準備ができていません"},
    {G_IO_ERROR_ADDRESS_IN_USE, "アドレスが使用中です"},
    {G_IO_ERROR_PARTIAL_INPUT, "データが途中までしかありません"},
    {G_IO_ERROR_INVALID_DATA, "壊れたデータです"},
    {G_IO_ERROR_DBUS_ERROR, "D-Bus のエラーです"},
    {G_IO_ERROR_HOST_UNREACHABLE, "相手のコンピュータに届きません"},
    {G_IO_ERROR_NETWORK_UNREACHABLE, "ネットワークに届きません"},
    {G_IO_ERROR_CONNECTION_REFUSED, "接続を拒否されました"},
    {G_IO_ERROR_PROXY_FAILED, "プロキシにつながりません"},
    {G_IO_ERROR_PROXY_AUTH_FAILED, "プロキシの認証に失敗しました"},
    {G_IO_ERROR_PROXY_NEED_AUTH, "プロキシの認証が必要です"},
    {G_IO_ERROR_PROXY_NOT_ALLOWED, "プロキシが接続を許可しません"},
    {G_IO_ERROR_BROKEN_PIPE, "接続が閉じられました"},
    {G_IO_ERROR_NOT_CONNECTED, "つながっていません"},
    {G_IO_ERROR_MESSAGE_TOO_LARGE, "データが大きすぎます"},
    {G_IO_ERROR_NO_SUCH_DEVICE, "デバイスがありません"},
});

// Takes the table as auto because the two arrays differ in length and so in type. The first match
// wins: row order is free, but a second row for the same number would never be reached. An empty
// result means "not listed", so no row may carry an empty text.
std::string_view Find(const auto& table, int code) {
  for (const Reason& reason : table) {
    if (reason.code == code) {
      return reason.text;
    }
  }
  return {};
}

// Lets a GIO code be carried and printed like other std::error_code values. message() returns
// UTF-8, with an English fallback for unlisted codes; SystemReason bypasses it for this category
// to get CP932 and a fallback from the program's own messages.
class GioErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "gio"; }
  std::string message(int value) const override {
    // Undoes the shift made in GioError: G_IO_ERROR_NOT_FOUND is 1, is stored as 2, and is looked
    // up as 1 again.
    const std::string_view text = GioErrorText(value - 1);
    return text.empty() ? "GIO error " + std::to_string(value - 1) : std::string(text);
  }
};

// A text that cannot be converted becomes an empty string, which PathReason treats as no reason at
// all.
std::string InCp932(std::string_view utf8) {
  return Utf8ToCp932(utf8).value_or("");
}

}  // namespace

std::string_view ErrnoText(int error) {
  return Find(kErrnoTexts, error);
}

std::string_view GioErrorText(int code) {
  return Find(kGioTexts, code);
}

// Categories compare by address, so every GIO code must refer to this single object for the test
// in SystemReason to hold. As a function-local static it is built on first use, which also makes
// it usable during static initialisation.
const std::error_category& GioCategory() {
  static const GioErrors category;
  return category;
}

// Expects a code of 0 or more: -1 would become value 0, which std::error_code reads as success.
std::error_code GioError(int gioCode) {
  return {gioCode + 1, GioCategory()};
}

std::string SystemReason(int error) {
  // Without this, 0 would fall through to the fallback and success would be reported as an unknown
  // error.
  if (error == 0) {
    return {};
  }
  if (const std::string_view text = ErrnoText(error); !text.empty()) {
    return InCp932(text);
  }
  // A value met nowhere above: still a text in the program's language, with the number and the
  // C library's name (ASCII in the C locale, and so CP932 as it stands) for whoever looks it up.
  const std::string name = Utf8ToCp932(std::strerror(error)).value_or("");
  // The template is converted before it is filled in, because the name is already CP932 and must
  // not be converted a second time.
  return FillIn(InCp932(messages::kSystemError), {std::to_string(error), name});
}

std::string SystemReason(const std::error_code& error) {
  // Tests only the value, so a zero in any category yields an empty reason.
  if (!error) {
    return {};
  }
  // The category has to decide before the number is read: value 3 here is G_IO_ERROR_EXISTS (2),
  // while errno 3 is ESRCH.
  if (error.category() == GioCategory()) {
    const int code = error.value() - 1;
    const std::string_view text = GioErrorText(code);
    // Here the template is filled in while still UTF-8, since the number is plain ASCII, and the
    // result is converted once as a whole.
    return InCp932(text.empty() ? FillIn(messages::kGioError, {std::to_string(code)})
                                : std::string(text));
  }
  // On POSIX systems both standard categories carry errno values, so they share the errno table.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return SystemReason(error.value());
  }
  // For any other category the message is taken to be UTF-8; if it does not convert, the reason is
  // empty.
  return Utf8ToCp932(error.message()).value_or("");
}

// The reason is appended byte for byte, so pass CP932 as SystemReason returns it, not the UTF-8
// view from ErrnoText or GioErrorText.
std::string PathReason(std::string_view winPath, std::string_view reason) {
  std::string text = DisplayPath(winPath);
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return text;
}

// The temporary string from SystemReason lives until the call returns, so the view PathReason
// takes of it stays valid.
std::string PathError(std::string_view winPath, int error) {
  return PathReason(winPath, SystemReason(error));
}

// GIO codes must come through this overload: passing error.value() to the int one would drop the
// category and look the shifted number up as an errno value.
std::string PathError(std::string_view winPath, const std::error_code& error) {
  return PathReason(winPath, SystemReason(error));
}

}  // namespace pelorin::platform
