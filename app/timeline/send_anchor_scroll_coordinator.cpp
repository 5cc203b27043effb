#include "timeline/send_anchor_scroll_coordinator.h"

#include <algorithm>
#include <cmath>

#include <QPointer>

#include "common/frame_scheduler.h"
#include "timeline/chat_layout_metrics.h"
#include "timeline/scroll_port.h"
#include "timeline/scroll_reveal.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_keys.h"

namespace dorvane {

namespace {

using namespace std::chrono_literals;

constexpr auto kAnchorScroll = 180ms;
constexpr auto kBottomFollow = 120ms;

std::optional<QString> latestUserMessageId(const ChatEntryList& entries) {
  for (int i = entries.size() - 1; i >= 0; --i) {
    if (entries[i]->as<UserMessageEntry>()) return entries[i]->id;
  }
  return std::nullopt;
}

std::optional<QString> latestVisibleEntryId(const ChatEntryList& entries) {
  for (int i = entries.size() - 1; i >= 0; --i) {
    if (isChatTimelineEntryVisible(*entries[i])) return entries[i]->id;
  }
  return std::nullopt;
}

}  // namespace

SendAnchorScrollCoordinator::SendAnchorScrollCoordinator(std::function<bool()> isShown, std::function<void()> redraw,
                                                         ScrollPort& scroll, FrameScheduler& frames,
                                                         const TimelineGeometry& geometry, QObject* parent)
    : QObject(parent),
      isShown_(std::move(isShown)),
      redraw_(std::move(redraw)),
      scroll_(scroll),
      frames_(frames),
      geometry_(geometry) {}

QString SendAnchorScrollCoordinator::viewportKey() const { return timelineViewportKey(); }

QString SendAnchorScrollCoordinator::entryKeyFor(const QString& entryId) const { return timelineEntryKey(entryId); }

SendAnchorScrollCoordinator::State SendAnchorScrollCoordinator::state() const {
  if (!anchoredId_) return State::idle;
  if (!anchored_) return State::anchoring;
  return followingBottom_ ? State::followingBottom : State::anchored;
}

bool SendAnchorScrollCoordinator::sync(const ChatSessionState& state, bool initialNewChat) {
  entries_ = state.entries;
  if (!state.runState.isBusy()) {
    clear();
    return false;
  }
  if (anchoredId_) {
    ensureInitialSpace();
    if (anchored_ && followingBottom_) {
      scheduleBottomFollow(kRetries);
    } else if (anchored_) {
      restoreRetries_ = kSettleFrames;
      scheduleSpringUpdate();
    } else {
      scheduleAnchorScroll(*anchoredId_, kRetries);
    }
    return true;
  }
  if (state.runState.status != RunStatus::sending) return false;
  const auto id = latestUserMessageId(state.entries);
  if (!id) return false;
  anchor(*id, initialNewChat);
  return true;
}

void SendAnchorScrollCoordinator::anchor(const QString& id, bool initialNewChat) {
  anchoredId_ = id;
  anchored_ = initialNewChat;
  followingBottom_ = initialNewChat;
  if (initialNewChat) keepTopSpacer_ = true;
  // The inset of an anchored send is reached by scrolling, not by the top spacer.
  setTopSpacer(0);
  if (initialNewChat) {
    setBottomSpacer(0, true);
    scheduleInitialCalibration(id, kRetries);
  } else {
    // Room to scroll the message to the top although nothing follows it yet.
    setBottomSpacer(initialBottomSpace());
    scheduleAnchorScroll(id, kRetries);
  }
}

double SendAnchorScrollCoordinator::viewportHeight() const {
  return scroll_.hasPosition() ? scroll_.viewportHeight() : 0;
}

double SendAnchorScrollCoordinator::initialBottomSpace() const {
  const double height = viewportHeight();
  if (height <= 0) return 0;
  return std::clamp(height - kAnchorInset, 0.0, height);
}

void SendAnchorScrollCoordinator::afterFrame(std::function<void()> step) {
  frames_.afterFrame(this, [this, generation = generation_, step = std::move(step)] {
    if (generation == generation_) step();
  });
}

void SendAnchorScrollCoordinator::scheduleInitialCalibration(const QString& id, int retries) {
  if (calibrationScheduled_) return;
  calibrationScheduled_ = true;
  afterFrame([this, id, retries] {
    calibrationScheduled_ = false;
    if (!shown() || anchoredId_ != id) return;
    const auto entry = geometry_.boxOf(entryKeyFor(id));
    const auto viewport = geometry_.boxOf(viewportKey());
    if (entry && viewport) {
      const double gap = entry->top() - viewport->top();
      const double desired = std::clamp(top_ + kAnchorInset - gap, 0.0, kAnchorInset);
      // Finer than the usual tolerance: the message has to sit at the inset, not near it.
      if (std::abs(desired - top_) <= 0.5) return;
      setTopSpacer(desired, 0.5);
    }
    if (retries >= 1) scheduleInitialCalibration(id, retries - 1);
  });
}

void SendAnchorScrollCoordinator::scheduleAnchorScroll(const QString& id, int retries) {
  if (anchorScrollScheduled_ || anchorScrollRunning_) return;
  anchorScrollScheduled_ = true;
  afterFrame([this, id, retries] {
    anchorScrollScheduled_ = false;
    if (!shown() || anchoredId_ != id) return;
    const double space = initialBottomSpace();
    if (geometry_.boxOf(entryKeyFor(id)) && space > 0) {
      if (std::abs(bottom_ - space) <= 1) {
        positionAnchor(id);
        return;
      }
      // The next frame lays the spacer out before the message is scrolled over it.
      setBottomSpacer(space);
    }
    if (retries > 0) scheduleAnchorScroll(id, retries - 1);
  });
}

void SendAnchorScrollCoordinator::positionAnchor(const QString& id) {
  anchorScrollRunning_ = true;
  QPointer<SendAnchorScrollCoordinator> self(this);
  const int generation = generation_;
  const bool started = revealInViewport(
      scroll_, geometry_, entryKeyFor(id), RevealPlacement::atInset(kAnchorInset), kAnchorScroll,
      [self, id, generation] {
        if (!self || self->generation_ != generation) return;
        self->anchorScrollRunning_ = false;
        if (!self->shown() || self->anchoredId_ != id) return;
        self->anchored_ = true;
        self->restoreRetries_ = kRetries;
        self->scheduleSpringUpdate();
      });
  // Not laid out after all: the next state change tries again.
  if (!started) anchorScrollRunning_ = false;
}

void SendAnchorScrollCoordinator::scheduleSpringUpdate() {
  if (springScheduled_) return;
  springScheduled_ = true;
  afterFrame([this] {
    springScheduled_ = false;
    springUpdate();
  });
}

void SendAnchorScrollCoordinator::springUpdate() {
  if (!shown() || !anchoredId_ || !anchored_) return;
  const auto latestId = latestVisibleEntryId(entries_);
  const auto anchor = geometry_.boxOf(entryKeyFor(*anchoredId_));
  if (!latestId || !anchor) return;
  const auto latest = geometry_.boxOf(entryKeyFor(*latestId));
  const double height = viewportHeight();
  const auto viewport = geometry_.boxOf(viewportKey());
  if (!latest || height <= 0 || !viewport || !scroll_.hasPosition()) return;
  // Rows above the message may change height after it was placed (formulas typeset late, a reply many screens tall
  // measured only once built): the list then moves the message away from under the top. It goes back there, and
  // the free space is measured as it will be then.
  const double drift = anchor->top() - viewport->top() - kAnchorInset;
  const bool displaced = std::abs(drift) > 1;
  const double gap = std::clamp(viewport->bottom() - latest->bottom() + (displaced ? drift : 0), 0.0, height);
  if (gap > kFollowThreshold) {
    // The spacer fills exactly the free space under the answer, so nothing above it moves.
    setBottomSpacer(gap);
    if (displaced) {
      restoreAnchor(drift);
    } else if (restoreRetries_ > 0) {
      // Rows above may still be measured in the next frames: look again.
      --restoreRetries_;
      scheduleSpringUpdate();
    }
    return;
  }
  followingBottom_ = true;
  setBottomSpacer(0, true);
  scheduleBottomFollow(kRetries);
}

void SendAnchorScrollCoordinator::restoreAnchor(double drift) {
  // Further down than the list reaches until a larger spacer is laid out: the rest after the next frame.
  const double wanted = scroll_.offset() + drift;
  scroll_.animateTo(std::clamp(wanted, 0.0, scroll_.maxExtent()), std::chrono::milliseconds(0));
  if (restoreRetries_ > 0) {
    --restoreRetries_;
    scheduleSpringUpdate();
  }
}

void SendAnchorScrollCoordinator::scheduleBottomFollow(int retries) {
  if (bottomFollowScheduled_) return;
  bottomFollowScheduled_ = true;
  afterFrame([this, retries] {
    bottomFollowScheduled_ = false;
    if (!shown() || !anchoredId_ || !anchored_) return;
    if (scroll_.hasPosition()) {
      scroll_.animateTo(scroll_.maxExtent(), std::chrono::milliseconds(0));
      scroll_.animateTo(scroll_.maxExtent(), kBottomFollow);
    }
    if (retries > 0) scheduleBottomFollow(retries - 1);
  });
}

void SendAnchorScrollCoordinator::setTopSpacer(double height, double tolerance) {
  if (std::abs(height - top_) <= tolerance) return;
  top_ = height;
  notifyChanged();
}

void SendAnchorScrollCoordinator::setBottomSpacer(double height, bool force) {
  if (!force && std::abs(height - bottom_) <= 1) return;
  bottom_ = height;
  notifyChanged();
}

void SendAnchorScrollCoordinator::ensureInitialSpace() {
  if (!followingBottom_ && bottom_ <= 0) setBottomSpacer(initialBottomSpace());
}

void SendAnchorScrollCoordinator::clear() {
  const double keptTop = keepTopSpacer_ ? top_ : 0;
  if (!anchoredId_ && std::abs(top_ - keptTop) <= 1 && bottom_ == 0) return;
  anchoredId_.reset();
  top_ = keptTop;
  bottom_ = 0;
  anchored_ = false;
  followingBottom_ = false;
  anchorScrollRunning_ = false;
  anchorScrollScheduled_ = false;
  springScheduled_ = false;
  bottomFollowScheduled_ = false;
  calibrationScheduled_ = false;
  ++generation_;
  notifyChanged();
}

void SendAnchorScrollCoordinator::notifyChanged() {
  // The properties always tell their bindings; the screen's own redraw only while it shows.
  emit spacersChanged();
  if (shown() && redraw_) redraw_();
}

}  // namespace dorvane
