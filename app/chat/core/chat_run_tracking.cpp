/*
 * Measures one agent run at a time and turns its end into a set of event properties. The tracker
 * is fed state changes: busy ones start the clock and capture the model, expert and case, and the
 * first non-busy one afterwards reads the outcome from the entries and returns the properties.
 * Non-busy states without a started run yield nothing.
 */
#include "chat/core/chat_run_tracking.h"

#include "conversation/chat_texts.h"
#include "common/clock.h"

namespace dorvane {
namespace {

std::string trackingUtf8(const QString& text) { return text.toStdString(); }

}  // namespace

// The order of the tests decides when several words occur: "Model connection timeout" gives 超时,
// and "model connection lost" gives 网络异常. Text matching no group, including empty text, falls to
// the last answer.
QString messageFailReason(const QString& failureText) {
  const QString text = failureText.toLower();
  const auto any = [&](std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.contains(QString::fromUtf8(w)); });
  };
  if (any({"timeout", "timed out"})) return QStringLiteral("超时");
  if (any({"socket", "network", "connection", "failed host lookup"})) return QStringLiteral("网络异常");
  if (any({"model", "模型"})) return QStringLiteral("模型错误");
  return QStringLiteral("服务端错误");
}

RunOutcome runOutcomeOf(const ChatEntryList& entries) {
  RunOutcome outcome;
  // The newest entry with a non-blank id names the conversation; older conversations in the list
  // are then left out of the counts.
  for (int i = entries.size() - 1; i >= 0; --i) {
    const QString id = entries[i]->conversationId.value_or(QString()).trimmed();
    if (!id.isEmpty()) {
      outcome.conversationId = id;
      break;
    }
  }
  for (int i = entries.size() - 1; i >= 0; --i) {
    const ChatEntry& entry = *entries[i];
    const QString id = entry.conversationId.value_or(QString()).trimmed();
    // Entries without an id are not skipped here, so the last entry that is blank or of this
    // conversation alone decides whether the run was interrupted.
    if (outcome.conversationId && !id.isEmpty() && id != *outcome.conversationId) continue;
    const auto* reply = entry.as<AssistantReplyEntry>();
    outcome.interrupted = reply && isCancellationDisplayText(reply->content);
    break;
  }
  for (const ChatEntryPtr& entry : entries) {
    const auto* reply = entry->as<AssistantReplyEntry>();
    if (!reply) continue;
    // Here a blank id does not match a known conversation. With replies "abc" under c1 and "hello"
    // under c2, the newest, the length is 5.
    if (outcome.conversationId && entry->conversationId.value_or(QString()).trimmed() != *outcome.conversationId) {
      continue;
    }
    outcome.outputLength += static_cast<int>(reply->content.size());
  }
  return outcome;
}

std::optional<nlohmann::ordered_json> ChatRunTracker::onStateChanged(const ChatSessionState& state,
                                                                      const Captured& current) {
  if (state.runState.isBusy()) {
    if (!start_) start_ = clock_.steadyTime();
    // Capturing repeats on busy changes until a model name is present, so a name that arrives late
    // is still reported.
    if (captured_.modelName.isEmpty()) captured_ = current;
    return std::nullopt;
  }
  if (!start_) return std::nullopt;
  const qint64 duration = std::max<qint64>(0, (clock_.steadyTime() - *start_).count());
  // Clearing the start makes the next idle state return nothing, so a run is reported once.
  start_.reset();
  const RunOutcome outcome = runOutcomeOf(state.entries);
  const bool success = state.runState.status == RunStatus::idle && !outcome.interrupted;
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  properties["vellomir_model_name"] = trackingUtf8(captured_.modelName);
  properties["vellomir_is_success"] = success;
  properties["vellomir_is_interrupted"] = outcome.interrupted;
  properties["vellomir_output_length"] = outcome.outputLength;
  properties["vellomir_duration_ms"] = duration;
  properties["vellomir_conversation_id"] = trackingUtf8(outcome.conversationId.value_or(QString()));
  properties["vellomir_session_id"] = trackingUtf8(state.sessionId);
  if (!captured_.expertId.isEmpty()) properties["vellomir_expert_id"] = trackingUtf8(captured_.expertId);
  if (!captured_.caseId.isEmpty()) properties["vellomir_case_id"] = trackingUtf8(captured_.caseId);
  const QString failure = state.runState.error.value_or(QString());
  if (!success && !outcome.interrupted && !failure.isEmpty()) {
    properties["vellomir_fail_reason"] = trackingUtf8(messageFailReason(failure));
  }
  captured_ = {};
  return properties;
}

}  // namespace dorvane
