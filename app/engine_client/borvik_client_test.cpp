// The client against the real engine library and a local chat-completions stand-in, on the GUI thread of the
// test program, with the worker and turn threads as in the application. Time is virtual: no limit runs out
// unless a test moves the clock.
#include "engine_client/borvik_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_client/engine_worker.h"
#include "testing/fake_chat_server.h"
#include "testing/real_engine.h"
#include "testing/scripted_replies.h"
#include "testing/task_runner.h"
#include "testing/temp_dir.h"
#include "testing/virtual_clock.h"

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
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::runTask;
using testing::RunningTask;
using testing::waitUntil;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// One text block is the smallest content a turn accepts: sessionProcessMessage() refuses an empty
// list with "content must not be empty".
QList<BorvikContentBlock> userText(const QString& text) { return {BorvikContentBlock::textBlock(text)}; }

// What one subscriber saw of the typed stream.
struct StreamRecord {
  // Events of all sessions in arrival order; the three readers below filter by session id, so one
  // record serves tests with several sessions.
  std::vector<BorvikStreamEventPtr> events;
  // Joins the deltas of one session. The client may merge neighbouring deltas within a drain, so
  // tests compare this joined text and not the number or size of the single deltas.
  QString text(const QString& sessionId) const {
    QString all;
    for (const auto& event : events) {
      if (const auto* delta = event->as<BorvikTextDeltaEvent>(); delta && event->context.sessionId == sessionId) {
        all += delta->delta;
      }
    }
    return all;
  }
  std::vector<BorvikStreamEvent::Kind> kinds(const QString& sessionId) const {
    std::vector<BorvikStreamEvent::Kind> kinds;
    for (const auto& event : events) {
      if (event->context.sessionId == sessionId) kinds.push_back(event->kind());
    }
    return kinds;
  }
  // Made for polling: a test waits on it until a turn has visibly reached some stage, for example
  // its first textDelta.
  bool has(BorvikStreamEvent::Kind kind, const QString& sessionId) const {
    for (const auto& event : events) {
      if (event->kind() == kind && event->context.sessionId == sessionId) return true;
    }
    return false;
  }
};

// Gives each test its own folder, model server, clock and client. The client is built but not
// started, so a test can first check how it behaves before initialize(); most tests then call
// initialize(), newSession() and turn() in that order, as a turn needs both a configured model and
// a session.
class BorvikClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BorvikClientOptions options;
    options.clock = &clock_;
    options.identifier = QStringLiteral("test-app");
    client_ = std::make_unique<BorvikClient>(options);
    // Records the typed stream of all sessions. The client is also the context object, so the
    // connection ends with it. stream_ is the last member and would be destroyed first, which is
    // one reason why TearDown() resets the client before the members go.
    QObject::connect(client_.get(), &EngineClient::streamEvent, client_.get(),
                     [this](const BorvikStreamEventPtr& event) { stream_.events.push_back(event); });
  }

  // Runs after tests that have already shut the client down as well, so shutdown() has to cope
  // with a client that has no worker left.
  void TearDown() override {
    runTask(client_->shutdown());
    client_.reset();
    // The count is static and belongs to no single client: a thread left over here would also
    // upset the same check in later tests.
    EXPECT_TRUE(waitUntil([] { return EngineWorker::liveThreadCount() == 0; })) << "the worker thread ended";
  }

  QString path(const std::string& rel) const { return QString::fromStdString((dir_ / rel).string()); }

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, not
  // the test that called it, so later failures in a test may merely follow from the first one
  // here.
  void initialize() {
    const auto started = runTask(client_->initialize(path("base"), path("base/app.db")));
    ASSERT_TRUE(started.finished);
    ASSERT_TRUE(started.value());
    BorvikModelProvider provider = testing::oneModelProvider(QString::fromStdString(server_.BaseUrl()));
    // This id is the part before the slash in "openai/m1", the model name that turn() sends;
    // changing one means changing the other.
    provider.id = QStringLiteral("openai");
    provider.models[0].temperature = 0.7;
    ASSERT_TRUE(runTask(client_->setModelConfig(provider)).value());
  }

  // EXPECT is used because ASSERT cannot stand in a function that returns a value. On failure the
  // caller gets an empty or missing id and carries on, so look at this message first. Each call
  // uses up one request id.
  QString newSession(const std::string& folder) {
    const auto created = runTask(client_->sessionCreate(QStringLiteral("Akte"), path(folder)));
    EXPECT_TRUE(created.finished && !created.value().isEmpty());
    return created.finished ? created.value() : QString();
  }

  // Not a coroutine itself: it only passes on the task of sessionProcessMessage(), which takes its
  // arguments by value. The two references therefore need to live only as long as the call, and
  // temporaries are fine.
  QCoro::Task<BorvikAgentResponse> turn(const QString& sessionId, const QString& text) {
    return client_->sessionProcessMessage(userText(text), QStringLiteral("openai/m1"), sessionId);
  }

  // Members are destroyed in reverse order, so the folder, the server and the clock outlive the
  // client. The client needs that, as it holds a reference to the clock and its engine works on
  // files in the folder.
  TempDir dir_;
  FakeChatServer server_;
  testing::VirtualClock clock_;
  std::unique_ptr<BorvikClient> client_;
  StreamRecord stream_;
};

TEST_F(BorvikClientTest, ATurnDeliversItsTypedEventsInOrderBeforeItsResponse) {
  initialize();
  const QString id = newSession("work");
  // The answer comes in two pieces, the second with a character of three UTF-8 bytes; the response
  // and the joined deltas must both give the same whole text.
  server_.Enqueue(TextReply({"Guten ", "Tag ✓"}));
  size_t eventsAtAnswer = 0;
  RunningTask<BorvikAgentResponse> running(turn(id, QStringLiteral("Hallo")));
  QObject probe;
  // Count what had arrived when the caller got its answer.
  const auto& outcome = running.wait();
  // Counted directly after the wait, with no further run of the event loop in between; the check
  // at the end of the test relies on that.
  eventsAtAnswer = stream_.events.size();
  ASSERT_TRUE(outcome.finished);
  const BorvikAgentResponse response = outcome.value();
  EXPECT_EQ(response.content, QStringLiteral("Guten Tag ✓"));
  EXPECT_EQ(response.sessionId, id);
  EXPECT_EQ(response.tokenUsage, 12);
  EXPECT_EQ(response.stopReason, QStringLiteral("end_turn"));
  EXPECT_FALSE(response.isApiError);

  EXPECT_EQ(stream_.text(id), QStringLiteral("Guten Tag ✓"));
  const auto kinds = stream_.kinds(id);
  ASSERT_FALSE(kinds.empty());
  // Only the two ends are fixed. How many textDelta events lie between them depends on how the
  // client joined them.
  EXPECT_EQ(kinds.front(), BorvikStreamEvent::Kind::messageStart);
  EXPECT_EQ(kinds.back(), BorvikStreamEvent::Kind::messageEnd);
  // Gives a late event its chance to arrive. If one did, the record would grow beyond the count
  // taken at the answer.
  testing::processEvents();
  EXPECT_EQ(stream_.events.size(), eventsAtAnswer) << "every event of the turn came before its answer";
}


TEST_F(BorvikClientTest, RequestIdsStartAtOne) {
  // The counter starts at 0 and nextRequestId() returns the counter plus one.
  EXPECT_EQ(client_->nextRequestId(), 1);
  initialize();  // the initialize request has its own id; setModelConfig was the first request
  EXPECT_EQ(client_->nextRequestId(), 2);
  // Creating a session is one request: the counter goes from 1 to 2, so the next id is 3.
  newSession("work");
  EXPECT_EQ(client_->nextRequestId(), 3);
}

TEST_F(BorvikClientTest, TurnsOfTwoSessionsOverlapAndTurnsOfOneRunInOrder) {
  initialize();
  const QString first = newSession("one");
  const QString second = newSession("two");
  // Whichever request comes first is held until the other session's is in: the two turns overlap.
  server_.Enqueue(std::move(FakeReply::Stream()
                                .WaitUntil([this] { return server_.request_count() >= 2; })
                                .Event(ChatChunkJson::Text("eins"))
                                .Event(ChatChunkJson::Finish("stop"))
                                .Done()));
  // Goes to the second request to arrive, whichever of the two sessions sent it. If the client ran
  // turns one after the other, that request would not come while the first reply is held.
  server_.Enqueue(TextReply({"zwei"}));
  server_.Enqueue(TextReply({"drei"}));
  RunningTask<BorvikAgentResponse> a(turn(first, QStringLiteral("a")));
  RunningTask<BorvikAgentResponse> b(turn(second, QStringLiteral("b")));
  // Shares its session with the first turn and so has to wait for it. That makes its request the
  // third one and gives it "drei"; had it overtaken the first turn, it would have taken "eins" or
  // "zwei".
  RunningTask<BorvikAgentResponse> c(turn(first, QStringLiteral("c")));
  ASSERT_TRUE(a.wait().finished && b.wait().finished && c.wait().finished);
  // Compared without order, since either session's request may reach the server first.
  EXPECT_THAT((QStringList{a.outcome().value().content, b.outcome().value().content}),
              ::testing::UnorderedElementsAre(QStringLiteral("eins"), QStringLiteral("zwei")));
  EXPECT_EQ(c.outcome().value().content, QStringLiteral("drei")) << "the first session's turns ran in order";
  EXPECT_EQ(c.outcome().value().sessionId, first);
  std::vector<std::string> keys = client_->sessionWorkerKeys();
  // The ids are made by the engine and their order is unknown, so both lists are sorted before
  // comparing. Three turns must give two keys.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> expected{first.toStdString(), second.toStdString()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected) << "one turn thread a session";
}

TEST_F(BorvikClientTest, AnApprovalSentWhileATurnWaitsLetsItGoOn) {
  initialize();
  const QString id = newSession("work");
  TempDir elsewhere;  // outside the session's folder: writing there needs the user's approval
  const auto target = elsewhere / "frist.txt";
  // The id "call_w" given by the model comes back as toolCallId in the approval event, and it is
  // what the answer must name. The second reply is fetched only after the tool has run.
  server_.Enqueue(ToolCallReply("call_w", "Write", json{{"file_path", target.string()}, {"content", "ja"}}));
  server_.Enqueue(TextReply({"erledigt"}));
  QString approvalFor;
  // The callback writes approvalFor by reference, which is why the variable is declared before the
  // subscription and outlives it.
  const auto subscription = client_->subscribeSessionStream(id, [&](const BorvikStreamEventPtr& event) {
    if (const auto* approval = event->as<BorvikApprovalEvent>()) approvalFor = approval->toolCallId;
  });
  RunningTask<BorvikAgentResponse> running(turn(id, QStringLiteral("schreib")));
  ASSERT_TRUE(waitUntil([&] { return !approvalFor.isEmpty(); }));
  EXPECT_EQ(approvalFor, QStringLiteral("call_w"));
  EXPECT_FALSE(running.finished()) << "the turn waits for the answer";

  // The approval is a request of its own, sent while the turn is still unanswered. If the worker
  // could not take it until the turn ended, each would wait for the other, and no time limit would
  // end that because the clock stands still.
  const auto approved = runTask(client_->sessionSetApproval(id, approvalFor, BorvikApprovalDecisionValue::approve));
  ASSERT_TRUE(approved.finished);
  EXPECT_TRUE(approved.value());
  ASSERT_TRUE(running.wait().finished);
  EXPECT_EQ(running.outcome().value().content, QStringLiteral("erledigt"));
  // The file shows that the write really took place after the approval; the text "erledigt" alone
  // would come from the script in any case.
  EXPECT_EQ(TempDir::ReadFile(target), "ja");
}

// An empty session id passes the client's own checks and is refused by the engine, so this covers
// the way an engine error of a turn takes back to the caller.
TEST_F(BorvikClientTest, ATurnWithoutSessionFailsAndItsWorkerEnds) {
  initialize();
  const auto failed = runTask(client_->sessionProcessMessage(userText(QStringLiteral("hi")), QStringLiteral("openai/m1"),
                                                             QString()));
  ASSERT_TRUE(failed.finished);
  EXPECT_EQ(failed.errorText(), "Agent processing failed: invalid parameter (code: -2)");
  try {
    // errorText() compares only the words. Rethrowing checks the type too, as callers catch
    // BorvikSdkException and read error() from it.
    std::rethrow_exception(failed.error);
  } catch (const BorvikSdkException& error) {
    EXPECT_EQ(error.error(), QStringLiteral("Agent processing failed: invalid parameter (code: -2)"));
  } catch (...) {
    ADD_FAILURE() << "not a BorvikSdkException";
  }
  // The failed turn must not leave a thread under the empty key to sit out the 300 s idle limit.
  EXPECT_THAT(client_->sessionWorkerKeys(), IsEmpty());
}

TEST_F(BorvikClientTest, ATurnKeepsStreamingWhileTheWorkerSitsInALongMcpRegistration) {
  initialize();
  const QString id = newSession("work");
  // The MCP endpoint holds its handshake until the test lets it go; the worker waits inside the engine call.
  FakeChatServer mcp;
  // Set by the test and read by the server's wait condition, hence atomic: the two may run on
  // different threads.
  std::atomic<bool> handshakeReleased{false};
  const json initializeResult{{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"result",
                               {{"protocolVersion", "2024-11-05"},
                                {"capabilities", {{"tools", json::object()}}},
                                {"serverInfo", {{"name", "slow"}, {"version", "1"}}}}}};
  mcp.Enqueue(std::move(FakeReply::Stream(200, "application/json")
                            .WaitUntil([&] { return handshakeReleased.load(); }, seconds(25))
                            .Write(initializeResult.dump())));
  // The replies are queued in the order of the MCP handshake: the result of initialize, an empty
  // 202 for the notification that follows, then the tool list for request id 2. An empty tool list
  // still counts as a successful registration.
  mcp.Enqueue(FakeReply::Body(202, "", "application/json"));
  mcp.Enqueue(FakeReply::Json(200, json{{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"tools", json::array()}}}}.dump()));
  // The turn's answer streams its second half only once the registration is inside its handshake.
  server_.Enqueue(std::move(FakeReply::Stream()
                                .Event(ChatChunkJson::Text("vor "))
                                .WaitUntil([&] { return mcp.request_count() >= 1; }, seconds(25))
                                .Event(ChatChunkJson::Text("während"))
                                .Event(ChatChunkJson::Finish("stop"))
                                .Done()));

  RunningTask<BorvikAgentResponse> running(turn(id, QStringLiteral("los")));
  // The first half must be there before the registration starts. The second half depends on the
  // registration's first request, so from here on the two operations overlap by construction.
  ASSERT_TRUE(waitUntil([&] { return stream_.text(id) == QStringLiteral("vor "); }));
  BorvikMcpHttpService service(QStringLiteral("slow"), QString::fromStdString(mcp.Url() + "/mcp"), 20, false);
  RunningTask<bool> registration(client_->registerMcpService(service));
  // The handshake is released only further down, so the worker is still blocked here. Events that
  // had to pass through its loop would not arrive and this wait would fail.
  ASSERT_TRUE(waitUntil([&] { return stream_.text(id) == QStringLiteral("vor während"); }))
      << "events reached the client while the worker was inside the registration";
  ASSERT_TRUE(running.wait().finished);
  EXPECT_EQ(running.outcome().value().content, QStringLiteral("vor während"));
  // Guards the test itself: had the registration already ended, the turn's answer would prove
  // nothing about a busy worker.
  EXPECT_FALSE(registration.finished()) << "the registration is still in its handshake";
  handshakeReleased = true;
  ASSERT_TRUE(registration.wait().finished);
  EXPECT_TRUE(registration.outcome().value());
}

TEST_F(BorvikClientTest, DeletingASessionMidTurnLeavesNoCallerWaiting) {
  initialize();
  const QString id = newSession("work");
  server_.Enqueue(StalledReply("halb"));
  RunningTask<BorvikAgentResponse> running(turn(id, QStringLiteral("eins")));
  // Same session, so this turn queues behind the stalled one and has not begun when the session is
  // deleted.
  RunningTask<BorvikAgentResponse> queued(turn(id, QStringLiteral("zwei")));
  // Waits until the first turn is really inside the engine. Without this the deletion could arrive
  // before it began, and the test would no longer cover a running turn.
  ASSERT_TRUE(waitUntil([&] { return stream_.has(BorvikStreamEvent::Kind::textDelta, id); }));
  const auto destroyed = runTask(client_->sessionDestroy(id));
  ASSERT_TRUE(destroyed.finished);
  EXPECT_FALSE(destroyed.failed()) << destroyed.errorText();
  ASSERT_TRUE(queued.wait().finished);
  // A turn that never began fails with this fixed text. For the running turn only the fact of an
  // answer is checked, not whether it is a response or an error.
  EXPECT_EQ(queued.outcome().errorText(), "Session worker ended before the turn ran");
  ASSERT_TRUE(running.wait().finished) << "the running turn is answered when the engine returns";
  // Timed-out requests whose reply is still to come count as pending as well, so zero means that
  // both turns and the deletion are fully settled.
  EXPECT_EQ(client_->pendingRequestCount(), 0);
  EXPECT_THAT(client_->sessionWorkerKeys(), IsEmpty());
}

TEST_F(BorvikClientTest, ShuttingDownMidTurnAnswersEveryCallerAndAllowsAFreshStart) {
  initialize();
  const QString id = newSession("work");
  server_.Enqueue(StalledReply("halb"));
  RunningTask<BorvikAgentResponse> running(turn(id, QStringLiteral("eins")));
  ASSERT_TRUE(waitUntil([&] { return stream_.has(BorvikStreamEvent::Kind::textDelta, id); }));
  const auto stopped = runTask(client_->shutdown());
  ASSERT_TRUE(stopped.finished);
  ASSERT_TRUE(running.wait().finished);
  // Both endings are allowed: the turn's reply may still get through while shutdown() waits for
  // the worker, or the request is failed once that wait is over.
  EXPECT_TRUE(running.outcome().failed() || !running.outcome().value().sessionId.isEmpty());
  EXPECT_EQ(client_->pendingRequestCount(), 0);
  EXPECT_FALSE(client_->isInitialized());
  // After a shutdown, calls are refused with the same text as before the first start, not with
  // kShutDown, which is for requests that were waiting at the time.
  EXPECT_EQ(runTask(client_->sessionList()).errorText(), BorvikClient::kNotInitialized);
  EXPECT_TRUE(waitUntil([] { return EngineWorker::liveThreadCount() == 0; }));

  const auto again = runTask(client_->initialize(path("base"), path("base/app.db")));
  ASSERT_TRUE(again.finished);
  EXPECT_TRUE(again.value()) << "a new initialize starts a new worker";
  const auto sessions = runTask(client_->sessionList());
  ASSERT_TRUE(sessions.finished);
  // The session made before the shutdown is found again, so the second start opened the same
  // database.
  EXPECT_EQ(sessions.value().size(), 1) << "the same engine files";
}

// The program may be asked to quit while the engine is still starting: the shut-down waits for the start and
// then ends what it started, so no worker outlives it and the start's caller is answered.
TEST_F(BorvikClientTest, ShutdownDuringAStartEndsTheStartedEngine) {
  RunningTask<bool> starting(client_->initialize(path("base"), path("base/app.db")));
  // Makes sure the start is still waiting when shutdown() is called; otherwise this would be an
  // ordinary shutdown.
  ASSERT_FALSE(starting.finished());
  const auto stopped = runTask(client_->shutdown());
  ASSERT_TRUE(stopped.finished);
  // Whether the start answers true or false is left open. It has to answer, and the client must
  // not end up initialised.
  ASSERT_TRUE(starting.wait().finished);
  EXPECT_FALSE(client_->isInitialized());
  EXPECT_EQ(client_->pendingRequestCount(), 0);
  EXPECT_TRUE(waitUntil([] { return EngineWorker::liveThreadCount() == 0; }));
}

TEST_F(BorvikClientTest, RefusalsAndMisuseReadAsTheirExactTexts) {
  // Before initialize: nothing is sent, the stops answer false and everything else names the missing start.
  EXPECT_FALSE(runTask(client_->sessionStop(QStringLiteral("s"))).value());
  EXPECT_FALSE(runTask(client_->sessionStopAll()).value());
  EXPECT_EQ(runTask(client_->sessionCreate(QStringLiteral("a"), QString())).errorText(), BorvikClient::kNotInitialized);
  EXPECT_EQ(runTask(client_->setModelConfig(BorvikModelProvider())).errorText(), BorvikClient::kNotInitialized);
  // skillAdd() and pluginSetMcpServerEnabled() are inherited from EngineClient, so these two lines
  // check that inherited calls meet the same refusal.
  EXPECT_EQ(runTask(client_->skillAdd(QStringLiteral("/x"))).errorText(), BorvikClient::kNotInitialized);
  EXPECT_EQ(runTask(client_->pluginSetMcpServerEnabled(QStringLiteral("p"), QStringLiteral("s"), true)).errorText(),
            BorvikClient::kNotInitialized);
  EXPECT_EQ(runTask(client_->_skillsListPayload()).errorText(), BorvikClient::kNotInitialized);
  EXPECT_EQ(runTask(client_->_sessionGetHistoryPayload(QStringLiteral("s"))).errorText(),
            BorvikClient::kNotInitialized);
  // The content is empty too, yet the missing start is reported: that check comes first. The same
  // empty content after initialize() gives the text about the content.
  EXPECT_EQ(runTask(client_->sessionProcessMessage({}, QStringLiteral("m"), QStringLiteral("s"))).errorText(),
            BorvikClient::kNotInitialized);
  EXPECT_EQ(client_->nextRequestId(), 1) << "nothing was sent";

  initialize();
  // The session "s" does not exist either, but the content is checked before anything about the
  // session.
  const auto empty = runTask(client_->sessionProcessMessage({}, QStringLiteral("openai/m1"), QStringLiteral("s")));
  EXPECT_EQ(empty.errorText(), "content must not be empty");
  // The text has two layers: the engine's refusal with its code, wrapped in the name of the
  // operation that failed. Both are compared in full, so rewording either one shows up here.
  EXPECT_EQ(runTask(client_->sessionRename(QStringLiteral("nope"), QStringLiteral("x"))).errorText(),
            "Rename session failed: Exception: Failed to rename session: invalid parameter (code: -2)");
  EXPECT_EQ(runTask(client_->automationRemove(QStringLiteral("automation-1"))).errorText(),
            "Remove automation job failed: Exception: Failed to remove automation job: invalid parameter (code: -2)");
  const QString id = newSession("work");
  // The session exists but no tool call "call_x" is waiting in it; an answer to nothing is an
  // error and not a silent success.
  EXPECT_EQ(runTask(client_->sessionSetApproval(id, QStringLiteral("call_x"), BorvikApprovalDecisionValue::deny))
                .errorText(),
            "Set approval response failed: Exception: Failed to set approval response: invalid parameter (code: -2)");
  EXPECT_EQ(runTask(client_->sessionSetToolUserResponse(QStringLiteral("Blau"), id, QStringLiteral("call_q"))).errorText(),
            "Set tool response failed: Exception: Failed to set tool response: invalid parameter (code: -2)");
  EXPECT_FALSE(runTask(client_->sessionStop(QString())).value()) << "the engine refuses an empty id: not stopped";
  // No turn is running, and the answer is still true: it says that the engine accepted the stop,
  // not that something was stopped.
  EXPECT_TRUE(runTask(client_->sessionStop(id)).value());
  EXPECT_TRUE(runTask(client_->sessionStopAll()).value());
  EXPECT_FALSE(runTask(client_->skillAdd(path("no-skill"))).value()) << "a refused change answers false";
  EXPECT_FALSE(runTask(client_->pluginSetSkillEnabled(QStringLiteral("p"), QStringLiteral("s"), true)).value());
  // Refused requests leave the pending table just as successful ones do.
  EXPECT_EQ(client_->pendingRequestCount(), 0);
}

TEST_F(BorvikClientTest, ListingsBecomeRecords) {
  initialize();
  const QString id = newSession("work");
  const auto sessions = runTask(client_->sessionList());
  ASSERT_EQ(sessions.value().size(), 1);
  EXPECT_EQ(sessions.value()[0].sessionId, id);
  EXPECT_EQ(sessions.value()[0].displayName, QStringLiteral("Akte"));
  EXPECT_EQ(sessions.value()[0].workspaceDir, path("work"));
  EXPECT_TRUE(runTask(client_->sessionRename(id, QStringLiteral("Neue Akte"))).finished);
  EXPECT_EQ(runTask(client_->sessionList()).value()[0].displayName, QStringLiteral("Neue Akte"));

  // Name and model are left empty on purpose; the listing below shows that the message then serves
  // as the name.
  const QString job = runTask(client_->automationAdd(QString(), QStringLiteral("0 9 * * 1"),
                                                     QStringLiteral("Fristen prüfen"), QString(), path("work")))
                          .value();
  EXPECT_THAT(job.toStdString(), StartsWith("automation-"));
  EXPECT_TRUE(runTask(client_->automationUpdate(job, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, false))
                  .value());
  const auto jobs = runTask(client_->automationList()).value();
  ASSERT_EQ(jobs.size(), 1);
  // Read after an update that left name and folder out, so these lines also show that an absent
  // value keeps the stored one.
  EXPECT_EQ(jobs[0].name, QStringLiteral("Fristen prüfen"));
  EXPECT_EQ(jobs[0].workspaceDir, path("work"));
  EXPECT_FALSE(jobs[0].enabled);
  // For `enabled`, absent does not mean unchanged: the job disabled above is enabled again by a
  // mere renaming. A caller who wants it to stay disabled has to pass false each time.
  EXPECT_TRUE(runTask(client_->automationUpdate(job, QStringLiteral("Montag"), std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt))
                  .value());
  EXPECT_TRUE(runTask(client_->automationList()).value()[0].enabled) << "no \"enabled\" enables the job";
  EXPECT_TRUE(runTask(client_->automationRemove(job)).value());
  // The ordinary session created above must not show up in this list; no job has run, so it is
  // empty.
  EXPECT_THAT(runTask(client_->automationSessionList()).value(), IsEmpty());

  const auto skillFolder = dir_.WriteFile("skills/fristen/SKILL.md",
                                          "---\nname: fristen\ndescription: Fristen berechnen\n---\nBody\n");
  // skillAdd() and skillRemove() take the folder that holds SKILL.md, while skillSetEnabled()
  // takes the name given in the file's header.
  const QString folder = QString::fromStdString(skillFolder.parent_path().string());
  EXPECT_TRUE(runTask(client_->skillAdd(folder)).value());
  EXPECT_EQ(runTask(client_->skillDirectoryList()).value(), QStringList{folder});
  const auto skills = runTask(client_->skillList()).value();
  ASSERT_EQ(skills.size(), 1);
  EXPECT_EQ(skills[0].name, QStringLiteral("fristen"));
  EXPECT_TRUE(runTask(client_->skillSetEnabled(QStringLiteral("fristen"), false)).value());
  EXPECT_FALSE(runTask(client_->skillList()).value()[0].enabled);
  EXPECT_TRUE(runTask(client_->skillRemove(folder)).value());

  const QVariantMap manifest{{QStringLiteral("name"), QStringLiteral("akten")},
                             {QStringLiteral("version"), QStringLiteral("1.0.0")},
                             {QStringLiteral("description"), QStringLiteral("Aktenwerkzeuge")}};
  EXPECT_TRUE(runTask(client_->pluginAdd(QString(), manifest)).value());
  const auto plugins = runTask(client_->pluginList()).value();
  ASSERT_EQ(plugins.size(), 1);
  EXPECT_EQ(plugins[0].name, QStringLiteral("akten"));
  EXPECT_TRUE(plugins[0].enabled);
  EXPECT_TRUE(runTask(client_->pluginSetEnabled(QStringLiteral("akten"), false)).value());
  EXPECT_FALSE(runTask(client_->pluginList()).value()[0].enabled);
  EXPECT_TRUE(runTask(client_->pluginRemove(QStringLiteral("akten"))).value());
  // Removing a plugin that is already gone answers false and does not throw.
  EXPECT_FALSE(runTask(client_->pluginRemove(QStringLiteral("akten"))).value());
  EXPECT_TRUE(runTask(client_->setNodeBinary(1, QString(), QStringLiteral("/usr/bin/node"), QString())).value());
  EXPECT_TRUE(runTask(client_->setPythonBinary(1, QStringLiteral("3.11"), QStringLiteral("/usr/bin/python3"))).value());
  const auto started = runTask(client_->automationStart());
  EXPECT_FALSE(started.failed()) << started.errorText();
  const auto stopped = runTask(client_->automationStop());
  EXPECT_FALSE(stopped.failed()) << stopped.errorText();
}

TEST_F(BorvikClientTest, AnIdleSessionWorkerIsEndedAfter300SecondsButNeverMidTurn) {
  initialize();
  const QString id = newSession("work");
  server_.Enqueue(TextReply({"eins"}));
  ASSERT_TRUE(runTask(turn(id, QStringLiteral("a"))).finished);
  EXPECT_THAT(client_->sessionWorkerKeys(), ElementsAre(id.toStdString()));
  // One second short of the limit, counted from the answer of the first turn. Pending events are
  // then run, so that a timer that had wrongly fired would show its effect.
  clock_.advance(seconds(299));
  testing::processEvents();
  EXPECT_THAT(client_->sessionWorkerKeys(), ElementsAre(id.toStdString()));

  // A turn in flight stops the clock for its key.
  server_.Enqueue(StalledReply("lang"));
  RunningTask<BorvikAgentResponse> running(turn(id, QStringLiteral("b")));
  // The record still holds the first turn's text, so it now reads "einslang"; hence the comparison
  // with the end only.
  ASSERT_TRUE(waitUntil([&] { return stream_.text(id).endsWith(QStringLiteral("lang")); }));
  // Twice the limit. Had the timer of the first idle period survived, it would have needed just
  // one more second to fire.
  clock_.advance(seconds(600));
  testing::processEvents();
  EXPECT_THAT(client_->sessionWorkerKeys(), ElementsAre(id.toStdString())) << "never reaped mid-turn";
  // The stalled reply would not end by itself; the stop makes the engine return, and the answer
  // starts a new idle period.
  ASSERT_TRUE(runTask(client_->sessionStop(id)).value());
  ASSERT_TRUE(running.wait().finished);

  // The 299 s from before the second turn do not count towards this period: only 299 + 1 fresh
  // seconds bring the thread to its end.
  clock_.advance(seconds(299));
  testing::processEvents();
  EXPECT_THAT(client_->sessionWorkerKeys(), ElementsAre(id.toStdString()));
  clock_.advance(seconds(1));
  EXPECT_TRUE(waitUntil([&] { return client_->sessionWorkerKeys().empty(); })) << "reaped after 300 idle seconds";

  server_.Enqueue(TextReply({"wieder da"}));
  const auto later = runTask(turn(id, QStringLiteral("c")));
  EXPECT_EQ(later.value().content, QStringLiteral("wieder da")) << "a later turn starts a new worker";
}

TEST_F(BorvikClientTest, TheHistoryOfATurnWithAReadCallNormalises) {
  initialize();
  const QString id = newSession("work");
  // Lies inside the session's folder, and the read goes through with no approval given, unlike the
  // write outside the folder in the approval test.
  const auto file = dir_.WriteFile("work/vertrag.txt", "Kündigungsfrist: drei Monate\n");
  server_.Enqueue(ToolCallReply("call_r", "Read", json{{"file_path", file.string()}}));
  server_.Enqueue(TextReply({"Drei Monate."}));
  ASSERT_EQ(runTask(turn(id, QStringLiteral("Wie lang ist die Frist?"))).value().content, QStringLiteral("Drei Monate."));

  const auto payload = runTask(client_->_sessionGetHistoryPayload(id));
  ASSERT_TRUE(payload.finished);
  ASSERT_FALSE(payload.value().isEmpty());
  // The promptId entries must not reach callers of the payload.
  for (const QVariantMap& line : payload.value()) EXPECT_FALSE(line.contains(QStringLiteral("promptId")));

  const auto history = runTask(client_->sessionGetNormalizedHistory(id));
  ASSERT_TRUE(history.finished) << history.errorText();
  const QList<BorvikHistoryItemPtr>& items = history.value();
  std::vector<BorvikHistoryItem::Kind> kinds;
  for (const auto& item : items) kinds.push_back(item->kind());
  // The turn consists of four steps, namely question, call, result and answer, but gives three
  // items because the result is folded into its call.
  EXPECT_THAT(kinds, ElementsAre(BorvikHistoryItem::Kind::user, BorvikHistoryItem::Kind::toolCall,
                                 BorvikHistoryItem::Kind::assistant));
  const auto* user = items[0]->as<BorvikUserHistoryItem>();
  ASSERT_NE(user, nullptr);
  ASSERT_FALSE(user->parts.isEmpty());
  const auto* words = user->parts[0]->as<BorvikHistoryTextPart>();
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->text, QStringLiteral("Wie lang ist die Frist?"));
  const auto* read = items[1]->as<BorvikToolCallHistoryItem>();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->toolName, QStringLiteral("Read"));
  EXPECT_EQ(read->toolCallId, QStringLiteral("call_r"));
  ASSERT_TRUE(read->resultContent.has_value()) << "the result merged into its call";
  EXPECT_THAT(read->resultContent->toStdString(), HasSubstr("Kündigungsfrist"));
  EXPECT_EQ(items[2]->as<BorvikAssistantHistoryItem>()->text, QStringLiteral("Drei Monate."));
  for (const auto& item : items) EXPECT_EQ(item->sessionId, id);
}

TEST_F(BorvikClientTest, TheHistoryOfAWriteOfMegabytesGivesItsStartAndTheCallItsWholeContent) {
  initialize();
  const QString id = newSession("work");
  // Every kind of character the engine's text escapes or encodes, repeated to megabytes.
  std::string content;
  // One piece is 50 bytes in UTF-8 and holds exactly one line break. The loop stops at the first
  // multiple at or above 2,097,152 bytes: 41,944 pieces, 2,097,200 bytes. Only whole pieces are
  // added, so no character is split by the test itself.
  const std::string piece = "§ 1 \"Vertrag\" C:\\akten\t\x01 Kündigung 合同 😀\r\n";
  while (content.size() < (std::size_t{2} << 20)) content += piece;
  server_.Enqueue(ToolCallReply(
      "call_w", "Write", json{{"file_path", path("work/vertrag.txt").toStdString()}, {"content", content}}));
  server_.Enqueue(TextReply({"Geschrieben."}));
  ASSERT_EQ(runTask(turn(id, QStringLiteral("Schreib den Vertrag."))).value().content, QStringLiteral("Geschrieben."));

  const auto history = runTask(client_->sessionGetNormalizedHistory(id));
  ASSERT_TRUE(history.finished) << history.errorText();
  ASSERT_EQ(history.value().size(), 3);
  const auto* write = history.value()[1]->as<BorvikToolCallHistoryItem>();
  ASSERT_NE(write, nullptr);
  const QString whole = QString::fromStdString(content);
  const QString start = write->arguments.toMap().value(QStringLiteral("content")).toString();
  EXPECT_GT(start.size(), 0);
  // The limit counts UTF-8 bytes, whereas QString::size() counts UTF-16 units, so the text is
  // converted before measuring.
  EXPECT_LE(start.toUtf8().size(), EngineClient::kHistoryInputPreviewBytes);
  // This also fails if the cut falls inside a character, since the broken character would not
  // match the original.
  EXPECT_TRUE(whole.startsWith(start)) << "the history gives the content's start";
  EXPECT_EQ(write->arguments.toMap().value(QStringLiteral("file_path")).toString(), path("work/vertrag.txt"));
  // Keyed by the name of the shortened input. It gives the size of the whole content, not of the
  // part shown, so a view can tell how much is left out.
  const QVariantMap cut = write->inputCut.value(QStringLiteral("content")).toMap();
  EXPECT_EQ(cut.value(QStringLiteral("bytes")).toLongLong(), static_cast<qint64>(content.size()));
  // One line break a piece, so the number of pieces is the number of lines: 2,097,200 / 50 =
  // 41,944.
  EXPECT_EQ(cut.value(QStringLiteral("lines")).toLongLong(), static_cast<qint64>(content.size() / piece.size()));

  const auto inputs = runTask(client_->sessionGetToolInputs(id, write->toolCallId));
  ASSERT_TRUE(inputs.finished) << inputs.errorText();
  ASSERT_EQ(inputs.value().size(), 1);
  const QString shown = inputs.value()[0].toMap().value(QStringLiteral("content")).toString();
  EXPECT_EQ(shown.size(), whole.size());
  // A plain comparison, because EXPECT_EQ would print both texts of two megabytes on a mismatch;
  // the sizes compared just before give a readable hint.
  EXPECT_TRUE(shown == whole) << "the call's content comes back exactly";

  // An unknown call id is reported as an error, so a caller can tell it from a call without
  // inputs.
  EXPECT_THAT(runTask(client_->sessionGetToolInputs(id, QStringLiteral("call_none"))).errorText(),
              HasSubstr("Failed to get tool input"));
}

}  // namespace
}  // namespace dorvane
