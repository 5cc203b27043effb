#pragma once

// The chat's application-wide parts, made once by the application root: the holders, the session summaries
// with their sync, the input drafts, the session history lists and the controller registry.
//
//   ChatServices chat({.client = client, .clientInitialized = [&] { return client.isInitialized(); }, …});
//   auto lease = chat.controllers().acquire({.sessionRef = key});
//   co_await chat.flushPendingSaves();   // in the exit sequence
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat/core/chat_controller_registry.h"
#include "chat/core/chat_history_lists.h"
#include "chat/core/chat_holders.h"
#include "chat/composer/chat_input_drafts.h"
#include "chat/core/chat_session_summaries.h"
#include "chat/core/chat_session_summary_sync.h"

namespace dorvane {

class Clock;
class EngineClient;
class Preferences;
class SorvellService;
class TrackingService;

class ChatServices {
 public:
  struct Options {
    EngineClient& client;
    std::function<bool()> clientInitialized;
    Clock& clock;
    Preferences& preferences;
    SorvellService* sorvell = nullptr;    // null: no silent token refresh
    TrackingService* tracking = nullptr;  // null: nothing tracked
    // The engine's model reference of a model id.
    ChatSessionController::ModelReference modelReference = nullptr;
    // Pushes the engine's model configuration again (after a silent token refresh).
    std::function<QCoro::Task<bool>()> refreshEngineConfig = nullptr;
  };

  explicit ChatServices(Options options);
  ~ChatServices();

  ChatHolders& holders() { return *holders_; }
  ChatSessionSummariesNotifier& summaries() { return *summaries_; }
  ChatSessionSummarySync& summarySync() { return *summarySync_; }
  ChatInputDraftsNotifier& drafts() { return *drafts_; }
  ChatHistoryLists& historyLists() { return *historyLists_; }
  ChatControllerRegistry& controllers() { return *controllers_; }

  // Writes what waits to be saved: the summaries, then the input drafts.
  QCoro::Task<void> flushPendingSaves();

 private:
  std::unique_ptr<ChatHolders> holders_;
  std::unique_ptr<ChatSessionSummariesNotifier> summaries_;
  std::unique_ptr<ChatSessionSummarySync> summarySync_;
  std::unique_ptr<ChatInputDraftsNotifier> drafts_;
  std::unique_ptr<ChatHistoryLists> historyLists_;
  std::unique_ptr<ChatControllerRegistry> controllers_;
};

}  // namespace dorvane
