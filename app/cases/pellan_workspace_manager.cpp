/*
 * Records the trimmed active folder and brings the runtime in line with the stored access token,
 * stopping clients before the runtime when the token is gone.
 */
#include "cases/pellan_workspace_manager.h"

#include "backend/preferences.h"
#include "backend/sorvell_service.h"
#include "cases/pellan_runtime.h"

namespace dorvane {

QCoro::Task<void> PellanWorkspaceManager::switchTo(std::optional<QString> folder) {
  activeFolder_ = folder.value_or(QString()).trimmed();
  co_return;
}

QCoro::Task<void> PellanWorkspaceManager::stopAll() { co_return; }

QCoro::Task<void> PellanWorkspaceManager::stop(QString folder) {
  // No clients in this form; the active folder stays what the selected case says.
  (void)folder;
  co_return;
}

QCoro::Task<bool> refreshPellanRuntimeIfNeeded(const Preferences& preferences, PellanRuntime& runtime,
                                               PellanWorkspaceManager& workspaces) {
  const QString token = preferences.getString(QString::fromLatin1(kSorvellAuthTokenKey)).value_or(QString());
  if (token.isEmpty()) {
    co_await workspaces.stopAll();
    co_await runtime.dispose();
    co_return false;
  }
  // A ready runtime with the same token is left alone, so repeated calls do not restart it; a
  // changed token or a runtime that is not ready goes through dispose and initialize.
  if (runtime.isReady() && runtime.token() == token) co_return true;
  co_await runtime.dispose();
  co_return co_await runtime.initialize(token);
}

}  // namespace dorvane
