#include "convert/track_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>

#include "convert/detail_text.h"
#include "convert/id3v1_writer.h"
#include "convert/id3v2_layout.h"
#include "convert/id3v2_writer.h"
#include "convert/messages.h"
#include "platform/staged_file.h"

namespace pelorin {
namespace {

using platform::SourceFile;
using platform::StagedFile;

// The path concerned and, when the system gave one, its reason.
std::string Detail(std::string_view path, int error) {
  return detail_text::PathError(path, error);
}

// The copy as the ID3v1 step would leave it: the source's first `kept` bytes, then the new
// block when there is one. The ID3v2 step reads this, not the source.
class AfterId3v1 {
 public:
  AfterId3v1(SourceFile& source, std::uint64_t kept, const std::optional<Id3v1Block>& block)
      : source_(source), kept_(kept), block_(block) {}

  std::uint64_t Size() const { return kept_ + (block_ ? kId3v1BlockSize : 0); }

  // Bytes read at `offset`: fewer than asked only at the end; -1 on a read error.
  std::int64_t Read(unsigned char* out, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    if (offset < kept_) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kept_ - offset));
      const std::int64_t n = source_.ReadAt(out, want, offset);
      if (n < 0) {
        return -1;
      }
      done = static_cast<std::size_t>(n);
      if (done < want) {
        return static_cast<std::int64_t>(done);  // the source is shorter than it was
      }
    }
    if (block_) {
      for (std::uint64_t at = offset + done; done < size && at < Size(); ++at, ++done) {
        out[done] = (*block_)[static_cast<std::size_t>(at - kept_)];
      }
    }
    return static_cast<std::int64_t>(done);
  }

  // Appends bytes `offset` to `offset` + `length` (which must lie inside) to `out`: the source's
  // part by the kernel's copy, the block's from memory.
  bool AppendTo(StagedFile& out, std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t end = offset + length;
    if (offset < kept_ && !out.AppendFrom(source_, offset, std::min(end, kept_) - offset)) {
      return false;
    }
    if (block_ && end > kept_) {
      const std::uint64_t from = std::max(offset, kept_) - kept_;
      const std::uint64_t to = end - kept_;
      return out.Write(block_->data() + from, static_cast<std::size_t>(to - from));
    }
    return true;
  }

 private:
  SourceFile& source_;
  std::uint64_t kept_;
  const std::optional<Id3v1Block>& block_;
};

// What the one pass found: done, failed with a status, or a track that must take the steps.
struct PassResult {
  bool takeSteps = false;
  TrackWriteStatus status = TrackWriteStatus::kDone;
};

PassResult Fails(TrackWriteStatus status, std::string& detail, std::string_view path, int error) {
  detail = Detail(path, error);
  return {false, status};
}

PassResult WriteInOnePass(const TrackJob& job, std::string& detail) {
  const bool v1 = job.tag == 1 && job.tagV11 == 1;
  const bool v2 = job.tag == 1 && job.tagV20 == 1;
  constexpr PassResult kTakeSteps{true, TrackWriteStatus::kDone};

  // Exclusive when moving: no other program of ours holds the source, so it can be deleted once
  // the copy is in place. A source that cannot be held so, or cannot be opened at all, gets the
  // steps and their outcome, whatever it is.
  SourceFile source = SourceFile::Open(job.source, job.move);
  if (!source.IsOpen() || source.IsSameFileAs(job.destination)) {
    return kTakeSteps;
  }
  // The copy of a read-only file is read-only: no tag writer may change it, and the source
  // cannot be deleted. The steps fail on that after the copy is made, and so it stays.
  if (source.IsReadOnly() && (job.move || v1 || v2)) {
    return kTakeSteps;
  }

  if (job.move && !v1 && !v2) {
    switch (source.MoveTo(job.destination, job.durability)) {
      case SourceFile::MoveResult::kMoved:
        return {false, TrackWriteStatus::kDone};
      case SourceFile::MoveResult::kFailed:
        return Fails(TrackWriteStatus::kCopyFailed, detail, job.destination, source.Error());
      case SourceFile::MoveResult::kOtherFileSystem:
        break;  // copied below, then deleted
    }
  }

  // The ID3v1.1 step: a file shorter than a block is refused (after the copy) by its writer.
  const std::uint64_t size = source.Size();
  std::uint64_t kept = size;
  std::optional<Id3v1Block> block;
  if (v1) {
    if (size < kId3v1BlockSize) {
      return kTakeSteps;
    }
    Id3v1Block tail{};
    if (source.ReadAt(tail.data(), tail.size(), size - kId3v1BlockSize) !=
        static_cast<std::int64_t>(tail.size())) {
      return Fails(TrackWriteStatus::kCopyFailed, detail, job.source, source.Error());
    }
    if (IsId3v1Block(tail)) {
      kept = size - kId3v1BlockSize;
    }
    block = BuildId3v1Block(job.entry, job.slot);
  }
  AfterId3v1 copy(source, kept, block);

  // The ID3v2 step, worked out from the head of the copy as that step would find it.
  const Id3v2Reader read = [&copy](unsigned char* out, std::size_t n, std::uint64_t offset) {
    return copy.Read(out, n, offset);
  };
  std::optional<Id3v2Layout> layout;
  if (v2) {
    std::array<unsigned char, kId3v2HeadSize> head{};
    const std::int64_t got = copy.Read(head.data(), head.size(), 0);
    if (got < 0) {
      return Fails(TrackWriteStatus::kCopyFailed, detail, job.source, source.Error());
    }
    bool readError = false;
    layout = LayOutId3v2Tag(std::span(head.data(), static_cast<std::size_t>(got)), copy.Size(),
                            read, job.entry, job.slot, job.id3v2, readError);
    if (readError) {
      return Fails(TrackWriteStatus::kCopyFailed, detail, job.source, source.Error());
    }
    if (!layout) {
      return kTakeSteps;  // its writer refuses this old tag
    }
  }

  StagedFile out = StagedFile::Create(job.destination);
  if (!out.IsOpen()) {
    return Fails(TrackWriteStatus::kCopyFailed, detail, job.destination, out.Error());
  }
  bool written = true;
  if (layout) {
    struct StagedSink : Id3v2Sink {
      AfterId3v1& copy;
      StagedFile& out;
      StagedSink(AfterId3v1& from, StagedFile& to) : copy(from), out(to) {}
      bool Write(const unsigned char* data, std::size_t size) override {
        return out.Write(data, size);
      }
      bool CopyFrom(std::uint64_t offset, std::uint64_t length) override {
        return offset + length <= copy.Size() && copy.AppendTo(out, offset, length);
      }
    } sink(copy, out);
    const std::uint64_t audioStart = std::min(layout->rewrite.audioStart, copy.Size());
    written = WriteId3v2Layout(*layout, read, sink) &&
              copy.AppendTo(out, audioStart, copy.Size() - audioStart);
  } else {
    written = copy.AppendTo(out, 0, copy.Size());
  }
  // The steps give the copy the source's permissions; its times only while no tag changed it.
  written = written && out.TakeAttributesOf(source, !v1 && !v2);
  if (!written || !out.Commit(job.durability)) {
    // The unnamed file goes with `out`; whatever was at the destination is as it was.
    return Fails(TrackWriteStatus::kCopyFailed, detail, job.destination, out.Error());
  }
  if (job.move && !source.Delete()) {
    return Fails(TrackWriteStatus::kMoveFailed, detail, job.source, source.Error());
  }
  return {false, TrackWriteStatus::kDone};
}

}  // namespace

TrackWriteStatus WriteTrack(const TrackJob& job, std::string& detail) {
  detail.clear();
  const PassResult pass = WriteInOnePass(job, detail);
  return pass.takeSteps ? WriteTrackInSteps(job, detail) : pass.status;
}

TrackWriteStatus WriteTrackInSteps(const TrackJob& job, std::string& detail) {
  detail.clear();
  // The writers give no reason of their own; what the system last said is the best there is.
  errno = 0;
  if (!platform::CopyFile(job.source, job.destination, false, job.durability)) {
    const int error = errno;
    const std::uint32_t attributes = platform::GetFileAttributes(job.source);
    const bool sourceMissing = attributes == platform::kInvalidFileAttributes ||
                               (attributes & platform::kFileAttributeDirectory) != 0;
    detail = Detail(sourceMissing ? job.source : job.destination, error);
    return TrackWriteStatus::kCopyFailed;
  }
  errno = 0;
  if (job.move && !platform::DeleteFile(job.source)) {
    detail = Detail(job.source, errno);
    return TrackWriteStatus::kMoveFailed;
  }
  if (job.tag != 1) {
    return TrackWriteStatus::kDone;
  }
  errno = 0;
  if (job.tagV11 == 1 && WriteId3v1Tag(job.destination, job.entry, job.slot) != 1) {
    detail = Detail(job.destination, errno);
    return TrackWriteStatus::kTagFailed;
  }
  errno = 0;
  if (job.tagV20 == 1 && WriteId3v2Tag(job.destination, job.entry, job.slot, job.id3v2TempPath,
                                       job.durability, job.id3v2) != 1) {
    detail = Detail(job.destination, errno);
    return TrackWriteStatus::kTagFailed;
  }
  return TrackWriteStatus::kDone;
}

int TrackWriteMessage(TrackWriteStatus status) {
  switch (status) {
    case TrackWriteStatus::kDone:
      return -1;
    case TrackWriteStatus::kCopyFailed:
      return messages::kCopyFailed;
    case TrackWriteStatus::kMoveFailed:
      return messages::kMoveFailed;
    case TrackWriteStatus::kTagFailed:
      return messages::kTagFailed;
  }
  return messages::kCopyFailed;
}

}  // namespace pelorin
