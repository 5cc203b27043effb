/*
 * Turns a stored session into timeline entries. load() fetches the normalised history, completes
 * the inputs of cut result cards, then runs fromHistoryItems() off the thread. That function walks
 * the items in order, moves the run position on at each real user message, and hands each item
 * except tool results to the mapper for its kind. The mappers append to one vector, which is
 * merged at the end, so they need not look at neighbouring entries.
 */
#include "chat/core/chat_history_loader.h"

#include "backend/app_logger.h"
#include "cards/result_card_parser.h"
#include "cards/result_card_type_meta.h"
#include "conversation/chat_entry_merger.h"
#include "conversation/chat_texts.h"
#include "common/off_thread.h"
#include "engine_client/engine_client.h"

namespace dorvane {
namespace {

// Where the walk stands. The defaults serve items before the first user message;
// fromHistoryItems() advances it and the mappers only read it.
struct RunPosition {
  QString runKey = QStringLiteral("history-run-0");
  std::optional<qint64> round;
};

ChatEntryFields fieldsOf(const BorvikHistoryItem& item, const RunPosition& at, QString id = QString()) {
  ChatEntryFields fields;
  // Tests for null, not empty: the default argument is null and selects the item's own id.
  fields.id = id.isNull() ? item.id : std::move(id);
  fields.timestamp = item.timestamp;
  fields.roundIndex = at.round;
  fields.conversationId = at.runKey;
  return fields;
}

ChatEntryPtr cancellationReply(ChatEntryFields fields) {
  return std::make_shared<const AssistantReplyEntry>(std::move(fields), QString::fromUtf8(kCancellationText), false);
}

SystemMessageType noticeTypeOf(BorvikMessagePhase phase) {
  switch (phase) {
    case BorvikMessagePhase::assistantIncomplete: return SystemMessageType::interrupted;
    case BorvikMessagePhase::error: return SystemMessageType::generationFailed;
    case BorvikMessagePhase::compactBoundary:
    case BorvikMessagePhase::compactSummary:
    case BorvikMessagePhase::microcompactBoundary:
    case BorvikMessagePhase::maxOutputTokensRecovery: return SystemMessageType::compactBoundary;
    case BorvikMessagePhase::maxTurnsReached: return SystemMessageType::maxTurnsReached;
    default: return SystemMessageType::unknown;
  }
}

void mapSystem(const BorvikSystemHistoryItem& item, const RunPosition& at, std::vector<ChatEntryPtr>& out) {
  // Either sign is enough: the phase with empty content, or the sentinel text under another phase.
  // The stored content is then replaced by the fixed cancellation text.
  if (item.phase == BorvikMessagePhase::interruption || isInterruptMessageSentinel(item.content)) {
    out.push_back(cancellationReply(fieldsOf(item, at)));
    return;
  }
  out.push_back(std::make_shared<const SystemMessageEntry>(fieldsOf(item, at), noticeTypeOf(item.phase), item.content));
}

void mapToolCall(const BorvikToolCallHistoryItem& item, const RunPosition& at, std::vector<ChatEntryPtr>& out) {
  // The card parser gets the first try. A null answer means the call is no card and is shown as a
  // plain tool call.
  if (ResultCardDataPtr card = ResultCardParser::tryBuildFromHistoryToolCall(item.arguments, item.resultContent,
                                                                             item.timestamp, item.toolCallId,
                                                                             item.toolName)) {
    out.push_back(std::make_shared<const ResultCardEntry>(fieldsOf(item, at), std::move(card)));
    return;
  }
  ToolCallItem call;
  call.id = item.id;
  call.callId = item.toolCallId;
  call.toolName = item.toolName;
  call.toolTitle = item.title;
  call.input = item.arguments;
  call.inputCut = item.inputCut;
  call.resultContent = item.resultContent;
  // A call without a recorded result counts as failed, since a loaded history will bring none. A
  // result that is present but empty does not make it an error.
  call.isError = item.resultIsError || item.isError || !item.resultContent.has_value();
  call.status = call.isError ? ToolCallStatus::error : ToolCallStatus::completed;
  call.startedAt = item.timestamp;
  call.completedAt = item.resultTimestamp;
  // Every call starts as a group of one; the closing merge joins neighbours, so three calls in a
  // row become one group and a reply between calls splits them.
  out.push_back(std::make_shared<const ToolCallGroupEntry>(fieldsOf(item, at), item.toolName,
                                                           QList<ToolCallItem>{std::move(call)}, false));
}

void mapAssistant(const BorvikAssistantHistoryItem& item, const RunPosition& at, std::vector<ChatEntryPtr>& out) {
  if (!item.thinking.trimmed().isEmpty()) {
    // One item can yield both a thinking entry and a reply, so the suffix keeps their ids apart:
    // "a1-thinking" and "a1".
    out.push_back(std::make_shared<const ThinkingEntry>(fieldsOf(item, at, item.id + QStringLiteral("-thinking")),
                                                        item.thinking, false));
  }
  // An error without text passes on, because the failure notice must appear even when it has
  // nothing to quote.
  if (item.text.trimmed().isEmpty() && !item.isError) return;
  // Checked before isError, so an interrupted turn that is also flagged as an error reads as
  // cancelled, not failed.
  if (isInterruptMessageSentinel(item.text)) {
    out.push_back(cancellationReply(fieldsOf(item, at)));
  } else if (item.isError) {
    out.push_back(std::make_shared<const SystemMessageEntry>(fieldsOf(item, at), SystemMessageType::generationFailed,
                                                             item.text));
  } else {
    out.push_back(std::make_shared<const AssistantReplyEntry>(fieldsOf(item, at),
                                                              normalizeInterruptDisplayText(item.text), false));
  }
}

// Fills three views of one message: parts in their original order, attachments alone, and the
// texts joined by line breaks. Blank texts are left out of all of them, so " hi ", an image, "  "
// and "da" give three parts and the text "hi\nda".
void mapUser(const BorvikUserHistoryItem& item, const RunPosition& at, std::vector<ChatEntryPtr>& out) {
  QList<UserMessagePart> parts;
  QList<AttachmentRef> attachments;
  QStringList texts;
  for (const BorvikHistoryUserPartPtr& part : item.parts) {
    if (const auto* text = dynamic_cast<const BorvikHistoryTextPart*>(part.get())) {
      const QString trimmed = text->text.trimmed();
      if (trimmed.isEmpty()) continue;
      parts.append(UserMessagePart::ofText(trimmed));
      texts.append(trimmed);
    } else if (const auto* attachment = dynamic_cast<const BorvikHistoryAttachmentPart*>(part.get())) {
      const AttachmentRef ref{attachment->attachment.path, part->kind() == BorvikHistoryUserPart::Kind::image
                                                               ? AttachmentKind::image
                                                               : AttachmentKind::file};
      parts.append(UserMessagePart::ofAttachment(ref));
      attachments.append(ref);
    }
  }
  const QString text = texts.join(u'\n');
  if (item.isCompactSummary) {
    // A summary keeps only its text; attachments are not carried over.
    out.push_back(std::make_shared<const SystemMessageEntry>(fieldsOf(item, at), SystemMessageType::compactBoundary, text));
    return;
  }
  out.push_back(std::make_shared<const UserMessageEntry>(fieldsOf(item, at), text, std::move(attachments),
                                                         std::move(parts)));
}

void mapUnknown(const BorvikHistoryItem& item, const RunPosition& at, std::vector<ChatEntryPtr>& out) {
  ChatEntryFields fields = fieldsOf(item, at);
  // The session id replaces the run key here; without one the entry stays in the current run.
  if (item.sessionId && !item.sessionId->isEmpty()) fields.conversationId = *item.sessionId;
  out.push_back(std::make_shared<const SystemMessageEntry>(std::move(fields), SystemMessageType::unknown, QString()));
}

}  // namespace

QCoro::Task<ChatEntryList> ChatHistoryLoader::load(QString sessionId) {
  auto task = client_.sessionGetNormalizedHistory(sessionId);
  QList<BorvikHistoryItemPtr> items = co_await task;
  // The list lives in this coroutine's frame and is passed by reference, so the call must be
  // awaited before the list is moved on below.
  auto reading = readWholeCardInputs(std::move(sessionId), items);
  co_await reading;
  auto building = runOffThread([items = std::move(items)] { return fromHistoryItems(items); });
  co_return co_await building;
}

QCoro::Task<void> ChatHistoryLoader::readWholeCardInputs(QString sessionId, QList<BorvikHistoryItemPtr>& items) {
  for (BorvikHistoryItemPtr& item : items) {
    const auto* call = item->as<BorvikToolCallHistoryItem>();
    // Asks the engine only for calls that are both cut and shown as cards; other calls keep their
    // cut input.
    if (call == nullptr || call->inputCut.isEmpty() || !isResultCardToolName(call->toolName)) continue;
    ToolCallItem shown;
    shown.input = call->arguments;
    shown.inputCut = call->inputCut;
    try {
      auto read = client_.sessionGetToolInputs(sessionId, call->toolCallId);
      const QVariantList inputs = co_await read;
      for (const QVariant& input : inputs) {
        // Several inputs can come back for one call. The first that completes the cut one is
        // taken; if none does, the item stays as it was.
        if (!isWholeInputOf(input, shown)) continue;
        // Works on a copy, since the item is held by a shared pointer and read through a const
        // one.
        auto whole = std::make_shared<BorvikToolCallHistoryItem>(*call);
        whole->arguments = input;
        whole->inputCut.clear();
        // This may release the old item and leave `call` dangling, so the loop is left at once.
        item = std::move(whole);
        break;
      }
    } catch (...) {
      // Caught per card: one failed read neither stops the next cards nor fails the whole load.
      AppLogger::warning(QStringLiteral("[Chat] 读取结果卡片输入失败 toolCallId=") + call->toolCallId,
                         std::current_exception());
    }
  }
}

ChatEntryList ChatHistoryLoader::fromHistoryItems(const QList<BorvikHistoryItemPtr>& items) {
  std::vector<ChatEntryPtr> entries;
  RunPosition at;
  int nextRun = 1;
  for (const BorvikHistoryItemPtr& item : items) {
    // Advances before mapping, so a message belongs to the run it opens. The first gets
    // "history-run-1" with round 0, the second "history-run-2" with round 1.
    if (const auto* user = item->as<BorvikUserHistoryItem>(); user && !user->isCompactSummary) {
      at.runKey = QStringLiteral("history-run-") + QString::number(nextRun++);
      at.round = at.round ? *at.round + 1 : 0;
    }
    // The dereferences below rely on kind() agreeing with the item's actual type.
    switch (item->kind()) {
      case BorvikHistoryItem::Kind::system: mapSystem(*item->as<BorvikSystemHistoryItem>(), at, entries); break;
      // Nothing is lost by skipping these: mapToolCall() takes the result from the call's own
      // item.
      case BorvikHistoryItem::Kind::toolResult: break;
      case BorvikHistoryItem::Kind::toolCall: mapToolCall(*item->as<BorvikToolCallHistoryItem>(), at, entries); break;
      case BorvikHistoryItem::Kind::assistant: mapAssistant(*item->as<BorvikAssistantHistoryItem>(), at, entries); break;
      case BorvikHistoryItem::Kind::user: mapUser(*item->as<BorvikUserHistoryItem>(), at, entries); break;
      case BorvikHistoryItem::Kind::unknown: mapUnknown(*item, at, entries); break;
    }
  }
  return ChatEntryMerger::normalizeEntries(entries);
}

}  // namespace dorvane
