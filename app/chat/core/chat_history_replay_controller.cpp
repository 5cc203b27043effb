/*
 * Replays a loaded list by growing visible_ step by step and emitting changed() after each step.
 * start() walks the entries as one coroutine: texts go to replayText, tool groups to replayGroup,
 * and other kinds are appended whole. The pauses go through wait(), which parks the coroutine on a
 * Completion that wakeWaiter() resolves, called by the timer or by whoever ends the replay. Each
 * replay carries a generation number, and after a wait it goes on only while isCurrent() accepts
 * that number, so an outdated coroutine leaves the lists alone.
 */
#include "chat/core/chat_history_replay_controller.h"

#include <QRegularExpression>

#include "common/clock.h"

namespace dorvane {
namespace {

// Calls the user answers inside the conversation (questions, approvals) are shown at once.
bool isInteractiveCall(const ToolCallItem& call) {
  static const QRegularExpression notAlphanumeric(QStringLiteral("[^a-z0-9]"));
  // Spelling variants meet here: " ask_User-Question " becomes "askuserquestion".
  const QString name = call.toolName.trimmed().toLower().remove(notAlphanumeric);
  return name == QLatin1String("askuserquestion") || name == QLatin1String("requestuserinput") ||
         name == QLatin1String("approval");
}

ToolCallItem runningCopy(const ToolCallItem& call) {
  ToolCallItem running;
  running.id = call.id;
  running.callId = call.callId;
  running.toolName = call.toolName;
  running.toolTitle = call.toolTitle;
  running.input = call.input;
  running.inputCut = call.inputCut;
  running.startedAt = call.startedAt;
  running.status = ToolCallStatus::streaming;
  return running;
}

// The first `count` code points of `codePoints` as text.
QString firstCodePoints(const QList<uint>& codePoints, qsizetype count) {
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), count);
}

// A reply or a thinking entry as it shows while replayed: with `content` so far, and streaming until the end.
ChatEntryPtr replayedText(const ChatEntryPtr& entry, QString content, bool streaming) {
  // Callers pass only these two kinds, so an entry that is not a reply must be a thinking entry.
  if (const auto* reply = entry->as<AssistantReplyEntry>()) return reply->copyWith(streaming, std::move(content));
  return entry->as<ThinkingEntry>()->copyWith(streaming, std::move(content));
}

}  // namespace

ChatHistoryReplayController::ChatHistoryReplayController(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), timer_(clock.createTimer()) {
  timer_->setSingleShot(true);
  connect(timer_.get(), &AppTimer::timeout, this, &ChatHistoryReplayController::wakeWaiter);
}

ChatHistoryReplayController::~ChatHistoryReplayController() { dispose(); }

QCoro::Task<void> ChatHistoryReplayController::start(ChatEntryList entries) {
  // An empty list returns before the generation is raised, so it leaves a running replay going.
  if (entries.isEmpty() || disposed_) co_return;
  // Raised before the wake-up, so that the old replay already fails isCurrent() when it resumes.
  const int generation = ++generation_;
  wakeWaiter();  // a replay still running ends at its next check
  source_ = entries;
  visible_ = ChatEntryList();
  replaying_ = true;
  notify();
  for (const ChatEntryPtr& entry : entries) {
    if (!isCurrent(generation)) co_return;
    switch (entry->kind()) {
      case ChatEntry::Kind::assistantReply:
      case ChatEntry::Kind::thinking:
        co_await replayText(generation, entry);
        break;
      case ChatEntry::Kind::toolCallGroup:
        co_await replayGroup(generation, entry);
        break;
      default:
        visible_ = visible_.appended(entry);
        notify();
        co_await wait(generation, kPause);
        break;
    }
  }
  if (!isCurrent(generation)) co_return;
  // The loaded entries replace the copies built on the way. The flag falls before the signal, so
  // listeners see the end and the full list together.
  visible_ = source_;
  replaying_ = false;
  notify();
}

void ChatHistoryReplayController::stop() {
  ++generation_;
  if (replaying_) {
    replaying_ = false;
    visible_ = source_;
    notify();
  }
  // Comes last: the resumed coroutine finds the final list in place and just returns.
  wakeWaiter();
}

void ChatHistoryReplayController::dispose() {
  disposed_ = true;
  ++generation_;
  wakeWaiter();
}

QCoro::Task<void> ChatHistoryReplayController::wait(int generation, std::chrono::milliseconds duration) {
  // An outdated replay must not get past this line, or it would overwrite the waiter of a newer
  // one.
  if (duration.count() <= 0 || !isCurrent(generation)) co_return;
  Completion<void> done;
  waiting_ = done;
  timer_->start(duration);
  co_await done;
}

void ChatHistoryReplayController::wakeWaiter() {
  if (!waiting_) return;
  // Taken out and cleared before it is resolved, because the resumed coroutine may enter wait() at
  // once and set waiting_ and the timer anew.
  Completion<void> done = *waiting_;
  waiting_.reset();
  timer_->stop();
  done.resolve();
}

void ChatHistoryReplayController::put(ChatEntryPtr entry) {
  // Searched from the end, where the entry being replayed normally stands.
  for (int i = visible_.size() - 1; i >= 0; --i) {
    if (visible_[i]->id == entry->id) {
      visible_ = visible_.withEntry(i, std::move(entry));
      notify();
      return;
    }
  }
  visible_ = visible_.appended(std::move(entry));
  notify();
}

void ChatHistoryReplayController::notify() {
  if (!disposed_) emit changed();
}

QCoro::Task<void> ChatHistoryReplayController::replayText(int generation, ChatEntryPtr entry) {
  const QString text = entry->kind() == ChatEntry::Kind::assistantReply ? entry->as<AssistantReplyEntry>()->content
                                                                        : entry->as<ThinkingEntry>()->content;
  const QList<uint> codePoints = text.toUcs4();
  const qsizetype count = codePoints.size();
  if (count == 0) {
    visible_ = visible_.appended(replayedText(entry, QString(), false));
    notify();
    co_await wait(generation, kPause);
    co_return;
  }
  // Rounds up to stay within the step limit: 600 code points give 2 a step, 601 give 3 and so 201
  // steps.
  const qsizetype step = std::max<qsizetype>(1, (count + kMaxTextSteps - 1) / kMaxTextSteps);
  qsizetype shown = 0;
  while (shown < count && isCurrent(generation)) {
    shown = std::min(count, shown + step);
    put(replayedText(entry, firstCodePoints(codePoints, shown), true));
    // The last step has no wait, so the finished entry follows at the same moment.
    if (shown < count) co_await wait(generation, kTextStep);
  }
  if (!isCurrent(generation)) co_return;
  put(replayedText(entry, text, false));
  co_await wait(generation, kPause);
}

QCoro::Task<void> ChatHistoryReplayController::replayGroup(int generation, ChatEntryPtr entry) {
  // Points into the entry, which the by-value parameter keeps alive across the waits.
  const auto* group = entry->as<ToolCallGroupEntry>();
  ToolCallList shown;  // shares the records of the calls it shows with the group
  for (const ToolCallItem& call : group->calls) {
    if (!isCurrent(generation)) co_return;
    if (isInteractiveCall(call)) {
      shown.append(call);
      put(group->copyWith(shown, group->isStreaming));
      co_await wait(generation, kPause);
      continue;
    }
    ToolCallList running = shown;
    // The running copy goes into a temporary list only; shown receives the real call once its time
    // is over.
    running.append(runningCopy(call));
    put(group->copyWith(std::move(running), true));
    co_await wait(generation, kRunningToolCall);
    if (!isCurrent(generation)) co_return;
    shown.append(call);
    put(group->copyWith(shown, false));
  }
}

}  // namespace dorvane
