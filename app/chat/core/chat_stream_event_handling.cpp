// How a chat session controller turns the engine's stream events into timeline entries, tool-call records,
// the pending approval or question, the streaming activity and the run status. Events are handled one at a
// time on the GUI thread, in delivery order; each handler publishes as it goes.
#include <nlohmann/json.hpp>

#include "backend/app_logger.h"
#include "backend/tracking_service.h"
#include "cards/result_card_parser.h"
#include "conversation/chat_entry_merger.h"
#include "chat/core/chat_session_controller.h"
#include "conversation/chat_texts.h"
#include "common/clock.h"
#include "engine_client/lenient_json.h"

namespace dorvane {
namespace {

bool hasValue(const QVariant& value) { return value.isValid() && !isJsonNull(value); }

// The error flag outranks the status text, and the wait reason counts only under "running".
// Whatever is left becomes streaming, even a text such as "completed": a call is completed by its
// result in onToolResult, not by a tool call event.
ToolCallStatus statusOf(const BorvikToolCallEvent& event) {
  if (event.isError) return ToolCallStatus::error;
  if (event.status == QLatin1String("pending")) return ToolCallStatus::pending;
  if (event.status == QLatin1String("running")) {
    if (event.waitReason == QLatin1String("approval")) return ToolCallStatus::awaitingApproval;
    if (event.waitReason == QLatin1String("user_input")) return ToolCallStatus::awaitingUserResponse;
  }
  return ToolCallStatus::streaming;
}

// The skill a Skill tool call names: the arguments' JSON object (or their text itself when it is no JSON).
QString skillNameOf(const QVariant& arguments) {
  QVariant value = arguments;
  // Arguments may come as text or already decoded. The text review is no JSON and is taken as the
  // name itself; {"skill":"review"} is decoded and searched below; 42 decodes to a number, which
  // is no map, and gives an empty name.
  if (jsonKind(arguments) == JsonKind::text) {
    const QByteArray utf8 = arguments.toString().toUtf8();
    // The last argument turns exceptions off: bad JSON yields a discarded value, tested next,
    // instead of a throw out of the event handler.
    const auto decoded = nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (decoded.is_discarded()) return arguments.toString().trimmed();
    value = jsonToVariant(decoded);
  }
  if (jsonKind(value) != JsonKind::map) return QString();
  const QVariantMap map = _asMap(value);
  for (const char* key : {"skill_name", "skillName", "skill", "name"}) {
    const QString name = _stringValue(map.value(QString::fromLatin1(key))).trimmed();
    if (!name.isEmpty()) return name;
  }
  return QString();
}

}  // namespace

void ChatSessionController::handleStreamEvent(const BorvikStreamEventPtr& event) {
  // Keeps the controller alive until the handler returns, even if its last outside owner lets go
  // during a publish. The controller must be held by a shared_ptr for this call to work.
  const auto self = shared_from_this();
  if (isForOtherRun(event->context)) return;
  const BorvikSessionContext& context = event->context;
  switch (event->kind()) {
    case BorvikStreamEvent::Kind::unknown:
      appendSystemNotice(SystemMessageType::unknown, event->as<BorvikUnknownStreamEvent>()->reason);
      break;
    case BorvikStreamEvent::Kind::messageEnd: onMessageEnd(*event->as<BorvikMessageEndEvent>()); break;
    case BorvikStreamEvent::Kind::messageSnapshot: onMessageSnapshot(*event->as<BorvikMessageSnapshotEvent>()); break;
    case BorvikStreamEvent::Kind::approval: onApproval(*event->as<BorvikApprovalEvent>()); break;
    case BorvikStreamEvent::Kind::toolResult: onToolResult(*event->as<BorvikToolResultEvent>()); break;
    case BorvikStreamEvent::Kind::toolCall: onToolCall(*event->as<BorvikToolCallEvent>()); break;
    case BorvikStreamEvent::Kind::toolTextDelta: onToolTextDelta(*event->as<BorvikToolTextDeltaEvent>()); break;
    case BorvikStreamEvent::Kind::thinkingDelta: {
      const QString& delta = event->as<BorvikThinkingDeltaEvent>()->delta;
      // An empty delta stops here, because appending it would take the placeholder away with
      // nothing to show in its place.
      if (delta.isEmpty()) break;
      appendStreamingEntry(std::make_shared<const ThinkingEntry>(fieldsFromContext("thinking", context), delta, true),
                           StreamingActivity::thinking);
      break;
    }
    case BorvikStreamEvent::Kind::textDelta: {
      const QString& delta = event->as<BorvikTextDeltaEvent>()->delta;
      if (delta.isEmpty()) break;
      appendStreamingEntry(std::make_shared<const AssistantReplyEntry>(fieldsFromContext("reply", context), delta, true),
                           StreamingActivity::generating);
      break;
    }
    case BorvikStreamEvent::Kind::streamRequestStart: {
      const auto* start = event->as<BorvikStreamRequestStartEvent>();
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

// An event is foreign only when both conversation ids are known and differ. With no active run, a
// run without an id yet, or an event without one, it is let through. For a run in "c1", an event
// for "c2" is dropped and one with no id is handled.
bool ChatSessionController::isForOtherRun(const BorvikSessionContext& context) const {
  const std::optional<ActiveRun>& run = state_->runState.activeRun;
  return run && run->conversationId && context.conversationId && *context.conversationId != *run->conversationId;
}

void ChatSessionController::startOrUpdateRun(const BorvikSessionContext& context, std::optional<QString> traceId,
                                             std::optional<qint64> turnCount) {
  ActiveRun run = state_->runState.activeRun.value_or(ActiveRun{++runCounter_, {}, {}, {}});
  // An explicit argument wins over the context, and a value missing from both leaves what the run
  // already had: a run at turn 3 stays at 3 when an event names no turn.
  if (!traceId) traceId = context.traceId;
  if (!turnCount) turnCount = context.turnCount;
  if (context.conversationId) run.conversationId = context.conversationId;
  if (traceId) run.traceId = traceId;
  if (turnCount) run.turnCount = turnCount;
  ChatSessionState next = draft();
  // Sets the status to streaming whatever it was, so a caller that wants a waiting status has to
  // set it after this call.
  next.runState = RunState{RunStatus::streaming, run, std::nullopt};
  if (turnCount) next.currentRound = *turnCount;
  publish(std::move(next));
}

void ChatSessionController::putPlaceholder(StreamingActivity activity, const BorvikSessionContext& context) {
  ChatSessionState next = draft();
  next.entries = entriesWithoutPlaceholder().appended(
      std::make_shared<const StreamingPlaceholderEntry>(fieldsFromContext("placeholder", context), activity));
  next.activity = activity;
  publish(std::move(next));
}

// Takes the placeholder out before the merger sees the list, so the new entry meets the last real
// one. The status ends as streaming here too.
void ChatSessionController::appendStreamingEntry(ChatEntryPtr entry, StreamingActivity activity) {
  ChatSessionState next = draft();
  next.entries = ChatEntryMerger::append(entriesWithoutPlaceholder(), std::move(entry));
  next.activity = activity;
  next.runState = next.runState.withStatus(RunStatus::streaming);
  publish(std::move(next));
}

std::optional<ToolCallItem> ChatSessionController::findCall(const QString& callId) const {
  const ChatEntryList& entries = state_->entries;
  const int index = indexOfGroupWithCall(entries, callId);
  if (index < 0) return std::nullopt;
  const auto* group = entries[index]->as<ToolCallGroupEntry>();
  return group->calls[group->indexOfCall(callId)];
}

// Applies the change to the call's record, or to a fresh streaming record in a new group when the
// timeline has none. So a result, text or approval that arrives ahead of its tool call event still
// gets an entry. The tool name serves only for that new record.
void ChatSessionController::updateCall(const QString& callId, const std::function<ToolCallItem(ToolCallItem)>& change,
                                       const BorvikSessionContext& context, const QString& toolName) {
  // Result card calls have no group; without this test their results would open one next to the
  // card.
  if (resultCardCallIds_.contains(callId)) return;
  // The index below counts in this list, without the placeholder, so the changed group has to go
  // back into this list and not into state_->entries. The local list also keeps alive the group
  // that the raw pointer refers to.
  const ChatEntryList entries = entriesWithoutPlaceholder();
  const int index = indexOfGroupWithCall(entries, callId);
  if (index >= 0) {
    const auto* group = entries[index]->as<ToolCallGroupEntry>();
    // The other calls' records are shared with the group before, not copied.
    ToolCallList calls = group->calls;
    const int at = group->indexOfCall(callId);
    calls.replace(at, change(calls[at]));
    // Worked out before the list is moved into the copy, as the evaluation order of call arguments
    // is not fixed.
    const bool running = calls.anyRunning();
    ChatSessionState next = draft();
    next.entries = entries.withEntry(index, group->copyWith(std::move(calls), running));
    // This path leaves the run status alone, while a new group goes through appendStreamingEntry,
    // which sets it to streaming.
    next.activity = StreamingActivity::callingTool;
    publish(std::move(next));
    return;
  }
  ToolCallItem call;
  call.id = nextId("tool-call");
  call.callId = callId;
  call.toolName = toolName;
  call.startedAt = services_.clock->now();
  call.status = ToolCallStatus::streaming;
  // Runs before the group is built, so that a call first known from its result already carries its
  // end status when the group's running flag is worked out.
  call = change(std::move(call));
  ChatEntryFields fields = fieldsFromContext("tool-group", context);
  fields.timestamp = call.startedAt;
  const bool running = !call.isFinal();
  appendStreamingEntry(std::make_shared<const ToolCallGroupEntry>(std::move(fields), toolName,
                                                                  QList<ToolCallItem>{std::move(call)}, running),
                       StreamingActivity::callingTool);
}

// The order matters. Updating the run and recording the call can both set the run status to
// streaming, so the question or approval comes last and turns it into a waiting status.
void ChatSessionController::onToolCall(const BorvikToolCallEvent& event) {
  startOrUpdateRun(event.context);
  if (isResultCardToolName(event.toolName)) {
    appendResultCard(event);
    return;
  }
  trackSkillCall(event);
  const std::optional<ToolCallItem> existing = findCall(event.id);
  if (existing && existing->isFinal()) return;
  const ToolCallStatus status = statusOf(event);
  const bool hasArguments = hasValue(event.arguments);
  // The event that starts a wait may lack the arguments the question needs. If a first event
  // brought them and the next says just "running" with "user_input", those recorded for the call
  // are used.
  const QVariant interactionInput = hasArguments ? event.arguments : (existing ? existing->input : QVariant());

  if (existing) {
    updateCall(
        event.id,
        [&event, status, hasArguments](ToolCallItem call) {
          call.status = status;
          call.toolName = event.toolName;
          // An empty title or missing arguments keep what an earlier event set, and the error flag
          // is raised here but not lowered; onToolResult assigns it either way.
          if (!event.title.isEmpty()) call.toolTitle = event.title;
          if (hasArguments) call.input = event.arguments;
          if (event.isError) call.isError = true;
          return call;
        },
        event.context, event.toolName);
  } else {
    ToolCallItem call;
    call.id = nextId("tool-call");
    call.callId = event.id;
    call.toolName = event.toolName;
    call.startedAt = services_.clock->now();
    call.toolTitle = event.title;
    call.input = event.arguments;
    call.isError = event.isError;
    call.status = status;
    ChatEntryFields fields = fieldsFromContext("tool-group", event.context);
    fields.timestamp = call.startedAt;
    const bool running = !isFinal(status);
    appendStreamingEntry(std::make_shared<const ToolCallGroupEntry>(std::move(fields), event.toolName,
                                                                    QList<ToolCallItem>{std::move(call)}, running),
                         StreamingActivity::callingTool);
  }

  if (event.status != QLatin1String("running")) return;
  if (event.waitReason == QLatin1String("user_input")) {
    showQuestion(event.id, interactionInput);
  } else if (event.waitReason == QLatin1String("approval")) {
    // No command is passed on from here. The empty string tells showApproval that there is nothing
    // new, so a command brought by an approval event stays.
    showApproval(event.id, QString());
  } else {
    // Running without either wait reason means that the call went on, so its open question or
    // approval is withdrawn.
    clearPendingInteractionFor(event.id);
  }
}

bool ChatSessionController::appendResultCard(const BorvikToolCallEvent& event) {
  // Later results and progress texts of this call leave the timeline alone.
  resultCardCallIds_.insert(event.id);
  const QVariantMap description{{QStringLiteral("toolName"), event.toolName},
                                {QStringLiteral("arguments"), event.arguments},
                                {QStringLiteral("id"), event.id}};
  ResultCardDataPtr card = ResultCardParser::tryBuildFromToolCallEvent(description, services_.clock->now());
  // The id is remembered by now, so even a call that yields no card keeps its later results out of
  // the timeline.
  if (!card) return false;
  const QString callId = event.id.trimmed();
  // Ids are compared trimmed, so " a1 " matches "a1". A blank id identifies nothing and skips the
  // search.
  if (!callId.isEmpty()) {
    for (const ChatEntryPtr& entry : state_->entries) {
      const auto* shown = entry->as<ResultCardEntry>();
      if (shown && shown->card->toolCallId && shown->card->toolCallId->trimmed() == callId) return false;
    }
  }
  appendStreamingEntry(std::make_shared<const ResultCardEntry>(fieldsFromContext("result-card", event.context), std::move(card)),
                       StreamingActivity::callingTool);
  return true;
}

void ChatSessionController::onToolResult(const BorvikToolResultEvent& event) {
  const QDateTime now = services_.clock->now();
  updateCall(
      event.toolCallId,
      [&event, &now](ToolCallItem call) {
        call.status = event.isError ? ToolCallStatus::error : ToolCallStatus::completed;
        call.resultContent = event.content;
        call.isError = event.isError;
        call.completedAt = now;
        return call;
      },
      event.context, QStringLiteral("tool"));
  // Runs even when updateCall skipped a result card call, and clears an interaction only if it
  // belongs to this call.
  clearPendingInteractionFor(event.toolCallId);
}

void ChatSessionController::onToolTextDelta(const BorvikToolTextDeltaEvent& event) {
  if (event.delta.isEmpty()) return;
  updateCall(
      event.toolCallId,
      [&event](ToolCallItem call) {
        if (call.isFinal()) return call;
        call.status = ToolCallStatus::streaming;
        call.streamedText += event.delta;
        return call;
      },
      event.context, QStringLiteral("tool"));
}

void ChatSessionController::onApproval(const BorvikApprovalEvent& event) {
  const std::optional<ToolCallItem> existing = findCall(event.toolCallId);
  // The change below sets the waiting status without looking at the old one, so a finished call
  // has to be stopped here.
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

// One interaction is pending at a time, and the first keeps its place: an approval for another
// call is dropped. Example: a tool call event opens an approval for "a1" with an empty command; an
// approval event then brings "make test", which replaces it under the same id and creation time; a
// further call with an empty command changes nothing.
void ChatSessionController::showApproval(const QString& callId, const QString& command) {
  const PendingInteractionPtr pending = state_->pendingInteraction;
  if (pending && pending->callId != callId) return;
  if (pending && pending->isApproval() && (command.isEmpty() || command == pending->command)) return;
  auto approval = std::make_shared<PendingInteraction>();
  approval->kind = PendingInteraction::Kind::approval;
  // A question or approval already shown for this call keeps its identity.
  approval->id = pending ? pending->id : nextId("approval");
  approval->createdAt = pending ? pending->createdAt : services_.clock->now();
  approval->sessionId = state_->sessionId;
  approval->callId = callId;
  approval->command = command;
  ChatSessionState next = draft();
  next.runState = next.runState.withStatus(RunStatus::awaitingApproval);
  next.pendingInteraction = std::move(approval);
  publish(std::move(next));
}

void ChatSessionController::showQuestion(const QString& callId, const QVariant& arguments) {
  const PendingInteractionPtr pending = state_->pendingInteraction;
  // An open question is not refreshed for its own call, so its arguments stay as first shown. An
  // approval pending for this call is replaced, with a new id and creation time.
  if (pending && (pending->callId != callId || pending->isQuestion())) return;
  auto question = std::make_shared<PendingInteraction>();
  question->kind = PendingInteraction::Kind::question;
  question->id = nextId("question");
  question->sessionId = state_->sessionId;
  question->callId = callId;
  question->createdAt = services_.clock->now();
  question->arguments = arguments;
  ChatSessionState next = draft();
  next.runState = next.runState.withStatus(RunStatus::awaitingUserResponse);
  next.pendingInteraction = std::move(question);
  publish(std::move(next));
}

void ChatSessionController::clearPendingInteractionFor(const QString& callId) {
  // A reference into the current state, so it must not be read after the publish below.
  const PendingInteractionPtr& pending = state_->pendingInteraction;
  if (!pending || pending->callId != callId) return;
  ChatSessionState next = draft();
  next.runState = next.runState.withStatus(RunStatus::streaming);
  next.pendingInteraction = nullptr;
  publish(std::move(next));
}

void ChatSessionController::onMessageSnapshot(const BorvikMessageSnapshotEvent& event) {
  // A message that is not text (the engine sends an object) shows as its compact JSON.
  const QString text = _stringValue(event.message);
  const BorvikSessionContext& context = event.context;
  // Tested before the switch, so the interruption words win over the phase: with phase error they
  // give a cancellation reply and no failure notice.
  if (event.phase == BorvikMessagePhase::interruption || isInterruptMessageSentinel(text)) {
    appendCancellationReply(context.conversationId, context.traceId, context.turnCount);
    return;
  }
  switch (event.phase) {
    case BorvikMessagePhase::error:
      appendSystemNotice(SystemMessageType::generationFailed, QString(), context.conversationId, context.traceId,
                         context.turnCount);
      break;
    case BorvikMessagePhase::compactBoundary:
    case BorvikMessagePhase::compactSummary:
    case BorvikMessagePhase::microcompactBoundary:
    case BorvikMessagePhase::maxOutputTokensRecovery:
      appendSystemNotice(SystemMessageType::compactBoundary, text, context.conversationId, context.traceId,
                         context.turnCount);
      break;
    case BorvikMessagePhase::maxTurnsReached:
      appendSystemNotice(SystemMessageType::maxTurnsReached, text, context.conversationId, context.traceId,
                         context.turnCount);
      break;
    default:
      break;
  }
}

void ChatSessionController::onMessageEnd(const BorvikMessageEndEvent& event) {
  const QString error = event.error ? event.error->trimmed() : QString();
  if (error.isEmpty()) {
    finishActiveRun(std::nullopt, RunStatus::idle);
    return;
  }
  if (isAuthExpiredSignal(error) && lastRun_ && !lastRun_->silentResendUsed && silentAuthRefresher_) {
    // Set before the refresh begins, so that a second expiry on the same run record ends the run
    // as failed instead of looping.
    lastRun_->silentResendUsed = true;
    // Not awaited: other events and operations go on while the token is refreshed.
    refreshAndResend(*event.error);
    return;
  }
  // Passes the text on as received; the trimmed copy serves for the tests above.
  finishActiveRun(*event.error, RunStatus::failed);
}

void ChatSessionController::trackSkillCall(const BorvikToolCallEvent& event) {
  if (!services_.tracking || event.toolName.trimmed().toLower() != QLatin1String("skill")) return;
  const QString name = skillNameOf(event.arguments);
  if (name.isEmpty()) return;
  Json properties = Json::object();
  properties["vellomir_skill_name"] = name.toStdString();
  const QString conversationId = event.context.conversationId.value_or(QString()).trimmed();
  if (!conversationId.isEmpty()) properties["vellomir_conversation_id"] = conversationId.toStdString();
  properties["vellomir_session_id"] = state_->sessionId.toStdString();
  services_.tracking->track(QStringLiteral("vellomir_session_skill_call"), QStringLiteral("vellomir_session_create"),
                            std::move(properties));
}

}  // namespace dorvane
