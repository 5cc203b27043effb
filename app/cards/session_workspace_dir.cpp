/*
 * Works out one folder from four inputs: session key, case folder, automation map and session
 * list. Each setter drops an unchanged value and stores a new one; recompute() then walks the
 * sources in order of rank and notes in reads_ how far it got. The map's change handler and
 * setSessionList() consult reads_ to skip inputs the current folder does not depend on.
 */
#include "cards/session_workspace_dir.h"

#include "backend/local_paths.h"
#include "cards/cron_session_workspace_dirs.h"
#include "common/clock.h"

namespace dorvane {

SessionWorkspaceDir::SessionWorkspaceDir(Clock& clock, CronSessionWorkspaceDirs& cron, QProcessEnvironment environment,
                                         QObject* parent)
    : QObject(parent), clock_(clock), cron_(cron), environment_(std::move(environment)),
      key_(QStringLiteral("__draft__")) {
  cronConnection_ = connect(&cron_, &CronSessionWorkspaceDirs::changed, this, [this] {
    // Reads::sessionList passes too: the map was looked up before the list, so a new entry can
    // outrank a recorded folder.
    if (reads_ != Reads::caseOnly) recompute();
  });
  recompute();
}

// QObject drops its connections only after this class's members are destroyed; cutting this one
// first keeps the handler off them.
SessionWorkspaceDir::~SessionWorkspaceDir() { disconnect(cronConnection_); }

void SessionWorkspaceDir::setSessionKey(const QString& key, bool isDraft) {
  if (key == key_ && isDraft == draft_) return;
  key_ = key;
  draft_ = isDraft;
  // Listeners of this signal still read the old folder; it is recomputed afterwards.
  emit sessionKeyChanged();
  recompute();
}

void SessionWorkspaceDir::setSession(const QString& key, bool isDraft, const std::optional<QString>& caseFolder) {
  const bool keyChanged = key != key_ || isDraft != draft_;
  if (!keyChanged && caseFolder == caseFolder_) return;
  key_ = key;
  draft_ = isDraft;
  caseFolder_ = caseFolder;
  if (keyChanged) emit sessionKeyChanged();
  recompute();
}

void SessionWorkspaceDir::setSessionCaseFolder(const std::optional<QString>& folder) {
  if (folder == caseFolder_) return;
  caseFolder_ = folder;
  recompute();
}

void SessionWorkspaceDir::setSessionList(const RecordedSessionFolders& sessions) {
  if (sessions == sessions_) return;
  // Stored even when not read, so the next recompute() finds the latest list.
  sessions_ = sessions;
  if (reads_ == Reads::sessionList) recompute();
}

QString SessionWorkspaceDir::defaultFolder() const {
  return buildDefaultWorkspaceDirectory(clock_.now(), environment_);
}

void SessionWorkspaceDir::recompute() {
  QString folder;
  // Trimming only decides whether the folder is blank; " /cases/a " is kept with its spaces.
  if (caseFolder_ && !caseFolder_->trimmed().isEmpty()) {
    reads_ = Reads::caseOnly;
    folder = *caseFolder_;
  } else {
    const QString key = key_.trimmed();
    const QString automation = cron_.dirs().value(key).trimmed();
    if (!automation.isEmpty()) {
      reads_ = Reads::automation;
      folder = automation;
    } else if (draft_) {
      // A draft's default rests on the map having no entry for the key, so a change of the map
      // must recompute it.
      reads_ = Reads::automation;
      folder = defaultFolder();
    } else {
      reads_ = Reads::sessionList;
      // A refresh keeps the folders it had (the value would otherwise flip to a new default folder and back).
      if (!sessions_.hasError() && sessions_.hasValue()) {
        for (const RecordedSessionFolder& session : sessions_.value()) {
          if (session.sessionId == key && !session.folder.trimmed().isEmpty()) {
            folder = session.folder;
            break;
          }
        }
      }
      if (folder.isEmpty()) folder = defaultFolder();
    }
  }
  if (folder == folder_) return;
  folder_ = folder;
  emit folderChanged();
}

}  // namespace dorvane
