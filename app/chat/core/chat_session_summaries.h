#pragma once

// The application-wide summaries of chat sessions, by session id. The interesting ones (unread or running)
// are kept in the preferences under "chat_session_summaries_v1", so unread markers survive a restart: restored
// once at start, saved 600 ms after the last change (at most 200, newest activity first), flushed at exit,
// cleared at logout. A save never runs before the restore has read the stored value.
#include <chrono>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "chat/core/chat_session_summary.h"
#include "common/completion.h"

namespace dorvane {

class AppTimer;
class Clock;
class Preferences;

class ChatSessionSummariesNotifier : public QObject {
  Q_OBJECT

 public:
  static constexpr char kPreferenceKey[] = "chat_session_summaries_v1";
  static constexpr std::chrono::milliseconds kSaveDelay{600};
  static constexpr int kStoredLimit = 200;

  // Starts the restore at once.
  ChatSessionSummariesNotifier(Preferences& preferences, Clock& clock, QObject* parent = nullptr);
  ~ChatSessionSummariesNotifier() override;

  const ChatSessionSummaryMap& summaries() const { return state_; }
  bool isLoaded() const { return loaded_; }

  // The restore: started by the first call, the same operation afterwards.
  QCoro::Task<void> load();
  // Puts the summary under its session id (a new id goes last) and schedules a save. An unchanged summary
  // changes nothing.
  void upsert(ChatSessionSummary summary);
  void remove(const QString& sessionId);
  // Saves now, unless the restore has not finished (then nothing is written).
  QCoro::Task<void> flushPendingSave();
  // At logout: empties the map and removes the stored value.
  QCoro::Task<void> clear();
  // A save still pending is written (not awaited); nothing changes afterwards.
  void dispose();

  // The summaries worth storing, newest activity first (those without a time last), at most 200.
  static std::vector<ChatSessionSummary> persistable(const ChatSessionSummaryMap& summaries);

 signals:
  void summariesChanged(const dorvane::ChatSessionSummaryMap& previous, const dorvane::ChatSessionSummaryMap& current);

 private:
  QCoro::Task<void> restore();
  void publish(ChatSessionSummaryMap next);
  void scheduleSave();
  QCoro::Task<void> saveWhenLoaded();
  QCoro::Task<void> write();

  Preferences& preferences_;
  std::unique_ptr<AppTimer> saveTimer_;
  ChatSessionSummaryMap state_;
  std::optional<Completion<void>> load_;
  bool loaded_ = false;
  bool mounted_ = true;
};

}  // namespace dorvane
