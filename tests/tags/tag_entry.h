// The playlist entry the tag tests write.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "playlist/playlist_table.h"

namespace pelorin::testing {

// An entry with these three texts. Its style and originalIndex are set but never written: the
// tags take the track number from the slot, not from the entry.
inline TrackInfo Entry(std::optional<std::string> name, std::optional<std::string> artist,
                       std::optional<std::string> album) {
  TrackInfo entry;
  entry.name = std::move(name);
  entry.artist = std::move(artist);
  entry.album = std::move(album);
  entry.style = "Rock";
  entry.originalIndex = 7;
  return entry;
}

}  // namespace pelorin::testing
