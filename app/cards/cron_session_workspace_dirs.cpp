/*
 * Keeps one folder per session id and signals real changes; a different folder for a known id
 * replaces the old one.
 */
#include "cards/cron_session_workspace_dirs.h"

namespace dorvane {

bool CronSessionWorkspaceDirs::record(const QString& sessionId, const QString& folder) {
  const QString id = sessionId.trimmed();
  const QString dir = folder.trimmed();
  if (id.isEmpty() || dir.isEmpty()) return false;
  const auto it = dirs_.constFind(id);
  if (it != dirs_.constEnd() && it.value() == dir) return false;
  QMap<QString, QString> copy = dirs_;
  copy.insert(id, dir);
  // Stored before the signal, so a slot that reads dirs() already sees the new entry.
  dirs_ = std::move(copy);
  emit changed();
  return true;
}

}  // namespace dorvane
