// The pattern language of directory and file names: '@' and one of five two-letter tokens
// stands for a text of the playlist, every other byte is taken literally.
#pragma once

#include <string>
#include <string_view>

#include "playlist/playlist_table.h"

namespace pelorin {

// Token numbers, in the order FindToken tries them.
inline constexpr int kTokenName = 0;    // "@nm": title (album title at index -1)
inline constexpr int kTokenArtist = 1;  // "@ar"
inline constexpr int kTokenStyle = 2;   // "@st"
inline constexpr int kTokenAlbum = 3;   // "@al"
inline constexpr int kTokenTrack = 4;   // "@tr": originalIndex + 1, "%02d"
// The index that selects the album-level texts.
inline constexpr int kAlbumIndex = -1;

// The number of the token whose two letters begin `text` (the bytes after an '@'), or -1.
int FindToken(std::string_view text);

// The text of token `token` for `index` (-1: album level; 0..31: slot). "@al" and "@tr" have no
// album-level text and give the empty text at -1; nothing outside the table is read.
void GetTokenText(std::string& output, int token, int index, const PlaylistTable& table);

// The expansion of `pattern` for `index`. Inserted texts are never scanned again.
void ExpandPattern(std::string_view pattern, std::string& output, int index,
                   const PlaylistTable& table);

// Which characters of the playlist's texts a name takes in their full-width forms, as Japanese
// users write them by hand (REPLACECHARS): none; the separators '/' and '\' (／ ＼), which no
// name can hold; or those and the characters that FAT, exFAT, NTFS and SMB refuse, '"' '*' ':'
// '<' '>' '?' '|' (＂ ＊ ： ＜ ＞ ？ ｜).
enum class NameCharacters { kAsTheyAre, kSeparators, kSeparatorsAndWindows };

// `cp932` with those characters replaced; characters, never trail bytes, are looked at (the
// 0x5C of ソ stays).
std::string ReplaceNameCharacters(std::string_view cp932, NameCharacters which);

// The expansion with the inserted texts (never the pattern's own characters: its '\' still
// separates levels) replaced as `which` says.
void ExpandPattern(std::string_view pattern, std::string& output, int index,
                   const PlaylistTable& table, NameCharacters which);

}  // namespace pelorin
