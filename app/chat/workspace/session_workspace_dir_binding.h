#pragma once

// Keeps the cards' working folder of the conversation on screen fed from the chat's holders: the session key
// (and whether it is a draft's), the case of the current session and the engine's session list with the
// folders it recorded. Connected once, by the chat destination.
#include <QObject>

namespace dorvane {

class CaseHolders;
class ChatCaseContext;
class ChatHistoryLists;
class ChatHolders;
class SessionWorkspaceDir;

class SessionWorkspaceDirBinding : public QObject {
  Q_OBJECT

 public:
  struct Sources {
    ChatHolders& chat;
    CaseHolders& cases;
    ChatCaseContext& caseContext;
    ChatHistoryLists* lists = nullptr;  // none in tests without an engine: the list never arrives
  };

  SessionWorkspaceDirBinding(Sources sources, SessionWorkspaceDir& dir, QObject* parent = nullptr);

 private:
  void pushCase();
  void pushSessionList();

  Sources sources_;
  SessionWorkspaceDir& dir_;
};

}  // namespace dorvane
