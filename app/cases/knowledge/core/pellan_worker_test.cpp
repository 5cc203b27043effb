// The knowledge-index worker against the scripted library: replies by id in order, the error texts built from
// status codes and the library's last error, event filtering and decoding, and an ending that frees everything.
#include "cases/knowledge/core/pellan_worker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "stub_pellan.h"

namespace dorvane {
namespace {

using nlohmann::json;

// What the worker posts, awaited from the test thread. The bound is a safety net against a hang only.
class WorkerInbox {
 public:
  // The callback keeps a bare pointer to this inbox and runs on the worker's thread, so the inbox
  // must outlive that thread.
  PellanWorker::Post post() {
    return [this](json message) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(std::move(message));
      arrived_.notify_all();
    };
  }
  json next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before waiting, so a message that arrived earlier is taken at once.
    // A time-out gives a map of a type that no test expects, which fails the comparison instead of
    // hanging the run.
    if (!arrived_.wait_for(lock, std::chrono::seconds(20), [this] { return !messages_.empty(); })) {
      return json{{"type", "nothing arrived"}};
    }
    json message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }
  // The count is final only once the worker's thread has been joined; before that another message
  // may still come in.
  std::size_t waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<json> messages_;
};

// One library object serves the tests that use it, so what a test scripts in the stub would carry
// over to the next. RunningWorker resets the stub for that reason.
PellanFFI& stubLibrary() {
  static PellanFFI library(DORVANE_PELLAN_STUB);
  return library;
}

// A started worker on a freshly reset stub, with its "ready" message already taken, so the first
// message a test reads is one it caused. The inbox is declared before the worker and the
// destructor joins the thread, so posting never outlives it.
struct RunningWorker {
  WorkerInbox inbox;
  PellanWorker::Started started;
  std::int64_t nextId = 1;

  RunningWorker() {
    DORVANE_PELLAN_STUB_CALL(pellan_stub_reset)();
    started = PellanWorker::start(stubLibrary(), inbox.post());
    EXPECT_EQ(inbox.next()["type"], "ready");
  }
  ~RunningWorker() {
    // close() may come a second time here, and the thread may already be joined: the shutdown test
    // does so itself, hence the joinable() check.
    started.worker->close();
    if (started.thread.joinable()) started.thread.join();
  }
  // Sends one request under the next id, counting from 1, and takes the very next message as its
  // reply. A status event still in the inbox would be mistaken for the reply, so a test has to
  // read such events first.
  json call(PellanMessageType type, json data) {
    const std::int64_t id = nextId++;
    started.worker->send(PellanWorkerMessage{type, std::move(data), id}.toMap());
    json reply = inbox.next();
    EXPECT_EQ(reply["requestId"], id);
    return reply;
  }
  json initialize() {
    return call(PellanMessageType::initialize,
                {{"identifier", "app-id"}, {"embeddingProviderConfig", {{"model", "m"}}}});
  }
  // For requests that must fail. An error that is not a text comes back as "", so the caller's
  // comparison fails rather than get() throwing.
  std::string error(PellanMessageType type, json data) {
    json reply = call(type, std::move(data));
    EXPECT_EQ(reply["success"], false);
    EXPECT_TRUE(reply["result"].is_null());
    return reply["error"].is_string() ? reply["error"].get<std::string>() : "";
  }
};

TEST(PellanWorkerTest, AnswersEachRequestWithItsResultAndASecondInitializeChangesNothing) {
  RunningWorker w;
  EXPECT_EQ(w.initialize(), (json{{"type", "response"}, {"requestId", 1}, {"success", true},
                                  {"result", json::object()}, {"error", nullptr}}));
  EXPECT_STREQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_last_identifier)(), "app-id");
  EXPECT_EQ(w.initialize()["success"], true);
  // Two successful initialize requests leave one live context: the second neither replaces the
  // first nor adds to it.
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_live_contexts)(), 1);

  // The 3 and the null in the list are dropped and the texts keep their order, giving
  // [".git","build"]. The request after it has no list at all, and the library then gets "[]"
  // rather than nothing.
  const json created = w.call(PellanMessageType::createClient,
                              {{"workspaceDir", "/cases/a"}, {"ignoreDirectories", {".git", 3, "build", nullptr}}});
  EXPECT_EQ(created["result"], (json{{"clientId", "client-1"}}));
  EXPECT_STREQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_last_ignored)(), R"([".git","build"])");
  w.call(PellanMessageType::createClient, {{"workspaceDir", "/cases/b"}});
  EXPECT_STREQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_last_ignored)(), "[]");

  // The event fired during the start is queued to the worker's thread and handled after this
  // request, so the reply is read first and the event next.
  EXPECT_EQ(w.call(PellanMessageType::start, {{"clientId", "client-1"}})["result"], json::object());
  w.inbox.next();  // the status event the start fires
  const json status = w.call(PellanMessageType::status, {{"clientId", "client-1"}})["result"];
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["workspaceDir"], "/cases/a");
  const json found =
      w.call(PellanMessageType::search, {{"clientId", "client-1"}, {"query", "租金"}, {"options", {{"limit", 2}}}});
  EXPECT_EQ(found["result"]["query"], "租金");
  EXPECT_EQ(found["result"]["options"], (json{{"limit", 2}}));
}

// Each case gets its own worker and a reset stub, so a failure scripted for one case cannot reach
// another.
TEST(PellanWorkerTest, FailuresAreRepliesWithTheirTexts) {
  struct Case {
    const char* name;
    bool initialized;
    int32_t scriptedStatus;
    const char* scriptedError;
    PellanMessageType type;
    json data;
    std::string expected;
  };
  // The library's last error is added after a colon only when there is one: -2 with "no such
  // client" ends in "(code: -2): no such client", while -7 with no text ends at "(code: -7)".
  // Creating a client has its own opening words and leaves the code out.
  const std::vector<Case> cases = {
      {"start before initialize", false, 0, "", PellanMessageType::start, {{"clientId", "c"}},
       "Pellan is not initialized"},
      {"create before initialize", false, 0, "", PellanMessageType::createClient, {{"workspaceDir", "/w"}},
       "Pellan is not initialized"},
      {"status before initialize", false, 0, "", PellanMessageType::status, {{"clientId", "c"}},
       "Pellan is not initialized"},
      {"status code with last error", true, -2, "no such client", PellanMessageType::start, {{"clientId", "c"}},
       "Pellan call failed: invalid parameter (code: -2): no such client"},
      {"status code without last error", true, -7, "", PellanMessageType::stop, {{"clientId", "c"}},
       "Pellan call failed: unknown error (code: -7)"},
      {"json call failing", true, -4, "", PellanMessageType::search,
       {{"clientId", "c"}, {"query", "q"}, {"options", json::object()}},
       "Pellan call failed: not implemented (code: -4)"},
      {"create failing", true, -1, "disk full", PellanMessageType::createClient, {{"workspaceDir", "/w"}},
       "Failed to create Pellan client: generic error: disk full"},
      {"missing client id", true, 0, "", PellanMessageType::status, json::object(),
       "Missing request field: clientId"},
      {"client id of the wrong type", true, 0, "", PellanMessageType::start, {{"clientId", 5}},
       "Request field is not a text: clientId"},
      {"options that are no map", true, 0, "", PellanMessageType::search,
       {{"clientId", "c"}, {"query", "q"}, {"options", "all"}}, "Request field is not a map: options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningWorker w;
    if (c.initialized) w.initialize();
    // Scripted after initialize, so that the request under test meets the failure and not the
    // setup.
    if (c.scriptedStatus != 0) DORVANE_PELLAN_STUB_CALL(pellan_stub_fail_next)(c.scriptedStatus, c.scriptedError);
    EXPECT_EQ(w.error(c.type, c.data), c.expected);
  }
}

TEST(PellanWorkerTest, InitializeFailuresLeaveNoContext) {
  RunningWorker w;
  DORVANE_PELLAN_STUB_CALL(pellan_stub_refuse_init)(1);
  EXPECT_EQ(w.error(PellanMessageType::initialize, {{"identifier", "x"}}),
            "Failed to initialize Pellan: pellan_init returned no context");
  // The library still refuses to initialize here, yet the missing field is what gets reported: the
  // request's fields are read before the library is asked for a context.
  EXPECT_EQ(w.error(PellanMessageType::initialize, json::object()), "Missing request field: identifier");
  DORVANE_PELLAN_STUB_CALL(pellan_stub_refuse_init)(0);
  // The same worker can initialize once the library agrees, so a failed attempt leaves nothing
  // that blocks a later one.
  EXPECT_EQ(w.initialize()["success"], true);
}

TEST(PellanWorkerTest, ALibraryThatCannotBeOpenedFailsTheRequest) {
  // Naming a library that does not exist does no harm yet: the worker still starts and reports
  // ready, and the failure comes as the reply to initialize. The object is declared before the
  // worker, which holds a reference to it until the join below.
  PellanFFI missing("libpellan_absent_for_tests.so");
  WorkerInbox inbox;
  PellanWorker::Started started = PellanWorker::start(missing, inbox.post());
  inbox.next();
  started.worker->send(PellanWorkerMessage{PellanMessageType::initialize, {{"identifier", "x"}}, 4}.toMap());
  const json reply = inbox.next();
  EXPECT_EQ(reply["success"], false);
  // rfind with position 0 matches only at the start, so this checks the opening words and leaves
  // the loader's own text open.
  EXPECT_EQ(reply["error"].get<std::string>().rfind("Failed to load Pellan library: ", 0), 0u);
  started.worker->close();
  started.thread.join();
}

// Four records go in and three messages come out. A map is the payload as it stands, an array such
// as [1,2] is wrapped as {"data": [1,2]}, text that does not parse gives an "eventError", and a
// record of another type gives no message.
TEST(PellanWorkerTest, EventsOfTheStatusTypeArriveDecodedAndEveryRecordIsReleased) {
  RunningWorker w;
  w.initialize();
  const auto emit = DORVANE_PELLAN_STUB_CALL(pellan_stub_emit);
  ASSERT_EQ(emit("pellan.other", "{}"), 1);
  ASSERT_EQ(emit("pellan.knowledge.status", R"({"running":true,"clientId":"c1"})"), 1);
  EXPECT_EQ(w.inbox.next(), (json{{"type", "event"},
                                  {"eventType", "pellan.knowledge.status"},
                                  {"payload", {{"running", true}, {"clientId", "c1"}}}}));
  ASSERT_EQ(emit("pellan.knowledge.status", "[1,2]"), 1);
  EXPECT_EQ(w.inbox.next()["payload"], (json{{"data", {1, 2}}}));
  ASSERT_EQ(emit("pellan.knowledge.status", "{not json"), 1);
  const json error = w.inbox.next();
  EXPECT_EQ(error["type"], "eventError");
  EXPECT_FALSE(error["error"].get<std::string>().empty());
  // A request after them is answered after them: the other type was handled (released) without a message.
  w.call(PellanMessageType::initialize, {{"identifier", "x"}});
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_live_events)(), 0);
}

TEST(PellanWorkerTest, ShutdownIsNotAnsweredEndsTheWorkerAndFreesTheContextAndQueuedEvents) {
  RunningWorker w;
  w.initialize();
  w.call(PellanMessageType::createClient, {{"workspaceDir", "/w"}});
  // Holding the library keeps the worker inside the search. The loop below waits until the call
  // has really begun; without it the shutdown could find the search still queued and drop it.
  DORVANE_PELLAN_STUB_CALL(pellan_stub_hold)(1);
  w.started.worker->send(
      PellanWorkerMessage{PellanMessageType::search, {{"clientId", "client-1"}, {"query", "q"}, {"options", json::object()}}, 10}
          .toMap());
  while (DORVANE_PELLAN_STUB_CALL(pellan_stub_waiting_calls)() == 0) std::this_thread::yield();
  // Queued behind the held call: two events, the shutdown, and a request after it.
  DORVANE_PELLAN_STUB_CALL(pellan_stub_emit)("pellan.knowledge.status", "{}");
  DORVANE_PELLAN_STUB_CALL(pellan_stub_emit)("pellan.other", "{}");
  w.started.worker->send(PellanWorkerMessage{PellanMessageType::shutdown, json::object(), 0}.toMap());
  w.started.worker->send(PellanWorkerMessage{PellanMessageType::status, {{"clientId", "client-1"}}, 11}.toMap());
  // Let go only when everything is queued, so the order behind the search is fixed.
  DORVANE_PELLAN_STUB_CALL(pellan_stub_hold)(0);

  EXPECT_EQ(w.inbox.next()["requestId"], 10);  // the call in progress is answered
  // Events queued ahead of the shutdown may or may not be posted, and the loop accepts both. What
  // follows them has to be "ended", not a reply to the shutdown or to request 11.
  json message = w.inbox.next();
  while (message["type"] == "event") message = w.inbox.next();
  EXPECT_EQ(message, (json{{"type", "ended"}}));
  w.started.thread.join();
  // Read after the join, when nothing more can be posted, so an empty inbox proves that "ended"
  // was the last message.
  EXPECT_EQ(w.inbox.waiting(), 0u);
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_live_contexts)(), 0);
  EXPECT_EQ(DORVANE_PELLAN_STUB_CALL(pellan_stub_live_events)(), 0);
}

// An array, an index beyond the last kind and a kind given by name are sent first. Replies keep
// the sending order, so a first reply with id 0 shows that none of the three, ids 5 and 6
// included, was answered.
TEST(PellanWorkerTest, MessagesThatAreNoRequestsAreIgnored) {
  RunningWorker w;
  w.started.worker->send(json::array({1, 2}));
  w.started.worker->send(json{{"type", 99}, {"requestId", 5}});
  w.started.worker->send(json{{"type", "start"}, {"requestId", 6}});
  // Absent data reads as an empty map, absent id as 0.
  w.started.worker->send(json{{"type", static_cast<int>(PellanMessageType::status)}});
  const json reply = w.inbox.next();
  EXPECT_EQ(reply["requestId"], 0);
  // No initialize was sent, yet the missing field is reported: clientId is checked before the
  // context. With a clientId the same request gives "Pellan is not initialized".
  EXPECT_EQ(reply["error"], "Missing request field: clientId");
}

}  // namespace
}  // namespace dorvane
