#include "convert/id3v2_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "convert/id3v2_layout.h"
#include "convert/path_text.h"
#include "platform/file.h"

namespace pelorin {
namespace {

using platform::File;

// Writes the new tag and the old audio into `temp`. False on any read or write error, and when
// the old tag is refused.
// `ec` gets the reason of the failing File call.
bool WriteRewritten(File& mp3, File& temp, const TrackInfo& entry, int i,
                    platform::Durability durability, const Id3v2Options& options,
                    std::error_code& ec) {
  const auto failed = [&]() {
    ec = temp.Error() ? temp.Error() : mp3.Error();
    if (!ec) {
      ec = std::make_error_code(std::errc::io_error);
    }
    return false;
  };
  std::array<unsigned char, kId3v2HeadSize> head{};
  const std::int64_t got = mp3.Read(head.data(), head.size());
  if (got < 0) {
    return failed();
  }
  const std::optional<std::uint64_t> fileSize = mp3.Size();
  if (!fileSize) {
    return failed();
  }
  const Id3v2Reader read = [&mp3](unsigned char* out, std::size_t size, std::uint64_t offset) {
    return mp3.ReadAt(out, size, offset);
  };
  bool readError = false;
  const std::optional<Id3v2Layout> layout =
      LayOutId3v2Tag(std::span(head.data(), static_cast<std::size_t>(got)), *fileSize, read, entry,
                     i, options, readError);
  if (!layout) {
    return readError ? failed() : false;
  }
  // The extended header and the kept frames go across through the copy's bounded buffers: their
  // sizes come from the file and may be anything up to 256 MiB.
  struct TempSink : Id3v2Sink {
    File& mp3;
    File& temp;
    TempSink(File& from, File& to) : mp3(from), temp(to) {}
    bool Write(const unsigned char* data, std::size_t size) override {
      return temp.Write(data, size) == size;
    }
    bool CopyFrom(std::uint64_t offset, std::uint64_t length) override {
      return mp3.SetFilePointer(static_cast<std::int32_t>(offset), platform::kFileBegin) !=
                 platform::kInvalidSetFilePointer &&
             mp3.CopyTo(temp, length);
    }
  } sink(mp3, temp);
  if (!WriteId3v2Layout(*layout, read, sink)) {
    return failed();
  }
  // The audio: the plan refused a start past the end of the file.
  if (mp3.SetFilePointer(static_cast<std::int32_t>(layout->rewrite.audioStart),
                         platform::kFileBegin) == platform::kInvalidSetFilePointer ||
      !mp3.CopyRestTo(temp)) {
    return failed();
  }
  // The rename below makes this file the track's only copy.
  return durability != platform::Durability::kDisk || temp.Flush() || failed();
}

}  // namespace

std::string Id3v2TempPath(std::string_view iniPath) {
  // Only a '.' of the file name itself: a settings file without one, in a directory with one,
  // keeps its temporary file beside it.
  const std::size_t dot = iniPath.rfind('.');
  const std::size_t separator = LastSeparator(iniPath);
  const bool inName =
      dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator);
  std::string path(iniPath.substr(0, inName ? dot : iniPath.size()));
  path += ".TMP";
  return path;
}

int WriteId3v2Tag(std::string_view path, const TrackInfo& entry, int i, std::string_view tempPath,
                  platform::Durability durability, const Id3v2Options& options,
                  std::error_code* reason) {
  std::error_code ignored;
  std::error_code& ec = reason != nullptr ? *reason : ignored;
  ec.clear();
  const auto failed = [&ec](const std::error_code& error) {
    ec = error ? error : std::make_error_code(std::errc::io_error);
    return 0;
  };
  File mp3 = File::OpenExisting(path, File::Access::kRead);
  if (!mp3.IsOpen()) {
    return failed(mp3.Error());
  }
  // Exclusive from its creation until it has replaced the track: a second program sharing the
  // settings file waits here, and never empties a file that this one is about to put in place.
  File temp = File::CreateLocked(tempPath, kId3v2TempFileWait);
  if (!temp.IsOpen()) {
    return failed(temp.Error());
  }
  const bool rewritten = WriteRewritten(mp3, temp, entry, i, durability, options, ec);
  mp3.Close();
  if (!rewritten) {
    return 0;
  }
  // A delayed write error surfaces at the close; the file must not replace the track then. The
  // duplicate keeps the lock past that close.
  const File lock = temp.Duplicate();
  if (!lock.IsOpen()) {
    return failed(lock.Error());
  }
  if (!temp.Close()) {
    return failed(temp.Error());
  }
  // One step: the track is never only in the temporary file, and never half written.
  std::error_code replaced;
  if (!platform::ReplaceFile(tempPath, path, durability, replaced)) {
    return failed(replaced);
  }
  return 1;
}

}  // namespace pelorin
