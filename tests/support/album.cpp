/*
 * Builds album folders for tests: one loop writes the MP3 files and gathers their playlist
 * entries, so title, index and file name come from the same position. The playlist is written
 * last, once its closing tag is added. WithOldTags stands apart: it only joins bytes in memory.
 */
#include "tests/support/album.h"

#include "tests/support/test_support.h"

namespace pelorin::testing {

std::vector<std::string> MakeAlbum(const TempDir& dir, int tracks, std::size_t size) {
  MakeDirs(dir.Host("rip"));
  std::string asx =
      "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"B\"/>\n"
      "<Param Name = \"Artist\" Value = \"A\"/>\n";
  std::vector<std::string> files;
  for (int i = 0; i < tracks; ++i) {
    asx += "<Entry>\n<Param Name = \"Name\" Value = \"Song " + std::to_string(i + 1) +
           "\"/>\n<Param Name = \"OriginalIndex\" Value = \"" + std::to_string(i) +
           "\"/>\n</Entry>\n";
    std::string bytes;
    while (bytes.size() < size) {
      bytes += SampleMp3();
    }
    // Cuts the last repeat, so the audio is exactly `size` bytes before the number is added: with
    // `size` 1000, i = 0 gives 1001 bytes and i = 10 gives 1002.
    bytes.resize(size);
    bytes += std::to_string(i);  // every track differs
    files.push_back(dir.Host("rip/t" + std::to_string(i + 1) + ".mp3"));
    WriteFile(files.back(), bytes);
  }
  asx += "</Asx>\n";
  WriteFile(dir.Host("rip/album.asx"), asx);
  return files;
}

std::vector<std::string> RealAlbum(const TempDir& dir, const std::vector<std::string>& fixtures,
                                   const std::string& folder) {
  MakeDirs(dir.Host(folder));
  std::string asx =
      "<Asx Version = \"3.0\">\n<Param Name = \"Name\" Value = \"アルバム ☆ 集\"/>\n"
      "<Param Name = \"Artist\" Value = \"A\"/>\n";
  std::vector<std::string> files;
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    asx += "<Entry>\n<Param Name = \"Name\" Value = \"Song " + std::to_string(i + 1) +
           "\"/>\n<Param Name = \"OriginalIndex\" Value = \"" + std::to_string(i) +
           "\"/>\n</Entry>\n";
    files.push_back(dir.Host(folder + "/t" + std::to_string(i + 1) + ".mp3"));
    WriteFile(files.back(), ReadFile(std::string(PELORIN_TEST_DATA_DIR) + "/" + fixtures[i]));
  }
  asx += "</Asx>\n";
  WriteFile(dir.Host(folder + "/album.asx"), asx);
  return files;
}

std::string WithOldTags(const std::string& audio, int track, std::size_t tagSize,
                        const std::string& title) {
  std::string tag = "ID3\x03";
  tag += std::string{'\0', '\0'};
  // Seven bits a byte, highest first, top bit clear: 1000 becomes 0, 0, 7, 104. `tagSize` must
  // stay below 2^28.
  for (const int shift : {21, 14, 7, 0}) {
    tag += static_cast<char>((tagSize >> shift) & 0x7F);
  }
  tag += "TIT2";
  const std::size_t body = title.size() + 1;  // the text's encoding byte first
  tag += std::string{'\0', '\0', '\0', static_cast<char>(body), '\0', '\0', '\0'};
  tag += title;
  // `tagSize` must also cover the frame, 11 bytes plus the title (16 for "Title"); a smaller one
  // would cut it off.
  tag.resize(10 + tagSize, '\0');
  return tag + audio + "TAG" + std::string(125, static_cast<char>('a' + track));
}

}  // namespace pelorin::testing
