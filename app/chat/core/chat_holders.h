#pragma once

// The chat's small application-wide holders: the session key the chat destination shows, the sets of
// sessions with a run in flight, finished while not looked at, and opened for automation runs, and the requests
// screens raise to make others react. Each setter that gets the value already held notifies nobody; sets are
// replaced, never changed in place.
#include <QObject>
#include <QSet>
#include <QString>

namespace dorvane {

class ChatHolders : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString sessionKey READ sessionKey WRITE setSessionKey NOTIFY sessionKeyChanged)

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

  // Requests to whoever listens, raised within the writer's group of holder writes.
  // Home-draft screens drop their chosen working folder (a case was deselected, the default folder chosen).
  void requestDraftWorkspaceReset() { emit draftWorkspaceResetRequested(); }
  // Task sessions were released: the chat host drops their screens unless they still run.
  void announceTaskSessionsRecycled() { emit taskSessionsRecycled(); }
  // Every input bar writes its input into the drafts store now (raised before logout).
  void requestInputDraftFlush() { emit inputDraftFlushRequested(); }

 signals:
  void sessionKeyChanged(const QString& previous, const QString& current);
  void streamingSessionsChanged(const QSet<QString>& previous, const QSet<QString>& current);
  void ephemeralTaskSessionsChanged(const QSet<QString>& previous, const QSet<QString>& current);
  void draftWorkspaceResetRequested();
  void taskSessionsRecycled();
  void inputDraftFlushRequested();

 private:
  QString sessionKey_;
  QSet<QString> streaming_;
  QSet<QString> completed_;
  QSet<QString> ephemeralTasks_;
};

}  // namespace dorvane
