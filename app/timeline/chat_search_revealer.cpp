/*
 * Scrolls to the active match by retrying from frame to frame. A request first looks for the mark,
 * moving roughly toward its entry while that has no box, then falls back to the entry itself. Once
 * the mark is placed, a short hold corrects its position as the layout settles. Delayed steps are
 * dropped once a newer request has raised the generation, and the chain ends when the timeline is
 * not shown.
 */
#include "timeline/chat_search_revealer.h"

#include <algorithm>
#include <cmath>

#include "common/frame_scheduler.h"
#include "timeline/chat_layout_metrics.h"
#include "timeline/scroll_port.h"
#include "timeline/scroll_reveal.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_keys.h"

namespace dorvane {

namespace {
using namespace std::chrono_literals;
constexpr auto kReveal = 180ms;
constexpr auto kCoarse = 120ms;
}  // namespace

ChatSearchRevealer::ChatSearchRevealer(std::function<bool()> isShown, ScrollPort& scroll, FrameScheduler& frames,
                                       const TimelineGeometry& geometry, QObject* parent)
    : QObject(parent), isShown_(std::move(isShown)), scroll_(scroll), frames_(frames), geometry_(geometry) {}

void ChatSearchRevealer::revealActiveMatch(const ChatEntryList& entries, const QString& entryId) {
  entries_ = entries;
  entryId_ = entryId;
  // Outdates steps still queued for the previous request, which would otherwise act on the new
  // entryId_.
  ++generation_;
  nextFrame([this] {
    if (shown()) tryMark(0);
  });
}

void ChatSearchRevealer::nextFrame(std::function<void()> step) {
  frames_.afterFrame(this, [this, generation = generation_, step = std::move(step)] {
    if (current(generation)) step();
  });
}

void ChatSearchRevealer::tryMark(int attempt) {
  if (attempt >= kMarkAttempts) {
    if (shown()) tryEntry(kEntryRetries);
    return;
  }
  if (!shown()) return;
  const auto placed = [this, generation = generation_] {
    if (current(generation)) holdMark(kSettleFrames, scroll_.offset());
  };
  if (revealInViewport(scroll_, geometry_, chatSearchActiveMarkKey(), RevealPlacement::aligned(kMarkAlignment),
                       kReveal, placed)) {
    return;
  }
  // Only an entry without a box is scrolled toward; once it has one, the mark is given further
  // frames to appear.
  if (!geometry_.boxOf(timelineEntryKey(entryId_))) coarseScrollTowardEntry();
  nextFrame([this, attempt] { tryMark(attempt + 1); });
}

void ChatSearchRevealer::holdMark(int frames, double offset) {
  if (frames <= 0) return;
  nextFrame([this, frames, offset] {
    // Scrolled since (the reader, another reveal): the mark is no longer ours to hold.
    if (!shown() || std::abs(scroll_.offset() - offset) > 0.5) return;
    const auto mark = geometry_.boxOf(chatSearchActiveMarkKey());
    const auto viewport = geometry_.boxOf(timelineViewportKey());
    if (!mark || !viewport) return;
    const double target = offsetRevealing(scroll_, *mark, *viewport, RevealPlacement::aligned(kMarkAlignment));
    if (std::abs(target - scroll_.offset()) > 0.5) scroll_.animateTo(target, std::chrono::milliseconds(0));
    // Passes on the offset read after the correction, so that the correction itself is not taken
    // for someone else's scroll.
    holdMark(frames - 1, scroll_.offset());
  });
}

void ChatSearchRevealer::tryEntry(int retries) {
  if (revealInViewport(scroll_, geometry_, timelineEntryKey(entryId_), RevealPlacement::aligned(kEntryAlignment),
                       kReveal, {})) {
    return;
  }
  // Starting from 5 retries allows six tries: the last, with 0 left, moves nothing more.
  if (retries <= 0 || !scroll_.hasPosition()) return;
  coarseScrollTowardEntry();
  nextFrame([this, retries] {
    if (shown()) tryEntry(retries - 1);
  });
}

void ChatSearchRevealer::coarseScrollTowardEntry() {
  if (!scroll_.hasPosition()) return;
  int index = -1;
  int count = 0;
  for (const ChatEntryPtr& entry : entries_) {
    // Hidden entries are left out of both index and count, or they would shift the entry's share
    // of the range.
    if (!isChatTimelineEntryVisible(*entry)) continue;
    if (entry->id == entryId_) index = count;
    ++count;
  }
  if (index < 0) return;
  const double max = std::max(0.0, scroll_.maxExtent());
  // With five visible entries and a range of 1000, the third lands at 1000 * 2 / 4 = 500. A lone
  // entry is handled apart, as count - 1 would be a zero divisor.
  const double target = count == 1 ? 0 : max * index / (count - 1);
  scroll_.animateTo(std::clamp(target, 0.0, max), kCoarse);
}

}  // namespace dorvane
