// The chat session controller's operations over the scripted engine client: sends (drafts, promotion,
// rounds, retries, failures), stop, approvals, questions, reading, history, and the silent token refresh.
#include "chat/core/chat_session_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conversation/chat_texts.h"
#include "testing/chat_controller_harness.h"
#include "testing/held_thread_pool.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::ChatControllerHarness;
using testing::ChatEventScript;
using testing::runTask;
using testing::RunningTask;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::milliseconds;

// The engine's half of a message only. sendMessage takes the timeline text as a separate argument,
// so a test that calls it directly has to give the same words twice.
QList<BorvikContentBlock> textBlocks(const QString& text) { return {BorvikContentBlock::textBlock(text)}; }

// Scripted answer of sessionProcessMessage. With the defaults it is a plain success. With
// `apiError` set the call itself still returns normally, and the controller has to read the
// failure from the answer and take `content` as its error text.
BorvikAgentResponse response(const QString& sessionId, const QString& content = QString(), bool apiError = false) {
  BorvikAgentResponse answer;
  answer.sessionId = sessionId;
  answer.content = content;
  answer.isApiError = apiError;
  return answer;
}

// googletest builds a new fixture for each test, so the engine script, the recorded states,
// promotions and log lines in `h` start empty. Checks such as an empty `h.states` therefore cover
// everything since the test began, for each controller made through `h`.
class ChatSessionControllerTest : public ::testing::Test {
 protected:
  ChatControllerHarness h;
};

// ---- sending -------------------------------------------------------------------------------------------------

TEST_F(ChatSessionControllerTest, ASendWithoutContentBlocksPublishesNothing) {
  auto controller = h.make(QStringLiteral("s-1"));
  // The text is not blank and only the block list is empty, so it is the blocks that decide
  // whether there is anything to send.
  const auto result = runTask(controller->sendMessage(QStringLiteral("hi"), {}, {}, {}));
  ASSERT_TRUE(result.finished);
  EXPECT_FALSE(result.value().success);
  EXPECT_THAT(h.states, IsEmpty());
  // calls() is the whole record, not one operation's, so this also rules out a session creation or
  // a stop.
  EXPECT_THAT(h.engine.calls(), IsEmpty());
}

TEST_F(ChatSessionControllerTest, ASendGoesOutWithTheConfigurationAndAppendsTheUserMessage) {
  auto controller = h.make(QStringLiteral("s-1"));
  // The first three fields are the model id, the expert id and the role text, checked below at
  // arguments 1, 3 and 4. The fourth, the working directory, is what a draft passes to
  // sessionCreate. An existing session makes no such call, so its value is not checked here.
  controller->setConfig({QStringLiteral("m2"), QStringLiteral("expert-7"), QStringLiteral("role text"), QStringLiteral("/w")});
  const ChatSendResult result = h.send(*controller, QStringLiteral("Frage"));
  EXPECT_TRUE(result.success);
  const auto calls = h.engine.callsOf(QStringLiteral("sessionProcessMessage"));
  ASSERT_EQ(calls.size(), 1);
  // The configuration holds the bare id `m2`; the prefix is added on the way out, where the
  // engine's model reference is made from the model id.
  EXPECT_EQ(calls[0].arguments[1], QStringLiteral("openai-compatible/m2"));
  EXPECT_EQ(calls[0].arguments[2], QStringLiteral("s-1"));
  EXPECT_EQ(calls[0].arguments[3], QStringLiteral("expert-7"));
  EXPECT_EQ(calls[0].arguments[4], QStringLiteral("role text"));
  EXPECT_THAT(h.entries(*controller), ElementsAre("user-1 user 'Frage'"));
  // The run stays open: its events finish it.
  const ChatSessionState& state = *controller->state();
  // A successful send result means that the engine took the message, not that the answer is
  // complete. The run therefore still counts as busy after sendMessage has returned.
  EXPECT_EQ(state.runState.status, RunStatus::sending);
  ASSERT_TRUE(state.runState.activeRun.has_value());
  // Runs count from 1 and rounds from 0, so the first message of a session is run 1 of round 0.
  EXPECT_EQ(state.runState.activeRun->runNumber, 1);
  EXPECT_EQ(state.currentRound, 0);
  EXPECT_TRUE(h.engine.callsOf(QStringLiteral("sessionCreate")).isEmpty());
}

TEST_F(ChatSessionControllerTest, OneRunAtATime) {
  auto controller = h.make(QStringLiteral("s-1"));
  ASSERT_TRUE(h.send(*controller, QStringLiteral("eins")).success);
  // The first send has already returned, so a pending call cannot be what blocks the second one.
  // It is the run's own status, now streaming, that has to.
  h.engine.deliverStreamEvent(ChatEventScript(QStringLiteral("s-1")).messageStart());
  ASSERT_EQ(controller->state()->runState.status, RunStatus::streaming);
  // The second message is refused, not queued: the engine's call count stays at 1, and the caller
  // has to send again once the run is over.
  EXPECT_FALSE(h.send(*controller, QStringLiteral("zwei")).success);
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionProcessMessage")).size(), 1);
}

TEST_F(ChatSessionControllerTest, ADraftsFirstSendCreatesTheSessionAndPromotesItBeforeTheMessage) {
  const QString draftKey = QStringLiteral("__draft__:2");
  auto controller = h.make({.sessionRef = draftKey, .isDraft = true});
  // The blanks around the path are there on purpose: sessionCreate must receive it trimmed, as
  // `/cases/lease`.
  controller->setConfig({QStringLiteral("m1"), std::nullopt, std::nullopt, QStringLiteral("  /cases/lease  ")});
  h.engine.respond(QStringLiteral("sessionCreate"), QStringLiteral("s-new"));
  // A tab, a double blank and a line break each become one blank in the session's name. The user
  // entry keeps the text exactly as typed, as the last check of this test shows.
  const QString text = QStringLiteral("Bitte\tprüfen  den\nVertrag");
  ASSERT_TRUE(h.send(*controller, text).success);

  const auto created = h.engine.callsOf(QStringLiteral("sessionCreate"));
  ASSERT_EQ(created.size(), 1);
  EXPECT_EQ(created[0].arguments[0], QStringLiteral("Bitte prüfen den Vertrag"));
  EXPECT_EQ(created[0].arguments[1], QStringLiteral("/cases/lease"));
  // Only the first two states are fixed by this test. More may follow when the user entry is
  // added, hence a lower bound and not an exact count.
  ASSERT_GE(h.states.size(), 2u);
  // While the engine creates the session the state already shows a run being sent, yet still
  // carries the draft key, because the new id is not known until the call returns.
  EXPECT_EQ(h.states[0]->lifecycle, SessionLifecycle::creating);
  EXPECT_EQ(h.states[0]->runState.status, RunStatus::sending);
  EXPECT_EQ(h.states[0]->sessionId, draftKey);
  EXPECT_EQ(h.states[1]->lifecycle, SessionLifecycle::active);
  EXPECT_EQ(h.states[1]->sessionId, QStringLiteral("s-new"));
  // The callback receives both refs, so whoever keeps this controller under the draft key can move
  // it to the new id.
  ASSERT_THAT(h.promotions, ElementsAre(std::pair(draftKey, QStringLiteral("s-new"))));
  // The value is the number of engine calls recorded when the callback ran. 1 stands for
  // sessionCreate alone; 2 would mean that the message had gone out before the promotion.
  EXPECT_EQ(h.callsAtPromotion[0], 1) << "promoted before the message went out";
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionProcessMessage"))[0].arguments[2], QStringLiteral("s-new"));

  // The controller now hears the new session, and only it.
  h.engine.deliverStreamEvent(ChatEventScript(QStringLiteral("s-other")).text(QStringLiteral("fremd")));
  h.engine.deliverStreamEvent(ChatEventScript(QStringLiteral("s-new")).text(QStringLiteral("Hallo")));
  // `fremd` is missing because the promotion bound the controller to `s-new`. The numbers in the
  // entry ids come from one counter shared by user entries and replies, hence user-1 followed by
  // reply-2.
  EXPECT_THAT(h.entries(*controller), ElementsAre("user-1 user 'Bitte\tprüfen  den\nVertrag'", "reply-2 reply 'Hallo' streaming"));
}

TEST_F(ChatSessionControllerTest, ADraftHearsNoEvents) {
  auto controller = h.make({.sessionRef = QStringLiteral("__draft__"), .isDraft = true});
  // A draft has no engine session whose events could belong to it, so even a well-formed event
  // must change nothing. Listening begins with the promotion, as the previous test shows.
  h.engine.deliverStreamEvent(ChatEventScript(QStringLiteral("s-1")).text(QStringLiteral("x")));
  EXPECT_THAT(h.states, IsEmpty());
}

// A failed creation leaves a draft behind, so the next send tries the creation again.
TEST_F(ChatSessionControllerTest, AFailedCreationReturnsToDraftAndTheNextSendCreatesAgain) {
  const QString draftKey = QStringLiteral("__draft__");
  auto controller = h.make({.sessionRef = draftKey, .isDraft = true});
  // A null id counts as a failed creation although the call does not throw. The second attempt
  // below covers the throwing case; both have to end in the same draft state.
  h.engine.respond(QStringLiteral("sessionCreate"), QString());
  const ChatSendResult failed = h.send(*controller, QStringLiteral("erste"));
  EXPECT_FALSE(failed.success);
  const ChatSessionState& state = *controller->state();
  EXPECT_EQ(state.lifecycle, SessionLifecycle::draft);
  // The draft key must survive the failure, since the later promotion reports it as the old ref.
  EXPECT_EQ(state.sessionId, draftKey);
  EXPECT_EQ(state.runState.status, RunStatus::failed);
  EXPECT_EQ(state.runState.error, QStringLiteral("Create session failed."));
  // No user entry appears: the message enters the timeline only once there is a session to send it
  // to. The notice itself has an empty text, and the reason is found in runState.error.
  EXPECT_THAT(h.entries(*controller), ElementsAre("system-1 system generationFailed ''"));
  EXPECT_TRUE(h.engine.callsOf(QStringLiteral("sessionProcessMessage")).isEmpty());
  // The log line names the draft key, because no engine id existed when the run failed.
  EXPECT_TRUE(h.log.contains(QStringLiteral("[Chat] 回合失败 sessionId=__draft__ model=m1 error=Create session failed.")));
  // No message was sent, so there is nothing to retry.
  EXPECT_FALSE(runTask(controller->retryLastRun(controller->config())).value().success);

  // This time the client throws. The exception must not leave sendMessage; the caller gets an
  // ordinary unsuccessful result.
  h.engine.fail(QStringLiteral("sessionCreate"), QStringLiteral("Borvik not initialized. Call BorvikClient.initialize() first"));
  EXPECT_FALSE(h.send(*controller, QStringLiteral("zweite")).success);
  EXPECT_EQ(controller->state()->lifecycle, SessionLifecycle::draft);

  h.engine.respond(QStringLiteral("sessionCreate"), QStringLiteral("s-9"));
  EXPECT_TRUE(h.send(*controller, QStringLiteral("dritte")).success);
  // Three sends made three creation attempts: a null id, an exception and a success.
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionCreate")).size(), 3);
  EXPECT_EQ(controller->state()->sessionId, QStringLiteral("s-9"));
  EXPECT_EQ(controller->state()->lifecycle, SessionLifecycle::active);
  // The two failed attempts must not have called back; the one promotion belongs to the third
  // send.
  EXPECT_THAT(h.promotions, ElementsAre(std::pair(draftKey, QStringLiteral("s-9"))));
}

// Covers the order of the steps: white space is collapsed and trimmed first, and the cut to 64
// UTF-16 units comes after it.
TEST_F(ChatSessionControllerTest, InitialDisplayNames) {
  const QString emoji = QString::fromUtf8("😀");
  struct Case {
    QString text;
    QString name;
  };
  // The emoji takes two UTF-16 units. After 63 letters it would fill units 64 and 65, so the cut
  // falls back to 63. After 62 letters it fills units 63 and 64 and just fits, while the `zz`
  // behind it is dropped.
  const Case cases[] = {
      {QStringLiteral(" a\t\tb \n c  "), QStringLiteral("a b c")},
      {QString(70, u'x'), QString(64, u'x')},
      {QStringLiteral(" \t\n "), QString()},
      // The 64th unit would be the first half of a surrogate pair: the pair goes whole.
      {QString(63, u'y') + emoji + QStringLiteral("zz"), QString(63, u'y')},
      {QString(62, u'y') + emoji + QStringLiteral("zz"), QString(62, u'y') + emoji},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const QString name = ChatSessionController::initialDisplayName(c.text);
    EXPECT_EQ(name, c.name);
    // Comparing QStrings treats a null and an empty string as equal, so the check above cannot
    // tell them apart. isNull() is needed to prove that a blank text gives no name at all.
    EXPECT_EQ(name.isNull(), c.name.isEmpty()) << "no name at all rather than an empty one";
  }
}

TEST_F(ChatSessionControllerTest, AReplyFromAnotherSessionIdPromotesAnEmptyOneDoesNot) {
  auto controller = h.make(QStringLiteral("s-1"));
  // An answer without a session id says nothing about the session, so the current id has to stay.
  // Taking it over would leave the controller with a blank ref.
  h.engine.respond(QStringLiteral("sessionProcessMessage"), QVariant::fromValue(response(QString())));
  ASSERT_TRUE(h.send(*controller, QStringLiteral("a")).success);
  EXPECT_EQ(controller->state()->sessionId, QStringLiteral("s-1"));
  EXPECT_THAT(h.promotions, IsEmpty());

  // Ends the first run. Without this event the run would still be busy and the second send would
  // be refused before reaching the engine.
  h.engine.deliverStreamEvent(ChatEventScript(QStringLiteral("s-1")).end());
  h.engine.respond(QStringLiteral("sessionProcessMessage"), QVariant::fromValue(response(QStringLiteral("s-2"))));
  ASSERT_TRUE(h.send(*controller, QStringLiteral("b")).success);
  EXPECT_EQ(controller->state()->sessionId, QStringLiteral("s-2"));
  // Promotion is not limited to drafts: an engine that answers under another id moves an existing
  // session too, with the former engine id reported as the old ref.
  EXPECT_THAT(h.promotions, ElementsAre(std::pair(QStringLiteral("s-1"), QStringLiteral("s-2"))));
}

TEST_F(ChatSessionControllerTest, RoundsCountUserMessagesAndARetryKeepsItsRound) {
  auto controller = h.make(QStringLiteral("s-1"));
  const ChatEventScript events(QStringLiteral("s-1"));
  ASSERT_TRUE(h.send(*controller, QStringLiteral("eins")).success);
  // The run of the first message has to be over before the second send is accepted.
  h.engine.deliverStreamEvent(events.end());
  // The call returns normally and the failure lies in the answer's flag. Its content then serves
  // both as the send result's error and as the run's error.
  h.engine.respond(QStringLiteral("sessionProcessMessage"),
                   QVariant::fromValue(response(QStringLiteral("s-1"), QStringLiteral("HTTP 500 upstream"), true)));
  const ChatSendResult failed = h.send(*controller, QStringLiteral("zwei"));
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, QStringLiteral("HTTP 500 upstream"));
  EXPECT_EQ(controller->state()->runState.status, RunStatus::failed);
  EXPECT_EQ(controller->state()->runState.error, QStringLiteral("HTTP 500 upstream"));
  // Round 1 is the second user message, counting from 0. The snapshot keeps it so that a retry can
  // run under the same round.
  EXPECT_EQ(controller->lastRun()->roundIndex, 1);

  // A decoy: the controller's configuration says `m3` while the retry is given `m4`. The call
  // checked below must carry `m4`, so the retry's argument wins over what was set before.
  controller->setConfig({QStringLiteral("m3")});
  const auto retried = runTask(controller->retryLastRun({QStringLiteral("m4")}));
  EXPECT_TRUE(retried.value().success);
  const auto calls = h.engine.callsOf(QStringLiteral("sessionProcessMessage"));
  ASSERT_EQ(calls.size(), 3);
  EXPECT_EQ(calls[2].arguments[1], QStringLiteral("openai-compatible/m4"));
  EXPECT_EQ(controller->state()->currentRound, 1);
  // Three runs for two user messages: `eins`, the failed `zwei` and its retry. The run number
  // grows with each attempt while the round stays at 1.
  EXPECT_EQ(controller->state()->runState.activeRun->runNumber, 3);
  // The retry adds no user entry, and the notice of the failed attempt stays in the timeline. The
  // retried run is now busy and no longer failed, which is why the last call of this test is
  // refused.
  EXPECT_THAT(h.entries(*controller),
              ElementsAre("user-1 user 'eins'", "user-2 user 'zwei'", "system-3 system generationFailed ''"));
  // Only after a failed run.
  EXPECT_FALSE(runTask(controller->retryLastRun({})).value().success);
}

TEST_F(ChatSessionControllerTest, FailuresOfTheTurn) {
  // The run's error and the result's error are listed apart because they can differ: the run's is
  // shown to the user, the result's is handed to the caller.
  struct Case {
    const char* name;
    std::function<void(testing::FakeEngineClient&)> script;
    const char* runError;
    std::optional<QString> resultError;
  };
  // With a blank answer text the run falls back to `Generation failed.`, while the result passes
  // on the two blanks unchanged. With an exception both carry the exception's text.
  const Case cases[] = {
      {"an API error with a blank text",
       [](auto& engine) {
         engine.respond(QStringLiteral("sessionProcessMessage"), QVariant::fromValue(response(QStringLiteral("s-1"), QStringLiteral("  "), true)));
       },
       "Generation failed.", QStringLiteral("  ")},
      {"the client fails",
       [](auto& engine) { engine.fail(QStringLiteral("sessionProcessMessage"), QStringLiteral("Agent processing failed: boom")); },
       "Agent processing failed: boom", QStringLiteral("Agent processing failed: boom")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a harness of its own. With a shared one the scripts and recorded states of
    // the first case would run into the second.
    ChatControllerHarness local;
    auto controller = local.make(QStringLiteral("s-1"));
    c.script(local.engine);
    const ChatSendResult result = local.send(*controller, QStringLiteral("x"));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, c.resultError);
    EXPECT_EQ(controller->state()->runState.status, RunStatus::failed);
    EXPECT_EQ(controller->state()->runState.error, QString::fromUtf8(c.runError));
    // Unlike a failed session creation, a failed turn keeps the user entry: the message had been
    // sent, and a retry relies on it being in the timeline.
    EXPECT_THAT(local.entries(*controller), ElementsAre("user-1 user 'x'", "system-2 system generationFailed ''"));
  }
}

// ---- stop ----------------------------------------------------------------------------------------------------------

TEST_F(ChatSessionControllerTest, AStopNeedsASessionAndABusyRun) {
  // A ref made of white space counts as blank, so there is no session id that could be passed to
  // the engine.
  auto blank = h.make({.sessionRef = QStringLiteral(" ")});
  EXPECT_FALSE(runTask(blank->requestStop()).value());
  // Here the session is valid and only the run is missing, so each of the two conditions is tested
  // by itself.
  auto idle = h.make(QStringLiteral("s-1"));
  EXPECT_FALSE(runTask(idle->requestStop()).value());
  // A refused stop must not pass through the stopping state, not even for a moment.
  EXPECT_THAT(h.states, IsEmpty());
  EXPECT_TRUE(h.engine.callsOf(QStringLiteral("sessionStop")).isEmpty());
}

TEST_F(ChatSessionControllerTest, AStopEndsTheRunWithOneCancellationReply) {
  auto controller = h.make(QStringLiteral("s-1"));
  const ChatEventScript events(QStringLiteral("s-1"), QStringLiteral("c1"));
  // Keeps the send's engine call open, so that the stop arrives while sendMessage is still
  // waiting. The events below are delivered in the meantime.
  h.engine.hold(QStringLiteral("sessionProcessMessage"));
  RunningTask<ChatSendResult> sending(controller->sendMessage(QStringLiteral("lang"), textBlocks(QStringLiteral("lang")), {}, {}));
  h.engine.deliverStreamEvent(events.messageStart());
  h.engine.deliverStreamEvent(events.text(QStringLiteral("Ein")));
  // Held as well, because the stopping status exists only between the request and the engine's
  // answer. Without the hold the check could already see the final state.
  h.engine.hold(QStringLiteral("sessionStop"));
  RunningTask<bool> stopping(controller->requestStop());
  EXPECT_EQ(controller->state()->runState.status, RunStatus::stopping);
  h.engine.release(QStringLiteral("sessionStop"));
  ASSERT_TRUE(stopping.wait().finished);
  EXPECT_TRUE(stopping.outcome().value());
  // The engine's own interruption marker of the same run adds no second one.
  h.engine.deliverStreamEvent(events.snapshot(QStringLiteral("interruption"), QStringLiteral("[Request interrupted by user]")));
  // The order from here on is the awkward one: the stop is complete, then the run's late events
  // arrive, and the send's answer comes last. None of them may reopen the run or add a second
  // cancellation.
  h.engine.deliverStreamEvent(events.end());
  h.engine.release(QStringLiteral("sessionProcessMessage"));
  ASSERT_TRUE(sending.wait().finished);

  const ChatSessionState& state = *controller->state();
  // A run stopped by the user ends idle, not failed, so it leaves nothing to retry.
  EXPECT_EQ(state.runState.status, RunStatus::idle);
  EXPECT_EQ(state.pendingInteraction, nullptr);
  // The partial reply `Ein` is kept and closed, no longer marked as streaming, and the
  // cancellation follows as a reply of its own. Number 2 is absent because messageStart came in
  // between and left no entry.
  EXPECT_THAT(h.entries(*controller), ElementsAre("user-1 user 'lang'", "reply-3 reply 'Ein'", "reply-4 reply '用户已取消'"));
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionStop"))[0].arguments[0], QStringLiteral("s-1"));
}

TEST_F(ChatSessionControllerTest, AFailedStopFailsTheRun) {
  auto controller = h.make(QStringLiteral("s-1"));
  ASSERT_TRUE(h.send(*controller, QStringLiteral("x")).success);
  // The stop call returns normally but says no, which has to end the run as failed and not leave
  // it in the stopping state.
  h.engine.respond(QStringLiteral("sessionStop"), false);
  EXPECT_FALSE(runTask(controller->requestStop()).value());
  EXPECT_EQ(controller->state()->runState.status, RunStatus::failed);
  EXPECT_EQ(controller->state()->runState.error, QStringLiteral("Stop session failed."));
  // In contrast to a failed generation, a failed stop adds no notice; the error is found in the
  // run state alone.
  EXPECT_THAT(h.entries(*controller), ElementsAre("user-1 user 'x'"));
}

// ---- approvals and questions ----------------------------------------------------------------------------------------

class ChatInteractionTest : public ChatSessionControllerTest {
 protected:
  // Approvals and questions arise within a run, so each test begins with one message sent and its
  // answer started. The run is then streaming, the state that the tests expect to return to once
  // the interaction is settled.
  void SetUp() override {
    controller = h.make(QStringLiteral("s-1"));
    ASSERT_TRUE(h.send(*controller, QStringLiteral("tu es")).success);
    h.engine.deliverStreamEvent(events.messageStart());
  }
  // An approval takes two events joined by the call id: the tool call that waits, then the request
  // carrying the command to show. Asking twice in one test needs two ids, or the second request
  // would refer to the first call.
  void askApproval(const QString& callId = QStringLiteral("A")) {
    h.engine.deliverStreamEvent(events.toolCall({.id = callId, .name = QStringLiteral("Bash"), .status = QStringLiteral("running"), .waitReason = QStringLiteral("approval")}));
    h.engine.deliverStreamEvent(events.approval(callId, QStringLiteral("rm -rf build")));
  }
  // Looks through each tool call group, since a call may sit in any of them. For an unknown id it
  // records a test failure before returning `error`, so a test that expects exactly `error` still
  // cannot pass by accident.
  ToolCallStatus statusOf(const QString& callId) const {
    for (const ChatEntryPtr& entry : controller->state()->entries) {
      if (const auto* group = entry->as<ToolCallGroupEntry>()) {
        for (const ToolCallItem& call : group->calls) {
          if (call.callId == callId) return call.status;
        }
      }
    }
    ADD_FAILURE() << "no call " << callId.toStdString();
    return ToolCallStatus::error;
  }

  // The session id must be the one the controller is bound to, otherwise it would not hear these
  // events.
  ChatEventScript events{QStringLiteral("s-1"), QStringLiteral("c1")};
  std::shared_ptr<ChatSessionController> controller;
};

TEST_F(ChatInteractionTest, ApprovingSendsTheDecisionAndSetsTheCallRunning) {
  askApproval();
  ASSERT_NE(controller->state()->pendingInteraction, nullptr);
  EXPECT_EQ(controller->state()->pendingInteraction->command, QStringLiteral("rm -rf build"));
  EXPECT_EQ(controller->state()->runState.status, RunStatus::awaitingApproval);
  EXPECT_TRUE(runTask(controller->resolveApproval(BorvikApprovalDecisionValue::approve)).value());
  const auto sent = h.engine.callsOf(QStringLiteral("sessionSetApproval"));
  ASSERT_EQ(sent.size(), 1);
  // The decision travels as a number, 0 for approve and 1 for deny. The call id comes from the
  // pending interaction, as resolveApproval is given the decision alone.
  EXPECT_EQ(sent[0].arguments, (QVariantList{QStringLiteral("s-1"), QStringLiteral("A"), 0}));
  // No engine event was delivered after the decision: the controller itself moves the call, the
  // run and the pending interaction on as soon as the engine accepts the answer.
  EXPECT_EQ(statusOf(QStringLiteral("A")), ToolCallStatus::streaming);
  EXPECT_EQ(controller->state()->runState.status, RunStatus::streaming);
  EXPECT_EQ(controller->state()->pendingInteraction, nullptr);
  EXPECT_TRUE(h.log.contains(QStringLiteral("[ChatApproval] decision=0 session=s-1 toolCall=A")));
}

TEST_F(ChatInteractionTest, DenyingLeavesTheCallWaitingUntilItsResult) {
  askApproval();
  // True means that the decision was delivered, whichever decision it was.
  EXPECT_TRUE(runTask(controller->resolveApproval(BorvikApprovalDecisionValue::deny)).value());
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionSetApproval"))[0].arguments[2], 1);
  // After a denial the tool will not run, so showing the call as running would be wrong. It keeps
  // its waiting status until the engine reports a result.
  EXPECT_EQ(statusOf(QStringLiteral("A")), ToolCallStatus::awaitingApproval);
  h.engine.deliverStreamEvent(events.toolResult(QStringLiteral("A"), QStringLiteral("Tool execution denied"), true));
  // The final status comes from the error flag of the tool result and not from the denial itself.
  EXPECT_EQ(statusOf(QStringLiteral("A")), ToolCallStatus::error);
}

TEST_F(ChatInteractionTest, TwoFailedApprovalSendsInARowGiveUpOnTheRun) {
  askApproval();
  // A scripted answer serves one call. The next approval therefore succeeds without further
  // script, and two failures in a row have to be scripted twice, as is done below.
  h.engine.respond(QStringLiteral("sessionSetApproval"), false);
  EXPECT_FALSE(runTask(controller->resolveApproval(BorvikApprovalDecisionValue::approve)).value());
  EXPECT_NE(controller->state()->pendingInteraction, nullptr) << "the user can decide again";
  // A success in between starts the count again.
  EXPECT_TRUE(runTask(controller->resolveApproval(BorvikApprovalDecisionValue::approve)).value());
  // The success closed the first interaction, so a second call has to ask before anything can be
  // resolved again. The failure count runs 1, back to 0, then 1 and 2 for call B.
  askApproval(QStringLiteral("B"));
  h.engine.respond(QStringLiteral("sessionSetApproval"), false);
  h.engine.respond(QStringLiteral("sessionSetApproval"), false);
  EXPECT_FALSE(runTask(controller->resolveApproval(BorvikApprovalDecisionValue::approve)).value());
  // The first failure for B leaves the run waiting, which proves the reset: had the earlier
  // failure still counted, this would have been the second and the run would have failed here.
  EXPECT_EQ(controller->state()->runState.status, RunStatus::awaitingApproval);
  EXPECT_FALSE(runTask(controller->resolveApproval(BorvikApprovalDecisionValue::approve)).value());

  const ChatSessionState& state = *controller->state();
  EXPECT_EQ(state.runState.status, RunStatus::failed);
  EXPECT_EQ(state.runState.error, QStringLiteral("approval_channel_unresponsive"));
  // Giving up also drops the pending interaction, so the screen no longer offers a decision that
  // could not be delivered.
  EXPECT_EQ(state.pendingInteraction, nullptr);
  QStringList notices;
  for (const ChatEntryPtr& entry : state.entries) {
    if (const auto* notice = entry->as<SystemMessageEntry>()) notices << notice->text;
  }
  // Three failed sends give three notices. The first two ask the user to try again; the failure
  // that reaches the limit brings the final notice in place of another request to retry, not in
  // addition to it.
  EXPECT_THAT(notices, ElementsAre(QStringLiteral("审批结果发送失败，请重试；若多次失败请重启应用。"),
                                   QStringLiteral("审批结果发送失败，请重试；若多次失败请重启应用。"),
                                   QStringLiteral("多次未能发送审批结果，运行环境可能出现异常，请重启应用后重试。")));
  EXPECT_TRUE(h.log.contains(QStringLiteral("[ChatApproval] failed decision=0 session=s-1 toolCall=B consecutiveFailures=2")));
  EXPECT_FALSE(runTask(controller->resolveApproval(BorvikApprovalDecisionValue::approve)).value()) << "nothing pending";
}

TEST_F(ChatInteractionTest, AnsweringAQuestion) {
  // The questions are nested inside the tool call's arguments, and the pending interaction must
  // hand on this same structure unchanged for the screen to build its form from.
  const QVariantMap arguments{{QStringLiteral("questions"), QVariantList{QVariantMap{{QStringLiteral("question"), QStringLiteral("Welche Frist?")}}}}};
  // A question needs just this one event: the wait reason `user_input` on the tool call opens the
  // interaction. An approval has a separate event for its command.
  h.engine.deliverStreamEvent(events.toolCall({.id = QStringLiteral("Q"), .name = QStringLiteral("AskUserQuestion"), .arguments = arguments,
                                               .status = QStringLiteral("running"), .waitReason = QStringLiteral("user_input")}));
  ASSERT_NE(controller->state()->pendingInteraction, nullptr);
  EXPECT_TRUE(controller->state()->pendingInteraction->isQuestion());
  EXPECT_EQ(controller->state()->pendingInteraction->arguments, QVariant(arguments));
  EXPECT_EQ(controller->state()->runState.status, RunStatus::awaitingUserResponse);
  // One pending interaction serves both kinds, so resolveApproval has to check the kind. Otherwise
  // an approval would be sent for a call that is waiting for text.
  EXPECT_FALSE(runTask(controller->resolveApproval(BorvikApprovalDecisionValue::approve)).value()) << "not an approval";

  h.engine.respond(QStringLiteral("sessionSetToolUserResponse"), false);
  EXPECT_FALSE(runTask(controller->submitQuestionAnswer(QStringLiteral("30 Tage"))).value());
  // This differs from approvals, where a failed send keeps the interaction open for another try.
  EXPECT_EQ(controller->state()->pendingInteraction, nullptr) << "a failed answer leaves the question closed";
  // The run goes on waiting even though the question is closed, because the engine has not
  // received an answer.
  EXPECT_EQ(controller->state()->runState.status, RunStatus::awaitingUserResponse);
  EXPECT_FALSE(runTask(controller->submitQuestionAnswer(QStringLiteral("again"))).value()) << "nothing pending";

  // A second question under a new call id opens the interaction again, which allows the successful
  // path to be tested in the same run.
  h.engine.deliverStreamEvent(events.toolCall({.id = QStringLiteral("Q2"), .name = QStringLiteral("AskUserQuestion"), .arguments = arguments,
                                               .status = QStringLiteral("running"), .waitReason = QStringLiteral("user_input")}));
  EXPECT_TRUE(runTask(controller->submitQuestionAnswer(QStringLiteral("· q-0 → 30 Tage"))).value());
  // Index 1, as the failed answer to `Q` was call 0. The argument order also differs from that of
  // approvals: here the answer comes first, then the session and the call.
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionSetToolUserResponse"))[1].arguments,
            (QVariantList{QStringLiteral("· q-0 → 30 Tage"), QStringLiteral("s-1"), QStringLiteral("Q2")}));
  EXPECT_EQ(statusOf(QStringLiteral("Q2")), ToolCallStatus::streaming);
  EXPECT_EQ(controller->state()->runState.status, RunStatus::streaming);
}

// ---- reading and history ------------------------------------------------------------------------------------------

TEST_F(ChatSessionControllerTest, MarkReadMovesToTheLastEntryOnce) {
  auto controller = h.make(QStringLiteral("s-1"));
  // Without entries there is no last one to move to, so nothing may be published.
  controller->markRead();
  EXPECT_THAT(h.states, IsEmpty());
  const ChatEventScript events(QStringLiteral("s-1"));
  h.engine.deliverStreamEvent(events.text(QStringLiteral("a")));
  // Thinking between the two texts breaks the reply: text, thinking and text become three entries.
  // Two texts in direct succession would have been joined into one.
  h.engine.deliverStreamEvent(events.thinking(QStringLiteral("b")));
  h.engine.deliverStreamEvent(events.text(QStringLiteral("c")));
  EXPECT_EQ(controller->state()->unreadCount(), 3);
  // Counting published states, and not just comparing the final one, shows that the second
  // markRead is silent: one more state for two calls.
  const size_t before = h.states.size();
  controller->markRead();
  controller->markRead();
  EXPECT_EQ(h.states.size(), before + 1);
  // The index is zero-based, so 2 is the last of three entries.
  EXPECT_EQ(controller->state()->lastReadIndex, 2);
  EXPECT_EQ(controller->state()->unreadCount(), 0);
}

// One record of a session's history as the engine returns it. All records share the session `s-1`
// and one timestamp, so their sequence is given by their place in the list and not by time.
QVariantMap historyLine(const QString& type, const QString& uuid, const QVariantMap& message) {
  return {{QStringLiteral("type"), type},
          {QStringLiteral("uuid"), uuid},
          {QStringLiteral("sessionId"), QStringLiteral("s-1")},
          {QStringLiteral("timestamp"), QStringLiteral("2026-01-05T09:00:00.000Z")},
          {QStringLiteral("message"), message}};
}

TEST_F(ChatSessionControllerTest, LoadingHistoryWaitsAFrameThenReplacesTheEntries) {
  auto controller = h.make(QStringLiteral("s-1"));
  const QList<QVariantMap> lines{
      historyLine(QStringLiteral("user"), QStringLiteral("u1"),
                  {{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("Hallo")}}),
      historyLine(QStringLiteral("assistant"), QStringLiteral("a1"),
                  {{QStringLiteral("role"), QStringLiteral("assistant")},
                   {QStringLiteral("content"), QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), QStringLiteral("Servus")}}}}}),
  };
  h.engine.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(lines));
  RunningTask<void> loading(controller->loadHistory());
  // The loading state is published before the wait, so that the screen can draw it during that
  // frame.
  EXPECT_EQ(controller->state()->lifecycle, SessionLifecycle::loading);
  // Running the event loop alone must not start the read: the frame is measured by the harness
  // clock, which has not moved yet.
  testing::processEvents();
  EXPECT_TRUE(h.engine.callsOf(QStringLiteral("sessionGetHistory")).isEmpty()) << "one frame first";
  // Matches kHistoryLoadingFrame; a longer frame would leave the task waiting here.
  h.clock.advance(milliseconds(16));
  ASSERT_TRUE(loading.wait().finished);
  const ChatSessionState& state = *controller->state();
  EXPECT_EQ(state.lifecycle, SessionLifecycle::active);
  // The round is taken from the history, where one user record gives 1. It is not the 0 that a
  // first live message leaves.
  EXPECT_EQ(state.currentRound, 1);
  EXPECT_EQ(testing::describeEntries(state.entries).size(), 2);
}

// A user record holds its content as a plain string, while the assistant's below is a list of
// typed parts. The loader has to understand both forms.
QVariantMap userLine(const QString& uuid, const QString& text) {
  return historyLine(QStringLiteral("user"), uuid, {{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}});
}

// The uuid reappears in the entry id: `a1` with one text part becomes `a1:assistant:0`. This lets
// tests tell entries taken from the history from live ones, which are numbered.
QVariantMap assistantLine(const QString& uuid, const QString& text) {
  return historyLine(QStringLiteral("assistant"), uuid,
                     {{QStringLiteral("role"), QStringLiteral("assistant")},
                      {QStringLiteral("content"), QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                                           {QStringLiteral("text"), text}}}}});
}

// Starts a history load held at the engine; returns once the read is waiting there.
std::unique_ptr<RunningTask<void>> startHeldHistoryLoad(ChatControllerHarness& h, ChatSessionController& controller) {
  // The hold has to be in place before the load starts, otherwise the read could finish before the
  // test delivers its events. The answer is scripted by the caller beforehand, and the caller also
  // has to release the call and wait for the task.
  h.engine.hold(QStringLiteral("sessionGetHistory"));
  auto loading = std::make_unique<RunningTask<void>>(controller.loadHistory());
  h.clock.advance(milliseconds(16));
  // EXPECT and not ASSERT, because googletest's ASSERT macros can be used only in functions
  // returning void.
  EXPECT_TRUE(testing::waitUntil([&h] { return h.engine.waiting(QStringLiteral("sessionGetHistory")) == 1; }));
  return loading;
}

// The history of a session created a moment ago holds the question only; read while the answer streams, it must
// not take the answer's first words with it.
TEST_F(ChatSessionControllerTest, AHistoryReadWhileARunStreamsLeavesTheEntriesItsEventsBuilt) {
  // Starting from a draft matters here: the controller has then seen each entry of the session
  // live, so a refused history holds nothing that it lacks and need not be read again.
  h.engine.respond(QStringLiteral("sessionCreate"), QStringLiteral("s-1"));
  auto controller = h.make({.sessionRef = QStringLiteral("__draft__"), .isDraft = true});
  ASSERT_TRUE(h.send(*controller, QStringLiteral("Frage")).success);
  h.engine.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(QList<QVariantMap>{userLine("u1", "Frage")}));
  const auto loading = startHeldHistoryLoad(h, *controller);
  const ChatEventScript events(QStringLiteral("s-1"));
  // These events arrive after the read began, so the entries now differ from those remembered at
  // its start. That difference is what makes the controller refuse the history.
  h.engine.deliverStreamEvent(events.messageStart());
  h.engine.deliverStreamEvent(events.requestStart(QStringLiteral("t-1"), 1));
  h.engine.deliverStreamEvent(events.text(QStringLiteral("合同")));
  h.engine.release(QStringLiteral("sessionGetHistory"));
  ASSERT_TRUE(loading->wait().finished);
  // Refusing the history must still end the loading state; otherwise the session would show as
  // loading for good.
  EXPECT_EQ(controller->state()->lifecycle, SessionLifecycle::active);
  // Sent after the refused history to show that the open reply is still the one being built: both
  // pieces must end up in one entry. Had the history replaced it, `合同` would be lost.
  h.engine.deliverStreamEvent(events.text(QStringLiteral("约定")));
  EXPECT_THAT(h.entries(*controller), ElementsAre("user-1 user 'Frage'", "reply-4 reply '合同约定' streaming"));
  h.engine.deliverStreamEvent(events.end());
  testing::processEvents();
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionGetHistory")).size(), 1) << "it saw the whole session live";
  EXPECT_THAT(h.entries(*controller), ElementsAre("user-1 user 'Frage'", "reply-4 reply '合同约定'"));
}

// A session opened while a run of it goes on (an automation's): the history read meanwhile is outdated, the live
// entries stay, and the history is read again once the run is over.
TEST_F(ChatSessionControllerTest, AnOutdatedHistoryIsReadAgainAfterTheRun) {
  // Not a draft this time, so the controller cannot assume that it knows the session's beginning.
  // This is what makes the second read necessary.
  auto controller = h.make(QStringLiteral("s-1"));
  h.engine.respond(QStringLiteral("sessionGetHistory"), QVariant::fromValue(QList<QVariantMap>{userLine("u1", "Frage")}));
  const auto loading = startHeldHistoryLoad(h, *controller);
  const ChatEventScript events(QStringLiteral("s-1"));
  h.engine.deliverStreamEvent(events.messageStart(1));
  h.engine.deliverStreamEvent(events.text(QStringLiteral("第一")));
  h.engine.release(QStringLiteral("sessionGetHistory"));
  ASSERT_TRUE(loading->wait().finished);
  // The user's question stands in the history that was read but does not appear. The history is
  // taken as a whole or not at all, never merged into live entries.
  EXPECT_THAT(h.entries(*controller), ElementsAre("reply-2 reply '第一' streaming"));
  h.engine.deliverStreamEvent(events.text(QStringLiteral("段")));
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionGetHistory")).size(), 1) << "not while the run goes on";

  // Scripted before the end event, because that event is what sets off the second read.
  h.engine.respond(QStringLiteral("sessionGetHistory"),
                   QVariant::fromValue(QList<QVariantMap>{userLine("u1", "Frage"), assistantLine("a1", "第一段")}));
  h.engine.deliverStreamEvent(events.end());
  // The second read runs on after the event has been handled, so the test has to wait for it. Live
  // events built a single entry, so a size of 2 can come only from the history. The clock is not
  // moved again: this read does not wait for a loading frame.
  ASSERT_TRUE(testing::waitUntil([&] { return h.entries(*controller).size() == 2; }));
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionGetHistory")).size(), 2);
  // The ids now come from the history records and no longer from the live counter, which proves
  // that the entries were replaced and not extended.
  EXPECT_THAT(h.entries(*controller), ElementsAre("u1 user 'Frage'", "a1:assistant:0 reply '第一段'"));
  EXPECT_EQ(controller->state()->currentRound, 1);
}

// A long history is built on a pool thread: while it is built the window's thread goes on with the loading view,
// and the finished entries are taken in one step.
TEST_F(ChatSessionControllerTest, TheHistoryIsBuiltOffTheGuiThreadAndTakenInOneStep) {
  auto controller = h.make(QStringLiteral("s-1"));
  h.engine.respond(QStringLiteral("sessionGetHistory"),
                   QVariant::fromValue(QList<QVariantMap>{userLine("u1", "Frage"), assistantLine("a1", "Antwort")}));
  // Has to exist before the load starts, so that the building job finds no free thread until
  // release() is called.
  testing::HeldThreadPool pool;
  RunningTask<void> loading(controller->loadHistory());
  h.clock.advance(milliseconds(16));
  ASSERT_TRUE(testing::waitUntil([&] { return !h.engine.callsOf(QStringLiteral("sessionGetHistory")).isEmpty(); }));
  // Several turns of the event loop give the task ample chance to finish. If the entries were
  // built on this thread, the load would be done by now and the next check would fail.
  for (int i = 0; i < 5; ++i) testing::processEvents();
  EXPECT_FALSE(loading.finished()) << "the history waits for a pool thread";
  EXPECT_EQ(controller->state()->lifecycle, SessionLifecycle::loading);
  // Taken while the job is still held, so that the difference after the release counts only what
  // the finished history publishes.
  const size_t published = h.states.size();

  pool.release();
  ASSERT_TRUE(loading.wait().finished);
  // Two states here would mean a moment in which the screen shows either an active session without
  // its history or the entries still marked as loading.
  EXPECT_EQ(h.states.size(), published + 1) << "the entries and the active state together";
  EXPECT_EQ(controller->state()->lifecycle, SessionLifecycle::active);
  EXPECT_THAT(h.entries(*controller), ElementsAre("u1 user 'Frage'", "a1:assistant:0 reply 'Antwort'"));
}

// Decided: a history that cannot be read keeps what the session shows and logs a warning.
TEST_F(ChatSessionControllerTest, AFailedHistoryLoadKeepsTheEntries) {
  auto controller = h.make(QStringLiteral("s-1"));
  // Gives the session something to lose: one live reply, still open, which the failed load must
  // leave as it is.
  h.engine.deliverStreamEvent(ChatEventScript(QStringLiteral("s-1")).text(QStringLiteral("bleibt")));
  h.engine.fail(QStringLiteral("sessionGetHistory"), QStringLiteral("Borvik not initialized. Call BorvikClient.initialize() first"));
  RunningTask<void> loading(controller->loadHistory());
  h.clock.advance(milliseconds(16));
  ASSERT_TRUE(loading.wait().finished);
  // The exception of the client ends in a log line and does not reach whoever awaits loadHistory.
  EXPECT_FALSE(loading.outcome().failed());
  EXPECT_EQ(controller->state()->lifecycle, SessionLifecycle::active);
  EXPECT_THAT(h.entries(*controller), ElementsAre("reply-1 reply 'bleibt' streaming"));
  EXPECT_TRUE(h.log.contains(QStringLiteral("[Chat] 加载历史失败 sessionId=s-1")));
}

TEST_F(ChatSessionControllerTest, ADraftLoadsNoHistory) {
  auto controller = h.make({.sessionRef = QStringLiteral("__draft__"), .isDraft = true});
  // The clock is never advanced, so the task can finish only by returning before the frame's wait.
  // Accordingly no loading state is published either.
  ASSERT_TRUE(runTask(controller->loadHistory()).finished);
  EXPECT_THAT(h.states, IsEmpty());
}

// ---- the silent token refresh ---------------------------------------------------------------------------------------

class SilentRefreshTest : public ChatSessionControllerTest {
 protected:
  // The refresher counts its calls and gives a fixed answer. It captures the fixture, so it must
  // not be called after the test has ended. A coroutine lambda reads its captures through the
  // lambda object, which therefore has to live until co_return.
  std::shared_ptr<ChatSessionController> makeWithRefresher(bool answer) {
    return h.make({.sessionRef = QStringLiteral("s-1"), .refresher = [this, answer]() -> QCoro::Task<bool> {
                     ++refreshes;
                     co_return answer;
                   }});
  }
  // Keeps the user lines alone, as these tests ask whether a resend adds a second one and not
  // which other entries a run leaves. It matches the kind within the described line, so replies in
  // these tests should not contain ` user ` as a word.
  QStringList userEntries(const ChatSessionController& controller) const {
    QStringList users;
    for (const QString& line : h.entries(controller)) {
      if (line.contains(QStringLiteral(" user "))) users << line;
    }
    return users;
  }
  int refreshes = 0;
  ChatEventScript events{QStringLiteral("s-1")};
};

TEST_F(SilentRefreshTest, AnExpiredTokenOnTheSendRefreshesAndResendsOnce) {
  auto controller = makeWithRefresher(true);
  // The failure serves one call only, so the resend that follows the refresh meets an engine that
  // answers normally.
  h.engine.fail(QStringLiteral("sessionProcessMessage"), QStringLiteral("Request failed: HTTP 401 Unauthorized"));
  const ChatSendResult result = h.send(*controller, QStringLiteral("nochmal"));
  // The caller sees the outcome of the resend and learns nothing of the expired token.
  EXPECT_TRUE(result.success);
  EXPECT_EQ(refreshes, 1);
  const auto calls = h.engine.callsOf(QStringLiteral("sessionProcessMessage"));
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[1].arguments[0], calls[0].arguments[0]);
  EXPECT_THAT(userEntries(*controller), ElementsAre("user-1 user 'nochmal'")) << "no second user entry";
  // The resend is a run of its own, number 2, but belongs to the same user message, so the round
  // stays at 0.
  EXPECT_EQ(controller->state()->runState.activeRun->runNumber, 2);
  EXPECT_EQ(controller->state()->currentRound, 0);

  // The resend's run ends with an expired token again: this user send has used its one resend.
  h.engine.deliverStreamEvent(events.end(QStringLiteral("invalid or expired token")));
  testing::processEvents();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(controller->state()->runState.status, RunStatus::failed);
  EXPECT_EQ(controller->state()->runState.error, QStringLiteral("invalid or expired token"));
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionProcessMessage")).size(), 2);
}

TEST_F(SilentRefreshTest, AnExpiredTokenAtTheRunsEndRefreshesAndResendsOnce) {
  auto controller = makeWithRefresher(true);
  ASSERT_TRUE(h.send(*controller, QStringLiteral("frage")).success);
  h.engine.deliverStreamEvent(events.messageStart());
  // Here the send itself had succeeded and the token expires later, so the refresh has to start
  // from a stream event and not from a failed call.
  h.engine.deliverStreamEvent(events.end(QStringLiteral("HTTP 401: token expired")));
  testing::processEvents();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionProcessMessage")).size(), 2);
  // The run is being sent again and does not show as failed: the user should not notice the
  // expired token.
  EXPECT_EQ(controller->state()->runState.status, RunStatus::sending);
  EXPECT_THAT(userEntries(*controller), ElementsAre("user-1 user 'frage'"));

  h.engine.deliverStreamEvent(events.end(QStringLiteral("HTTP 401: token expired")));
  testing::processEvents();
  EXPECT_EQ(refreshes, 1) << "one silent resend per user send";
  EXPECT_EQ(controller->state()->runState.status, RunStatus::failed);

  // The next user send has its own.
  ASSERT_TRUE(h.send(*controller, QStringLiteral("neu")).success);
  // A new user message starts with a fresh snapshot, so its allowance is unused and the count may
  // rise to 2.
  h.engine.deliverStreamEvent(events.end(QStringLiteral("HTTP 401")));
  testing::processEvents();
  EXPECT_EQ(refreshes, 2);
}

TEST_F(SilentRefreshTest, AFailedRefreshFailsTheRunWithItsOwnError) {
  auto controller = makeWithRefresher(false);
  ASSERT_TRUE(h.send(*controller, QStringLiteral("frage")).success);
  h.engine.deliverStreamEvent(events.end(QStringLiteral("Unauthorized")));
  testing::processEvents();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(controller->state()->runState.status, RunStatus::failed);
  // The error shown is the one that ended the run. That the refresh did not work is no error text
  // of its own.
  EXPECT_EQ(controller->state()->runState.error, QStringLiteral("Unauthorized"));
  EXPECT_EQ(h.engine.callsOf(QStringLiteral("sessionProcessMessage")).size(), 1);

  // The same failure by the other path: the call throws, the refresh says no, and the original
  // text reaches the caller through the send result.
  h.engine.fail(QStringLiteral("sessionProcessMessage"), QStringLiteral("HTTP 401"));
  const ChatSendResult result = h.send(*controller, QStringLiteral("wieder"));
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, QStringLiteral("HTTP 401"));
  // A failed refresh is tried once per user message and does not keep later messages from trying
  // again.
  EXPECT_EQ(refreshes, 2);
}

TEST_F(SilentRefreshTest, OtherErrorsAreNotRefreshed) {
  auto controller = makeWithRefresher(true);
  ASSERT_TRUE(h.send(*controller, QStringLiteral("frage")).success);
  // The refresher would have answered true, so a count of 0 shows that it was not asked at all,
  // and not that it failed.
  h.engine.deliverStreamEvent(events.end(QStringLiteral("HTTP 402 Payment Required")));
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(controller->state()->runState.error, QStringLiteral("HTTP 402 Payment Required"));
}

TEST(ChatServiceSignalsTest, AuthExpiredIgnoresCaseInsufficientPointsDoesNot) {
  // The signal is found anywhere within the text, so an error wrapped in other words is still
  // recognised.
  EXPECT_TRUE(isAuthExpiredSignal(QStringLiteral("Upstream said HTTP 401")));
  EXPECT_TRUE(isAuthExpiredSignal(QStringLiteral("INVALID OR EXPIRED TOKEN")));
  EXPECT_FALSE(isAuthExpiredSignal(QString()));
  // Lower case is not recognised here, in contrast to the expired token above. The code or the
  // Chinese wording alone is enough, and a null text is no signal for either function.
  EXPECT_FALSE(isInsufficientPointsSignal(QStringLiteral("http 402")));
  EXPECT_TRUE(isInsufficientPointsSignal(QStringLiteral("code 50007")));
  EXPECT_TRUE(isInsufficientPointsSignal(QStringLiteral("积分不足")));
  EXPECT_FALSE(isInsufficientPointsSignal(QString()));
}

}  // namespace
}  // namespace dorvane
