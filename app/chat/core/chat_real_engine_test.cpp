// A chat session controller on the real engine library through BorvikClient, with a local chat-completions
// stand-in answering the model calls and a temporary home folder: what a user's conversation does end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>

#include "chat/core/chat_session_controller.h"
#include "conversation/chat_texts.h"
#include "engine_client/borvik_client.h"
#include "testing/chat_controller_harness.h"
#include "testing/chat_test_support.h"
#include "testing/fake_chat_server.h"
#include "testing/scripted_replies.h"
#include "testing/qt_printers.h"
#include "testing/real_engine.h"
#include "testing/task_runner.h"
#include "testing/temp_dir.h"

namespace dorvane {
namespace {

using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using borvik::testing::ScriptedCall;
using borvik::testing::StalledReply;
using borvik::testing::TextReply;
using borvik::testing::ToolCallReply;
using borvik::testing::ToolCallsReply;
using borvik::testing::TempDir;
using json = nlohmann::json;
using testing::describeEntries;
using testing::RunningTask;
using testing::runTask;
using testing::waitUntil;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives each test its own home folder, model server and engine. A test queues the model's replies
// on the server, sends through a controller and then compares the controller's state with what the
// server, the engine or the disk holds. Sends run as tasks that the test can leave open while it
// stops, approves or answers.
class ChatRealEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(path("work"));
  }

  void TearDown() override {
    // The controllers work on the engine's client, so the fixture lets go of them before it shuts
    // the engine down.
    controllers_.clear();
    EXPECT_TRUE(engine_.shutDown());
  }

  QString path(const std::string& rel) const { return QString::fromStdString((dir_ / rel).string()); }
  BorvikClient& client() { return engine_.client(); }

  // Kept out of SetUp because one test sends before the engine has started.
  void initialize() { ASSERT_TRUE(engine_.start(QString::fromStdString(server_.BaseUrl()))); }

  std::shared_ptr<ChatSessionController> controllerFor(const QString& ref, bool draft) {
    ChatSessionController::Services services{&client(), &h_.clock, &testing::ChatControllerHarness::modelReference,
                                             nullptr};
    ChatSessionController::Options options;
    options.sessionRef = ref;
    options.isDraft = draft;
    // The working folder is the one SetUp creates; files written by the tools are looked for
    // there.
    options.config = {QStringLiteral("m1"), std::nullopt, std::nullopt, path("work")};
    options.onSessionPromoted = [this](const QString& oldRef, const QString& newId) {
      promotions_.emplace_back(oldRef, newId);
      // Notes how many model requests the server had received at that moment, so a test can check
      // that the promotion came before the first of them.
      modelRequestsAtPromotion_.push_back(server_.request_count());
    };
    auto controller = ChatSessionController::create(services, options);
    controllers_.push_back(controller);
    return controller;
  }

  // Creates the session through the client and opens it as a non-draft, so no promotion is
  // involved. The engine must have been started.
  std::shared_ptr<ChatSessionController> existingSession() {
    const QString id = runTask(client().sessionCreate(QStringLiteral("Akte"), path("work"))).value();
    EXPECT_FALSE(id.isEmpty());
    return controllerFor(id, false);
  }

  // Returns without waiting, so that the test can act during the turn. The text goes in twice, as
  // plain text and as the one content block.
  RunningTask<ChatSendResult> send(ChatSessionController& controller, const QString& text) {
    return RunningTask<ChatSendResult>(controller.sendMessage(text, {BorvikContentBlock::textBlock(text)}, {}, {}));
  }

  // The tests wait for this separately after a send has finished, rather than taking the end of
  // the send as the end of the run.
  static bool idle(const ChatSessionController& controller) {
    return controller.state()->runState.status == RunStatus::idle;
  }
  // Null when no group holds the call. The pointer leads into the controller's current entries, so
  // look the call up again after anything that may change them.
  static const ToolCallItem* call(const ChatSessionController& controller, const QString& callId) {
    for (const ChatEntryPtr& entry : controller.state()->entries) {
      if (const auto* group = entry->as<ToolCallGroupEntry>(); group && group->indexOfCall(callId) >= 0) {
        return &group->calls[group->indexOfCall(callId)];
      }
    }
    return nullptr;
  }

  TempDir dir_;
  FakeChatServer server_;
  testing::ChatControllerHarness h_;  // the clock and the captured log
  // Built from the temporary folder and the harness clock, so it has to be declared after dir_ and
  // h_.
  testing::RealEngine engine_{path("home"), h_.clock};
  std::vector<std::shared_ptr<ChatSessionController>> controllers_;
  std::vector<std::pair<QString, QString>> promotions_;
  std::vector<size_t> modelRequestsAtPromotion_;
};

TEST_F(ChatRealEngineTest, ADraftsFirstSendNamesPromotesAndStreamsOneReply) {
  initialize();
  const QString draftKey = QStringLiteral("__draft__:1");
  auto controller = controllerFor(draftKey, true);
  // Sent in two pieces, so the check for a single 'Hello' entry also shows that the pieces were
  // joined.
  server_.Enqueue(TextReply({"Hel", "lo"}));
  // The line break and the indent stay in the user's entry, while the session name checked below
  // has one space in their place.
  auto sending = send(*controller, QStringLiteral("请总结\n  付款期限"));
  ASSERT_TRUE(sending.wait().finished);
  EXPECT_TRUE(sending.outcome().value().success);
  ASSERT_TRUE(waitUntil([&] { return idle(*controller); }));

  const QString sessionId = controller->state()->sessionId;
  EXPECT_FALSE(isDraftChatSessionKey(sessionId));
  ASSERT_THAT(promotions_, ElementsAre(std::pair(draftKey, sessionId)));
  EXPECT_EQ(modelRequestsAtPromotion_[0], 0u) << "promoted before the message went out";
  const QStringList entries = describeEntries(controller->state()->entries);
  // Exactly the user's message and the reply: a streamed copy left beside the finished reply would
  // make three.
  ASSERT_EQ(entries.size(), 2) << entries.join(" | ").toStdString();
  EXPECT_EQ(entries[0], QStringLiteral("user-1 user '请总结\n  付款期限'"));
  EXPECT_TRUE(entries[1].endsWith(QStringLiteral(" reply 'Hello'"))) << entries[1].toStdString() << ": one finished reply";
  const auto sessions = runTask(client().sessionList()).value();
  ASSERT_EQ(sessions.size(), 1);
  EXPECT_EQ(sessions[0].sessionId, sessionId);
  EXPECT_EQ(sessions[0].displayName, QStringLiteral("请总结 付款期限"));
  EXPECT_EQ(sessions[0].workspaceDir, path("work"));
}

// Once its run has ended, a Write of megabytes is held as its start, as a reopened conversation reads it: the
// controller that streamed it and one that opens the conversation again hold the same start and figures, and each
// reads the whole content once its card is opened.
TEST_F(ChatRealEngineTest, AWriteOfMegabytesHoldsItsStartOnceItsRunEndsAndItsWholeContentOnceOpened) {
  initialize();
  auto writer = existingSession();
  const QString sessionId = writer->state()->sessionId;
  // Three-byte characters throughout, so that the start ends on a whole one; white space at both ends, which the
  // lines leave out.
  std::string content = "\n  ";
  qint64 lines = 0;
  // Grows to at least 3,145,728 bytes (3 << 20). Only the numbered lines are counted, which is the
  // figure wholeLinesOf must give later.
  for (; content.size() < (std::size_t{3} << 20); ++lines) {
    content += "第" + std::to_string(lines) + "条 合同条款 \"甲方\" 应于 30 日内付款。\n";
  }
  content += " \n\n";
  // The turn takes two model replies: the first asks for the Write, the second ends the turn after
  // the tool has run.
  server_.Enqueue(ToolCallReply("call_w", "Write",
                                json{{"file_path", path("work/合同全文.txt").toStdString()}, {"content", content}}));
  server_.Enqueue(TextReply({"已写入。"}));
  auto sending = send(*writer, QStringLiteral("写合同"));
  ASSERT_TRUE(sending.wait().finished);
  ASSERT_TRUE(waitUntil([&] { return idle(*writer); }));

  // Opened again, as a click on its history row does.
  auto reopened = controllerFor(sessionId, false);
  RunningTask<void> loading(reopened->loadHistory());
  // The load waits for this frame on the virtual clock, so it could not finish without the
  // advance.
  h_.clock.advance(ChatSessionController::kHistoryLoadingFrame);  // the loading view's frame
  ASSERT_TRUE(loading.wait().finished);
  const ToolCallItem* given = call(*reopened, QStringLiteral("call_w"));
  ASSERT_NE(given, nullptr) << describeEntries(reopened->state()->entries).join(" | ").toStdString();
  // Copied out, because the pointer leads into the reopened controller's entries, and the loop
  // below makes that controller load the whole input too.
  const QVariantMap givenCut = given->inputCut;
  const QString givenStart = given->input.toMap().value(QStringLiteral("content")).toString();

  const QString whole = QString::fromStdString(content);
  const std::pair<const char*, std::shared_ptr<ChatSessionController>> controllers[] = {{"streamed", writer},
                                                                                        {"reopened", reopened}};
  for (const auto& [name, controller] : controllers) {
    SCOPED_TRACE(name);
    const ToolCallItem* shut = call(*controller, QStringLiteral("call_w"));
    ASSERT_NE(shut, nullptr) << describeEntries(controller->state()->entries).join(" | ").toStdString();
    const QString start = shut->input.toMap().value(QStringLiteral("content")).toString();
    EXPECT_LE(start.toUtf8().size(), EngineClient::kHistoryInputPreviewBytes) << "the start only";
    // Stepping back to a whole three-byte character costs at most two bytes, so the start has the
    // limit's size or one or two bytes less.
    EXPECT_GT(start.toUtf8().size(), EngineClient::kHistoryInputPreviewBytes - 3) << "all of the start";
    EXPECT_TRUE(whole.startsWith(start));
    EXPECT_TRUE(start == givenStart) << "the start a history gives";
    EXPECT_EQ(shut->inputCut, givenCut) << "the figures a history gives";
    EXPECT_EQ(wholeLinesOf(*shut, QStringLiteral("content")), lines);

    const QString itemId = shut->id;
    QStringList asked;
    // The callback tells the controller whether a card is open. Keys end in a colon and the item's
    // id, so only this call's card counts as open.
    controller->loadOpenedToolInputs([&](const QString& key) {
      asked.append(key);
      return key.endsWith(u':' + itemId);
    });
    // The load completes later, and an empty inputCut marks that the whole input has arrived. The
    // call is looked up anew on each try, since its record may have been replaced.
    ASSERT_TRUE(waitUntil([&] {
      const ToolCallItem* opened = call(*controller, QStringLiteral("call_w"));
      return opened != nullptr && opened->inputCut.isEmpty();
    }));
    const ToolCallItem* opened = call(*controller, QStringLiteral("call_w"));
    // Compared inside EXPECT_TRUE: a failing EXPECT_EQ would print both texts, megabytes each.
    EXPECT_TRUE(opened->input.toMap().value(QStringLiteral("content")).toString() == whole) << "the whole content";
    EXPECT_EQ(opened->input.toMap().value(QStringLiteral("file_path")).toString(), path("work/合同全文.txt"));
    EXPECT_EQ(asked.size(), 1) << "only calls held cut are looked for";

    asked.clear();
    // Answers yes to every key, so an empty list shows that the controller passed the call over
    // before asking.
    controller->loadOpenedToolInputs([&](const QString& key) {
      asked.append(key);
      return true;
    });
    EXPECT_TRUE(asked.isEmpty()) << "a call holding its whole input is not read again";
  }
}

TEST_F(ChatRealEngineTest, CreationFailsBeforeTheClientIsReadyAndWorksAfter) {
  // The engine has not been started yet, so creating the session for this draft must fail.
  auto controller = controllerFor(QStringLiteral("__draft__"), true);
  auto failed = send(*controller, QStringLiteral("zu früh"));
  ASSERT_TRUE(failed.wait().finished);
  EXPECT_FALSE(failed.outcome().value().success);
  // The controller is still a draft after the failure, which lets the same controller try again
  // below.
  EXPECT_EQ(controller->state()->lifecycle, SessionLifecycle::draft);
  EXPECT_EQ(controller->state()->runState.error, QStringLiteral("Create session failed."));

  initialize();
  server_.Enqueue(TextReply({"jetzt"}));
  auto sending = send(*controller, QStringLiteral("jetzt aber"));
  ASSERT_TRUE(sending.wait().finished);
  EXPECT_TRUE(sending.outcome().value().success);
  ASSERT_TRUE(waitUntil([&] { return idle(*controller); }));
  EXPECT_EQ(controller->state()->lifecycle, SessionLifecycle::active);
  // Looks at the last entry only and so leaves open what the failed attempt left in the list.
  EXPECT_THAT(describeEntries(controller->state()->entries).last().toStdString(), HasSubstr("reply 'jetzt'"));
}

TEST_F(ChatRealEngineTest, AStopEndsTheTurnWithOneCancellation) {
  initialize();
  auto controller = existingSession();
  // One piece of text and then a pause of 30 seconds keep the reply open, so the stop meets a turn
  // that is still streaming.
  server_.Enqueue(std::move(FakeReply::Stream().Event(ChatChunkJson::Text("Ein")).Pause(std::chrono::seconds(30)).Done()));
  auto sending = send(*controller, QStringLiteral("lang"));
  // Waits until the first piece is shown; a stop before that would test a turn without any reply.
  ASSERT_TRUE(waitUntil([&] {
    const ChatEntryList& entries = controller->state()->entries;
    return !entries.isEmpty() && entries.last()->kind() == ChatEntry::Kind::assistantReply;
  }));
  EXPECT_TRUE(runTask(controller->requestStop()).value());
  ASSERT_TRUE(sending.wait().finished);
  // Runs the events still queued after the send, so that a second cancellation arriving late would
  // be counted too.
  testing::processEvents();
  int cancellations = 0;
  for (const ChatEntryPtr& entry : controller->state()->entries) {
    if (const auto* reply = entry->as<AssistantReplyEntry>(); reply && isCancellationDisplayText(reply->content)) ++cancellations;
  }
  EXPECT_EQ(cancellations, 1) << describeEntries(controller->state()->entries).join(" | ").toStdString();
  EXPECT_TRUE(idle(*controller)) << toString(controller->state()->runState.status).toStdString();
}

// The exit sequence shuts the engine down under a running turn: the waiting send is answered and the run ends,
// with what had streamed still shown.
TEST_F(ChatRealEngineTest, AShutDownDuringATurnAnswersTheSendAndEndsTheRun) {
  initialize();
  auto controller = existingSession();
  // Holds the turn open after its first piece, so the shutdown comes while the reply is streaming.
  server_.Enqueue(std::move(FakeReply::Stream().Event(ChatChunkJson::Text("Ein")).Pause(std::chrono::seconds(30)).Done()));
  auto sending = send(*controller, QStringLiteral("lang"));
  ASSERT_TRUE(waitUntil([&] {
    const ChatEntryList& entries = controller->state()->entries;
    return !entries.isEmpty() && entries.last()->kind() == ChatEntry::Kind::assistantReply;
  }));
  ASSERT_TRUE(runTask(client().shutdown()).finished);
  ASSERT_TRUE(sending.wait().finished);
  testing::processEvents();
  const RunStatus status = controller->state()->runState.status;
  // Either end is accepted; what matters is that the run no longer counts as running or waiting.
  EXPECT_TRUE(status == RunStatus::idle || status == RunStatus::failed) << toString(status).toStdString();
  // The pattern has no closing quote, so it also matches a reply whose text goes on after 'Ein'.
  EXPECT_THAT(describeEntries(controller->state()->entries).join(" | ").toStdString(), HasSubstr("reply 'Ein"));
  // TearDown still calls engine_.shutDown() after this and expects it to succeed.
  EXPECT_FALSE(client().isInitialized());
}

TEST_F(ChatRealEngineTest, ABashApprovalApprovedAndDenied) {
  initialize();
  struct Case {
    BorvikApprovalDecisionValue decision;
    const char* file;
    ToolCallStatus status;
    bool written;
  };
  // Each case has its own session and file name, so the file missing after the denial cannot be
  // confused with the one the approval wrote.
  for (const Case& c : {Case{BorvikApprovalDecisionValue::approve, "approved.txt", ToolCallStatus::completed, true},
                        Case{BorvikApprovalDecisionValue::deny, "denied.txt", ToolCallStatus::error, false}}) {
    SCOPED_TRACE(c.file);
    auto controller = existingSession();
    // The file name is relative, so the file lands in the session's working folder, where the
    // check below looks for it.
    const std::string command = std::string("sh -c 'echo ja > ") + c.file + "'";
    server_.Enqueue(ToolCallReply("call_bash", "Bash", json{{"command", command}}));
    // Needed in both cases: a denial ends only the tool call, and the model is asked again and
    // closes the turn.
    server_.Enqueue(TextReply({"fertig"}));
    auto sending = send(*controller, QStringLiteral("schreib"));
    // The engine announces the wait ("tool_call" with wait reason "approval", which shows the approval without a
    // command) and then the "approval" event with the command; the two may reach the controller in separate
    // turns of the event loop. The user decides on the command, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] {
      const PendingInteractionPtr& pending = controller->state()->pendingInteraction;
      return pending && pending->isApproval() && !pending->command.isEmpty();
    })) << "no approval with its command";
    EXPECT_EQ(controller->state()->runState.status, RunStatus::awaitingApproval);
    EXPECT_EQ(controller->state()->pendingInteraction->callId, QStringLiteral("call_bash"));
    EXPECT_EQ(controller->state()->pendingInteraction->command.toStdString(), command)
        << "the approval shows the command the model asked to run";
    // Until this decision the turn stands still, so the send can be waited for only afterwards.
    EXPECT_TRUE(runTask(controller->resolveApproval(c.decision)).value());
    ASSERT_TRUE(sending.wait().finished);
    ASSERT_TRUE(waitUntil([&] { return idle(*controller); }));
    const ToolCallItem* bash = call(*controller, QStringLiteral("call_bash"));
    ASSERT_NE(bash, nullptr);
    // An approved call ends as completed with its file on disk, a denied one as error without a
    // file.
    EXPECT_EQ(bash->status, c.status);
    EXPECT_EQ(QFile::exists(path("work/") + QString::fromLatin1(c.file)), c.written);
    EXPECT_THAT(describeEntries(controller->state()->entries).last().toStdString(), HasSubstr("reply 'fertig'"));
  }
}

TEST_F(ChatRealEngineTest, AnAnsweredQuestionReachesTheNextModelRequest) {
  initialize();
  auto controller = existingSession();
  const json questions{{"questions",
                        json::array({{{"question", "Welche Frist?"},
                                      {"header", "Frist"},
                                      {"options", json::array({{{"label", "14 Tage"}, {"description", "kurz"}},
                                                               {{"label", "30 Tage"}, {"description", "lang"}}})}}})}};
  server_.Enqueue(ToolCallReply("call_ask", "AskUserQuestion", questions));
  server_.Enqueue(TextReply({"Gut, 30 Tage."}));
  auto sending = send(*controller, QStringLiteral("entwirf"));
  // The answer can be submitted only once the question is pending; the send stays open meanwhile.
  ASSERT_TRUE(waitUntil([&] {
    const PendingInteractionPtr& pending = controller->state()->pendingInteraction;
    return pending && pending->isQuestion();
  }));
  EXPECT_EQ(controller->state()->runState.status, RunStatus::awaitingUserResponse);
  // The same text must come back unchanged in two places: in the tool message sent to the model
  // and as the call's result in the conversation.
  const QString answer = QStringLiteral("· q-0 → 30 Tage");
  EXPECT_TRUE(runTask(controller->submitQuestionAnswer(answer)).value());
  ASSERT_TRUE(sending.wait().finished);
  ASSERT_TRUE(waitUntil([&] { return idle(*controller); }));
  // One request brought the question, and the other carries the answer.
  ASSERT_EQ(server_.request_count(), 2u);
  // The answer is the tool's result in the model's next request.
  std::string toolResult;
  // Index 1 is the request after the answer. If it held no message for this call, toolResult would
  // stay empty and the check below would fail.
  for (const json& message : server_.Requests()[1].JsonBody().value("messages", json::array())) {
    if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == "call_ask") {
      // dump() accepts content given as a string or as a list of blocks. It leaves characters
      // beyond ASCII unescaped by default, so the dot and the arrow of the answer can be found in
      // it.
      toolResult = message.value("content", json()).dump();
    }
  }
  EXPECT_THAT(toolResult, HasSubstr(answer.toStdString()));
  const ToolCallItem* ask = call(*controller, QStringLiteral("call_ask"));
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->status, ToolCallStatus::completed);
  EXPECT_EQ(ask->resultContent, answer);
}

}  // namespace
}  // namespace dorvane
