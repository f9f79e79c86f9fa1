// A small reader of ID3v2 tags for the tests, written apart from the writer: the header, the
// extended header, each frame with its bytes, and the padding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::testing {

struct TagFrame {
  std::string id;
  std::string bytes;  // header and content, as in the file
  std::string content;
};

struct ParsedTag {
  int major = 0;
  unsigned char flags = 0;
  std::uint32_t size = 0;  // from the header: everything after it but a footer
  std::string extended;    // the extended header, whole
  std::vector<TagFrame> frames;
  std::size_t framesEnd = 0;  // offset, from the file's start, of the first byte after the frames
  std::string afterFrames;    // from there to the tag's end
  std::string audio;          // the rest of the file
};

inline std::uint32_t Syncsafe32(const std::string& b, std::size_t at) {
  return (std::uint32_t(static_cast<unsigned char>(b[at]) & 0x7F) << 21) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 1]) & 0x7F) << 14) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 2]) & 0x7F) << 7) |
         std::uint32_t(static_cast<unsigned char>(b[at + 3]) & 0x7F);
}

inline std::uint32_t Plain32At(const std::string& b, std::size_t at) {
  return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) |
         std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

// Frames are read until a zero byte or the tag's end; sizes as the version has them.
inline ParsedTag ParseTag(const std::string& file) {
  ParsedTag tag;
  tag.major = file[3];
  tag.flags = static_cast<unsigned char>(file[5]);
  tag.size = Syncsafe32(file, 6);
  const std::size_t end = std::min<std::size_t>(10 + tag.size, file.size());
  std::size_t at = 10;
  if ((tag.flags & 0x40) != 0) {
    const std::size_t length = tag.major == 4 ? Syncsafe32(file, 10) : Plain32At(file, 10) + 4;
    tag.extended = file.substr(10, length);
    at += length;
  }
  while (at + 10 <= end && file[at] != '\0') {
    const std::uint32_t size = tag.major == 4 ? Syncsafe32(file, at + 4) : Plain32At(file, at + 4);
    if (at + 10 + size > end) {
      break;
    }
    tag.frames.push_back(
        {file.substr(at, 4), file.substr(at, 10 + size), file.substr(at + 10, size)});
    at += 10 + size;
  }
  tag.framesEnd = at;
  tag.afterFrames = file.substr(at, end - at);
  tag.audio = file.substr(std::min<std::size_t>(10 + tag.size, file.size()));
  return tag;
}

}  // namespace pelorin::testing
