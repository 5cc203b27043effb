// How one stream event (the engine's wire form, through the real parser) changes a session: timeline entries,
// the run status, the pending interaction, and what the controller is asked to do. The events go straight to
// the reducing function; the last tests go through a controller for what it does with the effects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/json_text.h"
#include "chat/core/chat_session_controller.h"
#include "chat/core/chat_stream_reducer.h"
#include "testing/backend_harness.h"
#include "testing/chat_controller_harness.h"
#include "testing/qt_printers.h"
#include "testing/scripted_backend.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::ChatControllerHarness;
using testing::ChatEventScript;
using ToolCall = ChatEventScript::ToolCall;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A fixed start keeps every expected time computable: the nth event a Reduced applies happens at
// kStart plus n - 1 seconds.
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// Wraps the payload the way the engine delivers it and runs the real parser, so a table row also
// covers how wire fields are read. The caller dereferences the result at once. A payload of an
// unknown type still gives an event, which the "mystery" row relies on.
BorvikStreamEventPtr typedEvent(const QVariantMap& payload) {
  return BorvikAgentEventParsing::toStreamEvent(BorvikAgentEvent{QStringLiteral("agent.stream_event"), payload});
}

// A session "s-1" that is not a draft, reduced event by event; each event one second after the one before.
struct Reduced {
  ChatSessionStatePtr state = std::make_shared<const ChatSessionState>(ChatSessionState::initial(QStringLiteral("s-1"), false));
  // Lives beside the state and is changed in place by the reducer, so one memory must go with one
  // chain of states. A fresh one halfway through would hand out entry numbers already in use.
  ChatSessionMemory memory;
  QDateTime now = kStart;
  // Read anew for each event, so a test sets it before applying the event it matters for.
  bool canResendSilently = false;
  std::vector<ChatStreamStep> steps;

  // The returned reference points into `steps`, and the next apply may move that vector's storage.
  // Use the step before applying another event, or copy it.
  const ChatStreamStep& apply(const QVariantMap& payload) {
    ChatStreamStep step = reduceChatStreamEvent({state, now, canResendSilently}, memory, *typedEvent(payload));
    // The state is taken over before the step is moved into the list. The clock moves on only
    // after the reduction, so the first event sees kStart itself.
    state = step.state;
    now = now.addSecs(1);
    steps.push_back(std::move(step));
    return steps.back();
  }
  void applyAll(const QList<QVariantMap>& payloads) {
    for (const QVariantMap& payload : payloads) apply(payload);
  }
  // One line for each entry: its id, its kind, its content and, while it is still growing,
  // "streaming". The tables compare these lines whole, so a changed id or a lost flag fails a row
  // just as changed text does.
  std::vector<std::string> entries() const {
    std::vector<std::string> lines;
    for (const QString& line : testing::describeEntries(state->entries)) lines.push_back(line.toStdString());
    return lines;
  }
};

// One table row. The number in an expected id comes from the session's entry counter: a message
// start uses 1 for its placeholder, so the first reply after it is "reply-2", while without a
// message start it is "reply-1".
struct StreamCase {
  const char* name;
  // The events of session "s-1", conversation "c1" (other conversations through inConversation).
  std::function<QList<QVariantMap>(const ChatEventScript&)> events;
  std::vector<std::string> entries;
  RunStatus status;
  // "approval <callId> <command>", "question <callId>" or "none".
  std::string pending = "none";
};

// The question is tested first because its description leaves out the command; whatever is pending
// and no question is described as an approval.
std::string describePending(const ChatSessionState& state) {
  const PendingInteractionPtr& pending = state.pendingInteraction;
  if (!pending) return "none";
  if (pending->isQuestion()) return "question " + pending->callId.toStdString();
  return "approval " + pending->callId.toStdString() + " " + pending->command.toStdString();
}

class StreamEventTableTest : public ::testing::TestWithParam<StreamCase> {};

// Applies a whole row and compares only the state after its last event. Entries must match in
// number and order, so an extra notice or a placeholder left behind fails the row.
TEST_P(StreamEventTableTest, Events) {
  Reduced r;
  r.applyAll(GetParam().events(ChatEventScript(QStringLiteral("s-1"), QStringLiteral("c1"))));
  EXPECT_THAT(r.entries(), ElementsAreArray(GetParam().entries));
  EXPECT_EQ(toString(r.state->runState.status), toString(GetParam().status));
  EXPECT_EQ(describePending(*r.state), GetParam().pending);
}

const QVariantMap kQuestions{
    {QStringLiteral("questions"), QVariantList{QVariantMap{{QStringLiteral("question"), QStringLiteral("Welche?")}}}}};
const QVariantMap kCard{{QStringLiteral("card_type"), QStringLiteral("case_search")}, {QStringLiteral("title"), QStringLiteral("T")}};

const StreamCase kStreamCases[] = {
    {"text deltas of one round merge into one reply with the first delta's id",
     [](const auto& e) { return QList{e.messageStart(), e.text("Hel"), e.text("lo")}; },
     {"reply-2 reply 'Hello' streaming"}, RunStatus::streaming},
    {"a thinking delta between two text deltas splits them",
     [](const auto& e) { return QList{e.text("Hel"), e.thinking("hm"), e.text("lo")}; },
     {"reply-1 reply 'Hel' streaming", "thinking-2 thinking 'hm' streaming", "reply-3 reply 'lo' streaming"},
     RunStatus::streaming},
    {"a message start puts the placeholder, a model request start replaces it",
     [](const auto& e) { return QList{e.messageStart(), e.requestStart("t1", 3)}; },
     {"placeholder-2 placeholder generating"}, RunStatus::streaming},
    {"the placeholder goes when output arrives and comes back last",
     [](const auto& e) { return QList{e.messageStart(), e.thinking("a"), e.requestStart("t2", 0)}; },
     {"thinking-2 thinking 'a' streaming", "placeholder-3 placeholder generating"}, RunStatus::streaming},
    {"a text delta after a cancellation reply starts a new reply",
     [](const auto& e) {
       // The interruption puts in a reply of its own with a fixed text instead of the engine's
       // message. It is not streaming, so "b" may not be joined to it although it is the last
       // entry and a reply: "b" opens reply-3. The run itself goes on.
       return QList{e.text("a"), e.snapshot("interruption", "[Request interrupted by user]"), e.text("b")};
     },
     {"reply-1 reply 'a' streaming", "reply-2 reply '用户已取消'", "reply-3 reply 'b' streaming"}, RunStatus::streaming},
    {"tool calls of one round share a group named after the first",
     [](const auto& e) {
       // A call that opens a group uses up two entry numbers, so the group is 2 although nothing
       // stands before it. Grep finds the group still open, joins it and leaves its name alone.
       return QList{e.toolCall({.id = "A", .name = "Read"}), e.toolCall({.id = "B", .name = "Grep"})};
     },
     {"tool-group-2 group Read [A:streaming, B:streaming] streaming"}, RunStatus::streaming},
    {"a result for an unknown call makes a group of its own",
     [](const auto& e) { return QList{e.toolResult("X", "out"), e.toolResult("Y", "bad", true)}; },
     {"tool-group-2 group tool [X:completed, Y:error]"}, RunStatus::streaming},
    {"progress text for a finished call and a late tool call for it change nothing",
     [](const auto& e) {
       // Once the result has completed A, nothing may reopen it: the late "running" call would
       // otherwise set both the call and its group streaming again, with no further result to end
       // them.
       return QList{e.toolCall({.id = "A", .name = "Bash"}), e.toolText("A", "1"), e.toolResult("A", "done"),
                    e.toolText("A", "2"), e.toolCall({.id = "A", .name = "Bash", .status = "running"})};
     },
     {"tool-group-2 group Bash [A:completed]"}, RunStatus::streaming},
    {"a ShowCard call is a card, once, and its result adds nothing",
     [](const auto& e) {
       // The name matches whatever its case, and the repeated id K gives no second card. The text
       // and the result for K must be recognised as the card's: a result for a call nobody knows
       // makes a tool group, as the row with X and Y shows.
       return QList{e.toolCall({.id = "K", .name = "ShowCard", .arguments = kCard}),
                    e.toolCall({.id = "K", .name = "showcard", .arguments = kCard}), e.toolText("K", "x"),
                    e.toolResult("K", "shown")};
     },
     {"result-card-1 card K"}, RunStatus::streaming},
    {"a call waiting for user input asks",
     [](const auto& e) {
       // The wait reason is what turns a running call into a question. Three things change
       // together: the call's status, the run's status and the pending interaction. The group
       // still counts as streaming because its call is not finished.
       const ToolCall ask{.id = "Q", .name = "AskUserQuestion", .arguments = kQuestions, .status = "running", .waitReason = "user_input"};
       return QList{e.toolCall(ask)};
     },
     {"tool-group-2 group AskUserQuestion [Q:awaitingUserResponse] streaming"}, RunStatus::awaitingUserResponse,
     "question Q"},
    // Every tool-call event sets the run streaming; the question it repeats stays as it was.
    {"a second identical event does not ask again",
     [](const auto& e) {
       // Run status and pending question are separate fields, so a streaming run does not mean
       // that nobody is being asked.
       const ToolCall ask{.id = "Q", .name = "AskUserQuestion", .arguments = kQuestions, .status = "running", .waitReason = "user_input"};
       return QList{e.toolCall(ask), e.toolCall(ask)};
     },
     {"tool-group-2 group AskUserQuestion [Q:awaitingUserResponse] streaming"}, RunStatus::streaming, "question Q"},
    {"the question's tool result sets the run streaming again",
     [](const auto& e) {
       // The row leaves `pending` at its default "none", so it also checks that the result takes
       // the question away.
       const ToolCall ask{.id = "Q", .name = "AskUserQuestion", .arguments = kQuestions, .status = "running", .waitReason = "user_input"};
       return QList{e.toolCall(ask), e.toolResult("Q", "· q-0 → A")};
     },
     {"tool-group-2 group AskUserQuestion [Q:completed]"}, RunStatus::streaming},
    {"an approval for another call while a question waits marks the call only",
     [](const auto& e) {
       // There is one place for a pending interaction and the question holds it. The approval for
       // B therefore shows on the call alone, and the run keeps waiting for the user's answer
       // instead of for the approval.
       const ToolCall ask{.id = "Q", .name = "AskUserQuestion", .arguments = kQuestions, .status = "running", .waitReason = "user_input"};
       return QList{e.toolCall({.id = "B", .name = "Bash"}), e.toolCall(ask), e.approval("B", "rm x")};
     },
     {"tool-group-2 group Bash [B:awaitingApproval, Q:awaitingUserResponse] streaming"},
     RunStatus::awaitingUserResponse, "question Q"},
    {"a new command for the pending approval replaces it, an empty one changes nothing",
     [](const auto& e) {
       // All the approvals name call B, so they update one pending approval instead of lining up
       // behind each other; what remains is the last command that was not empty, "rm b".
       return QList{e.toolCall({.id = "B", .name = "Bash", .status = "running", .waitReason = "approval"}),
                    e.approval("B", "rm a"), e.approval("B", ""), e.approval("B", "rm b")};
     },
     {"tool-group-2 group Bash [B:awaitingApproval] streaming"}, RunStatus::awaitingApproval, "approval B rm b"},
    {"a running call without a wait reason clears its approval",
     [](const auto& e) {
       // The approval comes first and sets the run awaiting approval. The call then reports that
       // it runs and waits for nothing, which must both clear the approval and set the run
       // streaming, or the user would still be asked about a command already running.
       return QList{e.approval("B", "rm a"), e.toolCall({.id = "B", .name = "Bash", .status = "running"})};
     },
     // The group was made by the approval, before the call was known: it keeps that name.
     {"tool-group-2 group approval [B:streaming] streaming"}, RunStatus::streaming},
    {"an approval for a finished call is ignored",
     [](const auto& e) { return QList{e.toolResult("B", "ok"), e.approval("B", "rm a")}; },
     {"tool-group-2 group tool [B:completed]"}, RunStatus::streaming},
    {"the end of the run stops its entries streaming and removes the placeholder",
     [](const auto& e) {
       // The numbers run placeholder 1, thinking 2, reply 3, tool call 4 and 5, second placeholder
       // 6, and the end removes that last one. It clears the streaming flag of the entries only:
       // call A never had a result and keeps its own status, hence "[A:streaming]" in a group that
       // no longer streams.
       return QList{e.messageStart(), e.thinking("t"), e.text("r"), e.toolCall({.id = "A", .name = "Read"}),
                    e.requestStart("t2", 0), e.end()};
     },
     {"thinking-2 thinking 't'", "reply-3 reply 'r'", "tool-group-5 group Read [A:streaming]"}, RunStatus::idle},
    {"the end of a run with an error fails it and adds no notice",
     [](const auto& e) { return QList{e.messageStart(), e.text("a"), e.end("model overloaded")}; },
     {"reply-2 reply 'a'"}, RunStatus::failed},
    {"an error snapshot is a generation-failed notice; a final answer snapshot adds nothing",
     [](const auto& e) { return QList{e.snapshot("error", "boom"), e.snapshot("assistant_final", "done")}; },
     {"system-1 system generationFailed ''"}, RunStatus::idle},
    {"compaction and turn-limit snapshots; a message that is no text shows as compact JSON",
     [](const auto& e) {
       // The expected JSON has "note" before "turns" although the map is built the other way
       // round, because a QVariantMap is ordered by key. Text outside ASCII stays as it is.
       // Snapshots alone start no run, so the status remains idle.
       return QList{e.snapshot("compact_boundary", "verdichtet"),
                    e.snapshot("max_turns_reached", QVariantMap{{"turns", 50}, {"note", "上限"}})};
     },
     {"system-1 system compactBoundary 'verdichtet'", "system-2 system maxTurnsReached '{\"note\":\"上限\",\"turns\":50}'"},
     RunStatus::idle},
    {"events of another conversation are ignored while a run is known; events without one are shown",
     [](const auto& e) {
       // The message start ties the run to c1, so the c2 delta is dropped. The delta without a
       // conversation is let through, but it does not join the reply of c1: "b" becomes reply-3
       // instead of making reply-2 "ab".
       return QList{e.messageStart(), e.text("a"), e.inConversation("c2").text("fremd"),
                    e.inConversation(std::nullopt).text("b")};
     },
     {"reply-2 reply 'a' streaming", "reply-3 reply 'b' streaming"}, RunStatus::streaming},
    {"an event the client could not read is an unknown notice",
     [](const auto& e) { return QList{QVariantMap{{"type", "mystery"}, {"sessionId", "s-1"}}}; },
     {"system-1 system unknown 'unknown stream type'"}, RunStatus::idle},
    {"a new model request with another turn closes the tool group",
     [](const auto& e) {
       // Turn 1 uses number 1 for its placeholder and 2 and 3 for the tool call, turn 2 uses 4,
       // then 5 and 6. Without the change of turn, B would join group 3 as in the row with Read
       // and Grep. Closing a group to new calls does not stop it streaming.
       return QList{e.requestStart("t1", 1), e.toolCall({.id = "A", .name = "Read"}), e.requestStart("t2", 2),
                    e.toolCall({.id = "B", .name = "Read"})};
     },
     {"tool-group-3 group Read [A:streaming] streaming", "tool-group-6 group Read [B:streaming] streaming"},
     RunStatus::streaming},
};

// Test names allow no spaces, so a row is named by its position: "case0" is the first. A row put
// in the middle renames all the rows after it.
INSTANTIATE_TEST_SUITE_P(Chat, StreamEventTableTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The message start opens the run with its number and conversation; the request start then adds
// trace and turn to that same run. A second run opened by mistake would show as run number 2.
TEST(ChatStreamEventsTest, TheRunTakesItsIdentityFromItsEvents) {
  Reduced r;
  const ChatEventScript e(QStringLiteral("s-1"), QStringLiteral("c1"));
  r.apply(e.messageStart());
  r.apply(e.requestStart(QStringLiteral("trace-9"), 4));
  ASSERT_TRUE(r.state->runState.activeRun.has_value());
  EXPECT_EQ(r.state->runState.activeRun->runNumber, 1);
  EXPECT_EQ(r.memory.runCounter, 1);
  EXPECT_EQ(r.state->runState.activeRun->conversationId, QStringLiteral("c1"));
  EXPECT_EQ(r.state->runState.activeRun->traceId, QStringLiteral("trace-9"));
  EXPECT_EQ(r.state->runState.activeRun->turnCount, 4);
  EXPECT_EQ(r.state->currentRound, 4);
  r.apply(e.text(QStringLiteral("x")));
  // The placeholder goes when the text arrives, so the reply is the last entry.
  const ChatEntryPtr reply = r.state->entries.last();
  // An entry carries its own event's identifiers, the session's round and the event's time.
  EXPECT_EQ(reply->roundIndex, 4);
  EXPECT_EQ(reply->conversationId, QStringLiteral("c1"));
  // The run knows "trace-9" and turn 4 by now, but the text event brought neither, and the entry
  // must not borrow them from the run.
  EXPECT_EQ(reply->traceId, std::nullopt);
  EXPECT_EQ(reply->turnCount, std::nullopt);
  EXPECT_EQ(reply->timestamp, kStart.addSecs(2));
}

TEST(ChatStreamEventsTest, ASecondApprovalKeepsTheIdAndTimeOfTheFirst) {
  Reduced r;
  const ChatEventScript e(QStringLiteral("s-1"));
  r.apply(e.approval(QStringLiteral("B"), QStringLiteral("rm a")));
  const PendingInteractionPtr first = r.state->pendingInteraction;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->timeout, std::chrono::seconds(30));
  EXPECT_EQ(first->sessionId, QStringLiteral("s-1"));
  EXPECT_EQ(first->createdAt, kStart);
  r.apply(e.approval(QStringLiteral("B"), QStringLiteral("rm b")));
  const PendingInteractionPtr second = r.state->pendingInteraction;
  // The pending interaction is replaced by a new object, not altered in place, so a state handed
  // out earlier still shows "rm a". The second event came one second later; an equal createdAt
  // therefore means the first time was carried over.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->createdAt, first->createdAt);
  EXPECT_EQ(second->command, QStringLiteral("rm b"));
}

// The third event leaves out title and arguments, and both must survive, as must the progress text
// that only the second event brought. What it does carry, the name and the error flag, wins over
// the old values.
TEST(ChatStreamEventsTest, AToolCallUpdateKeepsWhatTheEventLeavesOut) {
  Reduced r;
  const ChatEventScript e(QStringLiteral("s-1"));
  const QVariantMap args{{QStringLiteral("file_path"), QStringLiteral("/a")}};
  r.apply(e.toolCall({.id = "A", .name = "Read", .arguments = args, .title = "Akte lesen"}));
  r.apply(e.toolText(QStringLiteral("A"), QStringLiteral("10%")));
  r.apply(e.toolCall({.id = "A", .name = "Read2", .status = "pending", .isError = true}));
  // This refers into an entry held by r.state, so no further event may be applied while it is in
  // use.
  const ToolCallItem& call = r.state->entries.last()->as<ToolCallGroupEntry>()->calls[0];
  EXPECT_EQ(call.toolName, QStringLiteral("Read2"));
  EXPECT_EQ(call.toolTitle, QStringLiteral("Akte lesen"));
  EXPECT_EQ(call.input, QVariant(args));
  EXPECT_EQ(call.streamedText, QStringLiteral("10%"));
  EXPECT_TRUE(call.isError);
  // The error flag outranks the status sent with it: "pending" together with isError gives error.
  EXPECT_EQ(call.status, ToolCallStatus::error);
  EXPECT_EQ(call.startedAt, kStart);
  // The group keeps the name of the call as it first came, even after that call is renamed to
  // Read2.
  EXPECT_EQ(r.state->entries.last()->as<ToolCallGroupEntry>()->toolName, QStringLiteral("Read"));
}

// An event that leaves the session as it shows gives back the very state it got: nothing is published for it.
struct UnchangedCase {
  // Printed when a check fails, since all the rows run inside one test. `before` builds the
  // situation and `event` is the single event that must leave it alone.
  const char* name;
  std::function<QList<QVariantMap>(const ChatEventScript&)> before;
  std::function<QVariantMap(const ChatEventScript&)> event;
};

const UnchangedCase kUnchangedCases[] = {
    {"a delta of another conversation while a run is known", [](const auto& e) { return QList{e.messageStart(), e.text("a")}; },
     [](const auto& e) { return e.inConversation("c2").text("fremd"); }},
    {"progress text for a finished call",
     [](const auto& e) { return QList{e.toolCall({.id = "A", .name = "Bash"}), e.toolResult("A", "done")}; },
     [](const auto& e) { return e.toolText("A", "2"); }},
    {"a late tool call for a finished call",
     [](const auto& e) { return QList{e.toolCall({.id = "A", .name = "Bash"}), e.toolResult("A", "done")}; },
     [](const auto& e) { return e.toolCall({.id = "A", .name = "Bash", .status = "running"}); }},
    {"an approval for a finished call",
     [](const auto& e) { return QList{e.toolResult("B", "ok")}; }, [](const auto& e) { return e.approval("B", "rm a"); }},
    {"the same approval again", [](const auto& e) { return QList{e.approval("B", "rm a")}; },
     [](const auto& e) { return e.approval("B", "rm a"); }},
    {"a final answer snapshot", [](const auto& e) { return QList{e.text("a")}; },
     [](const auto& e) { return e.snapshot("assistant_final", "done"); }},
    {"a second cancellation", [](const auto& e) { return QList{e.snapshot("interruption", "")}; },
     [](const auto& e) { return e.snapshot("interruption", ""); }},
    {"the end of a run already ended", [](const auto& e) { return QList{e.text("a"), e.end()}; },
     [](const auto& e) { return e.end(); }},
};

TEST(ChatStreamEventsTest, AnEventThatChangesNothingGivesBackTheSameState) {
  for (const UnchangedCase& c : kUnchangedCases) {
    Reduced r;
    const ChatEventScript e(QStringLiteral("s-1"), QStringLiteral("c1"));
    r.applyAll(c.before(e));
    const ChatSessionStatePtr before = r.state;
    // The memory is changed in place, so the state alone would not show a number taken for an
    // entry that was then thrown away.
    const qint64 ids = r.memory.entryCounter;
    r.apply(c.event(e));
    // This compares the pointers, not the contents: a new state with equal contents fails too.
    EXPECT_EQ(r.state, before) << c.name;
    EXPECT_EQ(r.memory.entryCounter, ids) << c.name;
  }
}

// A value that counts the times it is written out as text: the JSON writer writes a value of a kind it does not
// know through its text form.
struct WrittenOutProbe {
  // Static, because the probe travels inside variants that may copy it; all copies count together.
  static inline int count = 0;
};

TEST(ChatStreamEventsTest, OnlyTheSnapshotsThatShowTheirMessageWriteItOut) {
  // Qt refuses a second converter for the same pair of types, so the registration is done once per
  // process. With a plain local variable, a repeated run of this test would fail on the check
  // below.
  static const bool registered = QMetaType::registerConverter<WrittenOutProbe, QString>([](const WrittenOutProbe&) {
    ++WrittenOutProbe::count;
    return QStringLiteral("probe");
  });
  ASSERT_TRUE(registered);
  // The count outlives the test, so a repeated run has to start again from zero.
  WrittenOutProbe::count = 0;
  // An assistant's message as the engine sends it: its tool call's arguments hold the written file.
  const QVariantMap message{
      {QStringLiteral("role"), QStringLiteral("assistant")},
      {QStringLiteral("content"),
       QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("tool_use")},
                                {QStringLiteral("input"),
                                 QVariantMap{{QStringLiteral("content"), QVariant::fromValue(WrittenOutProbe{})}}}}}}};
  const ChatEventScript e(QStringLiteral("s-1"), QStringLiteral("c1"));
  Reduced r;
  // None of these entries shows the message, so it must not be turned into text anywhere on the
  // way, the parser included. Such a message can hold a whole file, and writing it out costs time
  // for nothing.
  r.applyAll({e.text("a"), e.snapshot("assistant_tool_use", message), e.snapshot("tool_result", message),
              e.snapshot("assistant_final", message), e.snapshot("error", message)});
  EXPECT_EQ(WrittenOutProbe::count, 0);
  r.apply(e.snapshot("max_turns_reached", message));
  // Exactly one, so the message is neither left out nor written out twice for the same notice.
  EXPECT_EQ(WrittenOutProbe::count, 1);
  EXPECT_THAT(r.entries().back(), ::testing::HasSubstr("maxTurnsReached"));
  EXPECT_THAT(r.entries().back(), ::testing::HasSubstr("probe"));
}

// The end of a run: what the controller is asked to do, and the status it leaves.
struct RunEndCase {
  const char* name;
  std::optional<QString> error;
  bool canResendSilently;
  std::string effects;  // "ended <status> <error>" and/or "resend <error>"
  RunStatus status;
};

// Gives an empty text when nothing is asked. Missing values show as "-". The parts are joined
// without a separator, so two effects set at once match none of the expected texts.
std::string describeEffects(const ChatStreamEffects& effects) {
  std::string text;
  if (effects.runEnded) {
    text += "ended " + toString(effects.runEnded->status).toStdString() + " " +
            effects.runEnded->error.value_or(QStringLiteral("-")).toStdString() + " in " +
            effects.runEnded->conversationId.value_or(QStringLiteral("-")).toStdString();
  }
  if (effects.refreshAndResend) text += "resend " + effects.refreshAndResend->toStdString();
  if (effects.skillCall) text += "skill " + effects.skillCall->skillName.toStdString();
  return text;
}

TEST(ChatStreamEventsTest, TheEndOfARunAsksForWhatFollows) {
  // The error is judged after trimming, so two blanks end the run cleanly. An expired token asks
  // for a resend only while one is allowed: the 401 row keeps the run streaming, and with the
  // resend spent the run fails with the token's error like any other.
  const RunEndCase cases[] = {
      {"a clean end", std::nullopt, true, "ended idle - in c1", RunStatus::idle},
      {"a blank error is a clean end", QStringLiteral("  "), true, "ended idle - in c1", RunStatus::idle},
      {"an error fails the run", QStringLiteral("overloaded"), true, "ended failed overloaded in c1", RunStatus::failed},
      {"an expired token with a resend left: refresh and send again, the run goes on",
       QStringLiteral("HTTP 401 Unauthorized"), true, "resend HTTP 401 Unauthorized", RunStatus::streaming},
      {"an expired token with the resend spent fails the run", QStringLiteral("invalid or expired token"), false,
       "ended failed invalid or expired token in c1", RunStatus::failed},
  };
  for (const RunEndCase& c : cases) {
    Reduced r;
    r.canResendSilently = c.canResendSilently;
    const ChatEventScript e(QStringLiteral("s-1"), QStringLiteral("c1"));
    r.applyAll({e.messageStart(), e.text(QStringLiteral("a"))});
    const ChatSessionStatePtr running = r.state;
    const ChatStreamStep& step = r.apply(e.end(c.error));
    EXPECT_EQ(describeEffects(step.effects), c.effects) << c.name;
    EXPECT_EQ(r.state->runState.status, c.status) << c.name;
    if (step.effects.refreshAndResend) {
      // The very same state comes back: the reply stays streaming and the run stays open while the
      // controller refreshes the token.
      EXPECT_EQ(r.state, running) << c.name;
    }
    // Only the end of a run asks for anything.
    for (size_t i = 0; i + 1 < r.steps.size(); ++i) EXPECT_EQ(describeEffects(r.steps[i].effects), "") << c.name;
  }
}

// A reply and its thinking grow piece by piece into room to spare; once the run ends they are held without it.
TEST(ChatStreamEventsTest, TheEndOfARunHoldsItsStreamedTextsWithoutRoomToGrow) {
  Reduced r;
  const ChatEventScript e(QStringLiteral("s-1"), QStringLiteral("c1"));
  r.apply(e.messageStart());
  QString reply, thinking;
  for (int i = 0; i < 300; ++i) {
    const QString piece = QStringLiteral("第 %1 段：付款期限应当明确约定。\n\n").arg(i);
    r.apply(e.thinking(piece));
    thinking += piece;
  }
  for (int i = 0; i < 300; ++i) {
    const QString piece = QStringLiteral("第 %1 条：逾期按日计算违约金。\n\n").arg(i);
    r.apply(e.text(piece));
    reply += piece;
  }
  // Copies of a QString share its buffer, so the copies gathered here report the same capacity as
  // the texts held in the entries.
  const auto texts = [&r] {
    std::vector<QString> found;
    for (const ChatEntryPtr& entry : r.state->entries) {
      if (const auto* t = entry->as<ThinkingEntry>()) found.push_back(t->content);
      if (const auto* t = entry->as<AssistantReplyEntry>()) found.push_back(t->content);
    }
    return found;
  };
  const std::vector<QString> streamed = texts();
  ASSERT_EQ(streamed.size(), 2u);
  // Guards the fixture: if the streamed reply had no spare room, the last check would pass even
  // when the end of the run trimmed nothing.
  ASSERT_GT(streamed[1].capacity(), streamed[1].size()) << "the fixture grows the reply with room to spare";

  r.apply(e.end());
  const std::vector<QString> ended = texts();
  ASSERT_EQ(ended.size(), 2u);
  // The texts must come through the trimming whole, so they are compared with copies built up
  // separately from the same pieces.
  EXPECT_EQ(ended[0], thinking);
  EXPECT_EQ(ended[1], reply);
  for (const QString& text : ended) EXPECT_EQ(text.capacity(), text.size());
}

// Through a controller: an event that changes nothing is not published.
TEST(ChatStreamEventsTest, TheControllerPublishesOnlyChanges) {
  ChatControllerHarness h;
  // Not used again by name, but it is the object that receives the engine's events.
  auto controller = h.make(QStringLiteral("s-1"));
  const ChatEventScript e(QStringLiteral("s-1"), QStringLiteral("c1"));
  h.engine.deliverStreamEvent(e.messageStart());
  h.engine.deliverStreamEvent(e.toolCall({.id = "A", .name = "Bash"}));
  h.engine.deliverStreamEvent(e.toolResult(QStringLiteral("A"), QStringLiteral("done")));
  const size_t published = h.states.size();
  EXPECT_EQ(published, 3u) << "one state per event";
  // A is already completed, so the late call and the late text change nothing, and neither does
  // the final answer. The number of published states must stay at 3.
  h.engine.deliverStreamEvent(e.toolCall({.id = "A", .name = "Bash", .status = "running"}));
  h.engine.deliverStreamEvent(e.toolText(QStringLiteral("A"), QStringLiteral("late")));
  h.engine.deliverStreamEvent(e.snapshot(QStringLiteral("assistant_final"), QStringLiteral("done")));
  EXPECT_EQ(h.states.size(), published);
  // Compares neighbouring states by content, so publishing an equal state under a new pointer
  // fails as well.
  for (size_t i = 1; i < h.states.size(); ++i) EXPECT_FALSE(isSameSessionState(*h.states[i - 1], *h.states[i])) << i;
}

// Skill calls are recorded as usage events with the skill's name.
TEST(ChatStreamEventsTest, ASkillCallIsTracked) {
  testing::ScriptedBackend server;
  // The tracking must send to the scripted server, because the recorded events are read back from
  // there.
  testing::BackendHarness backend({.apiBaseUrl = server.baseUrl()});
  backend.start();
  testing::FakeEngineClient engine;
  ChatSessionController::Services services{&engine, &backend.clock, nullptr, &backend.services->tracking()};
  ChatSessionController::Options options;
  options.sessionRef = QStringLiteral("s-1");
  auto controller = ChatSessionController::create(services, options);
  // The blanks around c1 are deliberate: the recorded conversation id has to come out trimmed.
  const ChatEventScript e(QStringLiteral("s-1"), QStringLiteral(" c1 "));
  // The skill's name is found in several forms of arguments: JSON text with "skillName", plain
  // text that is the name itself, and a map with "name". "[1]" is JSON without a name, so S3
  // records nothing. The tool name matches whatever its case or surrounding blanks.
  engine.deliverStreamEvent(e.toolCall({.id = "S1", .name = " Skill ", .arguments = QStringLiteral(R"({"skillName":"web-search"})")}));
  engine.deliverStreamEvent(e.toolCall({.id = "S2", .name = "skill", .arguments = QStringLiteral("  contract-review ")}));
  engine.deliverStreamEvent(e.toolCall({.id = "S3", .name = "skill", .arguments = QStringLiteral("[1]")}));
  engine.deliverStreamEvent(e.inConversation(std::nullopt).toolCall({.id = "S4", .name = "Skill", .arguments = QVariantMap{{"name", "x"}}}));
  // Tracked events wait in a queue; without the flush the server might not have received them when
  // they are read.
  testing::runTask(backend.services->tracking().flush());
  const Json events = testing::trackedEvents(server);
  std::vector<std::string> seen;
  for (const Json& event : events) {
    // Other kinds of usage event may arrive as well and are passed over.
    if (textOf(member(event, "eventId")) != QStringLiteral("vellomir_session_skill_call")) continue;
    seen.push_back(dumpJsonText(member(event, "properties")).toStdString() + " page=" +
                   textOf(member(event, "pageName")).toStdString());
  }
  // Three records for four calls, in the order of delivery. S4 came without a conversation, so
  // that property is left out instead of being sent empty.
  EXPECT_THAT(seen, ElementsAre(
      R"({"vellomir_skill_name":"web-search","vellomir_conversation_id":"c1","vellomir_session_id":"s-1"} page=vellomir_session_create)",
      R"({"vellomir_skill_name":"contract-review","vellomir_conversation_id":"c1","vellomir_session_id":"s-1"} page=vellomir_session_create)",
      R"({"vellomir_skill_name":"x","vellomir_session_id":"s-1"} page=vellomir_session_create)"));
}

}  // namespace
}  // namespace dorvane
