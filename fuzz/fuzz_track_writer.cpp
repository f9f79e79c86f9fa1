// Differential: one track written in one pass must end exactly as the three steps (copy, ID3v1.1,
// ID3v2) leave it: the same status, the same bytes and permissions at the destination, the same
// source, and no other file in either directory. Sources are built from the input: old ID3v2
// tags of any version, flags, extended headers and footers, sizes that run past the end, old
// ID3v1 blocks or none, short and empty files, or raw bytes; old frames of every kind the writers
// keep or drop; either choice for today's players, or both.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/track_writer.h"
#include "fuzz/fuzz_support.h"

namespace {

using pelorin::TrackJob;
using pelorin::TrackWriteStatus;
using pelorin::fuzzing::Require;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(static_cast<bool>(out), "write a scratch file");
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Syncsafe(std::uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
          static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

std::string Plain(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A size near `around`, or any 28-bit one.
std::uint32_t SomeSize(FuzzedDataProvider& in, std::uint32_t around) {
  if (in.ConsumeBool()) {
    return in.ConsumeIntegralInRange<std::uint32_t>(0, 0x0FFFFFFF);
  }
  const auto delta = in.ConsumeIntegralInRange<std::int32_t>(-40, 40);
  return static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{around} + delta));
}

// Frames of the old tag: the ids the writers treat apart and some others, with any flags, sizes
// that are right or a little off, and padding or junk after them.
std::string MakeFrames(FuzzedDataProvider& in, unsigned char major) {
  static const char* const kIds[] = {"TIT2", "TALB", "TPE1", "TRCK", "TMED", "APIC", "COMM",
                                     "USLT", "TXXX", "SEEK", "ASPI", "PRIV", "TSSE", "t!t2"};
  std::string frames;
  const int count = in.ConsumeIntegralInRange(0, 8);
  for (int k = 0; k < count; ++k) {
    const std::string body = in.ConsumeRandomLengthString(in.ConsumeBool() ? 300 : 3000);
    auto size = static_cast<std::uint32_t>(body.size());
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      size = SomeSize(in, size);
    }
    std::string sizeField = major == 4 ? Syncsafe(size) : Plain(size);
    if (major == 4 && in.ConsumeIntegralInRange(0, 15) == 0) {
      sizeField = Plain(size);  // a v2.4 writer that forgot the syncsafe sizes
    }
    frames += std::string(kIds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kIds) - 1)]) +
              sizeField + static_cast<char>(in.ConsumeIntegral<unsigned char>() & 0xE0) +
              static_cast<char>(in.ConsumeIntegral<unsigned char>()) + body;
  }
  if (in.ConsumeBool()) {
    frames += std::string(in.ConsumeIntegralInRange<std::size_t>(0, 300), '\0');
  }
  return frames;
}

std::string MakeSource(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 4) == 0) {
    return in.ConsumeRandomLengthString(4096);
  }
  std::string head;
  if (in.ConsumeIntegralInRange(0, 5) != 0) {
    const unsigned char versions[] = {2, 3, 4, in.ConsumeIntegral<unsigned char>()};
    const unsigned char major = versions[in.ConsumeIntegralInRange(0, 3)];
    const auto flags = in.ConsumeIntegral<unsigned char>();
    std::string extended;
    if ((flags & 0x40) != 0 && in.ConsumeBool()) {
      const auto body = in.ConsumeIntegralInRange<std::uint32_t>(0, 600);
      const std::uint32_t field = major == 4 ? body + 4 : body;
      const std::uint32_t claimed = in.ConsumeBool() ? field : SomeSize(in, field);
      // The flag bytes and what follows them as the header's own data: CRC and padding fields
      // where the writers look for them, or anything.
      std::string rest = in.ConsumeBytesAsString(body);
      rest.resize(body, 'e');
      extended = (major == 4 ? Syncsafe(claimed) : Plain(claimed)) + rest;
    }
    const std::string filler =
        in.ConsumeBool() ? MakeFrames(in, major) : in.ConsumeRandomLengthString(700);
    const std::uint32_t tagSize =
        SomeSize(in, static_cast<std::uint32_t>(extended.size() + filler.size()));
    head = "ID3" + std::string(1, static_cast<char>(major)) +
           static_cast<char>(in.ConsumeIntegral<unsigned char>()) + static_cast<char>(flags) +
           Syncsafe(tagSize) + extended + filler;
    if (major == 4 && (flags & 0x10) != 0 && in.ConsumeBool()) {
      head += "3DI\x04" + std::string(1, '\0') + static_cast<char>(flags) + Syncsafe(tagSize);
    }
  }
  std::string audio(in.ConsumeIntegralInRange<std::size_t>(0, 3000), '\0');
  for (std::size_t k = 0; k < audio.size(); ++k) {
    audio[k] = static_cast<char>(k * 13 + k / 251);
  }
  std::string tail;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      tail = "TAG" + std::string(125, 'v');
      break;
    case 1:
      tail = "tag" + std::string(125, 'w');
      break;
    case 2:
      tail = in.ConsumeRandomLengthString(200);
      break;
    default:
      break;
  }
  return head + audio + tail;
}

struct Outcome {
  TrackWriteStatus status;
  bool destinationExists;
  std::string destination;
  unsigned mode;
  bool sourceExists;
  std::vector<std::string> outNames;
  std::vector<std::string> rootNames;
};

Outcome Run(const std::string& root, bool onePass, const std::string& source, TrackJob job,
            bool destinationExists) {
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  std::filesystem::create_directories(root + "/rip");
  std::filesystem::create_directories(root + "/out");
  WriteAll(root + "/rip/src.mp3", source);
  if (destinationExists) {
    WriteAll(root + "/out/t.mp3", "an older copy");
  }
  job.source = pelorin::fuzzing::InDirectory(root, "rip/src.mp3").win;
  job.destination = pelorin::fuzzing::InDirectory(root, "out/t.mp3").win;
  job.id3v2TempPath = pelorin::fuzzing::InDirectory(root, "pelorin.TMP").win;
  std::string detail;
  Outcome o{};
  o.status = onePass ? pelorin::WriteTrack(job, detail) : pelorin::WriteTrackInSteps(job, detail);
  struct stat st {};
  o.destinationExists = ::stat((root + "/out/t.mp3").c_str(), &st) == 0;
  o.mode = o.destinationExists ? st.st_mode & 07777 : 0;
  o.destination = ReadAll(root + "/out/t.mp3");
  o.sourceExists = ::stat((root + "/rip/src.mp3").c_str(), &st) == 0;
  if (o.sourceExists) {
    Require(ReadAll(root + "/rip/src.mp3") == source, "the source is never changed");
  }
  o.outNames = Names(root + "/out");
  o.rootNames = Names(root);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string scratch = pelorin::fuzzing::MakeScratchDirectory("pelorin-fuzz-track");
  FuzzedDataProvider in(data, size);
  TrackJob job;
  job.tag = in.ConsumeIntegralInRange(0, 2);
  job.tagV11 = in.ConsumeIntegralInRange(0, 2);
  job.tagV20 = in.ConsumeIntegralInRange(0, 2);
  job.move = in.ConsumeBool();
  job.slot = in.ConsumeIntegralInRange(0, 31);
  job.id3v2.unicode = in.ConsumeBool();
  job.id3v2.keepFrames = in.ConsumeBool();
  // Durability changes when bytes reach the disk, not which: the cache keeps the runs fast.
  job.durability = pelorin::platform::Durability::kCache;
  const bool destinationExists = in.ConsumeBool();
  if (in.ConsumeBool()) {
    job.entry.name = in.ConsumeRandomLengthString(300);
  }
  if (in.ConsumeBool()) {
    job.entry.artist = in.ConsumeRandomLengthString(300);
  }
  if (in.ConsumeBool()) {
    job.entry.album = in.ConsumeRandomLengthString(300);
  }
  const std::string source = MakeSource(in);

  const Outcome steps = Run(scratch + "/steps", false, source, job, destinationExists);
  const Outcome once = Run(scratch + "/once", true, source, job, destinationExists);
  Require(once.status == steps.status, "the same status");
  Require(once.destinationExists == steps.destinationExists, "the same destination exists");
  Require(once.destination == steps.destination, "the same bytes at the destination");
  Require(once.mode == steps.mode, "the same permissions");
  Require(once.sourceExists == steps.sourceExists, "the same source left");
  Require(once.outNames == steps.outNames, "no other file in the output directory");
  Require(once.rootNames == steps.rootNames, "no other file beside the settings file");
  return 0;
}
