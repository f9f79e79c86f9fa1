/*
 * Checks the CP932 message texts by decoding them to UTF-8 and comparing with literals, and pins
 * the raw bytes of two.
 */
#include "convert/messages.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace pelorin {
namespace {

std::string Utf8(std::string_view cp932) {
  // A text that fails to decode becomes "?", which equals no expected text, so the comparison
  // fails.
  return platform::Cp932ToUtf8(cp932).value_or("?");
}

TEST(MessagesTest, TheErrorTableInOrder) {
  const char* const expected[] = {
      "ASXファイルかMP3ファイルリストが設定されていません",
      "ASXファイル内容とMP3ファイルリストの数が合っていません",
      "出力ディレクトリが指定されていません",
      "ディレクトリ名のフォーマットを指定してください",
      "ディリクトリを作成しませんでした",
      "ディリクトリ作成に失敗しました",
      "ファイルのコピーに失敗しました",
      "ファイルの移動に失敗しました",
      "ID3変換に失敗しました",
      "ファイル名のフォーマットを指定してください",
  };
  // The index is the error code, so order matters and expected needs an entry for each code below
  // kErrorCount.
  for (int k = 0; k < messages::kErrorCount; ++k) {
    EXPECT_EQ(Utf8(messages::ErrorMessage(k)), expected[k]) << k;
  }
  // Codes just outside 0 to 9 give an empty text.
  EXPECT_TRUE(messages::ErrorMessage(10).empty());
  EXPECT_TRUE(messages::ErrorMessage(-1).empty());
}

TEST(MessagesTest, StatusTextsAndQuestion) {
  EXPECT_EQ(Utf8(messages::kConverting), "変換中…");
  EXPECT_EQ(messages::kConverting, "\x95\xCF\x8A\xB7\x92\x86\x81\x63");
  EXPECT_EQ(Utf8(messages::kFinished), "変換正常終了");
  EXPECT_EQ(Utf8(messages::kFailed), "変換エラー");
  // Half-width katakana: single bytes in CP932.
  EXPECT_EQ(Utf8(messages::kAskCreateDirectory), "ﾃﾞｨﾚｸﾄﾘが存在しません。作成します。");
  // The voiced mark is its own byte: C3 DE is ﾃﾞ, so six bytes reach ﾄ.
  EXPECT_EQ(messages::kAskCreateDirectory.substr(0, 6), "\xC3\xDE\xA8\xDA\xB8\xC4");
}

}  // namespace
}  // namespace pelorin
