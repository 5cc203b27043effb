#pragma once

// The chat's case context read from the application's holders: the case holders, the chat's session key and
// the engine's session list (none in a test without an engine: nothing recorded, nothing to mark stale).
#include "chat/core/chat_case_context.h"

namespace dorvane {

class ChatHistoryLists;
class ChatHolders;

class HeldChatCaseContext final : public ChatCaseContext {
 public:
  HeldChatCaseContext(const CaseHolders& cases, const ChatHolders& chat, ChatHistoryLists* lists = nullptr)
      : cases_(cases), chat_(chat), lists_(lists) {}

  std::optional<QString> selectedCaseId() const override;
  std::optional<CaseInfo> selectedCase() const override;
  std::optional<CaseInfo> currentSessionCase() const override;
  std::optional<QString> caseSessionFolder(const QString& sessionId) const override;
  void markSessionListStale() override;

 private:
  const CaseHolders& cases_;
  const ChatHolders& chat_;
  ChatHistoryLists* lists_;
};

}  // namespace dorvane
