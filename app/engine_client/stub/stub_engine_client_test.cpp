// The client over a scripted stand-in engine: every time limit on the virtual clock, failed starts, a missing
// function, crafted event texts, the texts that reach the engine, and shut-down with a turn still inside it.
#include <dlfcn.h>
#include <link.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine_client/borvik_client.h"
#include "engine_client/engine_worker.h"
#include "engine_client/lenient_json.h"
#include "stub_engine.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::RunningTask;
using testing::runTask;
using testing::waitUntil;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The stand-in's control functions, found in the library the client loaded by name.
struct Stub {
  // The pointer types come from the header's declarations, so a changed signature there reaches
  // this table without edits.
  decltype(&stub_reset) reset;
  decltype(&stub_script) script;
  decltype(&stub_release) release;
  decltype(&stub_calls) calls;
  decltype(&stub_blocked) blocked;
  decltype(&stub_last_args) lastArgsC;
  decltype(&stub_post) post;
  decltype(&stub_freed_during_turn) freedDuringTurn;

  // Takes over the malloc'd text, copies it and frees it, so tests can compare plain strings.
  std::string lastArgs(const char* function) const {
    char* text = lastArgsC(function);
    std::string copy = text;
    std::free(text);
    return copy;
  }
};

const Stub& stub() {
  // Bound once, on first use. If the library or a symbol is missing the lambda throws, the static
  // stays uninitialized, and the next test to ask tries again and reports the same cause.
  static const Stub bound = [] {
    // The same name and search path as the client's binding: the same library.
    void* library = dlmopen(LM_ID_BASE, "libborvik_c.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    const auto bind = [library](const char* name) {
      void* symbol = dlsym(library, name);
      if (symbol == nullptr) throw std::runtime_error(name);
      return symbol;
    };
    // The order must follow the members of Stub. calls, blocked and post share one signature, so
    // swapping two of them would compile and only show up as odd test results.
    return Stub{reinterpret_cast<decltype(&stub_reset)>(bind("stub_reset")),
                reinterpret_cast<decltype(&stub_script)>(bind("stub_script")),
                reinterpret_cast<decltype(&stub_release)>(bind("stub_release")),
                reinterpret_cast<decltype(&stub_calls)>(bind("stub_calls")),
                reinterpret_cast<decltype(&stub_blocked)>(bind("stub_blocked")),
                reinterpret_cast<decltype(&stub_last_args)>(bind("stub_last_args")),
                reinterpret_cast<decltype(&stub_post)>(bind("stub_post")),
                reinterpret_cast<decltype(&stub_freed_during_turn)>(bind("stub_freed_during_turn"))};
  }();
  return bound;
}

class StubClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub().reset();
    makeClient(engine::EngineWorkerOptions{});
  }

  void TearDown() override {
    // Shut-down comes first, while the client can still answer its callers. The reset then frees
    // calls that a test left held, and only after that can the worker threads be expected to end;
    // one left alive would disturb the next test's counts.
    runTask(client_->shutdown());
    client_.reset();
    stub().reset();  // lets anything still held go
    EXPECT_TRUE(waitUntil([] { return EngineWorker::liveThreadCount() == 0; })) << "every worker thread ended";
  }

  // Replaces the client of SetUp() when a test needs other worker options, so it has to be called
  // before initialize(). The new client gets its own signal connections, as those of the old one
  // end with it.
  void makeClient(engine::EngineWorkerOptions worker) {
    BorvikClientOptions options;
    options.clock = &clock_;
    // Deliberately null: the start test checks that it reaches borvik_init as an empty text and
    // not as a null pointer.
    options.identifier = QString();
    options.worker = worker;
    client_ = std::make_unique<BorvikClient>(options);
    QObject::connect(client_.get(), &EngineClient::rawEvent, client_.get(),
                     [this](const BorvikAgentEvent& event) { raw_.push_back(event); });
    QObject::connect(client_.get(), &EngineClient::streamEvent, client_.get(),
                     [this](const BorvikStreamEventPtr& event) { typed_.push_back(event); });
  }

  void initialize() {
    const auto started = runTask(client_->initialize(QStringLiteral("/base"), QStringLiteral("/base/app.db")));
    // A failed assertion here leaves only this helper, not the test that called it, so the test's
    // later checks fail too.
    ASSERT_TRUE(started.finished);
    ASSERT_TRUE(started.value());
  }

  // Waits until the worker is inside `function` (held there by the script).
  bool waitBlocked(const char* function) {
    return waitUntil([function] { return stub().blocked(function) > 0; });
  }

  // Declared before client_, so it is destroyed after it: the client's options hold a plain
  // pointer to this clock.
  testing::VirtualClock clock_;
  std::unique_ptr<BorvikClient> client_;
  // Both lists are in order of arrival: raw_ gets what rawEvent tells, typed_ only what is also
  // told as a stream event.
  std::vector<BorvikAgentEvent> raw_;
  std::vector<BorvikStreamEventPtr> typed_;
};

TEST(EngineClientLimits, RealDefaults) {
  // Pins the real figures. The tests below write the same numbers out as literals, so a changed
  // limit has to be changed there as well.
  EXPECT_EQ(EngineClientLimits::kWorkerStart, seconds(5));
  EXPECT_EQ(EngineClientLimits::kInitializeReply, seconds(5));
  EXPECT_EQ(EngineClientLimits::kShortCall, seconds(5));
  EXPECT_EQ(EngineClientLimits::kSkillOrPluginChange, seconds(10));
  EXPECT_EQ(EngineClientLimits::kPluginComponentChange, seconds(30));
  EXPECT_EQ(EngineClientLimits::kSessionWorkerIdle, seconds(300));
  EXPECT_EQ(EngineClientLimits::kWorkerShutdown, seconds(15));
  // Shorter than the 15 s the client allows the worker, so a worker that gives up on a stuck turn
  // can still end within the client's wait.
  EXPECT_EQ(engine::EngineWorkerOptions{}.shutdownTurnWait, seconds(10));
}

// ---- time limits ----------------------------------------------------------------------------------------------

struct LimitedCase {
  const char* name;
  const char* function;  // the engine function held
  milliseconds limit;
  bool keepsEntry;  // the request stays pending for its late reply
  // Starts the operation and gives its result as text, so that operations answering bool and those
  // answering a string fit in one table.
  std::function<RunningTask<std::string>(BorvikClient&)> start;
  // The expected result in the form asText() gives it: false for a bool, a pair of quotes for an
  // empty string.
  std::string fallback;
};

template <typename T>
QCoro::Task<std::string> asText(QCoro::Task<T> task) {
  // The task is taken by value, so it lives in this coroutine's frame until its result has
  // arrived.
  const T value = co_await task;
  // Has to be decided at compile time, since a bool has no toStdString(). The quotes around a
  // string make an empty result visible.
  if constexpr (std::is_same_v<T, bool>) {
    co_return value ? "true" : "false";
  } else {
    co_return "\"" + value.toStdString() + "\"";
  }
}

template <typename T>
RunningTask<std::string> watch(QCoro::Task<T> task) {
  return RunningTask<std::string>(asText<T>(std::move(task)));
}

TEST_F(StubClientTest, EachLimitedOperationGivesItsFallbackAtItsLimitAndAbsorbsTheLateReply) {
  // One client serves the whole table, so each row also shows that the timeout before it left the
  // client usable.
  initialize();
  const QString s = QStringLiteral("s1");
  // The rows fall into two groups. Calls limited to 5 s keep their request pending after the limit
  // until the late reply comes; skill and plugin changes, with 10 s or 30 s, drop it at the limit.
  const LimitedCase cases[] = {
      {"sessionCreate", "borvik_session_create", seconds(5), true,
       [](BorvikClient& c) { return watch(c.sessionCreate(QStringLiteral("a"), QString())); }, "\"\""},
      {"sessionStop", "borvik_session_stop", seconds(5), true,
       [s](BorvikClient& c) { return watch(c.sessionStop(s)); }, "false"},
      {"sessionStopAll", "borvik_session_stop_all", seconds(5), true,
       [](BorvikClient& c) { return watch(c.sessionStopAll()); }, "false"},
      {"sessionSetApproval", "borvik_session_set_approval", seconds(5), true,
       [s](BorvikClient& c) {
         return watch(c.sessionSetApproval(s, QStringLiteral("c1"), BorvikApprovalDecisionValue::approve));
       },
       "false"},
      {"sessionSetToolUserResponse", "borvik_session_set_tool_user_response", seconds(5), true,
       [s](BorvikClient& c) { return watch(c.sessionSetToolUserResponse(QStringLiteral("ja"), s, QStringLiteral("c1"))); },
       "false"},
      {"setModelConfig", "borvik_set_model_config", seconds(5), true,
       [](BorvikClient& c) { return watch(c.setModelConfig(BorvikModelProvider())); }, "false"},
      {"setNodeBinary", "borvik_set_node_binary", seconds(5), true,
       [](BorvikClient& c) { return watch(c.setNodeBinary(0, QString(), QString(), QString())); }, "false"},
      {"setPythonBinary", "borvik_set_python_binary", seconds(5), true,
       [](BorvikClient& c) { return watch(c.setPythonBinary(1, QString(), QString())); }, "false"},
      {"registerMcpService", "borvik_mcp_register_service", seconds(5), true,
       [](BorvikClient& c) {
         return watch(c.registerMcpService(BorvikMcpHttpService(QStringLiteral("m"), QStringLiteral("http://x"), 30, false)));
       },
       "false"},
      {"skillAdd", "borvik_skill_add", seconds(10), false,
       [](BorvikClient& c) { return watch(c.skillAdd(QStringLiteral("/skills/a"))); }, "false"},
      {"skillRemove", "borvik_skill_remove", seconds(10), false,
       [](BorvikClient& c) { return watch(c.skillRemove(QStringLiteral("/skills/a"))); }, "false"},
      {"skillSetEnabled", "borvik_skill_set_enabled", seconds(10), false,
       [](BorvikClient& c) { return watch(c.skillSetEnabled(QStringLiteral("a"), true)); }, "false"},
      {"pluginAddJson", "borvik_plugin_add", seconds(10), false,
       [](BorvikClient& c) { return watch(c.pluginAddJson(QString(), QStringLiteral("{}"))); }, "false"},
      {"pluginRemove", "borvik_plugin_remove", seconds(10), false,
       [](BorvikClient& c) { return watch(c.pluginRemove(QStringLiteral("p"))); }, "false"},
      {"pluginSetEnabled", "borvik_plugin_set_enabled", seconds(10), false,
       [](BorvikClient& c) { return watch(c.pluginSetEnabled(QStringLiteral("p"), false)); }, "false"},
      {"pluginSetSkillEnabled", "borvik_plugin_set_skill_enabled", seconds(30), false,
       [](BorvikClient& c) { return watch(c.pluginSetSkillEnabled(QStringLiteral("p"), QStringLiteral("s"), true)); },
       "false"},
      {"pluginSetMcpServerEnabled", "borvik_plugin_set_mcp_server_enabled", seconds(30), false,
       [](BorvikClient& c) {
         return watch(c.pluginSetMcpServerEnabled(QStringLiteral("p"), QStringLiteral("m"), true));
       },
       "false"},
  };
  for (const LimitedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only borvik_session_create hands this text out. It differs from the empty fallback, so a
    // late reply that slipped through to the caller would show up.
    stub().script(c.function, 0, "late-id", /*block=*/1);
    RunningTask<std::string> running = c.start(*client_);
    ASSERT_TRUE(waitBlocked(c.function));
    // Steps to 1 ms before the limit and then over it: for a 5 s limit the operation must still
    // wait at 4999 ms and be answered at 5000 ms.
    clock_.advance(c.limit - milliseconds(1));
    testing::processEvents();
    EXPECT_FALSE(running.finished()) << "still waiting just before the limit";
    clock_.advance(milliseconds(1));
    ASSERT_TRUE(running.finished());
    EXPECT_EQ(running.outcome().value(), c.fallback);
    // Checked while the engine call is still held, so a remaining entry can only be the one
    // waiting for its late reply.
    EXPECT_EQ(client_->pendingRequestCount(), c.keepsEntry ? 1 : 0);

    stub().release(c.function);
    EXPECT_TRUE(waitUntil([&] { return client_->pendingRequestCount() == 0; })) << "the late reply was absorbed";
    // Read again after the release: the reply that came in late must not have replaced the
    // fallback.
    EXPECT_EQ(running.outcome().value(), c.fallback);
  }
}

TEST_F(StubClientTest, OperationsWithoutALimitWaitForTheirReply) {
  // The counterpart of the table above: an hour on the virtual clock must not end a listing, and
  // the reply that comes after it is still delivered.
  initialize();
  stub().script("borvik_session_list", 0, R"({"sessions":[{"sessionId":"s1"}]})", 1);
  RunningTask<QList<BorvikSessionInfo>> listing(client_->sessionList());
  ASSERT_TRUE(waitBlocked("borvik_session_list"));
  clock_.advance(seconds(3600));
  testing::processEvents();
  EXPECT_FALSE(listing.finished());
  stub().release("borvik_session_list");
  ASSERT_TRUE(listing.wait().finished);
  ASSERT_EQ(listing.outcome().value().size(), 1);
  // The scripted entry has no status, so this is the default given to a session without one.
  EXPECT_EQ(listing.outcome().value()[0].status, QStringLiteral("pending"));
}

// ---- start ----------------------------------------------------------------------------------------------------

TEST_F(StubClientTest, AnEngineThatDoesNotAnswerWithinFiveSecondsFailsTheStartAndIsFreedLater) {
  // Holds the engine inside borvik_init, so the start has to be ended by the time limit and not by
  // an answer.
  stub().script("borvik_init", 0, nullptr, 1);
  RunningTask<bool> starting(client_->initialize(QStringLiteral("/base"), QStringLiteral("/base/app.db")));
  ASSERT_TRUE(waitBlocked("borvik_init"));
  clock_.advance(seconds(5) - milliseconds(1));
  testing::processEvents();
  EXPECT_FALSE(starting.finished());
  clock_.advance(milliseconds(1));
  ASSERT_TRUE(starting.finished());
  EXPECT_FALSE(starting.outcome().value());
  // After the failed start the client counts as not started, even though borvik_init is still
  // running on the worker.
  EXPECT_EQ(runTask(client_->sessionList()).errorText(), BorvikClient::kNotInitialized);

  // borvik_init now returns a context that nobody waits for any more. The worker has to free it,
  // or the engine would stay open behind a client that reported failure.
  stub().release("borvik_init");
  EXPECT_TRUE(waitUntil([] { return stub().calls("borvik_free") == 1; })) << "the late context is freed";
  EXPECT_TRUE(waitUntil([] { return EngineWorker::liveThreadCount() == 0; })) << "the failed start ended its worker";

  initialize();  // a later call starts afresh
  EXPECT_EQ(stub().calls("borvik_init"), 2);
}

TEST_F(StubClientTest, FailedStartsAnswerFalse) {
  stub().script("borvik_init", -1, nullptr, 0);
  EXPECT_FALSE(runTask(client_->initialize(QStringLiteral("/b"), QStringLiteral("/b/d.db"))).value());
  EXPECT_EQ(stub().calls("borvik_free"), 0) << "no context, nothing to free";

  // Drops the failing borvik_init script and sets the counts back to 0, so the single free
  // expected below belongs to the second start alone.
  stub().reset();
  // Fails the step after borvik_init, when a context exists already and has to be given back.
  stub().script("borvik_set_event_port", -2, nullptr, 0);
  EXPECT_FALSE(runTask(client_->initialize(QStringLiteral("/b"), QStringLiteral("/b/d.db"))).value());
  EXPECT_TRUE(waitUntil([] { return stub().calls("borvik_free") == 1; })) << "the opened context is freed";
  EXPECT_FALSE(client_->isInitialized());
  // An operation that swallows failures answers its fallback on a client that never started, where
  // sessionList() would report an error.
  EXPECT_FALSE(runTask(client_->sessionStop(QStringLiteral("s"))).value());
}

TEST_F(StubClientTest, TheStartPassesTheIdentifierAsGivenAndTheDefaultWorkspace) {
  initialize();
  EXPECT_EQ(stub().lastArgs("borvik_init"), R"(["","/base",null,"/base/app.db"])")
      << "an empty identifier is an empty text; no workspace folder";
  // Compares only the first 9 characters, up to the comma, because the port number that follows is
  // not fixed.
  EXPECT_EQ(stub().lastArgs("borvik_set_event_port").substr(0, 9), R"(["table",)");
  // Other paths are passed on purpose: the running engine is kept, the answer is true, and the new
  // paths are not used.
  EXPECT_EQ(runTask(client_->initialize(QStringLiteral("/x"), QStringLiteral("/y"))).value(), true);
  EXPECT_EQ(stub().calls("borvik_init"), 1) << "a second initialize starts nothing";
}

// ---- what reaches the engine ----------------------------------------------------------------------------------

TEST_F(StubClientTest, AbsentAndEmptyTextsReachTheEngineAsTheirPartSays) {
  initialize();
  // Each row makes one client call and names the engine function it should end in, with the exact
  // arguments that function should have recorded.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* function;
    const char* args;
  };
  BorvikClient& c = *client_;
  // Absent values are not treated alike, which is why the rows are spelled out: an empty id
  // reaches destroy as "" but stop as null, and a job update without enabled sends true. Use the
  // nearest row as the pattern when an operation gains a parameter.
  const Case cases[] = {
      {"create without name and folder", [&] { runTask(c.sessionCreate(QString(), QStringLiteral(""))); },
       "borvik_session_create", "[null,null]"},
      {"destroy with an empty id", [&] { runTask(c.sessionDestroy(QString())); }, "borvik_session_destroy", R"([""])"},
      {"stop with an empty id", [&] { runTask(c.sessionStop(QString())); }, "borvik_session_stop", "[null]"},
      {"history of all messages", [&] { runTask(c._sessionGetHistoryPayload(QStringLiteral("s"))); },
       "borvik_session_get_history_preview", R"(["s",-1,65536])"},
      {"a tool call's whole input",
       [&] { runTask(c.sessionGetToolInputs(QStringLiteral("s"), QStringLiteral("c"))); },
       "borvik_session_get_tool_input", R"(["s","c"])"},
      {"approval decision", [&] { runTask(c.sessionSetApproval(QStringLiteral("s"), QStringLiteral("c"), BorvikApprovalDecisionValue::timeout)); },
       "borvik_session_set_approval", R"(["s","c",2])"},
      {"answer in argument order", [&] { runTask(c.sessionSetToolUserResponse(QStringLiteral("Blau"), QStringLiteral("s"), QStringLiteral("c"))); },
       "borvik_session_set_tool_user_response", R"(["s","c","Blau"])"},
      {"node without version, path, folder", [&] { runTask(c.setNodeBinary(0, QString(), QString(), QString())); },
       "borvik_set_node_binary", "[0,null,null,null]"},
      {"python never has a venv", [&] { runTask(c.setPythonBinary(1, QStringLiteral("3.11"), QStringLiteral("/py"))); },
       "borvik_set_python_binary", R"([1,"3.11","/py",null])"},
      {"job without name and model",
       [&] { runTask(c.automationAdd(QString(), QStringLiteral("0 9 * * *"), QStringLiteral("p"), QString(), QStringLiteral("/w"))); },
       "borvik_automation_add", R"([null,"0 9 * * *","p",null,"/w"])"},
      {"job update with only enabled",
       [&] { runTask(c.automationUpdate(QStringLiteral("j"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false)); },
       "borvik_automation_update", R"(["j",null,null,null,null,null,false])"},
      {"job update without enabled",
       [&] { runTask(c.automationUpdate(QStringLiteral("j"), QStringLiteral("n"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)); },
       "borvik_automation_update", R"(["j","n",null,null,null,null,true])"},
      {"plugin without folder", [&] { runTask(c.pluginAddJson(QString(), QStringLiteral("{\"name\":\"p\"}"))); },
       "borvik_plugin_add", R"(["{\"name\":\"p\"}",null])"},
      {"skill switched off", [&] { runTask(c.skillSetEnabled(QStringLiteral("k"), false)); }, "borvik_skill_set_enabled",
       R"(["k",0])"},
      {"plugin MCP server switched on", [&] { runTask(c.pluginSetMcpServerEnabled(QStringLiteral("p"), QStringLiteral("m"), true)); },
       "borvik_plugin_set_mcp_server_enabled", R"(["p","m",1])"},
      {"turn with an expert and no role",
       [&] { runTask(c.sessionProcessMessage({BorvikContentBlock::textBlock(QStringLiteral("hi"))}, QStringLiteral("p/m"), QStringLiteral("s"), QStringLiteral("e1"))); },
       "borvik_session_process_message", R"(["s","[{\"type\":\"text\",\"text\":\"hi\"}]","p/m","e1",null])"},
  };
  for (const Case& k : cases) {
    // The result is ignored; only the recorded arguments matter. The call has finished by the time
    // they are read, because runTask() waits for it.
    k.call();
    EXPECT_EQ(stub().lastArgs(k.function), k.args) << k.name;
  }
}

TEST_F(StubClientTest, EngineTextsThatAreMissingReadAsTheOperationsDefaults) {
  // Nothing is scripted, so each of these calls succeeds with a null text. The client has to read
  // that as an empty result and not as a failure.
  initialize();
  EXPECT_EQ(runTask(client_->sessionCreate(QStringLiteral("a"), QString())).value(), QString());
  EXPECT_TRUE(runTask(client_->sessionList()).value().isEmpty());
  EXPECT_TRUE(runTask(client_->automationList()).value().isEmpty());
  EXPECT_TRUE(runTask(client_->automationSessionList()).value().isEmpty());
  EXPECT_TRUE(runTask(client_->pluginList()).value().isEmpty());
  EXPECT_TRUE(runTask(client_->skillList()).value().isEmpty());
  EXPECT_TRUE(runTask(client_->skillDirectoryList()).value().isEmpty());
  EXPECT_TRUE(runTask(client_->_sessionGetHistoryPayload(QStringLiteral("s"))).value().isEmpty());
  EXPECT_EQ(runTask(client_->automationAdd(QString(), QStringLiteral("* * * * *"), QStringLiteral("p"), QString(), QStringLiteral("/w"))).value(),
            QString());

  // Needs a script, unlike the calls above: unscripted, this function answers a filled record with
  // "stub" as its content. An empty object leaves every member out.
  stub().script("borvik_session_process_message", 0, "{}", 0);
  const auto response = runTask(client_->sessionProcessMessage({BorvikContentBlock::textBlock(QStringLiteral("x"))},
                                                               QStringLiteral("p/m"), QStringLiteral("s")));
  EXPECT_EQ(response.value(), BorvikAgentResponse()) << "null texts read as empty, no tokens, no API error";

  stub().script("borvik_session_process_message", 0,
                R"({"content":"fertig","session_id":"s","total_tokens":4000000000,"stop_reason":"end_turn","is_api_error":true})",
                0);
  const auto full = runTask(client_->sessionProcessMessage({BorvikContentBlock::textBlock(QStringLiteral("x"))},
                                                           QStringLiteral("p/m"), QStringLiteral("s")));
  // Above 2147483647, the largest signed 32-bit value, so a count narrowed to int on the way would
  // arrive negative.
  EXPECT_EQ(full.value().tokenUsage, 4000000000) << "an unsigned 32-bit count";
  EXPECT_TRUE(full.value().isApiError);
  EXPECT_EQ(full.value().stopReason, QStringLiteral("end_turn"));
}

TEST_F(StubClientTest, ListingsReadTheEnginesShapesLeniently) {
  initialize();
  // The job has both spellings of the folder, and the one with the underscore wins. It has no
  // enabled member, which reads as false.
  stub().script("borvik_automation_list", 0, R"({"jobs":[{"id":"j1","workspace_dir":"/w","workspaceDir":"/x"},7,"x"]})", 0);
  const auto jobs = runTask(client_->automationList()).value();
  ASSERT_EQ(jobs.size(), 1) << "elements that are not objects are dropped";
  EXPECT_EQ(jobs[0].workspaceDir, QStringLiteral("/w"));
  EXPECT_FALSE(jobs[0].enabled);

  // An object without the expected list counts as an empty listing, not as an error.
  stub().script("borvik_session_list", 0, R"({"other":[]})", 0);
  EXPECT_TRUE(runTask(client_->sessionList()).value().isEmpty());
  stub().script("borvik_session_list", 0, R"([1,2])", 0);
  EXPECT_TRUE(runTask(client_->sessionList()).value().isEmpty()) << "a list that is not an object";
  // Stricter than the job listing above, which drops elements that are not objects: here one bad
  // entry fails the whole listing, although the entry before it is good.
  stub().script("borvik_session_list", 0, R"({"sessions":[{"sessionId":"s"},3]})", 0);
  EXPECT_TRUE(runTask(client_->sessionList()).failed()) << "a session entry that is not a map fails the listing";
  stub().script("borvik_session_list", 0, R"({"sessions":[{"sessionId":5}]})", 0);
  EXPECT_TRUE(runTask(client_->sessionList()).failed()) << "a value of the wrong type fails the listing";
  stub().script("borvik_session_list", 0, "not json", 0);
  EXPECT_THAT(runTask(client_->sessionList()).errorText(), StartsWith("List sessions failed: "));

  // A skills member that is not a list gives no skills, while the directories beside it are still
  // read, with the number 3 turned into text.
  stub().script("borvik_skills_list", 0, R"({"skills":"none","directories":["/a",3]})", 0);
  EXPECT_TRUE(runTask(client_->skillList()).value().isEmpty());
  EXPECT_EQ(runTask(client_->skillDirectoryList()).value(), (QStringList{QStringLiteral("/a"), QStringLiteral("3")}));
  // Three kinds of line: one with only promptId, which is renamed to conversationId; one with
  // both, where the existing conversationId c2 is kept; and a number, which is dropped, leaving
  // two.
  stub().script("borvik_session_get_history_preview", 0, R"([{"uuid":"u1","promptId":"p1"},{"uuid":"u2","promptId":"p2","conversationId":"c2"},5])", 0);
  const auto lines = runTask(client_->_sessionGetHistoryPayload(QStringLiteral("s"))).value();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].value(QStringLiteral("conversationId")).toString(), QStringLiteral("p1"));
  EXPECT_FALSE(lines[0].contains(QStringLiteral("promptId")));
  EXPECT_EQ(lines[1].value(QStringLiteral("conversationId")).toString(), QStringLiteral("c2"));
  // The same wrapper shape that the other listings use is not accepted for a history, which has to
  // be a bare list.
  stub().script("borvik_session_get_history_preview", 0, R"({"history":[{"uuid":"u1"}]})", 0);
  EXPECT_TRUE(runTask(client_->_sessionGetHistoryPayload(QStringLiteral("s"))).value().isEmpty())
      << "a history that is not a list";
  stub().script("borvik_session_get_history_preview", 0, "not json", 0);
  EXPECT_THAT(runTask(client_->_sessionGetHistoryPayload(QStringLiteral("s"))).errorText(),
              StartsWith("Get history failed: "));
}

TEST_F(StubClientTest, StopsAnswerTrueOnlyOnSuccess) {
  initialize();
  // Runs through the ways a status other than 0 comes back: stops and configuration turn it into
  // false, while listings, jobs and turns report an error text.
  stub().script("borvik_session_stop", -1, nullptr, 0);
  EXPECT_FALSE(runTask(client_->sessionStop(QStringLiteral("s"))).value());
  stub().script("borvik_session_stop", 0, nullptr, 0);
  EXPECT_TRUE(runTask(client_->sessionStop(QStringLiteral("s"))).value());
  stub().script("borvik_session_stop_all", -4, nullptr, 0);
  EXPECT_FALSE(runTask(client_->sessionStopAll()).value());
  stub().script("borvik_set_model_config", -6, nullptr, 0);
  EXPECT_FALSE(runTask(client_->setModelConfig(BorvikModelProvider())).value()) << "configuration swallows failures";
  stub().script("borvik_automation_add", -1, nullptr, 0);
  // This operation wraps its failure twice, hence both prefixes; the skill listing below has just
  // one. The tests compare the whole text, so a change of wording in the client shows here.
  EXPECT_EQ(runTask(client_->automationAdd(QString(), QStringLiteral("x"), QStringLiteral("p"), QString(), QStringLiteral("/w"))).errorText(),
            "Add automation job failed: Exception: Failed to add automation job: generic error (code: -1)");
  stub().script("borvik_skills_list", -3, nullptr, 0);
  EXPECT_EQ(runTask(client_->skillList()).errorText(), "Failed to list skills: not initialized (code: -3)");
  stub().script("borvik_session_process_message", -4, nullptr, 0);
  EXPECT_EQ(runTask(client_->sessionProcessMessage({BorvikContentBlock::textBlock(QStringLiteral("x"))},
                                                   QStringLiteral("p/m"), QStringLiteral("s")))
                .errorText(),
            "Agent processing failed: agent error (code: -4)");
  // A code without a name of its own still appears as a number in the text, so it can be traced.
  stub().script("borvik_session_process_message", 7, nullptr, 0);
  EXPECT_EQ(runTask(client_->sessionProcessMessage({BorvikContentBlock::textBlock(QStringLiteral("x"))},
                                                   QStringLiteral("p/m"), QStringLiteral("s")))
                .errorText(),
            "Agent processing failed: unknown error (code: 7)");
}

TEST_F(StubClientTest, AMissingFunctionFailsOnlyItsOperation) {
  initialize();
  const auto removed = runTask(client_->automationRemove(QStringLiteral("j1")));
  // Only the beginning is compared, because the rest of the message is not the client's own
  // wording.
  EXPECT_THAT(removed.errorText(),
              StartsWith("Remove automation job failed: Exception: Failed to bind borvik_automation_remove: "));
  stub().script("borvik_automation_list", 0, R"({"jobs":[{"id":"j1"}]})", 0);
  EXPECT_EQ(runTask(client_->automationList()).value().size(), 1) << "the rest of the library still works";
  // Asked a second time to show that the failure repeats after other calls have worked in between.
  EXPECT_THAT(runTask(client_->automationRemove(QStringLiteral("j1"))).errorText(),
              HasSubstr("borvik_automation_remove")) << "and the missing one keeps failing";
}

// ---- events ---------------------------------------------------------------------------------------------------

TEST_F(StubClientTest, CraftedEventTextsReadAsTheWorkerForwardsThem) {
  initialize();
  struct Case {
    const char* text;
    const char* eventType;  // null: no event at all
    const char* payload;    // compact JSON of the payload
  };
  // Three rules are covered: a payload that is not an object becomes {}, a missing or null event
  // type becomes "unknown", and a text whose top level is not an object gives no event at all.
  const Case cases[] = {
      {R"({"eventType":"automation.run_started","payload":{"jobId":"j1"}})", "automation.run_started", R"({"jobId":"j1"})"},
      {R"({"eventType":"x","payload":[1,2]})", "x", "{}"},
      {R"({"eventType":"x","payload":"text"})", "x", "{}"},
      {R"({"payload":{"type":"text_delta"}})", "unknown", R"({"type":"text_delta"})"},
      {R"({"eventType":null})", "unknown", "{}"},
      {R"([1,2,3])", nullptr, nullptr},
      {R"("just a text")", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    raw_.clear();
    // The port accepts even the texts that are dropped later; 1 only says that the text was taken,
    // so the checks have to look at raw_ after the events have been processed.
    ASSERT_EQ(stub().post(c.text), 1) << c.text;
    testing::processEvents();
    if (c.eventType == nullptr) {
      EXPECT_TRUE(raw_.empty()) << c.text;
      continue;
    }
    // Asserted, not just expected, since the lines below read the first element.
    ASSERT_EQ(raw_.size(), 1u) << c.text;
    EXPECT_EQ(raw_[0].eventType.toStdString(), c.eventType) << c.text;
    EXPECT_EQ(compactJson(raw_[0].payload).toStdString(), c.payload) << c.text;
  }

  // Three ways to be unreadable: no JSON, an event type that is a number, and a byte that is not
  // valid UTF-8. None may vanish silently; each turns into one agent.error event.
  for (const char* broken : {"not json", R"({"eventType":5})", "{\"eventType\":\"\xff\"}"}) {
    raw_.clear();
    ASSERT_EQ(stub().post(broken), 1);
    testing::processEvents();
    ASSERT_EQ(raw_.size(), 1u) << broken;
    EXPECT_EQ(raw_[0].eventType, QStringLiteral("agent.error")) << broken;
    EXPECT_THAT(raw_[0].payload.value(QStringLiteral("error")).toString().toStdString(),
                StartsWith("event_port_decode_error: "))
        << broken;
  }
  EXPECT_TRUE(typed_.empty()) << "none of these is a stream event";

  // Two texts with nearly the same payload. The first has its kind in the event type and stays raw
  // only; the second is an agent.stream_event with a type in its payload and is therefore told as
  // a typed event too.
  ASSERT_EQ(stub().post(R"({"eventType":"agent.tool.text_delta","payload":{"delta":"x","tool_call_id":"c"}})"), 1);
  ASSERT_EQ(stub().post(R"({"eventType":"agent.stream_event","payload":{"delta":"x","tool_call_id":"c","type":"tool_text_delta","sessionId":"s1"}})"), 1);
  testing::processEvents();
  ASSERT_EQ(typed_.size(), 1u) << "only the stream event is typed";
  EXPECT_NE(typed_[0]->as<BorvikToolTextDeltaEvent>(), nullptr);
}

// A reply the engine streamed faster than the window took it in: its deltas, waiting together, reach the session's
// listener joined (each delta it gets, it adds to the whole text so far), in order, before the turn's answer;
// the typed events are still told one by one.
TEST_F(StubClientTest, DeltasOfTextWaitingTogetherReachTheSessionJoinedBeforeTheAnswer) {
  initialize();
  // Holding the turn leaves time to post all the pieces while it is still running, as an engine
  // would.
  stub().script("borvik_session_process_message", 0, R"({"content":"ok","session_id":"s1"})", 1);
  RunningTask<BorvikAgentResponse> running(client_->sessionProcessMessage(
      {BorvikContentBlock::textBlock(QStringLiteral("x"))}, QStringLiteral("p/m"), QStringLiteral("s1")));
  QStringList heard;
  const SessionStreamSubscription listening =
      client_->subscribeSessionStream(QStringLiteral("s1"), [&](const BorvikStreamEventPtr& event) {
        EXPECT_FALSE(running.finished()) << "a delta arrived after the answer";
        // One entry per delta the listener gets, marked with its kind, so joined pieces show up as
        // a single long entry and unjoined ones as many.
        if (const auto* text = event->as<BorvikTextDeltaEvent>()) heard << QStringLiteral("text ") + text->delta;
        if (const auto* thinking = event->as<BorvikThinkingDeltaEvent>()) heard << QStringLiteral("thinking ") + thinking->delta;
        if (event->as<BorvikMessageStartEvent>()) heard << QStringLiteral("start");
      });
  ASSERT_TRUE(waitBlocked("borvik_session_process_message"));
  // The payload argument is a bare run of JSON members without braces; the helper puts the type
  // and the session id in front of it.
  const auto post = [](const std::string& type, const std::string& payload) {
    const std::string text = R"({"eventType":"agent.stream_event","payload":{"type":")" + type +
                             R"(","sessionId":"s1",)" + payload + "}}";
    ASSERT_EQ(stub().post(text.c_str()), 1);
  };
  QString first, second;
  post("thinking_delta", R"("delta":{"thinking":"先"})");
  post("thinking_delta", R"("delta":{"thinking":"想"})");
  // Nothing processes events between these posts, so the pieces wait together, which is the
  // condition for joining them.
  for (int i = 0; i < 300; ++i) {
    post("text_delta", R"("delta":{"text":")" + std::to_string(i) + R"( "})");
    first += QString::number(i) + u' ';
  }
  // An event that is not a piece of text. It must end the run before it and keep its place, so the
  // deltas after it start a new text.
  post("message_start", R"("conversationId":"c")");
  for (int i = 300; i < 400; ++i) {
    post("text_delta", R"("delta":{"text":")" + std::to_string(i) + R"( "})");
    second += QString::number(i) + u' ';
  }
  stub().release("borvik_session_process_message");
  ASSERT_TRUE(running.wait().finished);
  // Four entries from 403 posts. Thinking and text are not mixed, and the second text starts at
  // 300 because joining stops at the start event.
  EXPECT_EQ(heard, (QStringList{QStringLiteral("thinking 先想"), QStringLiteral("text ") + first, QStringLiteral("start"),
                                QStringLiteral("text ") + second}));
  // 2 thinking pieces, 300 and 100 text pieces and the start event: joining applies to the
  // session's listener, not to the streamEvent signal.
  EXPECT_EQ(typed_.size(), 403u);
}

TEST_F(StubClientTest, EventsPostedDuringATurnReachListenersBeforeItsAnswer) {
  initialize();
  stub().script("borvik_session_process_message", 0, R"({"content":"ok","session_id":"s1"})", 1);
  std::vector<std::string> order;
  // Listens to the signal, where deltas come one by one, so the order of each single piece can be
  // checked.
  QObject::connect(client_.get(), &EngineClient::streamEvent, client_.get(), [&](const BorvikStreamEventPtr& event) {
    if (const auto* delta = event->as<BorvikTextDeltaEvent>()) order.push_back(delta->delta.toStdString());
  });
  RunningTask<BorvikAgentResponse> running(client_->sessionProcessMessage(
      {BorvikContentBlock::textBlock(QStringLiteral("x"))}, QStringLiteral("p/m"), QStringLiteral("s1")));
  ASSERT_TRUE(waitBlocked("borvik_session_process_message"));
  for (int i = 0; i < 200; ++i) {
    const std::string text = R"({"eventType":"agent.stream_event","payload":{"type":"text_delta","sessionId":"s1","delta":{"text":")" +
                             std::to_string(i) + R"("}}})";
    ASSERT_EQ(stub().post(text.c_str()), 1);
  }
  // The engine returns right after its last post; the answer must not overtake the events.
  stub().release("borvik_session_process_message");
  // Connected after the posts but before running.wait(), which is where the waiting events are
  // delivered, so this sees them all.
  QObject::connect(client_.get(), &EngineClient::rawEvent, client_.get(), [&](const BorvikAgentEvent&) {
    EXPECT_FALSE(running.finished()) << "an event arrived after the answer";
  });
  ASSERT_TRUE(running.wait().finished);
  ASSERT_EQ(order.size(), 200u);
  // Checks the position of each piece and not only the count, so a swapped or repeated delta fails
  // too.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], std::to_string(i));
  EXPECT_EQ(running.outcome().value().content, QStringLiteral("ok"));
}

TEST_F(StubClientTest, AClosedPortRefusesEvents) {
  initialize();
  EXPECT_EQ(stub().post(R"({"eventType":"x","payload":{}})"), 1);
  // TearDown() shuts the same client down again, so a second shut-down has to finish as well.
  runTask(client_->shutdown());
  EXPECT_EQ(stub().lastArgs("borvik_set_event_port"), "[null,0]") << "the engine's port was detached";
  EXPECT_EQ(stub().post(R"({"eventType":"x","payload":{}})"), 0) << "the closed port answers false";
}

// ---- shut-down ------------------------------------------------------------------------------------------------

TEST_F(StubClientTest, ATurnStillInsideTheEngineAfterTheWaitKeepsTheContextAlive) {
  engine::EngineWorkerOptions worker;
  worker.shutdownTurnWait = milliseconds(50);  // real time: the worker's own bounded wait
  // The wait is fixed when the client is made, so the client from SetUp() is replaced before
  // anything starts.
  makeClient(worker);
  initialize();
  stub().script("borvik_session_process_message", 0, nullptr, 1);
  RunningTask<BorvikAgentResponse> running(client_->sessionProcessMessage(
      {BorvikContentBlock::textBlock(QStringLiteral("x"))}, QStringLiteral("p/m"), QStringLiteral("s1")));
  ASSERT_TRUE(waitBlocked("borvik_session_process_message"));

  // The virtual clock is not moved here: the worker's own 50 ms run out and let the shut-down
  // finish while the turn is still held.
  const auto stopped = runTask(client_->shutdown());
  ASSERT_TRUE(stopped.finished);
  EXPECT_EQ(stub().calls("borvik_session_stop_all"), 1) << "sessions were told to stop first";
  EXPECT_EQ(stub().calls("borvik_free"), 0) << "never a free under a running call";
  ASSERT_TRUE(running.finished()) << "no caller is left waiting";
  // The turn never got an answer, so its caller is given the shut-down error, and no request may
  // remain behind.
  EXPECT_EQ(running.outcome().errorText(), BorvikClient::kShutDown);
  EXPECT_EQ(client_->pendingRequestCount(), 0);

  stub().release("borvik_session_process_message");
  EXPECT_TRUE(waitUntil([] { return EngineWorker::liveThreadCount() == 0; }));
  // Read once the worker threads have ended, so a free that ran too early at any point of the
  // shut-down would have been noted by now.
  EXPECT_EQ(stub().freedDuringTurn(), 0);
}

TEST_F(StubClientTest, AWorkerStuckInALongCallStillLetsShutdownAnswerEveryone) {
  initialize();
  // Holds the worker in an ordinary call instead of a turn, so it can neither take up the queued
  // listing nor begin to shut down.
  stub().script("borvik_mcp_register_service", 0, nullptr, 1);
  stub().script("borvik_session_list", 0, nullptr, 0);
  RunningTask<bool> registering(
      client_->registerMcpService(BorvikMcpHttpService(QStringLiteral("m"), QStringLiteral("http://x"), 30, false)));
  RunningTask<QList<BorvikSessionInfo>> listing(client_->sessionList());  // queued behind the registration
  ASSERT_TRUE(waitBlocked("borvik_mcp_register_service"));

  RunningTask<void> stopping(client_->shutdown());
  // The client's limit for the worker's end is 15 s. At 14999 ms the shut-down must still be
  // waiting, and one more millisecond ends it.
  clock_.advance(seconds(15) - milliseconds(1));
  testing::processEvents();
  EXPECT_FALSE(stopping.finished()) << "shut-down waits for the worker";
  clock_.advance(milliseconds(1));
  ASSERT_TRUE(stopping.wait().finished);
  ASSERT_TRUE(listing.finished());
  // The listing has no time limit of its own, so only the shut-down can have answered it.
  EXPECT_EQ(listing.outcome().errorText(), BorvikClient::kShutDown);
  ASSERT_TRUE(registering.finished());
  // The registration's own limit of 5 s has passed on the virtual clock as well, so false is the
  // right answer whichever of the two ended it.
  EXPECT_FALSE(registering.outcome().value()) << "a swallowing operation gives its fallback";

  // Giving up on the worker does not abandon the engine: once the held call returns, the worker
  // carries on with its shut-down, frees the context once and ends.
  stub().release("borvik_mcp_register_service");
  EXPECT_TRUE(waitUntil([] { return stub().calls("borvik_free") == 1; })) << "the worker frees the engine after all";
  EXPECT_TRUE(waitUntil([] { return EngineWorker::liveThreadCount() == 0; }));
}

}  // namespace
}  // namespace dorvane
