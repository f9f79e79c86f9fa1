// Reads a text file one line at a time through a 1024-byte buffer. LF ends a line, every CR is
// dropped, and the first 0x1A (Ctrl-Z) ends the text; a file without one ends as if it had one
// behind its last byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace pelorin {

class CLineFile {
 public:
  static constexpr std::size_t kBufferSize = 1024;
  static constexpr char kEndMarker = 0x1A;

  CLineFile() = default;
  ~CLineFile() { Close(); }
  CLineFile(const CLineFile&) = delete;
  CLineFile& operator=(const CLineFile&) = delete;

  // 1 when the file is open; 0 when one is open already or the open was refused.
  int Open(std::string_view path, int bWrite);
  // Reads `text` as if it were the file's bytes (a playlist converted from another encoding
  // goes through exactly the rules of a CP932 one). 0 when a file is open already.
  int OpenText(std::string text);
  // 0 with a line in `line` (NUL-terminated, without CR and LF); 1 once the text had ended
  // before this call, `line` untouched. A line longer than line.size() - 1 bytes keeps its
  // first line.size() - 1 bytes; the rest of it, up to its line end, is skipped.
  int ReadLine(std::span<char> line);
  // The next byte of the file, refilling the buffer when it is used up.
  char ReadByte();
  void Flush();
  // The new position, or platform::kInvalidSetFilePointer. In read mode a successful move
  // discards the buffer and clears the end of the text.
  std::uint32_t Seek(std::int32_t distance, int method);
  void Close();

 private:
  platform::File m_hFile;
  std::optional<std::string> m_text;  // OpenText's bytes, read in place of a file
  std::size_t m_nTextPos = 0;
  std::array<char, kBufferSize> m_buffer{};
  std::int32_t m_nPos = 0;
  int m_bWrite = 0;
  int m_bEof = 0;
};

}  // namespace pelorin
