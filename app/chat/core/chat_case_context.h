#pragma once

// Where a chat screen's case and working folder come from: the selected case, the case that holds the shown
// conversation, the working folder the engine's session list records for a session; and the session list a
// sent message makes stale.
#include <optional>

#include <QString>

#include "cases/case_holders.h"

namespace dorvane {

class ChatCaseContext {
 public:
  virtual ~ChatCaseContext() = default;

  virtual std::optional<QString> selectedCaseId() const = 0;
  virtual std::optional<CaseInfo> selectedCase() const = 0;
  // The selected case while the chat shows a draft, else the case whose sessions include the shown one.
  virtual std::optional<CaseInfo> currentSessionCase() const = 0;
  // The working folder the case sessions list records for a session, none when not listed.
  virtual std::optional<QString> caseSessionFolder(const QString& sessionId) const = 0;
  virtual void markSessionListStale() = 0;
};

}  // namespace dorvane
