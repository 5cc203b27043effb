#pragma once

// Plays a loaded conversation back as if it happened now: replies and thinking appear a few code points at a
// time (at most 300 steps, 10 ms apart), each ordinary tool call shows as running for 2 s and then as done,
// and every other entry appears after a 350 ms pause. It only produces the lists to show (visibleEntries);
// the session's real entries are never touched.
//
// All waits run on the injected clock. A stop, a new start or disposal ends a running replay at once, even in
// the middle of a wait.
#include <chrono>
#include <memory>
#include <optional>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "conversation/chat_entry_list.h"
#include "common/completion.h"

namespace dorvane {

class AppTimer;
class Clock;

class ChatHistoryReplayController : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTextStep{10};
  static constexpr std::chrono::milliseconds kRunningToolCall{2000};
  static constexpr std::chrono::milliseconds kPause{350};
  static constexpr int kMaxTextSteps = 300;

  explicit ChatHistoryReplayController(Clock& clock, QObject* parent = nullptr);
  ~ChatHistoryReplayController() override;

  bool isReplaying() const { return replaying_; }
  const ChatEntryList& visibleEntries() const { return visible_; }

  // Completes when the replay has ended: finished, stopped or superseded by another start. No entries, or a
  // disposed controller: nothing happens.
  QCoro::Task<void> start(ChatEntryList entries);
  // Ends a running replay and shows the whole list.
  void stop();
  // Ends everything; nothing starts or notifies afterwards.
  void dispose();

 signals:
  // After every change of the visible list or of the replaying flag.
  void changed();

 private:
  bool isCurrent(int generation) const { return !disposed_ && replaying_ && generation_ == generation; }
  // Waits while the replay stays current.
  QCoro::Task<void> wait(int generation, std::chrono::milliseconds duration);
  void wakeWaiter();
  void put(ChatEntryPtr entry);
  void notify();
  QCoro::Task<void> replayText(int generation, ChatEntryPtr entry);
  QCoro::Task<void> replayGroup(int generation, ChatEntryPtr entry);

  Clock& clock_;
  // One timer for every wait: it fires into the waiting replay, which may start it again at once.
  std::unique_ptr<AppTimer> timer_;
  std::optional<Completion<void>> waiting_;
  ChatEntryList source_;
  ChatEntryList visible_;
  int generation_ = 0;
  bool replaying_ = false;
  bool disposed_ = false;
};

}  // namespace dorvane
