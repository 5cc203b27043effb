/*
 * Forwards the state of the chat and case holders into a SessionWorkspaceDir: the session key with
 * its case folder, the case folder alone, and the session list. Holder signals drive each push,
 * and the constructor ends with a push of its own, because a new connection reports nothing about
 * values already present. The holders and the target are referred to, not owned.
 */
#include "chat/workspace/session_workspace_dir_binding.h"

#include "cards/session_workspace_dir.h"
#include "cases/case_holders.h"
#include "chat/core/chat_case_context.h"
#include "chat/core/chat_history_lists.h"
#include "chat/core/chat_holders.h"
#include "conversation/chat_texts.h"

namespace dorvane {

SessionWorkspaceDirBinding::SessionWorkspaceDirBinding(Sources sources, SessionWorkspaceDir& dir, QObject* parent)
    : QObject(parent), sources_(sources), dir_(dir) {
  const auto pushKey = [this] {
    const QString key = sources_.chat.sessionKey();
    const std::optional<CaseInfo> sessionCase = sources_.caseContext.currentSessionCase();
    // A new key is computed once, with the case it belongs to.
    dir_.setSession(key, isDraftChatSessionKey(key),
                    sessionCase ? std::optional<QString>(sessionCase->workspaceDir) : std::nullopt);
  };
  // With `this` as the context object the connection ends with the binding, so the lambda cannot
  // run on a destroyed one.
  connect(&sources_.chat, &ChatHolders::sessionKeyChanged, this, pushKey);
  connect(&sources_.cases, &CaseHolders::selectedCaseIdChanged, this, &SessionWorkspaceDirBinding::pushCase);
  connect(&sources_.cases, &CaseHolders::casesChanged, this, &SessionWorkspaceDirBinding::pushCase);
  if (sources_.lists) {
    connect(sources_.lists, &ChatHistoryLists::caseChatSessionsChanged, this,
            &SessionWorkspaceDirBinding::pushSessionList);
  }
  // The list goes in before the key, so whatever folders it holds are already in dir_ when
  // setSession is called.
  pushSessionList();
  pushKey();
}

void SessionWorkspaceDirBinding::pushCase() {
  const std::optional<CaseInfo> sessionCase = sources_.caseContext.currentSessionCase();
  // nullopt means there is no current case; a case whose folder is empty still arrives as an empty
  // string, so the two stay distinct.
  dir_.setSessionCaseFolder(sessionCase ? std::optional<QString>(sessionCase->workspaceDir) : std::nullopt);
}

void SessionWorkspaceDirBinding::pushSessionList() {
  if (!sources_.lists) return;
  const ChatHistoryList& sessions = sources_.lists->caseChatSessions();
  RecordedSessionFolders folders;
  if (sessions.hasValue()) {
    QList<RecordedSessionFolder> recorded;
    for (const ChatHistorySession& session : sessions.value()) {
      // A session without a recorded folder stays in the list with an empty string instead of
      // being dropped.
      recorded.append({session.sessionId, session.workspaceDir.value_or(QString())});
    }
    folders = RecordedSessionFolders::ofValue(std::move(recorded));
  }
  if (sessions.isLoading()) folders = folders.refreshing();
  if (sessions.hasError()) folders = folders.failed(sessions.error());
  dir_.setSessionList(folders);
}

}  // namespace dorvane
