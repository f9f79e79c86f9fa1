#include "convert/id3v1_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/code_page.h"
#include "platform/file.h"

namespace pelorin {
namespace {

using platform::File;

// Copies the text's first 30 bytes at most; the rest of the field stays zero. A text that fills
// the field gets no terminator. A cut falls after the last whole character that fits: a lone
// lead byte would make readers show a broken character at the end.
void PutField(unsigned char* field, std::string_view text) {
  std::copy_n(text.begin(), platform::WholeCharactersWithin(text, kId3v1FieldSize), field);
}

}  // namespace

Id3v1Block BuildId3v1Block(const TrackInfo& entry, int i) {
  Id3v1Block block{};
  std::memcpy(block.data(), "TAG", 3);
  PutField(&block[3], TextOf(entry.name));
  PutField(&block[33], TextOf(entry.artist));
  PutField(&block[63], TextOf(entry.album));
  std::memcpy(&block[93], "2002", 4);
  // Bytes 97..125 stay zero: a 28-byte comment and the zero that marks ID3v1.1.
  block[126] = static_cast<unsigned char>((i + 1) & 0xFF);
  block[127] = kId3v1NoGenre;
  return block;
}

bool IsId3v1Block(std::span<const unsigned char, kId3v1BlockSize> tail) {
  return std::memcmp(tail.data(), "TAG", 3) == 0;
}

int WriteId3v1Tag(std::string_view path, const TrackInfo& entry, int i, std::error_code* reason) {
  std::error_code ignored;
  std::error_code& ec = reason != nullptr ? *reason : ignored;
  ec.clear();
  const auto failed = [&ec](const std::error_code& error) {
    ec = error ? error : std::make_error_code(std::errc::io_error);
    return 0;
  };
  File file = File::OpenExisting(path, File::Access::kReadWrite);
  if (!file.IsOpen()) {
    return failed(file.Error());
  }
  constexpr auto kBlock = static_cast<std::int32_t>(kId3v1BlockSize);
  Id3v1Block tail{};
  // A file shorter than one block has no room for an old block and is left alone.
  if (file.SetFilePointer(-kBlock, platform::kFileEnd) == platform::kInvalidSetFilePointer) {
    return 0;
  }
  if (const std::int64_t got = file.Read(tail.data(), tail.size()); got != kBlock) {
    return got < 0 ? failed(file.Error()) : 0;
  }
  const bool replace = IsId3v1Block(tail);
  const Id3v1Block block = BuildId3v1Block(entry, i);

  const std::optional<std::uint64_t> oldSize = file.Size();
  if (!oldSize) {
    return failed(file.Error());
  }
  if (file.SetFilePointer(replace ? -kBlock : 0, platform::kFileEnd) ==
      platform::kInvalidSetFilePointer) {
    return failed(file.Error());
  }
  const bool written = file.Write(block.data(), block.size()) == block.size();
  const std::error_code writeError = file.Error();
  if (!written && !replace) {
    // A full disk can take part of the block: the file goes back to ending with its audio.
    file.Truncate(*oldSize);
  }
  // A delayed write error surfaces only at the close.
  const bool closed = file.Close();
  const std::error_code closeError = file.Error();
  if (!written) {
    return failed(writeError);
  }
  return closed ? 1 : failed(closeError);
}

}  // namespace pelorin
