// Every reason a failure can give the user is in the program's language: each errno value that
// the file calls can pass on, and each of GIO's error codes, has its own Japanese text that
// CP932 can spell.
#include "platform/system_error.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "platform/file_ops.h"
#include "tests/support/test_support.h"

namespace pelorin::platform {
namespace {

using pelorin::testing::TempDir;

bool HoldsJapanese(std::string_view utf8) {
  return std::any_of(utf8.begin(), utf8.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0xE3; });
}

// One row per errno value that a call of this layer (or a drive behind it) can give.
struct ErrnoRow {
  int error;
  const char* name;
  const char* expected;  // the text, or nullptr where only "its own Japanese text" is asked
};

const ErrnoRow kErrnoRows[] = {
    {EINVAL, "EINVAL", "このファイルシステムではできない操作か、使えない名前です"},
    {EEXIST, "EEXIST", "同じ名前のファイルがすでにあります"},
    {ENOTCONN, "ENOTCONN", "ドライブにつながっていません (抜かれたか、ドライバーが終了しました)"},
    {ECONNABORTED, "ECONNABORTED",
     "ドライブとの接続が切れました (抜かれたか、ドライバーが終了しました)"},
    {ENOSPC, "ENOSPC", "ディスクに空きがありません"},
    {EROFS, "EROFS", "読み取り専用のファイルシステムです"},
    {EACCES, "EACCES", "読み取り専用か、アクセスが許可されていません"},
    {EPERM, "EPERM", "この操作は許可されていません"},
    {ENOENT, "ENOENT", "ファイルまたはディレクトリがありません"},
    {EIO, "EIO", "読み書きに失敗しました (入出力エラー)"},
    {EBUSY, "EBUSY", "ほかのプログラムが使用中です"},
    {EXDEV, "EXDEV", "別のファイルシステムをまたいではできません"},
    {ENAMETOOLONG, "ENAMETOOLONG", "名前が長すぎます"},
    {ELOOP, "ELOOP", "シンボリックリンクが多すぎるか、循環しています"},
    {EMLINK, "EMLINK", "リンクかディレクトリの項目が多すぎます"},
    {EDQUOT, "EDQUOT", "ディスクの使用量の制限 (クォータ) を超えます"},
    {EFBIG, "EFBIG", "ファイルがこのファイルシステムの扱える大きさを超えます"},
    {ETXTBSY, "ETXTBSY", "実行中のプログラムのファイルなので変更できません"},
    {EAGAIN, "EAGAIN", "ほかのプログラムが使用中です (しばらくしてからもう一度)"},
    {ENOTDIR, "ENOTDIR", "パスの途中がディレクトリではありません"},
    {EISDIR, "EISDIR", "通常のファイルではありません"},
    {ENOTEMPTY, "ENOTEMPTY", "ディレクトリが空ではありません"},
    {EOVERFLOW, "EOVERFLOW", "ファイルが大きすぎます"},
    {EOPNOTSUPP, "EOPNOTSUPP", "このファイルシステムではできない操作です"},
    {ENOSYS, "ENOSYS", nullptr},
    {EBADF, "EBADF", nullptr},
    {EINTR, "EINTR", nullptr},
    {ENXIO, "ENXIO", nullptr},
    {ENODEV, "ENODEV", nullptr},
    {ENOMEM, "ENOMEM", nullptr},
    {EMFILE, "EMFILE", nullptr},
    {ENFILE, "ENFILE", nullptr},
    {ENOLCK, "ENOLCK", nullptr},
    {EPIPE, "EPIPE", nullptr},
    {ESPIPE, "ESPIPE", nullptr},
    {ENOTTY, "ENOTTY", nullptr},
    {EILSEQ, "EILSEQ", nullptr},
    {ESTALE, "ESTALE", nullptr},
    {ETIMEDOUT, "ETIMEDOUT", nullptr},
    {ECONNRESET, "ECONNRESET", nullptr},
    {ECONNREFUSED, "ECONNREFUSED", nullptr},
    {EHOSTUNREACH, "EHOSTUNREACH", nullptr},
    {ENETUNREACH, "ENETUNREACH", nullptr},
    {ENOMEDIUM, "ENOMEDIUM", nullptr},
    {EUCLEAN, "EUCLEAN", nullptr},
    {EREMOTEIO, "EREMOTEIO", nullptr},
    {ENODATA, "ENODATA", nullptr},
    {ECANCELED, "ECANCELED", nullptr},
    {ENOKEY, "ENOKEY", nullptr},
    {EDEADLK, "EDEADLK", nullptr},
    {ERANGE, "ERANGE", nullptr},
};

TEST(SystemReasonTest, EveryErrnoTheLayerPassesOnHasItsJapaneseText) {
  for (const ErrnoRow& row : kErrnoRows) {
    SCOPED_TRACE(row.name);
    const std::string_view text = ErrnoText(row.error);
    ASSERT_FALSE(text.empty()) << "no text of its own";
    EXPECT_TRUE(HoldsJapanese(text)) << text;
    if (row.expected != nullptr) {
      EXPECT_EQ(text, row.expected);
    }
    // What the user reads: that text, in CP932, and no English of the C library.
    const std::string reason = SystemReason(row.error);
    EXPECT_EQ(Cp932ToUtf8(reason).value_or(""), text);
    EXPECT_EQ(reason.find(std::strerror(row.error)), std::string::npos);
    EXPECT_EQ(SystemReason(std::error_code(row.error, std::generic_category())), reason);
    EXPECT_EQ(SystemReason(std::error_code(row.error, std::system_category())), reason);
  }
}

TEST(SystemReasonTest, AValueWithoutATextStillReadsAsJapanese) {
  const std::string reason = Cp932ToUtf8(SystemReason(EADV)).value_or("");
  EXPECT_TRUE(HoldsJapanese(reason)) << reason;
  EXPECT_NE(reason.find(std::to_string(EADV)), std::string::npos) << reason;
  EXPECT_TRUE(SystemReason(0).empty());
}

TEST(SystemReasonTest, EveryGioCodeHasItsJapaneseText) {
  // GIOErrorEnum runs from G_IO_ERROR_FAILED (0) to G_IO_ERROR_NO_SUCH_DEVICE (47) in the GIO
  // of Debian 12; G_IO_ERROR_CONNECTION_CLOSED is another name of 44.
  for (int code = 0; code <= 47; ++code) {
    SCOPED_TRACE("GIO code " + std::to_string(code));
    const std::string_view text = GioErrorText(code);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(HoldsJapanese(text)) << text;
    const std::string reason = SystemReason(GioError(code));
    EXPECT_EQ(Cp932ToUtf8(reason).value_or(""), text);
  }
  // GIO's codes keep their own numbers: GIO's 1 (not found) is not errno 1 (EPERM), and GIO's 0
  // (failed) is an error all the same.
  EXPECT_NE(SystemReason(GioError(1)), SystemReason(1));
  EXPECT_TRUE(GioError(0));
}

// A read-only medium is named as that even where the folder asked for is missing, never as a
// missing file: the user would look for a folder, not at the stick's switch.
TEST(SystemReasonTest, AMissingFolderOnAReadOnlyMountIsNamedReadOnly) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a read-only file system needs root";
  }
  TempDir dir;
  pelorin::testing::MakeDirs(dir.Host("ro"));
  if (::mount("tmpfs", dir.Host("ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  std::error_code ec;
  EXPECT_FALSE(CreateDirectory(dir.Win("ro/missing/album"), ec));
  EXPECT_EQ(ec, std::errc::read_only_file_system);
  EXPECT_EQ(ReadOnlyIfMissing(dir.Win("ro/missing/album"),
                              std::make_error_code(std::errc::no_such_file_or_directory)),
            std::errc::read_only_file_system);
  // Elsewhere a missing folder stays missing.
  EXPECT_EQ(ReadOnlyIfMissing(dir.Win("missing/album"),
                              std::make_error_code(std::errc::no_such_file_or_directory)),
            std::errc::no_such_file_or_directory);
  ::umount2(dir.Host("ro").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace pelorin::platform
