/*
 * Binds the session steps of the application root to the services that carry them out. Steps made
 * of one service call are lambdas that hand back that service's task, while the knowledge index
 * steps and the bootstrap go through small coroutines. The shell's steps are set in each case, the
 * chat's only when there is a chat.
 */
#include "shell/lifecycle/app_session_steps.h"

#include "backend/backend_services.h"
#include "chat/core/chat_services.h"
#include "shell/engine_control/borvik_model_config.h"
#include "shell/shell_services.h"

namespace dorvane {
namespace {

// The knowledge index after a token refresh: (re)started with the new token, then working on the selected
// case's folder, or on none when no case is selected; a selected case that is not in the list changes nothing.
QCoro::Task<void> refreshKnowledgeIndex(ShellServices& shell, Preferences& preferences) {
  co_await refreshPellanRuntimeIfNeeded(preferences, shell.pellanWorkspaces());
  const CaseHolders& cases = shell.caseHolders();
  const std::optional<QString> selected = cases.selectedCaseId();
  // An empty id counts as no selection, the same as a missing one.
  if (!selected || selected->isEmpty()) {
    co_await shell.pellanWorkspaces().switchTo(std::nullopt);
    co_return;
  }
  for (const CaseInfo& info : cases.cases()) {
    if (info.id == *selected) {
      co_await shell.pellanWorkspaces().switchTo(info.workspaceDir);
      // Ends the search at the first match, so the loop does not go on over the list after a
      // suspension in which it may have changed.
      co_return;
    }
  }
}

// The workspaces are stopped before the runtime is disposed of. If stopping them throws, the
// runtime is not disposed of and the caller gets the exception.
QCoro::Task<void> releaseKnowledgeIndex(ShellServices& shell) {
  co_await shell.pellanWorkspaces().stopAll();
  co_await shell.pellanRuntime().dispose();
}

QCoro::Task<RuntimeBootstrapResult> bootstrapRuntimes(RuntimeBootstrapService& runtimes,
                                                      RuntimeBootstrapService::ProgressCallback onProgress) {
  co_return co_await runtimes.bootstrap(std::move(onProgress));
}

}  // namespace

// The returned steps hold references to the shell, its tracking and preferences, and the plain
// chat pointer, so those services must outlive them. The lambdas are not coroutines themselves:
// what a suspended task needs is passed on as arguments and does not depend on the lambda object.
AppRoot::SessionSteps shellSessionSteps(BackendServices& backend, ShellServices& shell, ChatServices* chat) {
  TrackingService& tracking = backend.tracking();
  Preferences& preferences = backend.preferences();
  AppRoot::SessionSteps session;
  session.startup = [&shell] { return shell.startup().run(); };
  session.bootstrap = [&shell](RuntimeBootstrapService::ProgressCallback onProgress) {
    return bootstrapRuntimes(shell.runtimes(), std::move(onProgress));
  };
  session.applyRuntimes = [&shell, &tracking](RuntimeBootstrapResult result) {
    return applyRuntimeConfiguration(shell.engine(), shell.nodeRepl(), shell.plugins(), tracking, std::move(result));
  };
  session.firstModelPush = [&shell] { return shell.modelConfig().firstPush(); };
  session.refreshModelConfig = [&shell] { return shell.modelConfig().push(); };
  session.reloadThinkingLevels = [&shell] { return shell.thinkingLevels().reload(); };
  session.startAutomation = [&shell] { return shell.modelConfig().startAutomation(); };
  session.refreshKnowledgeIndex = [&shell, &preferences] { return refreshKnowledgeIndex(shell, preferences); };
  session.deactivateKnowledgeIndex = [&shell] { return shell.pellanWorkspaces().switchTo(std::nullopt); };
  session.releaseKnowledgeIndex = [&shell] { return releaseKnowledgeIndex(shell); };
  session.registerRemoteMcp = [&shell](QString userId) {
    return shell.mcp().registerRemoteServices(shell.engine(), std::move(userId));
  };
  session.resetRemoteMcp = [&shell] { shell.mcp().resetRemoteRegistration(); };
  // Without a chat its four steps keep the values SessionSteps gives them. Steps that do not need
  // the chat must be set above this line, or they would be lost as well.
  if (!chat) return session;
  session.raiseInputDraftFlush = [chat] { chat->holders().requestInputDraftFlush(); };
  session.flushAndDetachDrafts = [chat] { return chat->drafts().flushAndDetach(); };
  session.clearChatActivity = [chat] {
    chat->holders().setStreamingSessions({});
    chat->holders().setCompletedSessions({});
  };
  session.clearSessionSummaries = [chat] { return chat->summaries().clear(); };
  return session;
}

}  // namespace dorvane
