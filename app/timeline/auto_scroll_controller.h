#pragma once

// Follows the end of a scroll view while content streams in, but only while the reader is already near the
// end: a reader who has scrolled up is never pulled back down.
#include <chrono>
#include <memory>
#include <optional>

#include <QObject>

namespace dorvane {

class AppTimer;
class Clock;
class FrameScheduler;
class ScrollPort;

class AutoScrollController : public QObject {
  Q_OBJECT

 public:
  static constexpr double kFollowDistance = 120;
  static constexpr std::chrono::milliseconds kMinInterval{120};
  static constexpr std::chrono::milliseconds kAnimation{180};
  static constexpr std::chrono::milliseconds kRetryDelay{80};
  static constexpr int kRetries = 3;
  // How long after its last change settling content is still held at the end.
  static constexpr std::chrono::milliseconds kSettleHold{3000};

  AutoScrollController(ScrollPort& scroll, FrameScheduler& frames, Clock& clock, QObject* parent = nullptr);
  ~AutoScrollController() override;

  bool isFollowing() const { return following_; }
  // Settling content is held at the end (holdEndWhileSettling).
  bool isHolding() const { return holding(); }

  // The scroll view moved: following exactly while within the follow distance of the end.
  void handleScrollChanged();
  // The view was left at its end by something other than a movement of its own (the reader, or the list moving
  // itself into its range), though the end has moved on since: it follows, and keeps the rows below it.
  void endReached();
  // While following, and at most once per 120 ms: scroll to the end after the next frame, then up to three
  // more times about every 80 ms, catching content that keeps growing.
  void scrollToBottom();
  // Content came with nothing running (a conversation opened from the history, a long reply read on a worker
  // thread): its height changes a while longer (rows measured once drawn, formulas typeset). A reader at the end is
  // held there through those changes (extentChanged), until none came for kSettleHold or the reader scrolls away.
  void holdEndWhileSettling();
  // The range the view scrolls in changed.
  void extentChanged();
  // Drops the follow under way (its next frame's scroll and its remaining tries) and the hold: another scroller
  // has the view.
  void cancel();
  void dispose();

 private:
  void scheduleScroll(int retries);
  void retry(int retries);
  bool holding() const;
  bool atEnd() const;
  // At the end at once, when following and no movement of the view's own runs.
  void keepAtEnd();
  // While following at the end, the rows below the view stay built (ScrollPort::keepRowsBelow).
  void keepRowsBelowAtEnd();

  ScrollPort& scroll_;
  FrameScheduler& frames_;
  Clock& clock_;
  bool following_ = true;
  std::optional<std::chrono::milliseconds> lastStart_;
  std::optional<std::chrono::milliseconds> holdUntil_;
  std::unique_ptr<AppTimer> retryTimer_;
  int pendingRetries_ = 0;
  // A cancel makes the scroll scheduled before it stale.
  int generation_ = 0;
};

}  // namespace dorvane
