// The worker's operations against the real engine library and a local chat-completions stand-in. The worker
// runs on a thread of its own here, as in the application, so turns, stops, approvals and events cross threads.
#include "engine_client/core/engine_worker_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "testing/fake_chat_server.h"
#include "testing/scripted_replies.h"
#include "testing/temp_dir.h"

namespace dorvane::engine {
namespace {

using json = nlohmann::json;
using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using borvik::testing::ScriptedCall;
using borvik::testing::StalledReply;
using borvik::testing::TextReply;
using borvik::testing::ToolCallReply;
using borvik::testing::ToolCallsReply;
using borvik::testing::TempDir;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Everything the worker sent, in one sequence, so tests can check the order of events and replies.
class RecordingOutput final : public WorkerOutput {
 public:
  // A struct of its own keeps a stream event apart from replies and signals in the variant. The
  // session id and event type that the helpers below look at sit under the envelope's "payload"
  // member.
  struct Event {
    json envelope;
  };
  using Item = std::variant<Event, WorkerReply, WorkerSignal>;

  // The text is parsed on the posting thread before the lock is taken, so text that is not valid
  // JSON throws out of postEvent and nothing is recorded.
  void postEvent(std::string_view text) override { add(Event{json::parse(text)}); }
  void postReply(WorkerReply reply) override { add(std::move(reply)); }
  void postSignal(WorkerSignal signal) override { add(signal); }

  // Waits for the reply to `id`; a failed reply with "<no reply>" on time-out.
  WorkerReply waitReply(int64_t id, milliseconds limit = milliseconds(20000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    const WorkerReply* found = nullptr;
    // The predicate leaves the matching reply's address in `found`. That address points into
    // items_, where a later push_back may move the elements, so it is usable only because the lock
    // is held again when wait_for returns.
    changed_.wait_for(lock, limit, [&] { return (found = findReply(id)) != nullptr; });
    // The reply is copied out before the lock is released. A time-out comes back as an ordinary
    // failed reply, so callers see success == false and the error "<no reply>".
    return found != nullptr ? *found : WorkerReply::failed(id, "<no reply>");
  }
  // Waits for a stream event whose payload holds every member of `match`.
  bool waitEvent(const json& match, milliseconds limit = milliseconds(20000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The search starts at the first recorded item and removes nothing, so an event that arrived
    // before this call satisfies the wait at once, and waiting twice for the same match succeeds
    // twice.
    return changed_.wait_for(lock, limit, [&] { return indexOfEvent(match) >= 0; });
  }
  // Looks once and does not block; a test that expects a signal later has to poll.
  bool hasSignal(WorkerSignal signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Item& item : items_) {
      if (const auto* s = std::get_if<WorkerSignal>(&item); s != nullptr && *s == signal) return true;
    }
    return false;
  }
  std::vector<Item> items() {
    // Returns a copy, so callers can walk the sequence without the lock while worker and turn
    // threads keep adding to the original.
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  // The stream-event payloads of a session, in arrival order.
  std::vector<json> payloadsOf(const std::string& sessionId) {
    std::vector<json> payloads;
    for (const Item& item : items()) {
      if (const auto* event = std::get_if<Event>(&item)) {
        // The envelope is const here, and operator[] on a const json requires the key to exist, so
        // envelopes must carry a "payload" object.
        const json& payload = event->envelope["payload"];
        if (payload.value("sessionId", "") == sessionId) payloads.push_back(payload);
      }
    }
    return payloads;
  }
  // Position of the reply to `id` among all items; -1 when absent.
  long positionOfReply(int64_t id) {
    // Items are appended and not removed or reordered, so an index from this snapshot can be
    // compared with one taken from a later snapshot.
    const std::vector<Item> all = items();
    for (size_t i = 0; i < all.size(); ++i) {
      if (const auto* reply = std::get_if<WorkerReply>(&all[i]); reply != nullptr && reply->requestId == id) return i;
    }
    return -1;
  }
  long positionOfLastEvent(const std::string& sessionId) {
    const std::vector<Item> all = items();
    // Runs through the whole snapshot and keeps the highest matching index; -1 means the session
    // had no event. A payload without "sessionId" counts as belonging to session "".
    long last = -1;
    for (size_t i = 0; i < all.size(); ++i) {
      if (const auto* event = std::get_if<Event>(&all[i])) {
        if (event->envelope["payload"].value("sessionId", "") == sessionId) last = static_cast<long>(i);
      }
    }
    return last;
  }

 private:
  // The single way into items_, whichever thread posts. The order in which threads get this lock
  // is the order the tests compare.
  void add(Item item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }
  // The caller must hold mutex_ and keep it while using the returned pointer. The first reply with
  // the id wins, so a test has to use distinct request ids.
  const WorkerReply* findReply(int64_t id) const {
    for (const Item& item : items_) {
      if (const auto* reply = std::get_if<WorkerReply>(&item); reply != nullptr && reply->requestId == id) return reply;
    }
    return nullptr;
  }
  // The caller must hold mutex_. This is a subset match: {"type": "approval", "sessionId": id}
  // fits a payload with further members, while one missing or different member rules it out. An
  // empty `match` fits the first event.
  long indexOfEvent(const json& match) const {
    for (size_t i = 0; i < items_.size(); ++i) {
      const auto* event = std::get_if<Event>(&items_[i]);
      if (event == nullptr) continue;
      const json& payload = event->envelope["payload"];
      bool all = true;
      for (const auto& [key, value] : match.items()) {
        if (!payload.contains(key) || payload[key] != value) all = false;
      }
      if (all) return static_cast<long>(i);
    }
    return -1;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;
};

// The worker on its own thread, handling requests one at a time in the order they were sent.
class WorkerThread {
 public:
  // The core is built on the calling thread, but its jobs run on thread_, which starts last, once
  // the queue, mutex and flag it uses exist.
  explicit WorkerThread(std::shared_ptr<WorkerOutput> output, EngineWorkerOptions options = {})
      : core_(std::move(output), options), thread_([this] { loop(); }) {}
  // Jobs queued before destruction still run, because loop() returns only once the queue is empty.
  // The join comes before the members are destroyed, so the core outlives its last job.
  ~WorkerThread() {
    post([](EngineWorkerCore&) {});
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }

  // Can be called from several threads; jobs run one after another in the order they were queued.
  // Returns without waiting for the job.
  void post(std::function<void(EngineWorkerCore&)> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    changed_.notify_all();
  }
  void send(WorkerRequest request) {
    post([request = std::move(request)](EngineWorkerCore& core) { core.handle(request); });
  }
  // Runs `read` on the worker's thread and waits for it.
  template <typename T>
  T read(std::function<T(EngineWorkerCore&)> read) {
    // The job refers to this local promise and to `read` by reference, which works because the
    // function blocks until the value is set. Calling it from the worker's own thread would wait
    // forever, since that thread could not reach the job.
    std::promise<T> result;
    post([&](EngineWorkerCore& core) { result.set_value(read(core)); });
    return result.get_future().get();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // The wait ends on a stop or a job, so an empty queue here means stopping. With stopping_
      // set and two jobs left, both run before this returns.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is dropped while the job runs, so a test can queue more requests during a long
      // one. The core needs no lock of its own here, as jobs reach it on this one thread.
      lock.unlock();
      job(core_);
      lock.lock();
    }
  }

  EngineWorkerCore core_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void(EngineWorkerCore&)>> jobs_;
  bool stopping_ = false;
  // Must stay the last member: members are initialized in declaration order, and loop() uses the
  // ones above as soon as the thread starts.
  std::thread thread_;
};

// Gives each test a fresh folder, chat server and running worker. Tests use call() for a request
// whose reply they need at once, and sendTurn() followed later by waitReply() when something has
// to happen while the turn is open.
class EngineWorkerCoreTest : public ::testing::Test {
 protected:
  // The options are copied into the worker here, before the test body runs, so changing options_
  // inside a test has no effect on its worker.
  void SetUp() override {
    output_ = std::make_shared<RecordingOutput>();
    worker_ = std::make_unique<WorkerThread>(output_, options_);
  }
  // The shutdown request is queued first and reset() then drains the queue and joins, so the
  // engine is shut down on the worker's thread while server_ and dir_ still exist. A test that has
  // already shut down sends a second shutdown through here.
  void TearDown() override {
    send(WorkerRequestType::shutdown, json::object(), kShutdownRequestId);
    worker_.reset();
  }

  // Blocks until the reply arrives or 20 seconds pass. The worker takes requests in order, so this
  // also waits for the ones queued earlier, but not for message turns, which run on threads of
  // their own.
  WorkerReply call(WorkerRequestType type, json data = json::object()) {
    const int64_t id = ++last_id_;
    send(type, std::move(data), id);
    return output_->waitReply(id);
  }
  int64_t send(WorkerRequestType type, json data, int64_t id) {
    worker_->send(WorkerRequest{type, std::move(data), id});
    return id;
  }
  // For requests whose reply is collected later: the returned id is what waitReply() and
  // positionOfReply() take.
  int64_t sendNext(WorkerRequestType type, json data) { return send(type, std::move(data), ++last_id_); }

  // Leaves the worker with an engine context and one model served by the local server. A failed
  // ASSERT ends this helper, not the calling test, which runs on but is marked as failed.
  void initialize() {
    const json data{{"identifier", "test-app"},
                    {"baseDir", (dir_ / "base").string()},
                    {"workspaceDir", nullptr},
                    {"dbFile", (dir_ / "base" / "app.db").string()}};
    send(WorkerRequestType::initialize, data, kInitializeRequestId);
    const WorkerReply reply = output_->waitReply(kInitializeRequestId);
    ASSERT_TRUE(reply.success) << reply.error;
    // The provider id "openai" and model id "m1" together form the "openai/m1" that sendTurn()
    // asks for, so they have to change together.
    const json provider{{"id", "openai"},
                        {"baseUrl", server_.BaseUrl()},
                        {"apiKey", "k"},
                        {"models", json::array({json{{"id", "m1"}, {"name", "M1"}}})}};
    const WorkerReply configured = call(WorkerRequestType::setModelConfig, {{"modelProviderJson", provider.dump()}});
    ASSERT_TRUE(configured.success) << configured.error;
  }
  // Uses EXPECT because ASSERT macros work only in functions returning void.
  std::string newSession(const std::string& folder) {
    const WorkerReply reply = call(WorkerRequestType::sessionCreate,
                                   {{"workspaceDir", (dir_ / folder).string()}, {"displayName", "Akte"}});
    EXPECT_TRUE(reply.success) << reply.error;
    return reply.result.value("sessionId", "");
  }
  // Takes the session id as json so that a test can pass null for a turn without a session. The
  // message is itself JSON text: an array of content parts, sent as a string.
  int64_t sendTurn(const json& sessionId, const std::string& text) {
    const json message = json::array({json{{"type", "text"}, {"text", text}}});
    return sendNext(WorkerRequestType::sessionProcessMessage,
                    {{"message", message.dump()}, {"model", "openai/m1"}, {"sessionId", sessionId}});
  }
  std::vector<std::string> turnKeys() {
    // Reads the keys on the worker's thread, which owns the turn threads' bookkeeping, and after
    // the requests queued so far. T is spelled out because it cannot be deduced from a lambda.
    return worker_->read<std::vector<std::string>>([](EngineWorkerCore& core) { return core.turnThreads().keys(); });
  }

  TempDir dir_;
  FakeChatServer server_;
  EngineWorkerOptions options_;
  std::shared_ptr<RecordingOutput> output_;
  std::unique_ptr<WorkerThread> worker_;
  int64_t last_id_ = 0;
};

TEST_F(EngineWorkerCoreTest, ATurnStreamsItsEventsBeforeItsReply) {
  initialize();
  const std::string id = newSession("work");
  server_.Enqueue(TextReply({"Guten ", "Tag"}));
  const int64_t turn = sendTurn(id, "Hallo");
  const WorkerReply reply = output_->waitReply(turn);
  ASSERT_TRUE(reply.success) << reply.error;
  // Compares the whole object, so an extra or missing member fails too. The content is the two
  // streamed pieces joined: "Guten " + "Tag".
  EXPECT_EQ(reply.result, (json{{"content", "Guten Tag"},
                                {"sessionId", id},
                                {"tokenUsage", 12},
                                {"stopReason", "end_turn"},
                                {"isApiError", false}}));
  // No further turn of this session is queued, so the reply names its key as idle.
  EXPECT_EQ(reply.idleKey, id);
  const std::vector<json> payloads = output_->payloadsOf(id);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(payloads.front().value("type", ""), "message_start");
  EXPECT_EQ(payloads.back().value("type", ""), "message_end");
  EXPECT_LT(output_->positionOfLastEvent(id), output_->positionOfReply(turn)) << "every event precedes the reply";
  // The session's thread stays after its turn, ready for the next one.
  EXPECT_THAT(turnKeys(), ElementsAre(id));
}

TEST_F(EngineWorkerCoreTest, ATurnWithoutSessionFailsAndEndsItsThread) {
  initialize();
  const WorkerReply reply = output_->waitReply(sendTurn(nullptr, "Hallo"));
  EXPECT_FALSE(reply.success);
  EXPECT_EQ(reply.error, "Agent processing failed: invalid parameter (code: -2)");
  // Unlike a turn of a real session, this one leaves no key behind.
  EXPECT_THAT(turnKeys(), IsEmpty());
}

TEST_F(EngineWorkerCoreTest, TurnsOfTwoSessionsOverlapAndOneSessionsTurnsQueue) {
  initialize();
  const std::string first = newSession("one");
  const std::string second = newSession("two");
  // The first answer waits until the second session's request is in: the turns overlap.
  server_.Enqueue(std::move(FakeReply::Stream()
                                .WaitUntil([this] { return server_.request_count() >= 2; })
                                .Event(ChatChunkJson::Text("eins"))
                                .Event(ChatChunkJson::Finish("stop"))
                                .Done()));
  server_.Enqueue(TextReply({"zwei"}));
  server_.Enqueue(TextReply({"drei"}));
  const int64_t a = sendTurn(first, "a");
  const int64_t b = sendTurn(second, "b");
  const int64_t c = sendTurn(first, "c");  // waits for the first session's earlier turn
  const WorkerReply ra = output_->waitReply(a);
  const WorkerReply rb = output_->waitReply(b);
  const WorkerReply rc = output_->waitReply(c);
  ASSERT_TRUE(ra.success && rb.success && rc.success) << ra.error << rb.error << rc.error;
  // Whichever request came first was held until the other one was in: the two turns overlapped.
  EXPECT_THAT((std::vector<json>{ra.result["content"], rb.result["content"]}),
              ::testing::UnorderedElementsAre("eins", "zwei"));
  // The third scripted answer goes to the third request, and that can only be turn c, since it has
  // to wait for turn a to end.
  EXPECT_EQ(rc.result["content"], "drei") << "the first session's second turn ran after its first";
  EXPECT_LT(output_->positionOfReply(a), output_->positionOfReply(c));
  EXPECT_EQ(ra.idleKey, "") << "the first session still had a turn queued";
  EXPECT_EQ(rc.idleKey, first);
}

TEST_F(EngineWorkerCoreTest, AnApprovalSentWhileATurnWaitsLetsItGoOn) {
  initialize();
  const std::string id = newSession("work");
  TempDir elsewhere;  // outside the session's folder, so writing there needs approval
  const auto target = elsewhere / "ok.txt";
  // One turn takes two answers from the server: the first asks for the tool call, the second
  // follows once the tool has run.
  server_.Enqueue(ToolCallReply("call_w", "Write", json{{"file_path", target.string()}, {"content", "ja"}}));
  server_.Enqueue(TextReply({"geschrieben"}));
  const int64_t turn = sendTurn(id, "schreib");
  // The approval names a tool call that must already be waiting in the engine, so the test holds
  // back until the event announces it.
  ASSERT_TRUE(output_->waitEvent({{"type", "approval"}, {"sessionId", id}}));

  // An id with no waiting call is refused and leaves the real one waiting. That a reply comes at
  // all shows the worker's thread is free while the turn waits.
  const WorkerReply none = call(WorkerRequestType::sessionSetApproval,
                                {{"sessionId", id}, {"toolCallId", "call_other"}, {"decision", 0}});
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.error,
            "Set approval response failed: Exception: Failed to set approval response: invalid parameter (code: -2)");
  const WorkerReply approved =
      call(WorkerRequestType::sessionSetApproval, {{"sessionId", id}, {"toolCallId", "call_w"}, {"decision", 0}});
  EXPECT_TRUE(approved.success) << approved.error;
  EXPECT_EQ(approved.result, (json{{"success", true}}));
  const WorkerReply reply = output_->waitReply(turn);
  ASSERT_TRUE(reply.success) << reply.error;
  EXPECT_EQ(reply.result["content"], "geschrieben");
  // The file's content shows that the approved tool really ran, beyond the model's closing text.
  EXPECT_EQ(TempDir::ReadFile(target), "ja");
}

TEST_F(EngineWorkerCoreTest, EngineRefusalsReadAsTheirExactTexts) {
  initialize();
  struct Case {
    WorkerRequestType type;
    json data;
    std::string error;
  };
  // Some operations put their own "... failed: Exception: " in front of the engine's message and
  // others pass it bare, so each text is pinned in full. The last two cases fail while the data is
  // read: a number where a string is expected, and a missing member; both name the field.
  const Case cases[] = {
      {WorkerRequestType::sessionRename, {{"sessionId", "nope"}, {"displayName", "x"}},
       "Rename session failed: Exception: Failed to rename session: invalid parameter (code: -2)"},
      {WorkerRequestType::sessionDestroy, {{"sessionId", "nope"}},
       "Delete session failed: Exception: Failed to delete session: invalid parameter (code: -2)"},
      {WorkerRequestType::automationRemove, {{"jobId", "automation-1"}},
       "Remove automation job failed: Exception: Failed to remove automation job: invalid parameter (code: -2)"},
      {WorkerRequestType::skillAdd, {{"directory", (dir_ / "no-skill").string()}},
       "Failed to add skill directory: invalid parameter (code: -2)"},
      {WorkerRequestType::pluginSetSkillEnabled, {{"pluginName", "p"}, {"skillName", "s"}, {"enabled", true}},
       "Failed to set plugin skill enabled state: invalid parameter (code: -2)"},
      {WorkerRequestType::pluginSetMcpServerEnabled, {{"pluginName", "p"}, {"serverName", "s"}, {"enabled", false}},
       "Failed to set plugin MCP server enabled state: invalid parameter (code: -2)"},
      {WorkerRequestType::sessionStop, {{"sessionId", ""}},
       "Agent stop failed: Exception: Failed to stop agent: invalid parameter (code: -2)"},
      {WorkerRequestType::sessionRename, {{"sessionId", 7}, {"displayName", "x"}},
       "Invalid request data: \"sessionId\""},
      {WorkerRequestType::skillSetEnabled, {{"identifier", "x"}}, "Invalid request data: \"enabled\""},
  };
  for (const Case& c : cases) {
    const WorkerReply reply = call(c.type, c.data);
    EXPECT_FALSE(reply.success) << requestTypeText(c.type);
    // EXPECT lets the remaining cases run after a mismatch, and the request type in the message
    // tells which one failed.
    EXPECT_EQ(reply.error, c.error) << requestTypeText(c.type);
  }
}

TEST_F(EngineWorkerCoreTest, ListsAndDefaultsComeBackDecoded) {
  initialize();
  const std::string id = newSession("work");
  const WorkerReply sessions = call(WorkerRequestType::sessionList);
  ASSERT_TRUE(sessions.success) << sessions.error;
  ASSERT_EQ(sessions.result["sessionInfo"]["sessions"].size(), 1u);
  EXPECT_EQ(sessions.result["sessionInfo"]["sessions"][0]["sessionId"], id);

  const WorkerReply added = call(WorkerRequestType::automationAdd,
                                 {{"name", nullptr}, {"schedule", "0 9 * * *"}, {"message", "Fristen prüfen"},
                                  {"model", ""}, {"workspaceDir", (dir_ / "work").string()}});
  ASSERT_TRUE(added.success) << added.error;
  const std::string job = added.result["jobId"];
  EXPECT_THAT(job, ::testing::StartsWith("automation-"));
  // Leaves out everything but the id and the flag; the name checked below still stands afterwards.
  const WorkerReply updated = call(WorkerRequestType::automationUpdate, {{"jobId", job}, {"enabled", false}});
  EXPECT_TRUE(updated.success) << updated.error;
  const WorkerReply jobs = call(WorkerRequestType::automationList);
  ASSERT_EQ(jobs.result["jobs"].size(), 1u);
  EXPECT_EQ(jobs.result["jobs"][0]["name"], "Fristen prüfen") << "the name comes from the prompt";
  EXPECT_EQ(jobs.result["jobs"][0]["enabled"], false);
  EXPECT_EQ(call(WorkerRequestType::automationUpdate, {{"jobId", job}}).success, true);
  EXPECT_EQ(call(WorkerRequestType::automationList).result["jobs"][0]["enabled"], true)
      << "an update without \"enabled\" enables the job";
  EXPECT_EQ(call(WorkerRequestType::automationRemove, {{"jobId", job}}).result, (json{{"removed", true}}));

  const WorkerReply skills = call(WorkerRequestType::skillsList);
  EXPECT_EQ(skills.result["skills"], json::array());
  EXPECT_EQ(skills.result["count"], 0) << "the engine's own document, not wrapped";
  EXPECT_EQ(call(WorkerRequestType::pluginList).result, (json{{"plugins", json::array()}}));
  EXPECT_EQ(call(WorkerRequestType::automationSessionList).result, (json{{"sessions", json::array()}}));
  // The history comes back as text: the string "[]" for a new session, not an empty JSON array.
  EXPECT_EQ(call(WorkerRequestType::sessionGetHistory, {{"sessionId", id}}).result, (json{{"historyText", "[]"}}));
  EXPECT_EQ(call(WorkerRequestType::skillsReload).result, (json{{"reloaded", true}}));
  EXPECT_EQ(call(WorkerRequestType::pluginsReload).result, (json{{"reloaded", true}}));
  EXPECT_EQ(call(WorkerRequestType::sessionStopAll).result, (json{{"stoppedAll", true}}));
  EXPECT_EQ(call(WorkerRequestType::setNodeBinary, {{"type", 1}, {"version", ""}, {"path", nullptr}}).result,
            (json{{"configured", true}}));
}

TEST_F(EngineWorkerCoreTest, RequestsBeforeInitializeAndAfterAFailedOneAreRefused) {
  // Two different guards are tested: before the first initialize request the worker itself
  // refuses, while after a failed one the request gets through to the check for an engine context,
  // which has another text.
  const WorkerReply early = call(WorkerRequestType::sessionList);
  EXPECT_EQ(early.error, "Bad state: Worker not initialized");

  // A database path under a regular file cannot be created: borvik_init returns null.
  const auto blocker = dir_.WriteFile("file", "x");
  send(WorkerRequestType::initialize, {{"baseDir", (dir_ / "b").string()}, {"dbFile", (blocker / "db").string()}},
       kInitializeRequestId);
  const WorkerReply failed = output_->waitReply(kInitializeRequestId);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "Borvik initialization failed: Exception: Failed to initialize Borvik context");
  EXPECT_EQ(call(WorkerRequestType::sessionList).error, "Bad state: Borvik is not initialized");
}

TEST_F(EngineWorkerCoreTest, DestroyingASessionMidTurnAnswersTheTurnAndTheQueuedOne) {
  initialize();
  const std::string id = newSession("work");
  // The 30-second pause is longer than waitReply()'s 20 seconds, so the running turn can be
  // answered in time only if destroying the session cuts it short.
  server_.Enqueue(std::move(FakeReply::Stream().Event(ChatChunkJson::Text("halb")).Pause(std::chrono::seconds(30)).Done()));
  const int64_t running = sendTurn(id, "eins");
  const int64_t queued = sendTurn(id, "zwei");
  // Makes sure the first turn is inside the engine and streaming before the session is destroyed,
  // with the second still queued behind it. The second has no scripted answer because it must not
  // reach the server.
  ASSERT_TRUE(output_->waitEvent({{"type", "text_delta"}, {"sessionId", id}}));
  const WorkerReply destroyed = call(WorkerRequestType::sessionDestroy, {{"sessionId", id}});
  EXPECT_TRUE(destroyed.success) << destroyed.error;
  const WorkerReply never = output_->waitReply(queued);
  EXPECT_FALSE(never.success);
  EXPECT_EQ(never.error, "Session worker ended before the turn ran");
  // Whether the interrupted turn counts as success is left open; the test requires only a real
  // answer instead of the time-out's placeholder.
  const WorkerReply answered = output_->waitReply(running);
  EXPECT_NE(answered.error, "<no reply>") << "the running turn is answered when the engine returns";
  EXPECT_THAT(turnKeys(), IsEmpty());
}

TEST_F(EngineWorkerCoreTest, ShutdownMidTurnAnswersTheTurnThenFreesTheEngine) {
  initialize();
  const std::string id = newSession("work");
  server_.Enqueue(std::move(FakeReply::Stream().Event(ChatChunkJson::Text("halb")).Pause(std::chrono::seconds(30)).Done()));
  const int64_t turn = sendTurn(id, "eins");
  ASSERT_TRUE(output_->waitEvent({{"type", "text_delta"}, {"sessionId", id}}));
  send(WorkerRequestType::shutdown, json::object(), kShutdownRequestId);
  const WorkerReply answered = output_->waitReply(turn);
  EXPECT_TRUE(answered.success) << "a stopped turn still answers: " << answered.error;
  // Signals have no waiting helper, so the test polls every 5 ms for up to 20 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!output_->hasSignal(WorkerSignal::shutDown) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(output_->hasSignal(WorkerSignal::shutDown));
  // size - 1 is the last index, so the reply must have something after it: with the reply at 7 and
  // the signal at 8, the size is 9 and 7 < 8 holds.
  EXPECT_LT(output_->positionOfReply(turn), static_cast<long>(output_->items().size()) - 1)
      << "the turn's answer came before the worker reported its shut-down";
  // After shut-down the context is gone, so a request gets the same refusal as after a failed
  // initialize.
  EXPECT_EQ(call(WorkerRequestType::sessionList).error, "Bad state: Borvik is not initialized");
}

}  // namespace
}  // namespace dorvane::engine
