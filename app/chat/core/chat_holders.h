#pragma once

// The chat's small application-wide holders: the session key the chat destination shows, the sets of
// sessions with a run in flight, finished while not looked at, and opened for automation runs, and the signal
// counters screens raise to make others react. Each setter that gets the value already held notifies nobody;
// sets are replaced, never changed in place.
#include <QObject>
#include <QSet>
#include <QString>

namespace dorvane {

class ChatHolders : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString sessionKey READ sessionKey WRITE setSessionKey NOTIFY sessionKeyChanged)
  Q_PROPERTY(int newSessionSignal READ newSessionSignal NOTIFY newSessionSignalChanged)
  Q_PROPERTY(int draftWorkspaceResetSignal READ draftWorkspaceResetSignal NOTIFY draftWorkspaceResetSignalChanged)
  Q_PROPERTY(int taskSessionRecycleSignal READ taskSessionRecycleSignal NOTIFY taskSessionRecycleSignalChanged)
  Q_PROPERTY(int inputDraftFlushSignal READ inputDraftFlushSignal NOTIFY inputDraftFlushSignalChanged)

 public:
  explicit ChatHolders(QObject* parent = nullptr);

  // An engine session id, or "__draft__" for the home draft (the initial value).
  const QString& sessionKey() const { return sessionKey_; }
  void setSessionKey(const QString& key);

  const QSet<QString>& streamingSessions() const { return streaming_; }
  void setStreamingSessions(const QSet<QString>& sessions);
  const QSet<QString>& completedSessions() const { return completed_; }
  void setCompletedSessions(const QSet<QString>& sessions);
  const QSet<QString>& ephemeralTaskSessions() const { return ephemeralTasks_; }
  void setEphemeralTaskSessions(const QSet<QString>& sessions);

  // Counters whose value means nothing: listeners react to the change.
  int newSessionSignal() const { return newSession_; }
  void raiseNewSessionSignal();
  int draftWorkspaceResetSignal() const { return draftWorkspaceReset_; }
  void raiseDraftWorkspaceResetSignal();
  int taskSessionRecycleSignal() const { return taskSessionRecycle_; }
  void raiseTaskSessionRecycleSignal();
  // Every input bar writes its input into the drafts store when this changes (raised before logout).
  int inputDraftFlushSignal() const { return inputDraftFlush_; }
  void raiseInputDraftFlushSignal();

 signals:
  void sessionKeyChanged(const QString& previous, const QString& current);
  void streamingSessionsChanged(const QSet<QString>& previous, const QSet<QString>& current);
  void completedSessionsChanged(const QSet<QString>& previous, const QSet<QString>& current);
  void ephemeralTaskSessionsChanged(const QSet<QString>& previous, const QSet<QString>& current);
  void newSessionSignalChanged();
  void draftWorkspaceResetSignalChanged();
  void taskSessionRecycleSignalChanged();
  void inputDraftFlushSignalChanged();

 private:
  QString sessionKey_;
  QSet<QString> streaming_;
  QSet<QString> completed_;
  QSet<QString> ephemeralTasks_;
  int newSession_ = 0;
  int draftWorkspaceReset_ = 0;
  int taskSessionRecycle_ = 0;
  int inputDraftFlush_ = 0;
};

}  // namespace dorvane
