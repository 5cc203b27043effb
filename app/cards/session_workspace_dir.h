#pragma once

// The working folder of the conversation on screen: the case's folder, else the automation run's, else a fresh
// default folder for a draft, else the folder the engine recorded for the session (a fresh default folder until
// that list first loads, when it failed, or when it holds none).
//
// The assembly pushes the inputs (cards sits below cases and chat). The folder is recomputed only when an input
// that the last computation read changes: the session key and the case always, the automation map only when the
// case gave none, the session list only when the key is no draft's. So a draft's default folder keeps its time
// stamp until one of those changes.
#include <optional>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include "common/async_value.h"

namespace dorvane {

class Clock;
class CronSessionWorkspaceDirs;

// One engine session as listed, with the working folder the engine recorded for it (may be empty).
struct RecordedSessionFolder {
  QString sessionId;
  QString folder;
  bool operator==(const RecordedSessionFolder&) const = default;
};
using RecordedSessionFolders = AsyncValue<QList<RecordedSessionFolder>>;

class SessionWorkspaceDir : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
  Q_PROPERTY(QString sessionKey READ sessionKey NOTIFY sessionKeyChanged)

 public:
  // `environment` gives the home folder of default folders.
  SessionWorkspaceDir(Clock& clock, CronSessionWorkspaceDirs& cron,
                      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                      QObject* parent = nullptr);
  ~SessionWorkspaceDir() override;

  // Never empty.
  QString folder() const { return folder_; }
  QString sessionKey() const { return key_; }
  bool isDraftKey() const { return draft_; }

  // The session key on screen and whether it is a draft's key.
  void setSessionKey(const QString& key, bool isDraft);
  // The working folder of the current session's case (for a draft: the selected case) as stored; none without
  // a case.
  void setSessionCaseFolder(const std::optional<QString>& folder);
  // Both at once (a new key with its case): one computation.
  void setSession(const QString& key, bool isDraft, const std::optional<QString>& caseFolder);
  // The engine's session list.
  void setSessionList(const RecordedSessionFolders& sessions);

 signals:
  void folderChanged();
  void sessionKeyChanged();

 private:
  enum class Reads { caseOnly, automation, sessionList };
  void recompute();
  QString defaultFolder() const;

  Clock& clock_;
  CronSessionWorkspaceDirs& cron_;
  QProcessEnvironment environment_;
  QMetaObject::Connection cronConnection_;
  QString key_;
  bool draft_ = true;
  std::optional<QString> caseFolder_;
  RecordedSessionFolders sessions_;
  Reads reads_ = Reads::caseOnly;
  QString folder_;
};

}  // namespace dorvane
