/*
 * Packs three chat actions into callbacks that capture the objects they act on.
 */
#include "shell/expert_draft_ports.h"

#include <QPointer>

#include "chat/composer/chat_input_drafts.h"
#include "chat/core/chat_holders.h"
#include "chat/core/chat_services.h"
#include "chat/workspace/chat_destination.h"
#include "chat/workspace/chat_workspace_host.h"
#include "conversation/chat_texts.h"

namespace dorvane {

ExpertDraftPorts expertDraftPortsFor(ChatServices& chat, ChatDestination& destination) {
  ChatInputDraftsNotifier& drafts = chat.drafts();
  ChatHolders& holders = chat.holders();
  // Null for another host type, and again once the host is destroyed; startFreshDraft then does
  // nothing. The drafts and holders are captured as plain references and must outlive the ports.
  QPointer<ChatWorkspaceHost> host = qobject_cast<ChatWorkspaceHost*>(destination.hostObject());
  return {.removeHomeDraftInput = [&drafts] { drafts.remove(QString::fromLatin1(kDraftSessionKey)); },
          .setChatSessionKey = [&holders](const QString& key) { holders.setSessionKey(key); },
          .startFreshDraft = [host] {
            if (host) host->startFreshDraft();
          }};
}

}  // namespace dorvane
