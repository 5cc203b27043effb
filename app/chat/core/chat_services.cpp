/*
 * Builds the chat's shared parts in dependency order and hands the controller registry what its
 * controllers need. The holders come first because the summary sync and the history lists refer to
 * them. The engine client and clock are passed on as pointers, so they must outlive this object.
 */
#include "chat/core/chat_services.h"

#include "chat/core/chat_auth_refresher.h"

namespace dorvane {

ChatServices::ChatServices(Options options)
    : holders_(std::make_unique<ChatHolders>()),
      summaries_(std::make_unique<ChatSessionSummariesNotifier>(options.preferences, options.clock)),
      summarySync_(std::make_unique<ChatSessionSummarySync>(*summaries_, *holders_)),
      drafts_(std::make_unique<ChatInputDraftsNotifier>(options.preferences, options.clock)),
      historyLists_(std::make_unique<ChatHistoryLists>(options.client, options.clientInitialized, *holders_)) {
  ChatControllerRegistry::Services services;
  services.controller.client = &options.client;
  services.controller.clock = &options.clock;
  services.controller.modelReference = options.modelReference;
  services.controller.tracking = options.tracking;
  if (options.sorvell) {
    // Captured by value below, since options ends with the constructor while the refresher is
    // built later, on request.
    ChatAuthRefresherServices refresher{&options.preferences, options.sorvell, options.tracking,
                                        options.refreshEngineConfig};
    services.silentAuthRefresher = [refresher](const ChatControllerKey&) { return buildAuthTokenSilentRefresher(refresher); };
  }
  controllers_ = std::make_unique<ChatControllerRegistry>(std::move(services));
}

ChatServices::~ChatServices() = default;

// The drafts' save starts once the summaries' save has finished. This object must live until the
// task ends.
QCoro::Task<void> ChatServices::flushPendingSaves() {
  ChatInputDraftsNotifier& drafts = *drafts_;
  co_await summaries_->flushPendingSave();
  co_await drafts.flushPendingSave();
}

}  // namespace dorvane
