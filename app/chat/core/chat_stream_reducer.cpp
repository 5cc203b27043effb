/*
 * Applies one engine stream event to a chat session's state and returns the resulting state
 * together with the effects left for the caller: a run that ended, a token refresh with resend, a
 * skill call to report. One short-lived object picks the handler for the event, and its steps all
 * write to the same edit, so a later step sees what an earlier one did. Several steps set the run
 * status and the last one wins, which fixes their order. The run counter and the ids of result
 * card calls live in the session memory, which is changed in place.
 */
#include "chat/core/chat_stream_reducer.h"

#include <nlohmann/json.hpp>

#include "cards/result_card_parser.h"
#include "conversation/chat_entry_merger.h"
#include "conversation/chat_texts.h"
#include "engine_client/lenient_json.h"

namespace dorvane {
namespace {

// Treats an invalid variant and a JSON null alike, so that an event without arguments does not
// wipe the input recorded for its call.
bool streamValuePresent(const QVariant& value) { return value.isValid() && !isJsonNull(value); }

// "running" with "approval" gives awaitingApproval, "running" with no wait reason gives streaming,
// and either one with the error flag set gives error.
ToolCallStatus toolCallStatusOf(const BorvikToolCallEvent& event) {
  if (event.isError) return ToolCallStatus::error;
  if (event.status == QLatin1String("pending")) return ToolCallStatus::pending;
  if (event.status == QLatin1String("running")) {
    if (event.waitReason == QLatin1String("approval")) return ToolCallStatus::awaitingApproval;
    if (event.waitReason == QLatin1String("user_input")) return ToolCallStatus::awaitingUserResponse;
  }
  return ToolCallStatus::streaming;
}

// The skill a Skill tool call names: the arguments' JSON object (or their text itself when it is no JSON).
QString skillNameOfArguments(const QVariant& arguments) {
  QVariant value = arguments;
  if (jsonKind(arguments) == JsonKind::text) {
    const QByteArray utf8 = arguments.toString().toUtf8();
    const auto decoded = nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (decoded.is_discarded()) return arguments.toString().trimmed();
    value = jsonToVariant(decoded);
  }
  if (jsonKind(value) != JsonKind::map) return QString();
  const QVariantMap map = _asMap(value);
  // The first key with a non-blank value wins, in this order: {"skill_name":" ","name":"review"}
  // passes over the blank value and returns "review".
  for (const char* key : {"skill_name", "skillName", "skill", "name"}) {
    const QString name = _stringValue(map.value(QString::fromLatin1(key))).trimmed();
    if (!name.isEmpty()) return name;
  }
  return QString();
}

// The steps of one event over one edit.
class ChatStreamReduction {
 public:
  ChatStreamReduction(ChatSessionEdit& edit, ChatStreamEffects& effects, bool canResendSilently)
      : e_(edit), effects_(effects), canResendSilently_(canResendSilently) {}

  void reduce(const BorvikStreamEvent& event);

 private:
  // Not const, so the const methods go through e_.next() instead; a const method may still call it
  // because e_ is a reference and constness does not reach through it.
  ChatSessionState& next() { return e_.next(); }
  bool isForOtherRun(const BorvikSessionContext& context) const;
  void startOrUpdateRun(const BorvikSessionContext& context, std::optional<QString> traceId = std::nullopt,
                        std::optional<qint64> turnCount = std::nullopt);
  void putPlaceholder(StreamingActivity activity, const BorvikSessionContext& context);
  void appendStreamingEntry(ChatEntryPtr entry, StreamingActivity activity);
  std::optional<ToolCallItem> findCall(const QString& callId) const;
  // Takes the lambda's own type, so no std::function is built for a call. The body can stay in
  // this source file because its users are all here.
  template <typename Change>
  void updateCall(const QString& callId, const Change& change, const BorvikSessionContext& context,
                  const QString& toolName);
  void appendNewCallGroup(ToolCallItem call, const BorvikSessionContext& context, const QString& toolName);
  void onToolCall(const BorvikToolCallEvent& event);
  void appendResultCard(const BorvikToolCallEvent& event);
  void onToolResult(const BorvikToolResultEvent& event);
  void onToolTextDelta(const BorvikToolTextDeltaEvent& event);
  void onApproval(const BorvikApprovalEvent& event);
  void onMessageSnapshot(const BorvikMessageSnapshotEvent& event);
  void onMessageEnd(const BorvikMessageEndEvent& event);
  void finishRun(std::optional<QString> error, RunStatus status);
  void showApproval(const QString& callId, const QString& command);
  void showQuestion(const QString& callId, const QVariant& arguments);
  void clearPendingInteractionFor(const QString& callId);
  void noteSkillCall(const BorvikToolCallEvent& event);

  // The edit and the effects belong to the caller and have to outlive this object, which serves a
  // single event.
  ChatSessionEdit& e_;
  ChatStreamEffects& effects_;
  // Decided by the caller beforehand; nothing here records that a silent resend has been used up.
  bool canResendSilently_;
};

void ChatStreamReduction::reduce(const BorvikStreamEvent& event) {
  const BorvikSessionContext& context = event.context;
  // Comes before any write, so an event of another conversation leaves the edit as it was and the
  // step returns the input state.
  if (isForOtherRun(context)) return;
  switch (event.kind()) {
    case BorvikStreamEvent::Kind::unknown:
      e_.appendSystemNotice(SystemMessageType::unknown, event.as<BorvikUnknownStreamEvent>()->reason);
      break;
    case BorvikStreamEvent::Kind::messageEnd: onMessageEnd(*event.as<BorvikMessageEndEvent>()); break;
    case BorvikStreamEvent::Kind::messageSnapshot: onMessageSnapshot(*event.as<BorvikMessageSnapshotEvent>()); break;
    case BorvikStreamEvent::Kind::approval: onApproval(*event.as<BorvikApprovalEvent>()); break;
    case BorvikStreamEvent::Kind::toolResult: onToolResult(*event.as<BorvikToolResultEvent>()); break;
    case BorvikStreamEvent::Kind::toolCall: onToolCall(*event.as<BorvikToolCallEvent>()); break;
    case BorvikStreamEvent::Kind::toolTextDelta: onToolTextDelta(*event.as<BorvikToolTextDeltaEvent>()); break;
    case BorvikStreamEvent::Kind::thinkingDelta: {
      const QString& delta = event.as<BorvikThinkingDeltaEvent>()->delta;
      if (delta.isEmpty()) break;
      appendStreamingEntry(std::make_shared<const ThinkingEntry>(e_.fieldsFromContext("thinking", context), delta, true),
                           StreamingActivity::thinking);
      break;
    }
    case BorvikStreamEvent::Kind::textDelta: {
      const QString& delta = event.as<BorvikTextDeltaEvent>()->delta;
      if (delta.isEmpty()) break;
      appendStreamingEntry(
          std::make_shared<const AssistantReplyEntry>(e_.fieldsFromContext("reply", context), delta, true),
          StreamingActivity::generating);
      break;
    }
    case BorvikStreamEvent::Kind::streamRequestStart: {
      const auto* start = event.as<BorvikStreamRequestStartEvent>();
      // The run comes first, with the event's own trace id and turn count ahead of the context's;
      // the placeholder then goes in as generating, where a message start shows idle.
      startOrUpdateRun(context, start->traceId, start->turnCount);
      putPlaceholder(StreamingActivity::generating, context);
      break;
    }
    case BorvikStreamEvent::Kind::messageStart:
      startOrUpdateRun(context);
      putPlaceholder(StreamingActivity::idle, context);
      break;
  }
}

bool ChatStreamReduction::isForOtherRun(const BorvikSessionContext& context) const {
  const std::optional<ActiveRun>& run = e_.next().runState.activeRun;
  // Needs both ids: an event without a conversation id, or a run that has not learned its own yet,
  // counts as belonging together.
  return run && run->conversationId && context.conversationId && *context.conversationId != *run->conversationId;
}

void ChatStreamReduction::startOrUpdateRun(const BorvikSessionContext& context, std::optional<QString> traceId,
                                           std::optional<qint64> turnCount) {
  // A run is counted when it begins, not at every event that names it.
  ActiveRun run = next().runState.activeRun ? *next().runState.activeRun
                                            : ActiveRun{++e_.memory().runCounter, {}, {}, {}};
  // The context fills in what the event did not give. What both lack keeps the run's old value,
  // and currentRound then stays as it is too.
  if (!traceId) traceId = context.traceId;
  if (!turnCount) turnCount = context.turnCount;
  if (context.conversationId) run.conversationId = context.conversationId;
  if (traceId) run.traceId = traceId;
  if (turnCount) run.turnCount = turnCount;
  next().runState = RunState{RunStatus::streaming, run, std::nullopt};
  if (turnCount) next().currentRound = *turnCount;
}

void ChatStreamReduction::putPlaceholder(StreamingActivity activity, const BorvikSessionContext& context) {
  ChatEntryList entries = e_.entriesWithoutPlaceholder();
  // The old placeholder is already out of this list, so at most one remains and it stands last.
  next().entries = entries.appended(
      std::make_shared<const StreamingPlaceholderEntry>(e_.fieldsFromContext("placeholder", context), activity));
  next().activity = activity;
}

void ChatStreamReduction::appendStreamingEntry(ChatEntryPtr entry, StreamingActivity activity) {
  next().entries = ChatEntryMerger::append(e_.entriesWithoutPlaceholder(), std::move(entry));
  next().activity = activity;
  // Overwrites a waiting status as well, so showApproval and showQuestion have to run after the
  // entry is appended.
  next().runState = next().runState.withStatus(RunStatus::streaming);
}

std::optional<ToolCallItem> ChatStreamReduction::findCall(const QString& callId) const {
  const ChatEntryList& entries = e_.next().entries;
  const int index = ChatSessionEdit::indexOfGroupWithCall(entries, callId);
  if (index < 0) return std::nullopt;
  const auto* group = entries[index]->as<ToolCallGroupEntry>();
  // The inner index needs no check, because the group was found by this same call id. The result
  // is a copy and stays valid when the entries are replaced.
  return group->calls[group->indexOfCall(callId)];
}

template <typename Change>
void ChatStreamReduction::updateCall(const QString& callId, const Change& change, const BorvikSessionContext& context,
                                     const QString& toolName) {
  // A result card call has no group, and without this test its result or progress text would
  // create one.
  if (e_.memory().resultCardCallIds.contains(callId)) return;
  // This list is the one the index refers to, so it is also the one written back. It holds the
  // group alive while the edit's entries are replaced. On the unchanged path it is thrown away,
  // and the placeholder stays in the timeline.
  const ChatEntryList entries = e_.entriesWithoutPlaceholder();
  const int index = ChatSessionEdit::indexOfGroupWithCall(entries, callId);
  if (index >= 0) {
    const auto* group = entries[index]->as<ToolCallGroupEntry>();
    // The other calls' records are shared with the group before, not copied.
    const int at = group->indexOfCall(callId);
    ToolCallItem changed = change(group->calls[at]);
    // A late or repeated event that leaves the call as it is changes nothing, the activity included.
    if (changed == group->calls[at]) return;
    ToolCallList calls = group->calls;
    calls.replace(at, std::move(changed));
    const bool running = calls.anyRunning();
    next().entries = entries.withEntry(index, group->copyWith(std::move(calls), running));
    next().activity = StreamingActivity::callingTool;
    return;
  }
  ToolCallItem call;
  call.id = e_.nextId("tool-call");
  call.callId = callId;
  call.toolName = toolName;
  call.startedAt = e_.now();
  call.status = ToolCallStatus::streaming;
  // A result for an unknown call "a1" becomes a new group holding one call that already has its
  // result and end status, since the change is applied before the group is made.
  appendNewCallGroup(change(std::move(call)), context, toolName);
}

void ChatStreamReduction::appendNewCallGroup(ToolCallItem call, const BorvikSessionContext& context,
                                             const QString& toolName) {
  ChatEntryFields fields = e_.fieldsFromContext("tool-group", context);
  fields.timestamp = call.startedAt;
  // Read before the call is moved into the list; the group also takes its timestamp from the
  // call's start.
  const bool running = !call.isFinal();
  appendStreamingEntry(std::make_shared<const ToolCallGroupEntry>(std::move(fields), toolName,
                                                                  QList<ToolCallItem>{std::move(call)}, running),
                       StreamingActivity::callingTool);
}

void ChatStreamReduction::onToolCall(const BorvikToolCallEvent& event) {
  startOrUpdateRun(event.context);
  if (isResultCardToolName(event.toolName)) {
    appendResultCard(event);
    return;
  }
  noteSkillCall(event);
  const std::optional<ToolCallItem> existing = findCall(event.id);
  // A late or repeated event does not reopen a finished call, nor does it touch the pending
  // interaction.
  if (existing && existing->isFinal()) return;
  const ToolCallStatus status = toolCallStatusOf(event);
  const bool hasArguments = streamValuePresent(event.arguments);
  // Falls back to the recorded input, so a question still gets its arguments when they came with
  // an earlier event than the wait.
  const QVariant interactionInput = hasArguments ? event.arguments : (existing ? existing->input : QVariant());

  if (existing) {
    updateCall(
        event.id,
        [&event, status, hasArguments](ToolCallItem call) {
          call.status = status;
          call.toolName = event.toolName;
          if (!event.title.isEmpty()) call.toolTitle = event.title;
          if (hasArguments) call.input = event.arguments;
          if (event.isError) call.isError = true;
          return call;
        },
        event.context, event.toolName);
  } else {
    ToolCallItem call;
    call.id = e_.nextId("tool-call");
    call.callId = event.id;
    call.toolName = event.toolName;
    call.startedAt = e_.now();
    call.toolTitle = event.title;
    call.input = event.arguments;
    call.isError = event.isError;
    call.status = status;
    appendNewCallGroup(std::move(call), event.context, event.toolName);
  }

  // Stands after the call is recorded, because the steps above may set the status to streaming.
  // Events with another status leave an open question or approval alone.
  if (event.status != QLatin1String("running")) return;
  if (event.waitReason == QLatin1String("user_input")) {
    showQuestion(event.id, interactionInput);
  } else if (event.waitReason == QLatin1String("approval")) {
    // Empty means no news about the command, so one already shown for this call is kept.
    showApproval(event.id, QString());
  } else {
    clearPendingInteractionFor(event.id);
  }
}

void ChatStreamReduction::appendResultCard(const BorvikToolCallEvent& event) {
  // Goes into the session memory before a card is attempted, so the call's later results and texts
  // are ignored even if none can be built.
  e_.memory().resultCardCallIds.insert(event.id);
  const QVariantMap description{{QStringLiteral("toolName"), event.toolName},
                                {QStringLiteral("arguments"), event.arguments},
                                {QStringLiteral("id"), event.id}};
  ResultCardDataPtr card = ResultCardParser::tryBuildFromToolCallEvent(description, e_.now());
  if (!card) return;
  const QString callId = event.id.trimmed();
  // A blank id cannot tell two cards apart, so the search is skipped and the card is added.
  if (!callId.isEmpty()) {
    for (const ChatEntryPtr& entry : next().entries) {
      const auto* shown = entry->as<ResultCardEntry>();
      if (shown && shown->card->toolCallId && shown->card->toolCallId->trimmed() == callId) return;
    }
  }
  appendStreamingEntry(
      std::make_shared<const ResultCardEntry>(e_.fieldsFromContext("result-card", event.context), std::move(card)),
      StreamingActivity::callingTool);
}

void ChatStreamReduction::onToolResult(const BorvikToolResultEvent& event) {
  const QDateTime& now = e_.now();
  updateCall(
      event.toolCallId,
      [&event, &now](ToolCallItem call) {
        // Assigned without a look at the old status, so a second result replaces the first one.
        call.status = event.isError ? ToolCallStatus::error : ToolCallStatus::completed;
        call.resultContent = event.content;
        call.isError = event.isError;
        call.completedAt = now;
        return call;
      },
      event.context, QStringLiteral("tool"));
  clearPendingInteractionFor(event.toolCallId);
}

void ChatStreamReduction::onToolTextDelta(const BorvikToolTextDeltaEvent& event) {
  if (event.delta.isEmpty()) return;
  updateCall(
      event.toolCallId,
      [&event](ToolCallItem call) {
        // Returning the call untouched makes updateCall see no difference and stop, so trailing
        // text leaves the status and the activity as they were.
        if (call.isFinal()) return call;
        call.status = ToolCallStatus::streaming;
        call.streamedText += event.delta;
        return call;
      },
      event.context, QStringLiteral("tool"));
}

void ChatStreamReduction::onApproval(const BorvikApprovalEvent& event) {
  const std::optional<ToolCallItem> existing = findCall(event.toolCallId);
  // Without this test the change below would turn a finished call back into a waiting one.
  if (existing && existing->isFinal()) return;
  updateCall(
      event.toolCallId,
      [](ToolCallItem call) {
        call.status = ToolCallStatus::awaitingApproval;
        return call;
      },
      event.context, QStringLiteral("approval"));
  showApproval(event.toolCallId, event.command);
}

void ChatStreamReduction::showApproval(const QString& callId, const QString& command) {
  const PendingInteractionPtr pending = next().pendingInteraction;
  if (pending && pending->callId != callId) return;
  // An approval shown for this call is renewed only by a different, non-empty command. If it
  // opened with an empty command and "make test" follows, a new object takes its place with the
  // old id and time; repeating "make test" then changes nothing.
  if (pending && pending->isApproval() && (command.isEmpty() || command == pending->command)) return;
  auto approval = std::make_shared<PendingInteraction>();
  approval->kind = PendingInteraction::Kind::approval;
  // A question or approval already shown for this call keeps its identity.
  approval->id = pending ? pending->id : e_.nextId("approval");
  approval->createdAt = pending ? pending->createdAt : e_.now();
  approval->sessionId = next().sessionId;
  approval->callId = callId;
  approval->command = command;
  next().runState = next().runState.withStatus(RunStatus::awaitingApproval);
  next().pendingInteraction = std::move(approval);
}

void ChatStreamReduction::showQuestion(const QString& callId, const QVariant& arguments) {
  const PendingInteractionPtr pending = next().pendingInteraction;
  // Another call's interaction keeps the single place, and a question already open for this call
  // keeps its first arguments. An approval for this call gives way to a question with a fresh id.
  if (pending && (pending->callId != callId || pending->isQuestion())) return;
  auto question = std::make_shared<PendingInteraction>();
  question->kind = PendingInteraction::Kind::question;
  question->id = e_.nextId("question");
  question->sessionId = next().sessionId;
  question->callId = callId;
  question->createdAt = e_.now();
  question->arguments = arguments;
  next().runState = next().runState.withStatus(RunStatus::awaitingUserResponse);
  next().pendingInteraction = std::move(question);
}

void ChatStreamReduction::clearPendingInteractionFor(const QString& callId) {
  // Refers to the very pointer that is set to null below, so its last read has to come before
  // that.
  const PendingInteractionPtr& pending = next().pendingInteraction;
  if (!pending || pending->callId != callId) return;
  next().runState = next().runState.withStatus(RunStatus::streaming);
  next().pendingInteraction = nullptr;
}

void ChatStreamReduction::onMessageSnapshot(const BorvikMessageSnapshotEvent& event) {
  // Only a text can be the interruption's words. Any other message (the engine sends an object, which holds its
  // tool calls' arguments, a written file of tens of megabytes among them) is written out as its compact JSON
  // only for the notices that show it.
  const bool sentinel = jsonKind(event.message) == JsonKind::text && isInterruptMessageSentinel(event.message.toString());
  const BorvikSessionContext& context = event.context;
  // The interruption wins over the phase, so the switch below is not reached and no second notice
  // appears.
  if (event.phase == BorvikMessagePhase::interruption || sentinel) {
    e_.appendCancellationReply(context.conversationId, context.traceId, context.turnCount);
    return;
  }
  const auto text = [&event] { return _stringValue(event.message); };
  switch (event.phase) {
    case BorvikMessagePhase::error:
      e_.appendSystemNotice(SystemMessageType::generationFailed, QString(), context.conversationId, context.traceId,
                            context.turnCount);
      break;
    case BorvikMessagePhase::compactBoundary:
    case BorvikMessagePhase::compactSummary:
    case BorvikMessagePhase::microcompactBoundary:
    case BorvikMessagePhase::maxOutputTokensRecovery:
      e_.appendSystemNotice(SystemMessageType::compactBoundary, text(), context.conversationId, context.traceId,
                            context.turnCount);
      break;
    case BorvikMessagePhase::maxTurnsReached:
      e_.appendSystemNotice(SystemMessageType::maxTurnsReached, text(), context.conversationId, context.traceId,
                            context.turnCount);
      break;
    // The remaining phases add nothing here and do not convert the message to text.
    default:
      break;
  }
}

void ChatStreamReduction::onMessageEnd(const BorvikMessageEndEvent& event) {
  const QString error = event.error ? event.error->trimmed() : QString();
  if (error.isEmpty()) {
    finishRun(std::nullopt, RunStatus::idle);
    return;
  }
  // When a silent resend is not possible, an expired sign-in ends the run as failed like other
  // errors.
  if (isAuthExpiredSignal(error) && canResendSilently_) {
    // The run goes on while the token is refreshed: other events and operations still apply.
    effects_.refreshAndResend = *event.error;
    return;
  }
  finishRun(*event.error, RunStatus::failed);
}

void ChatStreamReduction::finishRun(std::optional<QString> error, RunStatus status) {
  const std::optional<ActiveRun>& run = next().runState.activeRun;
  // Filled in before the edit finishes the run, because run is a reference into the state being
  // edited and its conversation id has to be read while it still stands. The error is copied here
  // for the same reason: the next line moves it away.
  effects_.runEnded = ChatStreamEffects::RunEnded{error, status, run ? run->conversationId : std::nullopt};
  e_.finishRun(std::move(error), status);
}

void ChatStreamReduction::noteSkillCall(const BorvikToolCallEvent& event) {
  if (event.toolName.trimmed().toLower() != QLatin1String("skill")) return;
  const QString name = skillNameOfArguments(event.arguments);
  if (name.isEmpty()) return;
  // Just noted for the caller to report. The conversation id is an empty string when the event has
  // none, so the receiver has to test for that.
  effects_.skillCall = ChatStreamEffects::SkillCall{name, event.context.conversationId.value_or(QString()).trimmed()};
}

}  // namespace

// The input state must not be null; it is read and left unchanged. Changes to the memory stay even
// when the returned state is the input's own.
ChatStreamStep reduceChatStreamEvent(const ChatStreamInput& input, ChatSessionMemory& memory,
                                     const BorvikStreamEvent& event) {
  ChatStreamStep step;
  ChatSessionEdit edit(*input.state, memory, input.now);
  ChatStreamReduction(edit, step.effects, input.canResendSilently).reduce(event);
  // With no difference the same pointer comes back, so a caller can tell by comparing pointers
  // that there is nothing to publish. The edited state is moved out only in the other case, after
  // the comparison has read it.
  step.state = isSameSessionState(edit.next(), *input.state) ? input.state
                                                             : std::make_shared<const ChatSessionState>(std::move(edit.next()));
  return step;
}

}  // namespace dorvane
