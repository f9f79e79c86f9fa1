#include "playlist/line_file.h"

#include <algorithm>
#include <utility>

namespace pelorin {
namespace {
constexpr char kLineEnd = 0x0A;
constexpr char kDropped = 0x0D;
}  // namespace

int CLineFile::Open(std::string_view path, int bWrite) {
  if (m_hFile.IsOpen()) {
    return 0;
  }
  platform::File file = bWrite == 0
                            ? platform::File::OpenExisting(path, platform::File::Access::kRead)
                            : platform::File::CreateAlways(path);
  if (!file.IsOpen()) {
    return 0;
  }
  // Reading starts with an empty buffer, so the first byte triggers a fill; writing starts
  // with nothing waiting.
  m_nPos = bWrite == 0 ? static_cast<std::int32_t>(kBufferSize) : 0;
  m_hFile = std::move(file);
  m_bWrite = bWrite == 0 ? 0 : 1;
  m_hFile.SetFilePointer(0, platform::kFileBegin);
  return 1;
}

int CLineFile::OpenText(std::string text) {
  if (m_hFile.IsOpen() || m_text) {
    return 0;
  }
  m_text = std::move(text);
  m_nTextPos = 0;
  m_nPos = static_cast<std::int32_t>(kBufferSize);
  m_bWrite = 0;
  m_bEof = 0;
  return 1;
}

char CLineFile::ReadByte() {
  if (m_nPos >= static_cast<std::int32_t>(kBufferSize)) {
    // A failed read delivers nothing, so the text simply ends where the failure happened.
    std::int64_t n = 0;
    if (m_text) {
      n = static_cast<std::int64_t>(
          m_text->copy(m_buffer.data(), kBufferSize, std::min(m_nTextPos, m_text->size())));
      m_nTextPos += static_cast<std::size_t>(n);
    } else {
      n = m_hFile.Read(m_buffer.data(), kBufferSize);
    }
    if (n < 0) {
      n = 0;
    }
    if (n < static_cast<std::int64_t>(kBufferSize) && !(n > 0 && m_buffer[n - 1] == kEndMarker)) {
      m_buffer[n] = kEndMarker;
    }
    m_nPos = 0;
  }
  return m_buffer[m_nPos++];
}

int CLineFile::ReadLine(std::span<char> line) {
  if (m_bEof == 1) {
    return 1;
  }
  // Room for the bytes of the line; one byte always stays free for the terminator. Bytes
  // beyond the room are consumed but not stored, so the next call starts at the next line.
  const std::size_t room = line.empty() ? 0 : line.size() - 1;
  std::size_t pos = 0;
  for (;;) {
    const char b = ReadByte();
    if (b == kLineEnd || b == kEndMarker) {
      if (!line.empty()) {
        line[pos] = '\0';
      }
      if (b == kEndMarker) {
        m_bEof = 1;
      }
      return 0;
    }
    if (b == kDropped) {
      continue;
    }
    if (pos < room) {
      line[pos++] = b;
    }
  }
}

void CLineFile::Flush() {
  // In read mode m_nPos indexes read-ahead bytes, not bytes waiting to be written.
  if (m_bWrite == 1 && m_nPos != 0) {
    m_hFile.Write(m_buffer.data(), static_cast<std::size_t>(m_nPos));
    m_nPos = 0;
  }
}

std::uint32_t CLineFile::Seek(std::int32_t distance, int method) {
  if (m_bWrite == 1) {
    Flush();
  }
  if (m_text) {
    // Only the rewind that the playlist reader makes is needed of a text.
    if (distance != 0 || method != platform::kFileBegin) {
      return platform::kInvalidSetFilePointer;
    }
    m_nTextPos = 0;
    m_nPos = static_cast<std::int32_t>(kBufferSize);
    m_bEof = 0;
    return 0;
  }
  const std::uint32_t r = m_hFile.SetFilePointer(distance, method);
  if (r != platform::kInvalidSetFilePointer && m_bWrite == 0) {
    m_nPos = static_cast<std::int32_t>(kBufferSize);
    m_bEof = 0;
  }
  return r;
}

void CLineFile::Close() {
  m_text.reset();
  if (m_bWrite == 1) {
    Flush();
  }
  if (m_hFile.IsOpen()) {
    m_hFile.Close();
  }
}

}  // namespace pelorin
