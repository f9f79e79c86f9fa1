#include "convert/replaced_files.h"

#include "convert/audio_span.h"
#include "convert/detail_text.h"
#include "convert/messages.h"
#include "platform/code_page.h"
#include "platform/messages.h"
#include "platform/run_files.h"
#include "platform/system_error.h"
#include "platform/win_path.h"

namespace pelorin {
namespace {

using detail_text::Ours;

}  // namespace

std::string TrashRefusalText(const platform::TrashPlan& plan) {
  switch (plan.refusal) {
    case platform::TrashRefusal::kNone:
      return {};
    case platform::TrashRefusal::kNotRemovable:
      return Ours(detail_text::kNotTrashed, {platform::SystemReason(plan.ec)});
    case platform::TrashRefusal::kHomeTrashUnfit:
      return Ours(detail_text::kHomeTrashUnfit);
    case platform::TrashRefusal::kNoDriveTrash:
      return Ours(detail_text::kNoDriveTrash);
    case platform::TrashRefusal::kSystemMount:
      return Ours(detail_text::kSystemMountTrash);
    case platform::TrashRefusal::kForeignTrash:
      return Ours(detail_text::kForeignTrash, {platform::DisplayPath(plan.trashDirectory)});
  }
  return Ours(detail_text::kNotTrashed, {""});
}

std::optional<RunFailure> DecideExistingDestination(PlannedTrack& track) {
  std::error_code ec;
  // The file there as the directory spells it (on a stick perhaps "01 - one.mp3").
  const std::string& at = ExistingPathOf(track);
  const std::optional<platform::FileFacts> existing = platform::FactsOf(at, ec);
  if (!existing) {
    track.existing = ExistingDestination::kNone;
    return std::nullopt;
  }
  const auto refuse = [&](const std::string& detail) {
    return RunFailure{messages::kCopyFailed, track.slot, detail};
  };
  if (existing->regular && track.sourceSeen) {
    const std::optional<AudioSpan> old = AudioSpanOfFile(at, existing->size, ec);
    if (!old) {
      return refuse(detail_text::PathError(at, ec));
    }
    const std::optional<AudioSpan> incoming =
        AudioSpanOfFile(track.source, track.sourceSeen->size, ec);
    if (!incoming) {
      return refuse(detail_text::PathError(track.source, ec));
    }
    // The audio's lengths first, from the tags' sizes alone; only equal lengths are read, side
    // by side, up to the first difference. An album run again over its own copies reads each
    // pair once, a different recording usually no further than its first piece.
    if (old->Length() == incoming->Length()) {
      bool failedOnSource = false;
      const std::optional<bool> same = platform::SameBytes(
          at, old->begin, track.source, incoming->begin, old->Length(), ec, failedOnSource);
      if (!same) {
        return refuse(detail_text::PathError(failedOnSource ? track.source : at, ec));
      }
      if (*same) {
        track.existing = ExistingDestination::kReplace;
        return std::nullopt;
      }
    }
  }
  const platform::TrashPlan plan = platform::PlanTrash(at);
  if (plan.refusal != platform::TrashRefusal::kNone) {
    return refuse(detail_text::PathReason(at, TrashRefusalText(plan)));
  }
  track.existing = ExistingDestination::kTrash;
  return std::nullopt;
}

std::optional<RunFailure> TrashExistingDestination(const PlannedTrack& track,
                                                   JournalWriter& journal) {
  // The plan decided on the file it saw; another file there now (or this one changed) is not
  // ours to move to the trash.
  const std::string& at = ExistingPathOf(track);
  if (track.destinationPlanned && platform::SeenFileAt(at) != track.destinationSeen) {
    return RunFailure{
        messages::kCopyFailed, track.slot,
        detail_text::PathReason(track.destination, Ours(platform::messages::kDestinationChanged))};
  }
  std::error_code ec;
  std::string reason;
  const std::optional<platform::TrashedFile> trashed = platform::MoveToTrash(at, ec, reason);
  if (!trashed) {
    // GIO's own message is English: the user reads the Japanese text of its code.
    const std::string text =
        Ours(detail_text::kNotTrashed, {reason.empty() || ec.category() == platform::GioCategory()
                                            ? platform::SystemReason(ec)
                                            : platform::Utf8ToCp932(reason).value_or(reason)});
    return RunFailure{messages::kCopyFailed, track.slot, detail_text::PathReason(at, text)};
  }
  journal.NoteTrashed(track.slot, *trashed);
  return std::nullopt;
}

}  // namespace pelorin
