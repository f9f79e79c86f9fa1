// The albums the tests run: a playlist and its MP3 files in a test's own folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelorin::testing {

class TempDir;

// Writes rip/album.asx (album "B" by "A", titles "Song 1".."Song n") and rip/t1.mp3..tn.mp3,
// each `size` bytes of a real MP3 repeated and numbered. Gives the MP3 host paths.
std::vector<std::string> MakeAlbum(const TempDir& dir, int tracks, std::size_t size);

// FOLDER/album.asx (UTF-8: album "アルバム ☆ 集" by "A", titles "Song 1".."Song n") and
// FOLDER/t1.mp3.. copied from the real fixtures named in `fixtures` (tests/data). Gives the MP3
// host paths.
std::vector<std::string> RealAlbum(const TempDir& dir, const std::vector<std::string>& fixtures,
                                   const std::string& folder = "rip");

// `audio` as a ripped file holds it: an ID3v2.3 tag of `tagSize` bytes after its header (one
// TIT2 frame holding `title`, then padding) before it, and an ID3v1 block after it whose
// filler tells track `track` apart. A move keeps such a source by a second name.
std::string WithOldTags(const std::string& audio, int track, std::size_t tagSize,
                        const std::string& title = "Title");

}  // namespace pelorin::testing
