#include "convert/track_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "convert/detail_text.h"
#include "convert/id3v1_writer.h"
#include "convert/id3v2_layout.h"
#include "convert/id3v2_writer.h"
#include "convert/messages.h"
#include "convert/tag_sequence.h"
#include "platform/case_rename.h"
#include "platform/messages.h"
#include "platform/read_lease.h"
#include "platform/run_files.h"
#include "platform/staged_file.h"
#include "platform/system_error.h"
#include "platform/win_path.h"

namespace pelorin {
namespace {

using platform::ReadLease;
using platform::SourceFile;
using platform::StagedFile;
using platform::TargetRule;

using Written = std::vector<platform::FileIdentity>;

// The path concerned and, when the system gave one, its reason.
std::string Detail(std::string_view path, const std::error_code& error) {
  return detail_text::PathError(path, error);
}

const Written& OwnFiles(const Written* written) {
  static const Written kNone;
  return written != nullptr ? *written : kNone;
}

// What the step may find at the destination: what the plan saw there, or anything but the run's
// own files for a track that no plan made. A file the plan sends to the trash is gone by then.
TargetRule RuleOf(const TrackJob& job) {
  if (!job.destinationPlanned) {
    return {};
  }
  if (job.existing == ExistingDestination::kTrash || !job.destinationSeen) {
    return TargetRule::Free();
  }
  return TargetRule::Replacing(*job.destinationSeen);
}

std::string UnplannedDetail(const TrackJob& job) {
  return detail_text::PathReason(job.destination,
                                 detail_text::Ours(platform::messages::kDestinationTaken));
}

std::string BeingWrittenDetail(const TrackJob& job) {
  return detail_text::PathReason(job.source, detail_text::Ours(platform::messages::kBeingWritten));
}

// A temporary file that could not be removed, named after the failure's own detail.
void NamePartial(std::string& detail, std::string_view partial, const std::error_code& ec) {
  if (partial.empty() || !ec) {
    return;
  }
  detail += detail.empty() ? "" : "; ";
  detail += detail_text::PathReason(
      partial, detail_text::Ours(platform::messages::kPartialLeft) + platform::SystemReason(ec));
}

std::string ChangedDetail(std::string_view source, const std::error_code& ec) {
  std::string text =
      detail_text::PathReason(source, detail_text::Ours(detail_text::kSourceChangedDuringCopy));
  if (ec) {
    text = detail_text::PathError(source, ec);
  }
  return text;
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

bool HasV1(const TrackJob& job) {
  return job.tag == 1 && job.tagV11 == 1;
}

bool HasV2(const TrackJob& job) {
  return job.tag == 1 && job.tagV20 == 1;
}

Id3v2Reader ReaderOf(AfterId3v1& copy) {
  return [&copy](unsigned char* out, std::size_t n, std::uint64_t offset) {
    return copy.Read(out, n, offset);
  };
}

// What the one pass found: done, failed with a status, or a track that must take the steps.
struct PassResult {
  bool takeSteps = false;
  TrackWriteStatus status = TrackWriteStatus::kDone;
};

PassResult Fails(TrackWriteStatus status, std::string& detail, std::string_view path,
                 const std::error_code& error) {
  detail = Detail(path, error);
  return {false, status};
}

// What the ID3v1.1 step would keep of the source and append: how the copy would end.
enum class StepPlan { kPlanned, kRefused, kReadError };
StepPlan PlanId3v1Step(const TrackJob& job, SourceFile& source, std::uint64_t& kept,
                       std::optional<Id3v1Block>& block) {
  const std::uint64_t size = source.Size();
  kept = size;
  block.reset();
  if (!HasV1(job)) {
    return StepPlan::kPlanned;
  }
  // A file shorter than a block is refused (after the copy) by its writer.
  if (size < kId3v1BlockSize) {
    return StepPlan::kRefused;
  }
  Id3v1Block tail{};
  if (source.ReadAt(tail.data(), tail.size(), size - kId3v1BlockSize) !=
      static_cast<std::int64_t>(tail.size())) {
    return StepPlan::kReadError;
  }
  if (IsId3v1Block(tail)) {
    kept = size - kId3v1BlockSize;
  }
  block = BuildId3v1Block(job.entry, job.slot);
  return StepPlan::kPlanned;
}

// The ID3v2 step, worked out from the head of the copy as that step would find it.
StepPlan PlanId3v2Step(const TrackJob& job, AfterId3v1& copy, const Id3v2Reader& read,
                       std::optional<Id3v2Layout>& layout) {
  std::array<unsigned char, kId3v2HeadSize> head{};
  const std::int64_t got = copy.Read(head.data(), head.size(), 0);
  if (got < 0) {
    return StepPlan::kReadError;
  }
  bool readError = false;
  layout = LayOutId3v2Tag(std::span(head.data(), static_cast<std::size_t>(got)), copy.Size(), read,
                          job.entry, job.slot, job.id3v2, readError);
  if (readError) {
    return StepPlan::kReadError;
  }
  return layout ? StepPlan::kPlanned : StepPlan::kRefused;
}

// Whether the ID3v2 step will refuse the copy as the ID3v1 step leaves it (an old tag that
// claims more than the file holds, a broken extended header). A move then tags before it
// deletes, so that the refusal keeps the source. False when the source cannot be read: the
// steps then fail on their own.
bool Id3v2WillRefuse(const TrackJob& job) {
  if (!HasV2(job)) {
    return false;
  }
  SourceFile source = SourceFile::Open(job.source, false);
  std::uint64_t kept = 0;
  std::optional<Id3v1Block> block;
  if (!source.IsOpen() || PlanId3v1Step(job, source, kept, block) != StepPlan::kPlanned) {
    return false;
  }
  AfterId3v1 copy(source, kept, block);
  std::optional<Id3v2Layout> layout;
  return PlanId3v2Step(job, copy, ReaderOf(copy), layout) == StepPlan::kRefused;
}

constexpr PassResult kTakeSteps{true, TrackWriteStatus::kDone};
constexpr PassResult kPassDone{false, TrackWriteStatus::kDone};

// Opens the source for the pass, exclusively when moving: no other program of ours holds it,
// so it can be deleted once the copy is in place. False when the track takes the steps: a
// source that cannot be held so, or cannot be opened at all, gets the steps and their outcome,
// whatever it is.
bool OpenForOnePass(const TrackJob& job, SourceFile& source) {
  source = SourceFile::Open(job.source, job.move);
  if (!source.IsOpen() || source.IsSameFileAs(job.destination)) {
    return false;
  }
  // The copy of a read-only file is read-only: no tag writer may change it, and the source
  // cannot be deleted. The steps fail on that after the copy is made, and so it stays.
  return !(source.IsReadOnly() && (job.move || HasV1(job) || HasV2(job)));
}

// A move without tags, as a rename; empty when source and destination lie on two file systems
// (or the source is a symbolic link), and the copy below must serve.
std::optional<PassResult> MoveByRename(const TrackJob& job, SourceFile& source, std::string& detail,
                                       const Written* written) {
  // A planned replace takes the copy: an exchange of names would leave the old file at the
  // source's name.
  const TargetRule rule = RuleOf(job);
  if (rule.planned && rule.replaces) {
    return std::nullopt;
  }
  switch (source.MoveTo(job.destination, job.durability, OwnFiles(written), rule)) {
    case SourceFile::MoveResult::kMoved:
      return kPassDone;
    case SourceFile::MoveResult::kFailed:
      if (source.Unplanned()) {
        detail = UnplannedDetail(job);
        return PassResult{false, TrackWriteStatus::kCopyFailed};
      }
      return Fails(TrackWriteStatus::kCopyFailed, detail, job.destination, source.ErrorCode());
    case SourceFile::MoveResult::kNotFlushed:
      // Renamed, so the file is whole under its new name; but not known to be on the disk.
      return Fails(TrackWriteStatus::kMoveFailed, detail, job.destination, source.ErrorCode());
    case SourceFile::MoveResult::kOtherFileSystem:
      break;  // copied below, then deleted (a symbolic link: the file it names)
  }
  return std::nullopt;
}

// How the copy will end (the ID3v1 step's block) and begin (the ID3v2 step's new tag).
struct PassLayout {
  std::uint64_t kept = 0;
  std::optional<Id3v1Block> block;
  std::optional<Id3v2Layout> layout;
};

// Measures the source for `plan`; empty when the pass goes on. A tag writer that would refuse
// the file sends the track to the steps.
std::optional<PassResult> MeasureTags(const TrackJob& job, SourceFile& source, PassLayout& plan,
                                      std::string& detail) {
  switch (PlanId3v1Step(job, source, plan.kept, plan.block)) {
    case StepPlan::kPlanned:
      break;
    case StepPlan::kRefused:
      return kTakeSteps;
    case StepPlan::kReadError:
      return Fails(TrackWriteStatus::kCopyFailed, detail, job.source, source.ErrorCode());
  }
  if (!HasV2(job)) {
    return std::nullopt;
  }
  AfterId3v1 copy(source, plan.kept, plan.block);
  switch (PlanId3v2Step(job, copy, ReaderOf(copy), plan.layout)) {
    case StepPlan::kPlanned:
      return std::nullopt;
    case StepPlan::kRefused:
      return kTakeSteps;  // its writer refuses this old tag
    case StepPlan::kReadError:
      return Fails(TrackWriteStatus::kCopyFailed, detail, job.source, source.ErrorCode());
  }
  return std::nullopt;
}

// Writes the copy's bytes to `out`: the new ID3v2 tag, the audio, the ID3v1 block. The steps
// give the copy the source's permissions; its times only while no tag changed it.
bool WriteCopy(const TrackJob& job, SourceFile& source, const PassLayout& plan, StagedFile& out) {
  AfterId3v1 copy(source, plan.kept, plan.block);
  bool ok = true;
  if (plan.layout) {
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
    const std::uint64_t audioStart = std::min(plan.layout->rewrite.audioStart, copy.Size());
    ok = WriteId3v2Layout(*plan.layout, ReaderOf(copy), sink) &&
         copy.AppendTo(out, audioStart, copy.Size() - audioStart);
  } else {
    ok = copy.AppendTo(out, 0, copy.Size());
  }
  return ok && out.TakeAttributesOf(source, !HasV1(job) && !HasV2(job));
}

// Puts the copy in place when it was `whole`; empty when it is there.
std::optional<PassResult> PlaceCopy(const TrackJob& job, StagedFile& out, bool whole,
                                    const Written* written, std::string& detail) {
  const bool committed = whole && out.Commit(job.durability, OwnFiles(written), RuleOf(job));
  if (out.LeftOver()) {
    // Done all the same: the old file bears a name of the form that the next run removes.
    detail = detail_text::PathReason(
        job.destination,
        detail_text::Ours(detail_text::kOldFileLeft, {platform::SystemReason(out.LeftOver())}));
  }
  if (committed) {
    return std::nullopt;
  }
  if (out.IsPlaced()) {
    // In place, but its directory entry may not be on the disk: the source stays.
    return Fails(job.move ? TrackWriteStatus::kMoveFailed : TrackWriteStatus::kCopyFailed, detail,
                 job.destination, out.ErrorCode());
  }
  // Whatever was at the destination is as it was; the new file goes (a hidden one emptied first,
  // and named should it stay).
  PassResult failed = out.Unplanned() ? PassResult{false, TrackWriteStatus::kCopyFailed}
                                      : Fails(TrackWriteStatus::kCopyFailed, detail,
                                              job.destination, out.ErrorCode());
  if (out.Unplanned()) {
    detail = UnplannedDetail(job);
  }
  const std::error_code left = out.Abandon();
  NamePartial(detail, out.PartialName(), left);
  return failed;
}

// Only the audio that was read may go: a source still being written stays.
PassResult DeleteMovedSource(const TrackJob& job, SourceFile& source, const ReadLease* lease,
                             std::string& detail) {
  if (lease != nullptr && lease->MustKeep()) {
    detail = BeingWrittenDetail(job);
    return {false, TrackWriteStatus::kMoveFailed};
  }
  std::error_code ec;
  if (source.ChangedSinceOpen(ec)) {
    detail = ChangedDetail(job.source, ec);
    return {false, TrackWriteStatus::kMoveFailed};
  }
  if (!source.Delete()) {
    return Fails(TrackWriteStatus::kMoveFailed, detail, job.source, source.ErrorCode());
  }
  return kPassDone;
}

PassResult WriteInOnePass(const TrackJob& job, std::string& detail, Written* written,
                          const ReadLease* lease) {
  SourceFile source;
  if (!OpenForOnePass(job, source)) {
    return kTakeSteps;
  }
  if (job.move && !HasV1(job) && !HasV2(job)) {
    if (const std::optional<PassResult> moved = MoveByRename(job, source, detail, written)) {
      return *moved;
    }
  }
  PassLayout plan;
  if (const std::optional<PassResult> ended = MeasureTags(job, source, plan, detail)) {
    return *ended;
  }
  StagedFile out = StagedFile::Create(job.destination);
  if (!out.IsOpen()) {
    return Fails(TrackWriteStatus::kCopyFailed, detail, job.destination, out.ErrorCode());
  }
  if (job.durability == platform::Durability::kDisk) {
    out.WillFlush();
  }
  const bool whole = WriteCopy(job, source, plan, out);
  if (const std::optional<PassResult> failed = PlaceCopy(job, out, whole, written, detail)) {
    return *failed;
  }
  return job.move ? DeleteMovedSource(job, source, lease, detail) : kPassDone;
}

// Why a tag writer refused the copy, when the system gave no reason.
std::string TagRefusal(TagKind tag) {
  return tag == TagKind::kId3v1 ? detail_text::Ours(detail_text::kTooShortForId3v1)
                                : detail_text::Ours(detail_text::kId3v2Unwritable);
}

// The three steps. In a move whose old tag the ID3v2 writer will refuse, the tags come before
// the delete, so that the refusal keeps the source.
TrackWriteStatus Steps(const TrackJob& job, std::string& detail, Written* written,
                       const ReadLease* lease) {
  detail.clear();
  const bool tagsFirst = job.move && Id3v2WillRefuse(job);
  platform::CopyReport report;
  report.ownFiles = OwnFiles(written);
  report.target = RuleOf(job);
  std::error_code ec;
  if (!platform::CopyFile(job.source, job.destination, false, job.durability, ec, &report)) {
    if (report.unplanned && !report.placed) {
      detail = UnplannedDetail(job);
      NamePartial(detail, report.partialLeft, report.partialError);
      return TrackWriteStatus::kCopyFailed;
    }
    if (report.placed) {
      // Only the flush of the directory failed: the copy is there, the source stays.
      detail = Detail(job.destination, ec);
      return job.move ? TrackWriteStatus::kMoveFailed : TrackWriteStatus::kCopyFailed;
    }
    std::error_code missing;
    const std::optional<platform::FileFacts> source = platform::StatusOf(job.source, missing);
    const bool sourceMissing = !source || source->directory;
    detail = Detail(sourceMissing ? job.source : job.destination, ec);
    NamePartial(detail, report.partialLeft, report.partialError);
    return TrackWriteStatus::kCopyFailed;
  }
  const auto deleteSource = [&]() {
    // Only the audio that was copied may go: a source still being written stays.
    if (lease != nullptr && lease->MustKeep()) {
      detail = BeingWrittenDetail(job);
      return false;
    }
    std::error_code now;
    const std::optional<platform::FileFacts> status = platform::StatusOf(job.source, now);
    if (!status || !status->SameContentAs(report.source)) {
      detail = ChangedDetail(job.source, now);
      return false;
    }
    if (!platform::DeleteFile(job.source, now)) {
      detail = Detail(job.source, now);
      return false;
    }
    return true;
  };
  if (job.move && !tagsFirst && !deleteSource()) {
    return TrackWriteStatus::kMoveFailed;
  }
  if (job.tag == 1) {
    std::error_code reason;
    const std::optional<TagKind> failed =
        WriteEnabledTags(job.tagV11, job.tagV20, [&](TagKind tag) {
          return (tag == TagKind::kId3v1
                      ? WriteId3v1Tag(job.destination, job.entry, job.slot, &reason)
                      : WriteId3v2Tag(job.destination, job.entry, job.slot, job.id3v2TempPath,
                                      job.durability, job.id3v2, &reason)) == 1;
        });
    if (failed) {
      // Without a reason of the system, the writer refused the file itself.
      detail = reason ? Detail(job.destination, reason)
                      : detail_text::PathReason(job.destination, TagRefusal(*failed));
      return TrackWriteStatus::kTagFailed;
    }
  }
  if (job.move && tagsFirst && !deleteSource()) {
    return TrackWriteStatus::kMoveFailed;
  }
  return TrackWriteStatus::kDone;
}

// The second guard against a clash the plan could not see: a name that this run has already
// written (another letter case on a stick, a name created meanwhile).
bool WouldReplaceOwnFile(const TrackJob& job, const Written* written, std::string& detail) {
  const std::optional<platform::FileIdentity> existing = platform::IdentityOf(job.destination);
  if (!existing || written == nullptr ||
      std::find(written->begin(), written->end(), *existing) == written->end()) {
    return false;
  }
  detail = detail_text::PathReason(job.destination, detail_text::Ours(detail_text::kSameAsWritten));
  return true;
}

void NoteWritten(const TrackJob& job, Written* written) {
  if (written == nullptr) {
    return;
  }
  if (const std::optional<platform::FileIdentity> placed = platform::IdentityOf(job.destination)) {
    written->push_back(*placed);
  }
}

// A moved source is read under a read lease, taken before anything is done: one that another
// program has open for writing now stays where it is, and nothing is made of it.
bool TakeLease(const TrackJob& job, std::optional<ReadLease>& lease, std::string& detail) {
  if (!job.move) {
    return true;
  }
  lease = ReadLease::Take(job.source, job.sourceLinked ? &*job.sourceLinked : nullptr);
  if (lease->MustKeep()) {
    detail = BeingWrittenDetail(job);
    return false;
  }
  return true;
}

const ReadLease* LeaseOf(const std::optional<ReadLease>& lease) {
  return lease ? &*lease : nullptr;
}

// A move onto its own source spelled otherwise ("song.mp3" to "SONG.mp3" on a stick): the
// source first goes to a temporary name of ours, so that the new spelling is free, and from
// there the track is an ordinary move (a rename without tags: the second half of a rename
// through a temporary name). A copy that fails gives the source its name back; where the copy
// is in place and the source could not go, the source stays at the temporary name, named.
TrackWriteStatus MoveRespelled(const TrackJob& job, std::string& detail, Written* written) {
  // A source still being written is not even renamed.
  if (std::optional<ReadLease> probe; !TakeLease(job, probe, detail)) {
    return TrackWriteStatus::kMoveFailed;
  }
  std::error_code ec;
  // The name the journal holds, where there is one: taken already (a name of 36^6), the track
  // fails with the source untouched rather than go to a name no undo would look for.
  const std::string aside = job.asideName.empty() ? platform::RenameAside(job.source, ec)
                            : platform::RenameNoReplace(job.source, job.asideName, ec)
                                ? job.asideName
                                : std::string();
  if (aside.empty()) {
    detail = Detail(job.source, ec);
    return TrackWriteStatus::kCopyFailed;
  }
  TrackJob moved = job;
  moved.source = aside;
  moved.renamesOwnSource = false;
  // The plan saw the source itself at the new spelling, and the name is the source's own: no
  // other file is there to keep. It is not looked at again: a stick's driver (FUSE) lets the
  // kernel keep the old look-up of that spelling for a moment, so the name would still seem
  // taken, by the very file that has just gone aside.
  moved.destinationPlanned = false;
  moved.destinationSeen.reset();
  const TrackWriteStatus status = WriteTrack(moved, detail, written);
  if (status == TrackWriteStatus::kDone) {
    return status;
  }
  const std::optional<platform::FileFacts> left = platform::StatusOf(aside, ec);
  if (!left) {
    return status;  // moved all the same (a failing flush after the rename)
  }
  // Nothing made of it (a failed copy, a source found being written): it gets its name back.
  if (status == TrackWriteStatus::kCopyFailed || !platform::IdentityOf(job.destination)) {
    std::error_code back;
    if (platform::RenameNoReplace(aside, job.source, back)) {
      return status;
    }
  }
  detail = detail_text::Ours(detail_text::kSourceIsAt, {detail, platform::DisplayPath(aside)});
  return status;
}

}  // namespace

TrackWriteStatus WriteTrack(const TrackJob& job, std::string& detail, Written* written) {
  detail.clear();
  if (job.renamesOwnSource) {
    return MoveRespelled(job, detail, written);
  }
  if (WouldReplaceOwnFile(job, written, detail)) {
    return TrackWriteStatus::kCopyFailed;
  }
  std::optional<ReadLease> lease;
  if (!TakeLease(job, lease, detail)) {
    return TrackWriteStatus::kMoveFailed;
  }
  const PassResult pass = WriteInOnePass(job, detail, written, LeaseOf(lease));
  const TrackWriteStatus status =
      pass.takeSteps ? Steps(job, detail, written, LeaseOf(lease)) : pass.status;
  if (status != TrackWriteStatus::kCopyFailed) {
    NoteWritten(job, written);
  }
  return status;
}

TrackWriteStatus WriteTrackInSteps(const TrackJob& job, std::string& detail, Written* written) {
  detail.clear();
  if (WouldReplaceOwnFile(job, written, detail)) {
    return TrackWriteStatus::kCopyFailed;
  }
  std::optional<ReadLease> lease;
  if (!TakeLease(job, lease, detail)) {
    return TrackWriteStatus::kMoveFailed;
  }
  const TrackWriteStatus status = Steps(job, detail, written, LeaseOf(lease));
  if (status != TrackWriteStatus::kCopyFailed) {
    NoteWritten(job, written);
  }
  return status;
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
