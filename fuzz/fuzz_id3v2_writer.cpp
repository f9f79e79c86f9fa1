// Puts arbitrary bytes at the head of an MP3 file, runs the ID3v2 writer over it and checks the
// outcome: either a well-formed new tag followed by the old audio, or the file untouched.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "convert/id3v2_writer.h"
#include "fuzz/fuzz_support.h"
#include "playlist/playlist_table.h"

namespace {

using pelorin::TrackInfo;

using pelorin::fuzzing::Require;

struct Scratch {
  std::string mp3Host;
  std::string mp3Win;
  std::string tempWin;
};

const Scratch& ScratchFiles() {
  static const Scratch scratch = [] {
    const std::string directory = pelorin::fuzzing::MakeScratchDirectory("pelorin-fuzz-id3v2");
    const pelorin::fuzzing::ScratchPath mp3 = pelorin::fuzzing::InDirectory(directory, "track.mp3");
    return Scratch{mp3.host, mp3.win, pelorin::fuzzing::InDirectory(directory, "P.TMP").win};
  }();
  return scratch;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t At(const std::string& bytes, std::size_t offset) {
  return static_cast<unsigned char>(bytes[offset]);
}
std::uint32_t Syncsafe(const std::string& bytes, std::size_t offset) {
  return ((At(bytes, offset) & 0x7F) << 21) | ((At(bytes, offset + 1) & 0x7F) << 14) |
         ((At(bytes, offset + 2) & 0x7F) << 7) | (At(bytes, offset + 3) & 0x7F);
}
std::uint32_t Plain(const std::string& bytes, std::size_t offset) {
  return (At(bytes, offset) << 24) | (At(bytes, offset + 1) << 16) | (At(bytes, offset + 2) << 8) |
         At(bytes, offset + 3);
}

// What the old file says the new one must look like, worked out apart from the writer.
struct Expected {
  bool ok = false;
  std::string header6;  // the new header's first 6 bytes
  std::uint64_t extendedSize = 0;
  std::uint64_t audioStart = 0;
};

Expected Expect(const std::string& old) {
  Expected e;
  if (old.size() < 14) {
    return e;
  }
  if (old.compare(0, 3, "ID3") != 0) {
    e.header6 = std::string("ID3\x03\x00\x00", 6);
    e.ok = true;
    return e;
  }
  const std::uint32_t tagSize = Syncsafe(old, 6);
  e.audioStart = 10 + std::uint64_t{tagSize};
  const unsigned char major = static_cast<unsigned char>(old[3]);
  if (major != 3 && major != 4) {
    e.header6 = std::string("ID3\x03\x00\x00", 6);
    e.ok = e.audioStart <= old.size();  // no tag may claim more than the file holds
    return e;
  }
  e.header6 = old.substr(0, 6);
  if (major == 4 && (old[5] & 0x10) != 0) {
    e.audioStart += 10;
    e.header6[5] = static_cast<char>(old[5] & ~0x10);
  }
  if ((old[5] & 0x40) != 0) {
    e.extendedSize = major == 4 ? Syncsafe(old, 10) : std::uint64_t{Plain(old, 10)} + 4;
    const bool fits = e.extendedSize >= (major == 4 ? 6u : 10u) && e.extendedSize <= tagSize &&
                      10 + e.extendedSize <= old.size() && 1024 + e.extendedSize <= 0x0FFFFFFF;
    if (!fits) {
      return e;
    }
  }
  // An old tag (with its footer) that claims more than the file holds leaves no audio: refused.
  e.ok = e.audioStart <= old.size();
  return e;
}

// CRC-32, bit by bit: a second computation beside the writer's table.
std::uint32_t BitwiseCrc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) {
      crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
  }
  return ~crc;
}

// The new extended header is the old one but for the fields that describe the tag: v2.3 its
// padding size (always) and CRC (when flagged and there is room), v2.4 its CRC data (when
// flagged and laid out as the standard has it). Those must be true of the new tag.
void CheckExtendedHeader(const std::string& old, const std::string& now, std::size_t extended,
                         bool v4, std::size_t used) {
  std::string expected = old.substr(10, extended);
  const std::string block = now.substr(10 + extended, 1024);
  if (!v4) {
    const std::uint32_t padding = 1024 - static_cast<std::uint32_t>(used);
    for (int k = 0; k < 4; ++k) {
      expected[6 + k] = static_cast<char>(padding >> (24 - 8 * k));
    }
    if ((expected[4] & 0x80) != 0 && Plain(expected, 0) >= 10) {
      const std::uint32_t crc = BitwiseCrc32(block.substr(0, used));
      for (int k = 0; k < 4; ++k) {
        expected[10 + k] = static_cast<char>(crc >> (24 - 8 * k));
      }
    }
  } else if (expected[4] == 1 && (expected[5] & 0x20) != 0) {
    std::size_t at = 6;
    if ((expected[5] & 0x40) != 0 && at < expected.size()) {
      at += 1 + static_cast<unsigned char>(expected[at]);
    }
    if (at + 6 <= expected.size() && expected[at] == 5) {
      const std::uint32_t crc = BitwiseCrc32(block);
      expected[at + 1] = static_cast<char>(crc >> 28);
      for (int k = 0; k < 4; ++k) {
        expected[at + 2 + k] = static_cast<char>((crc >> (21 - 7 * k)) & 0x7F);
      }
    }
  }
  Require(now.compare(10, extended, expected) == 0, "extended header in line with the new tag");
}

// Walks the frame block: five text frames in order, each of the expected size, then zeros.
void CheckFrames(const std::string& block, const TrackInfo& entry, int index, bool syncsafeSizes) {
  char track[16];
  std::snprintf(track, sizeof track, "%02d", index + 1);
  const struct {
    const char* id;
    std::string_view text;
  } frames[] = {{"TMED", "DIG"},
                {"TALB", pelorin::TextOf(entry.album).substr(0, 255)},
                {"TPE1", pelorin::TextOf(entry.artist).substr(0, 255)},
                {"TIT2", pelorin::TextOf(entry.name).substr(0, 255)},
                {"TRCK", std::string_view(track).substr(0, 2)}};
  std::size_t at = 0;
  for (const auto& frame : frames) {
    Require(at + 10 <= block.size(), "frame header inside the block");
    Require(block.compare(at, 4, frame.id) == 0, "frame id");
    const std::uint32_t size = syncsafeSizes ? Syncsafe(block, at + 4) : Plain(block, at + 4);
    Require(size == frame.text.size() + 2, "frame size");
    Require(block[at + 8] == 0 && block[at + 9] == 0, "frame flags");
    Require(at + 10 + size <= block.size(), "frame inside the block");
    Require(block[at + 10] == 0 && block[at + 10 + size - 1] == 0, "encoding byte and terminator");
    Require(block.compare(at + 11, frame.text.size(), frame.text) == 0, "frame text");
    at += 10 + size;
  }
  Require(block.find_first_not_of('\0', at) == std::string::npos, "zero padding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& scratch = ScratchFiles();
  // The head comes from the input; a fixed tail stands in for audio the tag may leave behind.
  std::string old(reinterpret_cast<const char*>(data), size);
  for (int k = 0; k < 300; ++k) {
    old += static_cast<char>(k * 7);
  }
  {
    std::ofstream out(scratch.mp3Host, std::ios::binary | std::ios::trunc);
    out.write(old.data(), static_cast<std::streamsize>(old.size()));
    Require(static_cast<bool>(out), "write the input file");
  }
  TrackInfo entry;
  entry.name = std::string(size % 300, 'N');
  entry.artist = "Artist";
  const int index = static_cast<int>(size % 32);

  const int result = pelorin::WriteId3v2Tag(scratch.mp3Win, entry, index, scratch.tempWin);
  const std::string now = ReadAll(scratch.mp3Host);
  const Expected e = Expect(old);
  if (result == 0) {
    Require(now == old, "a failed call leaves the file unchanged");
    Require(!e.ok,
            "the call fails only for a short file, a bad extended header or a tag past the end");
    return 0;
  }
  Require(result == 1, "result is 0 or 1");
  Require(e.ok, "the call succeeds only where it may");
  const std::size_t extended = static_cast<std::size_t>(e.extendedSize);
  Require(now.size() >= 1034 + extended, "the new tag is complete");
  Require(now.compare(0, 6, e.header6) == 0, "header bytes 0 to 5");
  Require(now[3] == 3 || now[3] == 4, "major version 3 or 4");
  for (int k = 6; k < 10; ++k) {
    Require((now[k] & 0x80) == 0, "syncsafe tag size");
  }
  Require(Syncsafe(now, 6) == 1024 + e.extendedSize, "tag size is 1024 + E");
  // The five frames take 65 bytes and their texts (the album is absent).
  const std::size_t used =
      65 + entry.artist->size() + std::min<std::size_t>(entry.name->size(), 255);
  CheckExtendedHeader(old, now, extended, now[3] == 4, used);
  CheckFrames(now.substr(10 + extended, 1024), entry, index, now[3] == 4);
  const std::size_t audioStart =
      static_cast<std::size_t>(std::min<std::uint64_t>(e.audioStart, old.size()));
  Require(now.compare(1034 + extended, std::string::npos, old, audioStart) == 0,
          "audio after the tag unchanged");
  return 0;
}
