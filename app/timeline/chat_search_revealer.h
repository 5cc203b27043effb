#pragma once

// Brings the active search match into view: the active mark at 0.32 of the viewport once it is laid out; while
// its entry is not built (far away in a long conversation), coarse jumps toward the entry's share of the scroll
// range let the list build it; as a last resort the entry itself at 0.18.
#include <functional>

#include <QObject>
#include <QString>

#include "conversation/chat_entry_list.h"

namespace dorvane {

class FrameScheduler;
class ScrollPort;
class TimelineGeometry;

class ChatSearchRevealer : public QObject {
  Q_OBJECT

 public:
  static constexpr double kMarkAlignment = 0.32;
  static constexpr double kEntryAlignment = 0.18;
  static constexpr int kMarkAttempts = 10;
  static constexpr int kEntryRetries = 5;
  // Frames after the mark was brought into view in which rows near it that change height (built and measured only
  // once the list is there) still bring it back to its place, unless the view was scrolled meanwhile.
  static constexpr int kSettleFrames = 8;

  ChatSearchRevealer(std::function<bool()> isShown, ScrollPort& scroll, FrameScheduler& frames,
                     const TimelineGeometry& geometry, QObject* parent = nullptr);

  // After the next frame, reveals the active match of entry `entryId`; a later call replaces an earlier one
  // still under way.
  void revealActiveMatch(const ChatEntryList& entries, const QString& entryId);

 private:
  void tryMark(int attempt);
  void tryEntry(int retries);
  // Keeps the placed mark where it was placed for `frames` more frames while the view stays at `offset`.
  void holdMark(int frames, double offset);
  void coarseScrollTowardEntry();
  bool current(int generation) const { return generation == generation_; }
  void nextFrame(std::function<void()> step);
  bool shown() const { return isShown_ && isShown_(); }

  std::function<bool()> isShown_;
  ScrollPort& scroll_;
  FrameScheduler& frames_;
  const TimelineGeometry& geometry_;
  ChatEntryList entries_;
  QString entryId_;
  int generation_ = 0;
};

}  // namespace dorvane
