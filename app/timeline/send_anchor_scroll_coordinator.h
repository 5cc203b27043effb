#pragma once

// Keeps a sent message near the top of the timeline while its answer grows: the message is scrolled to 30
// pixels under the viewport's top over a spacer below the last entry, the spacer then shrinks as the answer
// grows under it, and once the answer reaches the bottom the spacer goes and the view follows the end until
// the run ends. The first message of a new chat is already at the top: a top spacer of at most 30 puts it 30
// pixels under the viewport's top, and stays after the run.
//
// All measuring happens after a drawn frame (FrameScheduler), on the boxes of the registered items
// (TimelineGeometry); each kind of deferred step waits at most once at a time and checks again, when it runs,
// that the screen is shown and that its anchor is still the anchor.
#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "conversation/chat_entry_list.h"
#include "conversation/chat_session_state.h"

namespace dorvane {

class FrameScheduler;
class ScrollPort;
class TimelineGeometry;

class SendAnchorScrollCoordinator : public QObject {
  Q_OBJECT
  Q_PROPERTY(double topSpacerHeight READ topSpacerHeight NOTIFY spacersChanged)
  Q_PROPERTY(double bottomSpacerHeight READ bottomSpacerHeight NOTIFY spacersChanged)
  Q_PROPERTY(QString viewportKey READ viewportKey CONSTANT)

 public:
  static constexpr double kAnchorInset = 30;
  // Below this free space under the answer, the view follows the end instead.
  static constexpr double kFollowThreshold = 12;
  static constexpr int kRetries = 3;
  // Frames after a state change in which rows above an anchored message that change height (built and measured
  // only as the list moves near them, formulas typeset late) still bring it back under the top.
  static constexpr int kSettleFrames = 8;

  enum class State { idle, anchoring, anchored, followingBottom };

  // `isShown`: whether the owning screen still shows; `redraw` (may be empty): asked for on every accepted
  // spacer change while shown.
  SendAnchorScrollCoordinator(std::function<bool()> isShown, std::function<void()> redraw, ScrollPort& scroll,
                              FrameScheduler& frames, const TimelineGeometry& geometry, QObject* parent = nullptr);

  // Every change of the session's state. True when the coordinator handles the scrolling for this change (the
  // caller then does not follow the end itself). `initialNewChat`: the run is busy, the current round is 0 and
  // the only entry is a user message.
  bool sync(const ChatSessionState& state, bool initialNewChat);

  QString viewportKey() const;
  // The key under which the timeline registers an entry's delegate.
  Q_INVOKABLE QString entryKeyFor(const QString& entryId) const;
  double topSpacerHeight() const { return top_; }
  double bottomSpacerHeight() const { return bottom_; }

  State state() const;
  const std::optional<QString>& anchoredEntryId() const { return anchoredId_; }

 signals:
  void spacersChanged();

 private:
  bool shown() const { return isShown_ && isShown_(); }
  double viewportHeight() const;
  double initialBottomSpace() const;
  void anchor(const QString& id, bool initialNewChat);
  void scheduleInitialCalibration(const QString& id, int retries);
  void scheduleAnchorScroll(const QString& id, int retries);
  void positionAnchor(const QString& id);
  void scheduleSpringUpdate();
  void springUpdate();
  // Scrolls the anchored message back by `drift`, the distance the list moved it from its place.
  void restoreAnchor(double drift);
  void scheduleBottomFollow(int retries);
  void setTopSpacer(double height, double tolerance = 1);
  void setBottomSpacer(double height, bool force = false);
  void ensureInitialSpace();
  void clear();
  void notifyChanged();
  // Runs `step` after the next frame unless a clear happened meanwhile.
  void afterFrame(std::function<void()> step);

  std::function<bool()> isShown_;
  std::function<void()> redraw_;
  ScrollPort& scroll_;
  FrameScheduler& frames_;
  const TimelineGeometry& geometry_;

  ChatEntryList entries_;
  std::optional<QString> anchoredId_;
  double top_ = 0;
  double bottom_ = 0;
  bool anchored_ = false;
  bool followingBottom_ = false;
  bool keepTopSpacer_ = false;
  bool anchorScrollRunning_ = false;
  bool anchorScrollScheduled_ = false;
  bool springScheduled_ = false;
  bool bottomFollowScheduled_ = false;
  bool calibrationScheduled_ = false;
  // Further spring updates a displaced message may take to get back in place, per state change.
  int restoreRetries_ = 0;
  // A clear makes every step scheduled before it stale.
  int generation_ = 0;
};

}  // namespace dorvane
