/*
 * Declares one factory for each entry kind the tests need, with defaults for the parts a test
 * seldom checks. A conversation id can be given for user and reply entries; the other builders
 * leave it unset.
 */
#pragma once

// Short builders of timeline entries for table tests of the chat screen and the timeline.
#include <optional>

#include <QString>

#include "conversation/chat_entry.h"

namespace dorvane::testing {

ChatEntryPtr userEntry(const QString& id, const QString& text,
                       std::optional<QString> conversationId = std::nullopt);
ChatEntryPtr replyEntry(const QString& id, const QString& content,
                        std::optional<QString> conversationId = std::nullopt);
ChatEntryPtr systemEntry(const QString& id, SystemMessageType type, const QString& text = QString());
ChatEntryPtr thinkingEntry(const QString& id, const QString& content);
ChatEntryPtr cardEntry(const QString& id, const QString& title, const QString& summary,
                       const QString& cardType = QStringLiteral("legal_consult"));
// Makes a group of exactly one call; toolName names both the group and that call.
ChatEntryPtr toolGroupEntry(const QString& id, const QString& callId, const QString& toolName,
                            ToolCallStatus status);

}  // namespace dorvane::testing
