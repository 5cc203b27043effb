#pragma once

// What one send hands from the composer to the screen and the controller: the content blocks (attachments in
// order, then the text), the trimmed text, the attachment references and the message's display parts.
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "conversation/chat_entry.h"
#include "engine_client/content_block.h"

namespace dorvane {

struct ChatInputPayload {
  QList<BorvikContentBlock> blocks;
  QString text;
  QList<AttachmentRef> attachments;
  QList<UserMessagePart> parts;
  bool operator==(const ChatInputPayload&) const = default;
};

// None when the trimmed text is empty and there is no attachment.
std::optional<ChatInputPayload> buildChatInputPayload(const QString& text, const QStringList& attachments);

}  // namespace dorvane
