// Tests of the engine's C interface, run the way the application runs it: libborvik_c.so is loaded with dlopen
// and reached through the public header alone. The chat-completions stand-in and the temporary folders are test
// tooling of this process; the engine inside the library knows nothing of them.
#include "borvik.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capi/c_api_test_host.h"
#include "testing/fake_chat_server.h"
#include "testing/mcp_test_peers.h"
#include "testing/temp_dir.h"

namespace {

using namespace borvik::capi_test;
using nlohmann::json;
using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using borvik::testing::NodeHttpMcpPeer;
using borvik::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The host side of the event port: one process-wide list of posted texts.
struct PortPost {
  int64_t port;
  // The record owns a copy of the text, so it stays readable after the poster has let go of its
  // own buffer.
  std::string text;
};
// Guards the list below. Posts arrive on whichever thread runs a turn, while the test reads from
// its own thread.
std::mutex g_port_mutex;
std::vector<PortPost> g_port_posts;

// Stands in for the host's post function. It receives a port and a text but no user pointer, so it
// cannot reach a fixture object; that is why the list it fills is global. It returns true for
// every port, so no post is refused here.
bool PostToTestPort(int64_t port, const char* text) {
  std::lock_guard<std::mutex> lock(g_port_mutex);
  g_port_posts.push_back(PortPost{port, text});
  return true;
}

// Swaps the list for an empty one under the lock and returns the old content, so a post that
// arrives meanwhile lands in the next batch and is not lost. The list outlives a single test,
// which is why tests also call this just to throw posts away.
std::vector<PortPost> TakePortPosts() {
  std::lock_guard<std::mutex> lock(g_port_mutex);
  return std::exchange(g_port_posts, {});
}

// The table a well-behaved host passes: the header's own major and minor version and a post
// function. It is const, while borvik_set_event_port takes a plain void pointer, hence the
// const_cast at the calls.
const borvik_event_port_api_t kPortApi{BORVIK_EVENT_PORT_API_MAJOR, BORVIK_EVENT_PORT_API_MINOR, &PostToTestPort};


// ---- the library -------------------------------------------------------------------------------------------

TEST(CApiLibraryTest, ExportsEveryFunctionOfTheHeader) {
  // The matcher prints the container when it is not empty, so a failure shows what is in the list
  // and not just that something is.
  EXPECT_THAT(api().missing, ::testing::IsEmpty());
}

// ---- start-up and shut-down --------------------------------------------------------------------------------

TEST_F(CApiTest, StartUpCreatesTheLayoutAndReportsEachStepInOrder) {
  // None of these three levels exists beforehand, so start-up has to create the parents along with
  // the base directory itself.
  const std::filesystem::path nested = dir_ / "a" / "b" / "base";
  // The capture has to begin before borvik_init. The console sink is built inside that call and
  // decides on colour when it is built, so redirecting standard error later would leave that
  // decision based on the real stream.
  OutputCapture capture;
  // With a null workspace and a null database path, InitContext derives both from the base
  // directory: base/workspace and base/borvik.db.
  ctx_ = api().borvik_init("test-engine", nested.c_str(), nullptr, nullptr);
  const OutputCapture::Text text = capture.Stop();
  ASSERT_NE(ctx_, nullptr) << text.err;

  // The base directory is made before the layout check, which then finds it.
  EXPECT_EQ(Lines(text.out), (std::vector<std::string>{
                                 "[SDK] Base directory already exists",
                                 "[SDK] Missing identity file: SOUL.md",
                                 "[SDK] Missing identity file: IDENTITY.md",
                                 "[SDK] Missing identity file: USER.md",
                                 "[SDK] Initializing identity files...",
                                 "[SDK] Created file: SOUL.md",
                                 "[SDK] Created file: IDENTITY.md",
                                 "[SDK] Created file: USER.md",
                                 "[SDK] Identity files setup complete!",
                             }));
  // The agent line comes last although the line before it says "fully initialized": InitContext
  // writes that message first and then calls create_agent_internal, which logs the agent's
  // creation. Moving either one changes the order checked here.
  EXPECT_TRUE(InOrder(text.err, {"[info] Borvik SDK initializing (embedded engine) from dynamic in-memory config",
                                 "[info] Borvik SDK db file: " + (nested / "borvik.db").string(),
                                 "[info] PluginSkillLoader initialized",
                                 "[info] PluginManager initialized (in-memory, no persistence)",
                                 "[info] Borvik SDK fully initialized with embedded engine",
                                 "[info] Main agent runtime created"}))
      << text.err;
  // Not a terminal: no colour codes; the line shape is the configured pattern.
  EXPECT_THAT(text.err, Not(HasSubstr("\x1b[")));
  // Mirrors the logger's pattern: date, time and three digits of milliseconds in one pair of
  // brackets. The colour markers around the level in that pattern add nothing when the sink writes
  // without colour.
  const std::string stamp = R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\])";
  // MatchesRegex has to match the whole line, so the expression ends in ".*" to take in the
  // message text.
  EXPECT_THAT(Lines(text.err).front(), ::testing::MatchesRegex(stamp + R"( \[info\] .*)"));

  EXPECT_TRUE(std::filesystem::exists(nested / "borvik.db"));
  // InitContext only works out this path and stores it in the context. The folder is made when the
  // first session needs it, which the tests that create sessions check.
  EXPECT_FALSE(std::filesystem::exists(nested / "workspace")) << "the default workspace is not created at start-up";
  const std::vector<std::pair<std::string, std::string>> titles = {{"SOUL.md", "# SOUL.md - Who You Are\n"},
                                                                   {"IDENTITY.md", "# IDENTITY.md - Who Am I?\n"},
                                                                   {"USER.md", "# USER.md - About Your Human\n"}};
  for (const auto& [name, title] : titles) {
    const std::string content = TempDir::ReadFile(nested / name);
    EXPECT_THAT(content, StartsWith(title)) << name;
    EXPECT_EQ(content.back(), '\n') << name;
    // Compares the last two bytes with two line feeds: a text ending in "n.\n" passes, one ending
    // in "n.\n\n" fails. Together with the check above, this pins the ending to a single line
    // feed.
    EXPECT_NE(content.substr(content.size() - 2), "\n\n") << name << " ends with exactly one line feed";
  }
}

// Presence alone decides whether an identity file is written. Two files are empty and the third
// name is a directory, yet start-up reports everything as initialized, and the empty file is still
// empty afterwards.
TEST_F(CApiTest, ExistingIdentityFilesAreNeverRewritten) {
  std::filesystem::create_directories(base());
  // Empty on purpose: a check that looked at the size or the content rather than at existence
  // would take these for unfinished files and fill them.
  for (const char* name : {"SOUL.md", "IDENTITY.md"}) dir_.WriteFile(base() / name, "");
  std::filesystem::create_directories(base() / "USER.md");  // a directory in its place counts as present
  OutputCapture capture;
  ctx_ = api().borvik_init("id", base().c_str(), nullptr, nullptr);
  const OutputCapture::Text text = capture.Stop();
  ASSERT_NE(ctx_, nullptr) << text.err;
  EXPECT_EQ(Lines(text.out), (std::vector<std::string>{"[SDK] Base directory already exists",
                                                       "[SDK] Identity files already initialized"}));
  EXPECT_EQ(TempDir::ReadFile(base() / "SOUL.md"), "");
}

// Once one file is absent, the set-up step goes through all three names. It reports those that
// exist as skipped and writes just the absent one, so the user's own texts survive a partial
// set-up.
TEST_F(CApiTest, OnlyTheMissingIdentityFileIsWritten) {
  dir_.WriteFile(base() / "SOUL.md", "mine");
  dir_.WriteFile(base() / "IDENTITY.md", "mine too");
  OutputCapture capture;
  ctx_ = api().borvik_init("id", base().c_str(), nullptr, nullptr);
  const OutputCapture::Text text = capture.Stop();
  ASSERT_NE(ctx_, nullptr) << text.err;
  EXPECT_EQ(Lines(text.out), (std::vector<std::string>{"[SDK] Base directory already exists",
                                                       "[SDK] Missing identity file: USER.md",
                                                       "[SDK] Initializing identity files...",
                                                       "[SDK] File already exists, skipping: SOUL.md",
                                                       "[SDK] File already exists, skipping: IDENTITY.md",
                                                       "[SDK] Created file: USER.md",
                                                       "[SDK] Identity files setup complete!"}));
  EXPECT_EQ(TempDir::ReadFile(base() / "SOUL.md"), "mine");
}

// Three start-ups that fail at different steps of InitContext. Each has to return null and leave
// its reason on standard error; whether SOUL.md exists afterwards shows how far the start-up got.
TEST_F(CApiTest, StartUpFailuresReturnNullAndSayWhy) {
  dir_.WriteFile("blocker", "a regular file");
  // A directory where the database file should be: its parent exists, so the folder step succeeds
  // and the failure comes from opening the database.
  std::filesystem::create_directories(dir_ / "dbdir.db");
  struct Case {
    std::string name;
    std::filesystem::path base;
    std::filesystem::path db;
    // The fixed beginning of the message. What follows it is the system's or the database's own
    // wording, which the test leaves open.
    std::string err;
    // The identity files are written after the database folder is made and before the database is
    // opened. So a failing folder leaves none, while a database that cannot be opened leaves them
    // in place.
    bool identity_files_written;
  };
  // The first row fails in the step that takes an error_code, which prints its own "Error:" line.
  // The other two end in an exception and reach the handler around InitContext's body, hence their
  // shared "Failed to initialize" prefix.
  const std::vector<Case> cases = {
      {"database folder under a file", dir_ / "b1", dir_ / "blocker" / "e.db",
       "Error: Failed to create database directory '" + (dir_ / "blocker").string() + "': ", false},
      {"database that cannot be opened", dir_ / "b2", dir_ / "dbdir.db",
       "Failed to initialize Borvik SDK: Failed to open SQLite database: ", true},
      {"base directory under a file", dir_ / "blocker" / "base", dir_ / "b3.db",
       "Failed to initialize Borvik SDK: ", false},
  };
  for (const Case& c : cases) {
    OutputCapture capture;
    borvik_context* ctx = api().borvik_init("id", c.base.c_str(), nullptr, c.db.c_str());
    const OutputCapture::Text text = capture.Stop();
    EXPECT_EQ(ctx, nullptr) << c.name;
    EXPECT_THAT(text.err, HasSubstr(c.err)) << c.name;
    // For the base directory under a regular file, the path runs through something that is not a
    // directory. exists() answers false for that rather than throwing, so the row needs no special
    // treatment.
    EXPECT_EQ(std::filesystem::exists(c.base / "SOUL.md"), c.identity_files_written) << c.name;
  }
}

// A null argument and an empty string have to mean the same thing, namely the default. The base
// directory then comes from HOME, and the database and the workspace follow from the base.
TEST_F(CApiTest, DefaultsLiveUnderHome) {
  const char* old_home = std::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
  // the variable.
  const std::string saved = old_home != nullptr ? old_home : "";
  ::setenv("HOME", dir_.path().c_str(), 1);
  {
    OutputCapture capture;
    // Both forms of "not given" are mixed here: null for the identifier and the workspace, an
    // empty string for the base directory and the database.
    ctx_ = api().borvik_init(nullptr, "", nullptr, "");
  }
  // HOME is restored before the first assertion, since a failing ASSERT leaves the function and
  // later tests would run with the temporary folder as their home. A variable that was not set
  // before is removed again, not set to an empty string.
  if (old_home != nullptr) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
  ASSERT_NE(ctx_, nullptr);
  const std::filesystem::path home_base = dir_ / ".borvik";
  EXPECT_TRUE(std::filesystem::exists(home_base / "borvik.db"));
  EXPECT_TRUE(std::filesystem::exists(home_base / "USER.md"));
  NewSession();  // a session without a folder of its own works in the default workspace, made on demand
  EXPECT_TRUE(std::filesystem::is_directory(home_base / "workspace"));
}

// Runs once with the scheduler started and once without. FreeContext asks the agent for its
// scheduler and stops it in either case, so both lines are expected in both rounds.
TEST_F(CApiTest, FreeStopsTheSchedulerThenReportsTheContextFreed) {
  for (const bool started : {true, false}) {
    // Kept in a local variable and not in ctx_, because the test frees each context itself.
    borvik_context* ctx = Init();
    ASSERT_NE(ctx, nullptr);
    if (started) {
      ASSERT_EQ(api().borvik_automation_start(ctx), BORVIK_OK);
    }
    // A status that none of the return paths of FreeContext produces, so a value left unassigned
    // cannot pass for a result.
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = api().borvik_free(ctx); });
    EXPECT_EQ(status, BORVIK_OK) << started;
    EXPECT_TRUE(InOrder(err, {"Stopping automation scheduler...", "Borvik SDK context freed"})) << err;
  }
  EXPECT_EQ(api().borvik_free(nullptr), BORVIK_INVALID_ARGUMENT);
  // Null is allowed here: the function hands the pointer to std::free, which does nothing with
  // null.
  api().borvik_free_string(nullptr);
}

// Each context has its own base directory and therefore its own database. What they do share is
// the process-wide default logger, which the second start-up replaces; the first context goes on
// using the logger it holds itself.
TEST_F(CApiTest, TwoContextsAreIndependent) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  borvik_context* other = nullptr;
  {
    OutputCapture capture;
    other = api().borvik_init("other", (dir_ / "other").c_str(), nullptr, nullptr);
  }
  ASSERT_NE(other, nullptr);
  // Created in ctx_, so the other context must still list nothing, and the id must still be listed
  // after the other one is freed.
  const std::string id = NewSession();
  char* list = nullptr;
  ASSERT_EQ(api().borvik_session_list(other, &list), BORVIK_OK);
  EXPECT_EQ(Take(list), R"({"sessions":[]})");
  EXPECT_EQ(api().borvik_free(other), BORVIK_OK);
  ASSERT_EQ(api().borvik_session_list(ctx_, &list), BORVIK_OK);
  EXPECT_THAT(Take(list), HasSubstr(id)) << "freeing one context leaves the other working";
}

// Bytes this process has read through system calls so far (its own files, sockets and pipes).
uint64_t BytesReadByThisProcess() {
  // The file consists of "name: number" lines. Reading a word and then a number leaves the colon
  // on the name, so the key compared below is "rchar:". That counter covers reads served from the
  // page cache too, so a transcript that was just written still counts when it is read back.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  // Reached when the file cannot be opened or lacks the counter. The caller treats 0 as "cannot
  // measure" and fails instead of accepting a difference of zero.
  return 0;
}

// Start-up must stay cheap however much history is stored, yet the link to the last message must
// not be lost. The test writes large transcripts between two starts, measures what the second
// start reads, and then sends a message to see which parent it names.
TEST_F(CApiTest, AStartReadsNoStoredConversationAndTheNextMessageStillFollowsTheLastOne) {
  InitWithModel();
  const std::vector<std::string> ids = {NewSession(dir_ / "work"), NewSession(dir_ / "work"), NewSession(dir_ / "work")};
  // Freed before the transcripts are written, so no running engine sees the files change. The
  // exchange sets ctx_ to null first, which leaves no dead handle behind in the fixture.
  ASSERT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
  // As an earlier run stored them: two conversations that end with a long reply, and a short one.
  constexpr size_t kLongReply = 2u << 20;
  for (const std::string& id : ids) {
    // The last session gets the short reply because it is the one used for the message after the
    // restart. The other two hold 2,097,152 bytes of text each and exist only to make reading them
    // noticeable.
    const std::string reply = id == ids.back() ? "short" : std::string(kLongReply, 'x');
    // The stream does not create folders: projects/work has to be there from the first run, where
    // the sessions were created in a workspace called "work".
    std::ofstream transcript(base() / "projects" / "work" / (id + ".jsonl"));
    transcript << json{{"type", "user"}, {"uuid", "u-" + id}, {"message", {{"role", "user"}, {"content", "tell me"}}}}
               << "\n"
               << json{{"type", "assistant"},
                       {"uuid", "a-" + id},
                       {"parentUuid", "u-" + id},
                       {"message", {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", reply}}})}}}}
               << "\n";
  }

  // Measured as a difference, because the counter covers the whole process since it began,
  // including the first start and the test's own reading.
  const uint64_t before = BytesReadByThisProcess();
  ASSERT_GT(before, 0u) << "no /proc/self/io";
  InitWithModel();
  const uint64_t read = BytesReadByThisProcess() - before;
  // The limit is 1,048,576 bytes, half of one long reply. Reading a single long transcript takes
  // more than 2,097,152 bytes and breaks it, while the database and the other files of a normal
  // start have room below it.
  EXPECT_LT(read, kLongReply / 2) << "the start read " << read << " bytes; " << 2 * kLongReply << " are stored";

  // The first message after the start still names the conversation's last message.
  server_.Enqueue(TextReply({"noted"}));
  // Sent to the session with the short transcript. The turn appends its lines to the same file the
  // test wrote.
  ASSERT_EQ(Process(ids.back(), "and then?").status, BORVIK_OK);
  std::ifstream transcript(base() / "projects" / "work" / (ids.back() + ".jsonl"));
  std::vector<json> written;
  for (std::string line; std::getline(transcript, line);) written.push_back(json::parse(line));
  // Two stored lines plus at least the new user message and its answer. The bound is a minimum, so
  // further lines at the end do no harm.
  ASSERT_GE(written.size(), 4u);
  // Index 2 is the first line of the new turn. Its parent has to be the stored assistant message
  // "a-" plus the id, although the start did not read that file.
  EXPECT_EQ(written[2].value("parentUuid", ""), "a-" + ids.back());
}

// ---- event delivery ----------------------------------------------------------------------------------------


TEST_F(CApiTest, FullTurnDeliversNumberedEventsToTheCallback) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  // The reply comes in two pieces with characters outside ASCII, so the test covers both the
  // joining of deltas and the passage of multi-byte text through the C interface.
  server_.Enqueue(TextReply({"Grüß ", "dich ✓"}));

  const Turn turn = Process(id, "Sag hallo");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "Grüß dich ✓");
  EXPECT_EQ(turn.session_id, id);
  EXPECT_EQ(turn.total_tokens, 12u);
  EXPECT_EQ(turn.stop_reason, "end_turn");
  EXPECT_FALSE(turn.is_api_error);

  const std::vector<ReceivedEvent> events = sink.events();
  ASSERT_FALSE(events.empty());
  int64_t expected_sequence = 1;  // one turn on one thread: numbers arrive in order, from 1
  std::string text;
  for (const ReceivedEvent& event : events) {
    EXPECT_EQ(event.type, "agent.stream_event");
    ExpectCanonical(event.payload);
    EXPECT_EQ(event.parsed.value("sequence", int64_t{0}), expected_sequence++) << event.payload;
    EXPECT_EQ(event.parsed.value("sessionId", ""), id);
    // The deltas are put together in order of arrival; the sum has to equal the content that the
    // turn itself returned.
    if (event.parsed.value("type", "") == "text_delta") text += event.parsed["delta"]["text"].get<std::string>();
  }
  EXPECT_EQ(text, "Grüß dich ✓");
  EXPECT_EQ(events.front().parsed.value("type", ""), "message_start");
  EXPECT_EQ(events.back().parsed.value("type", ""), "message_end");
  const json delta = sink.WaitFor({{"type", "text_delta"}});
  EXPECT_THAT(events[0].payload, Not(HasSubstr(" ")));
  // The trailing space shows this is the first piece, not the joined text. dump() writes keys in
  // sorted order and keeps characters outside ASCII as they are, so the comparison can use plain
  // text.
  EXPECT_THAT(delta.dump(), HasSubstr(R"("delta":{"text":"Grüß "})"));
}

// In port mode the host receives one text per event, with the event type and the payload wrapped
// in a single object. The test checks that text byte for byte, then switches the port off and on
// again to watch the numbering.
TEST_F(CApiTest, PortModePostsTheCanonicalEnvelope) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  // Throws away posts that an earlier test may have left in the process-wide list; otherwise they
  // would be counted as this turn's events.
  TakePortPosts();
  ASSERT_EQ(api().borvik_set_event_port(ctx_, const_cast<borvik_event_port_api_t*>(&kPortApi), 42), BORVIK_OK);
  server_.Enqueue(TextReply({"añejo"}));
  ASSERT_EQ(Process(id, "go").status, BORVIK_OK);

  const std::vector<PortPost> posts = TakePortPosts();
  ASSERT_FALSE(posts.empty());
  int64_t expected_sequence = 1;
  bool saw_delta = false;
  for (const PortPost& post : posts) {
    EXPECT_EQ(post.port, 42);
    ExpectCanonical(post.text);
    EXPECT_THAT(post.text, StartsWith(R"({"eventType":"agent.stream_event","payload":{)"));
    const json envelope = json::parse(post.text);
    // Just the type and the payload: an additional member in the envelope would be a change that
    // hosts can see.
    EXPECT_EQ(envelope.size(), 2u);
    // The counter moves on here, so further down in the same round the number of the current event
    // is expected_sequence - 1.
    EXPECT_EQ(envelope["payload"]["sequence"], expected_sequence++);
    if (envelope["payload"]["type"] == "text_delta") {
      saw_delta = true;
      // The test cannot know this value in advance, so it is taken from the event and put into the
      // expected text. Everything around it is still compared exactly, including the order of the
      // keys.
      const std::string conversation = envelope["payload"].value("conversation_id", "");
      EXPECT_EQ(post.text, R"({"eventType":"agent.stream_event","payload":{"conversation_id":")" + conversation +
                               R"(","delta":{"text":"añejo"},"sequence":)" + std::to_string(expected_sequence - 1) +
                               R"(,"sessionId":")" + id + R"(","type":"text_delta"}})");
    }
  }
  EXPECT_TRUE(saw_delta);

  // Port 0 ends port mode: nothing is posted, while the counter still advances.
  ASSERT_EQ(api().borvik_set_event_port(ctx_, nullptr, 0), BORVIK_OK);
  server_.Enqueue(TextReply({"quiet"}));
  ASSERT_EQ(Process(id, "again").status, BORVIK_OK);
  EXPECT_TRUE(TakePortPosts().empty());
  ASSERT_EQ(api().borvik_set_event_port(ctx_, const_cast<borvik_event_port_api_t*>(&kPortApi), 42), BORVIK_OK);
  server_.Enqueue(TextReply({"loud"}));
  ASSERT_EQ(Process(id, "third").status, BORVIK_OK);
  const std::vector<PortPost> later = TakePortPosts();
  ASSERT_FALSE(later.empty());
  // If the first turn had 4 events, expected_sequence is now 5. Were dropped events not counted,
  // the third turn would begin at 5 and the strict comparison would fail; with the silent turn
  // counted, it begins above that.
  EXPECT_GT(json::parse(later.front().text)["payload"]["sequence"].get<int64_t>(), expected_sequence)
      << "events dropped without a receiver still took their numbers";
}

// Runs through the argument checks of borvik_set_event_port. Context and port are checked before
// anything else, and the table is looked at only when the port is not 0.
TEST_F(CApiTest, EventPortArgumentsAreChecked) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  // Each of the three tables is a copy of the valid one with a single field changed, so a refusal
  // can be traced to that field.
  borvik_event_port_api_t other_major = kPortApi;
  other_major.major_version = BORVIK_EVENT_PORT_API_MAJOR + 1;
  borvik_event_port_api_t no_post = kPortApi;
  no_post.post_string = nullptr;
  // A higher minor version is accepted while a different major version is not, so a host with a
  // newer minor version can still connect.
  borvik_event_port_api_t later_minor = kPortApi;
  later_minor.minor_version = BORVIK_EVENT_PORT_API_MINOR + 3;
  struct Case {
    const char* name;
    borvik_context* ctx;
    void* api_data;
    int64_t port;
    int32_t expected;
  };
  // The first two rows pass a table that the later rows show to be acceptable, so only the context
  // or the port can be the cause of the refusal. The last row also leaves the context with port
  // mode switched off.
  const std::vector<Case> cases = {
      {"null context", nullptr, &later_minor, 1, BORVIK_INVALID_ARGUMENT},
      {"negative port", ctx_, &later_minor, -1, BORVIK_INVALID_ARGUMENT},
      {"no table", ctx_, nullptr, 1, BORVIK_INVALID_ARGUMENT},
      {"other major version", ctx_, &other_major, 1, BORVIK_INVALID_ARGUMENT},
      {"no post function", ctx_, &no_post, 1, BORVIK_INVALID_ARGUMENT},
      {"later minor version", ctx_, &later_minor, 1, BORVIK_OK},
      {"port 0 needs no table", ctx_, nullptr, 0, BORVIK_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(api().borvik_set_event_port(c.ctx, c.api_data, c.port), c.expected) << c.name;
}

// Follows the ownership of delivered records. A record belongs to the context that delivered it
// until the host frees it or port mode is chosen; a change from one handler to another does not
// touch it.
TEST_F(CApiTest, HeldRecordsAreReleasedByModeChangesAndOnlyOnce) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_, /*keep_records=*/true);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  server_.Enqueue(TextReply({"one"}));
  ASSERT_EQ(Process(id, "go").status, BORVIK_OK);
  std::vector<const borvik_agent_event_t*> records = sink.records();
  // The first record is freed twice, the second is freed after the handler changes, the third is
  // offered to another context, and the rest go through the final loop. Fewer than four would
  // leave one of these steps without a record.
  ASSERT_GE(records.size(), 4u);

  // A record stays readable until released; released once, it is no longer held.
  EXPECT_STREQ(records[0]->event_type, "agent.stream_event");
  // Compares the record's memory now with the copy the sink took at delivery, which shows that the
  // payload has not been reused since.
  EXPECT_EQ(std::string(records[0]->payload), sink.events()[0].payload);
  EXPECT_EQ(api().borvik_free_event(ctx_, records[0]), BORVIK_OK);
  // The context no longer holds this pointer, so FreeRecord returns false and the shell turns that
  // into the status code. A second release is thus answered, not carried out.
  EXPECT_EQ(api().borvik_free_event(ctx_, records[0]), BORVIK_INVALID_ARGUMENT);
  EXPECT_EQ(api().borvik_free_event(ctx_, nullptr), BORVIK_INVALID_ARGUMENT);
  // The null context is refused before the record is looked at, so the second record is still held
  // and can be freed further down.
  EXPECT_EQ(api().borvik_free_event(nullptr, records[1]), BORVIK_INVALID_ARGUMENT);

  // Records delivered to one handler stay held when another handler takes over.
  CallbackSink next(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &next), BORVIK_OK);
  EXPECT_EQ(api().borvik_free_event(ctx_, records[1]), BORVIK_OK);
  // Drops the two pointers already released. From here on, records[0] is the third record
  // delivered.
  records.erase(records.begin(), records.begin() + 2);

  // Another context does not hold this context's records.
  borvik_context* other = nullptr;
  {
    OutputCapture capture;
    other = api().borvik_init("other", (dir_ / "other").c_str(), nullptr, nullptr);
  }
  ASSERT_NE(other, nullptr);
  // The refusal must have no effect on the owner either: this record is still among those that the
  // port change releases below.
  EXPECT_EQ(api().borvik_free_event(other, records[0]), BORVIK_INVALID_ARGUMENT);
  EXPECT_EQ(api().borvik_free(other), BORVIK_OK);

  // Choosing port mode releases every record still held.
  ASSERT_EQ(api().borvik_set_event_port(ctx_, const_cast<borvik_event_port_api_t*>(&kPortApi), 5), BORVIK_OK);
  // The pointers are only handed over, not read, since their memory is gone. Every one being
  // refused shows that the port change released them all.
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(api().borvik_free_event(ctx_, records[i]), BORVIK_INVALID_ARGUMENT) << i;
  }
  TakePortPosts();
}

// A handler that holds the first text delta until the test lets it go, then reads its record.
struct GatedHandler {
  // Guards the fields below, which the delivering thread and the test thread both use.
  std::mutex mutex;
  // Serves both directions: the handler signals that it is holding, the test signals that it may
  // go on. Each side therefore waits with a condition of its own and not for a bare wake-up.
  std::condition_variable changed;
  bool holding = false;
  bool released = false;
  std::string read_after_release;

  // Static, so that it can be passed as a plain C function pointer; the object arrives through
  // user_data.
  static void Handle(const borvik_agent_event_t* event, void* user_data) {
    auto* self = static_cast<GatedHandler*>(user_data);
    // Events other than text deltas return before the lock is taken, so the turn passes through
    // its opening events undisturbed.
    if (std::string(event->payload).find("\"text_delta\"") == std::string::npos) return;
    std::unique_lock<std::mutex> lock(self->mutex);
    // Only the first delta is held. Later ones return at once, or a reply in several pieces would
    // stop here again.
    if (self->holding || self->released) return;
    self->holding = true;
    self->changed.notify_all();
    // Waiting gives up the mutex, which is what lets the test take it and set released.
    self->changed.wait(lock, [self] { return self->released; });
    self->read_after_release = event->payload;  // must still be readable: this call has not returned yet
  }
};

// The handler is stopped in the middle of a delivery while the test switches to port mode. The
// record in its hands has to stay readable until the handler returns, even though the switch
// releases the others.
TEST_F(CApiTest, ARecordBeingHandledSurvivesAModeChange) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  GatedHandler gate;
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &GatedHandler::Handle, &gate), BORVIK_OK);
  server_.Enqueue(TextReply({"kept"}));
  Turn turn;
  // The turn needs a thread of its own, because the handler blocks inside the delivery and Process
  // does not return until it is let go.
  std::thread worker([&] { turn = Process(id, "go"); });
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.holding; }));
  }
  // Port mode releases every held record, but not the one a handler is reading now.
  ASSERT_EQ(api().borvik_set_event_port(ctx_, const_cast<borvik_event_port_api_t*>(&kPortApi), 9), BORVIK_OK);
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    // Set under the mutex, so the change cannot slip in between the handler's check and its going
    // to sleep, where the wake-up would be lost.
    gate.released = true;
  }
  gate.changed.notify_all();
  // After the join the worker no longer writes, so turn and read_after_release can be read without
  // the lock.
  worker.join();
  EXPECT_EQ(turn.status, BORVIK_OK);
  EXPECT_THAT(gate.read_after_release, HasSubstr(R"("delta":{"text":"kept"})"));
  TakePortPosts();
}

// A null handler ends callback mode. Records the host still held are released with it, and events
// of later turns have nowhere to go.
TEST_F(CApiTest, ClearingTheHandlerReleasesRecordsAndDropsLaterEvents) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_, /*keep_records=*/true);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  server_.Enqueue(TextReply({"one"}));
  ASSERT_EQ(Process(id, "go").status, BORVIK_OK);
  const size_t delivered = sink.size();

  int32_t status = 99;
  // The user pointer is still passed; it is the null handler alone that clears the receiver.
  const std::string err = StderrOf([&] { status = api().borvik_set_event_handler(ctx_, nullptr, &sink); });
  EXPECT_EQ(status, BORVIK_OK);
  EXPECT_THAT(err, HasSubstr("[info] Event handler cleared"));
  EXPECT_EQ(api().borvik_free_event(ctx_, sink.records().back()), BORVIK_INVALID_ARGUMENT);

  server_.Enqueue(TextReply({"two"}));
  ASSERT_EQ(Process(id, "again").status, BORVIK_OK);
  EXPECT_EQ(sink.size(), delivered) << "no receiver: events are dropped";
}

// A tool's progress text reaches the host under two event types: first as agent.tool.text_delta,
// then as a stream event. Neither copy may take a number, or hosts that check the sequence would
// see gaps among the numbered events.
TEST_F(CApiTest, McpProgressTextsArriveTwiceWithoutSequenceNumbers) {
  // These peers need tools that not every machine has, so the test is skipped with the reason
  // rather than failed.
  if (const std::string why = borvik::testing::McpPeersMissingReason(); !why.empty()) GTEST_SKIP() << why;
  NodeHttpMcpPeer peer("sse");  // reports progress before each result
  ASSERT_TRUE(peer.ok()) << peer.error();
  InitWithModel();
  const json service{{"name", "peer"}, {"type", "sse"}, {"url", peer.url()}};
  ASSERT_EQ(api().borvik_mcp_register_service(ctx_, service.dump().c_str()), BORVIK_OK);
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  // The first scripted answer asks for the tool, the second closes the turn once the result is
  // back. The tool is addressed through the service's registered name, "peer".
  server_.Enqueue(ToolCallReply("call_p", "mcp__peer__count__to", json{{"n", 2}}));
  server_.Enqueue(TextReply({"counted"}));

  const Turn turn = Process(id, "count");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "counted");

  const std::vector<ReceivedEvent> events = sink.events();
  std::vector<int64_t> sequences;
  size_t progress = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const ReceivedEvent& event = events[i];
    ExpectCanonical(event.payload);
    if (event.type != "agent.tool.text_delta") {
      // Collects the numbers of ordinary events. The stream copy of a progress text is left out
      // here, since it carries no number to collect.
      if (event.parsed.value("type", "") != "tool_text_delta") sequences.push_back(event.parsed["sequence"]);
      continue;
    }
    ++progress;
    EXPECT_FALSE(event.parsed.contains("sequence"));
    EXPECT_FALSE(event.parsed.contains("type"));
    EXPECT_EQ(event.parsed.value("sessionId", ""), id);
    EXPECT_EQ(event.parsed.value("tool_call_id", ""), "call_p");
    // Then the same payload as a stream event of its own kind, still without a number.
    ASSERT_LT(i + 1, events.size());
    // The copy must equal the first event with just the type added. Comparing whole objects also
    // rules out a sequence member in the copy.
    json expected = event.parsed;
    expected["type"] = "tool_text_delta";
    EXPECT_EQ(events[i + 1].type, "agent.stream_event");
    EXPECT_EQ(events[i + 1].parsed, expected);
  }
  // The tool was asked to count to 2 and reports once for each step; the stream copies are not
  // counted here.
  EXPECT_EQ(progress, 2u);
  for (size_t i = 0; i < sequences.size(); ++i) {
    EXPECT_EQ(sequences[i], static_cast<int64_t>(i) + 1) << "progress texts take no numbers";
  }
}

// ---- status codes ------------------------------------------------------------------------------------------

TEST_F(CApiTest, NullArgumentsAreRefusedBeforeAnythingHappens) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const Api& a = api();
  // Valid targets for results, so that in the rows using them the refusal must come from the
  // argument the row leaves out.
  char* out = nullptr;
  borvik_agent_response_t response{};
  const std::vector<std::pair<const char*, std::function<int32_t(borvik_context*)>>> calls = {
      {"set_event_handler", [&](borvik_context* c) { return a.borvik_set_event_handler(c, nullptr, nullptr); }},
      {"session_create", [&](borvik_context* c) { return a.borvik_session_create(c, "n", nullptr, nullptr); }},
      {"session_destroy", [&](borvik_context* c) { return a.borvik_session_destroy(c, nullptr); }},
      {"session_rename", [&](borvik_context* c) { return a.borvik_session_rename(c, "s", nullptr); }},
      {"session_list", [&](borvik_context* c) { return a.borvik_session_list(c, nullptr); }},
      {"session_get_history", [&](borvik_context* c) { return a.borvik_session_get_history(c, nullptr, 0, &out); }},
      {"session_get_history_preview",
       [&](borvik_context* c) { return a.borvik_session_get_history_preview(c, "s", 0, 1, nullptr); }},
      {"session_get_tool_input",
       [&](borvik_context* c) { return a.borvik_session_get_tool_input(c, "s", nullptr, &out); }},
      {"process_message/session",
       [&](borvik_context* c) {
         // Only the session id is left out here; the next two rows leave out the model and then
         // the response record. The two nulls before the record appear in all three rows and are
         // not what is tested.
         return a.borvik_session_process_message(c, nullptr, "m", "x", nullptr, nullptr, &response);
       }},
      {"process_message/model",
       [&](borvik_context* c) {
         return a.borvik_session_process_message(c, "s", "m", nullptr, nullptr, nullptr, &response);
       }},
      {"process_message/record",
       [&](borvik_context* c) {
         return a.borvik_session_process_message(c, "s", "m", "x", nullptr, nullptr, nullptr);
       }},
      {"session_stop", [&](borvik_context* c) { return a.borvik_session_stop(c, nullptr); }},
      {"session_set_approval", [&](borvik_context* c) { return a.borvik_session_set_approval(c, "s", nullptr, 0); }},
      {"session_set_tool_user_response",
       [&](borvik_context* c) { return a.borvik_session_set_tool_user_response(c, "s", "t", nullptr); }},
      {"automation_add/empty schedule",
       [&](borvik_context* c) { return a.borvik_automation_add(c, "n", "", "p", nullptr, "/w", &out); }},
      {"automation_add/no prompt",
       [&](borvik_context* c) { return a.borvik_automation_add(c, "n", "* * * * *", nullptr, nullptr, "/w", &out); }},
      {"automation_add/empty folder",
       [&](borvik_context* c) { return a.borvik_automation_add(c, "n", "* * * * *", "p", nullptr, "", &out); }},
      {"automation_remove", [&](borvik_context* c) { return a.borvik_automation_remove(c, ""); }},
      {"automation_list", [&](borvik_context* c) { return a.borvik_automation_list(c, nullptr); }},
      {"automation_list_sessions", [&](borvik_context* c) { return a.borvik_automation_list_sessions(c, nullptr); }},
      {"automation_update",
       [&](borvik_context* c) {
         // The empty id is the reason for refusal. Nulls for the other texts are acceptable and
         // mean "leave as it is", as the update in the automation test relies on.
         return a.borvik_automation_update(c, "", nullptr, nullptr, nullptr, nullptr, nullptr, true);
       }},
      {"set_model_config", [&](borvik_context* c) { return a.borvik_set_model_config(c, nullptr); }},
      {"mcp_register_service", [&](borvik_context* c) { return a.borvik_mcp_register_service(c, ""); }},
      {"skills_list", [&](borvik_context* c) { return a.borvik_skills_list(c, nullptr); }},
      {"skill_add", [&](borvik_context* c) { return a.borvik_skill_add(c, ""); }},
      {"skill_remove", [&](borvik_context* c) { return a.borvik_skill_remove(c, nullptr); }},
      {"skill_set_enabled", [&](borvik_context* c) { return a.borvik_skill_set_enabled(c, "", 1); }},
      {"plugins_list", [&](borvik_context* c) { return a.borvik_plugins_list(c, nullptr); }},
      {"plugin_add", [&](borvik_context* c) { return a.borvik_plugin_add(c, "", "/p"); }},
      {"plugin_remove", [&](borvik_context* c) { return a.borvik_plugin_remove(c, ""); }},
      {"plugin_set_enabled", [&](borvik_context* c) { return a.borvik_plugin_set_enabled(c, nullptr, 1); }},
      {"plugin_set_skill_enabled", [&](borvik_context* c) { return a.borvik_plugin_set_skill_enabled(c, "p", "", 1); }},
      {"plugin_set_mcp_server_enabled",
       [&](borvik_context* c) { return a.borvik_plugin_set_mcp_server_enabled(c, "", "s", 1); }},
  };
  std::string err = StderrOf([&] {
    for (const auto& [name, call] : calls) {
      if (call(ctx_) != BORVIK_INVALID_ARGUMENT) std::printf("FAILED %s\n", name);
    }
  });
  // The same list once more without a context, where each function has to refuse before it uses
  // the handle.
  for (const auto& [name, call] : calls) EXPECT_EQ(call(nullptr), BORVIK_INVALID_ARGUMENT) << name;
  const std::vector<std::pair<const char*, std::function<int32_t()>>> null_context_only = {
      {"free_event", [&] { return a.borvik_free_event(nullptr, nullptr); }},
      {"session_stop_all", [&] { return a.borvik_session_stop_all(nullptr); }},
      {"automation_start", [&] { return a.borvik_automation_start(nullptr); }},
      {"automation_stop", [&] { return a.borvik_automation_stop(nullptr); }},
      {"set_python_binary", [&] { return a.borvik_set_python_binary(nullptr, 0, "", "", ""); }},
      {"set_node_binary", [&] { return a.borvik_set_node_binary(nullptr, 0, "", "", ""); }},
      {"skills_reload", [&] { return a.borvik_skills_reload(nullptr); }},
      {"plugins_reload", [&] { return a.borvik_plugins_reload(nullptr); }},
  };
  for (const auto& [name, call] : null_context_only) EXPECT_EQ(call(), BORVIK_INVALID_ARGUMENT) << name;
  EXPECT_THAT(err, Not(HasSubstr("FAILED"))) << err;
  EXPECT_THAT(err, Not(HasSubstr("SDK Error"))) << "argument checks log nothing";
}

// Checks which status code each engine error becomes and that its reason is logged. These calls
// pass the argument checks and fail inside the engine, which is why they write an "SDK Error"
// line.
TEST_F(CApiTest, SessionFunctionsMapEngineErrorsToTheirCodes) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  dir_.WriteFile("a-file", "x");
  const Api& a = api();
  char* out = nullptr;
  // Starts with all members zero, so a null content after the table shows that the failed turns
  // wrote nothing into it.
  borvik_agent_response_t response{};
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t expected;
    std::string log;  // expected on standard error; empty: anything
  };
  // The byte 0xff occurs nowhere in UTF-8, and 0xc3 begins a two-byte character whose second byte
  // is absent here, so both kinds of broken text are covered. An empty session id, unlike a null
  // one, is looked up and reported as not found.
  const std::vector<Case> cases = {
      {"destroy unknown", [&] { return a.borvik_session_destroy(ctx_, "nope"); }, BORVIK_INVALID_ARGUMENT,
       "SDK Error: Session not found: nope"},
      {"rename unknown", [&] { return a.borvik_session_rename(ctx_, "nope", "n"); }, BORVIK_INVALID_ARGUMENT,
       "SDK Error: Session not found: nope"},
      {"rename to bytes that are not UTF-8", [&] { return a.borvik_session_rename(ctx_, id.c_str(), "bad\xff"); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: "},
      {"create with a name that is not UTF-8",
       [&] { return a.borvik_session_create(ctx_, "bad\xc3", nullptr, &out); }, BORVIK_INVALID_ARGUMENT,
       "SDK Error: Session display name is not valid UTF-8"},
      {"create in a folder whose name is not UTF-8",
       [&] { return a.borvik_session_create(ctx_, "n", (dir_.path().string() + "/bad\xff").c_str(), &out); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Session workspace path is not valid UTF-8"},
      {"create inside a file",
       [&] { return a.borvik_session_create(ctx_, "n", (dir_ / "a-file").c_str(), &out); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Failed to create session workspace: "},
      {"history of unknown", [&] { return a.borvik_session_get_history(ctx_, "nope", 0, &out); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Session not found: nope"},
      {"process with an empty id",
       [&] { return a.borvik_session_process_message(ctx_, "", "m", kModel, nullptr, nullptr, &response); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Session not found: "},
      {"process with an unknown model",
       [&] { return a.borvik_session_process_message(ctx_, id.c_str(), "m", "nobody/none", "", "", &response); },
       BORVIK_ENGINE_ERROR, "SDK Error: "},
      {"stop unknown", [&] { return a.borvik_session_stop(ctx_, "nope"); }, BORVIK_INVALID_ARGUMENT,
       "SDK Error: Session not found: nope"},
      {"stop idle", [&] { return a.borvik_session_stop(ctx_, id.c_str()); }, BORVIK_OK, ""},
      {"stop all", [&] { return a.borvik_session_stop_all(ctx_); }, BORVIK_OK, ""},
      {"approval unknown session", [&] { return a.borvik_session_set_approval(ctx_, "nope", "c", 0); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Session not found: nope"},
      {"approval nothing pending", [&] { return a.borvik_session_set_approval(ctx_, id.c_str(), "c1", 0); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: No pending approval request for tool_call_id c1"},
      {"answer unknown session", [&] { return a.borvik_session_set_tool_user_response(ctx_, "nope", "c", "r"); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Session not found: nope"},
      {"answer nothing pending",
       [&] { return a.borvik_session_set_tool_user_response(ctx_, id.c_str(), "c2", "r"); }, BORVIK_INVALID_ARGUMENT,
       "SDK Error: No pending tool user input request for tool_call_id c2"},
  };
  for (const Case& c : cases) {
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = c.call(); });
    EXPECT_EQ(status, c.expected) << c.name << "\n" << err;
    if (!c.log.empty()) {
      EXPECT_THAT(err, HasSubstr(c.log)) << c.name;
    }
  }
  EXPECT_EQ(response.content, nullptr) << "a failed turn leaves the record untouched";

  // The second call finds the session gone and is refused like any unknown id.
  ASSERT_EQ(a.borvik_session_destroy(ctx_, id.c_str()), BORVIK_OK);
  EXPECT_EQ(a.borvik_session_destroy(ctx_, id.c_str()), BORVIK_INVALID_ARGUMENT);
}

TEST_F(CApiTest, SessionsAreCreatedRenamedAndListed) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  char* out = nullptr;
  ASSERT_EQ(api().borvik_session_list(ctx_, &out), BORVIK_OK);
  EXPECT_EQ(Take(out), R"({"sessions":[]})");

  char* raw_id = nullptr;
  // A session needs neither a name nor a folder: the workspace then falls back to the one the
  // context was started with.
  ASSERT_EQ(api().borvik_session_create(ctx_, nullptr, nullptr, &raw_id), BORVIK_OK);
  const std::string id = Take(raw_id);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "work")) << "the context's workspace, made on demand";
  ASSERT_EQ(api().borvik_session_rename(ctx_, id.c_str(), "Akte Müller"), BORVIK_OK);
  ASSERT_EQ(api().borvik_session_list(ctx_, &out), BORVIK_OK);
  const std::string list = Take(out);
  ExpectCanonical(list);
  const json entry = json::parse(list)["sessions"][0];
  EXPECT_EQ(entry["sessionId"], id);
  EXPECT_EQ(entry["displayName"], "Akte Müller");
  // The status of a session that has not had a turn yet.
  EXPECT_EQ(entry["status"], "pending");
  EXPECT_EQ(entry["workspaceDir"], (dir_ / "work").string());
  EXPECT_EQ(entry["model"], "");
  EXPECT_EQ(entry["expertId"], "");
  // Only the kind of value is checked, since the time differs from run to run.
  EXPECT_TRUE(entry["updatedAt"].is_number_integer());
  // The six members compared above and updatedAt. A new member changes what hosts receive and has
  // to be entered here as well.
  EXPECT_EQ(entry.size(), 7u);
}

// Writes a transcript by hand and reads it back through the history call. Lines that are not part
// of the visible conversation are filtered out first, and the limit then counts what is left.
TEST_F(CApiTest, HistoryLeavesOutHiddenLinesAndAppliesTheLimit) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const std::string id = NewSession(dir_ / "case-17");
  // Eight lines, of which four remain. The tombstone withdraws a1 and is itself hidden, as are the
  // attachment and the system line, which leaves u1, a0, u2 and a2. Here a0 calls the tool and u2
  // carries its result.
  const std::vector<json> lines = {
      {{"type", "user"}, {"uuid", "u1"}, {"message", {{"role", "user"}, {"content", "first"}}}},
      {{"type", "assistant"},
       {"uuid", "a1"},
       {"message", {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", "withdrawn"}}})}}}},
      {{"type", "tombstone"}, {"uuid", "t1"}, {"targetUuid", "a1"}},
      {{"type", "attachment"}, {"uuid", "at1"}, {"attachment", {{"type", "skill_listing"}, {"data", json::object()}}}},
      {{"type", "system"}, {"uuid", "s1"}, {"subtype", "content_replacement"}, {"content", "x"}},
      {{"type", "assistant"},
       {"uuid", "a0"},
       {"message",
        {{"role", "assistant"},
         {"content", json::array({{{"type", "tool_use"}, {"id", "c1"}, {"name", "Read"}, {"input", json::object()}}})}}}},
      {{"type", "user"},
       {"uuid", "u2"},
       {"message",
        {{"role", "user"},
         {"content",
          json::array({{{"type", "tool_result"}, {"tool_use_id", "c1"}, {"content", "r"}, {"is_error", false}}})}}}},
      {{"type", "assistant"},
       {"uuid", "a2"},
       {"message", {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", "done"}}})}}}},
  };
  std::ofstream transcript(base() / "projects" / "case-17" / (id + ".jsonl"));
  for (const json& line : lines) transcript << line.dump() << "\n";
  // Closing writes out what the stream still buffers; otherwise the engine could find the file
  // incomplete.
  transcript.close();

  auto uuids = [&](int32_t limit) {
    char* out = nullptr;
    EXPECT_EQ(api().borvik_session_get_history(ctx_, id.c_str(), limit, &out), BORVIK_OK);
    std::vector<std::string> result;
    for (const json& line : json::parse(Take(out))) {
      // The lines written above contain no session id, so the call has to add it to each one.
      EXPECT_EQ(line.value("sessionId", ""), id);
      result.push_back(line.value("uuid", ""));
    }
    return result;
  };
  // Zero and negative limits both mean "no limit".
  EXPECT_EQ(uuids(-1), (std::vector<std::string>{"u1", "a0", "u2", "a2"}));
  EXPECT_EQ(uuids(0), (std::vector<std::string>{"u1", "a0", "u2", "a2"}));
  EXPECT_EQ(uuids(3), (std::vector<std::string>{"a0", "u2", "a2"}));
  // The last two lines are u2 and a2. The call a0 that u2 answers lies outside the limit, so u2 is
  // dropped and one line comes back although two were allowed.
  EXPECT_EQ(uuids(2), (std::vector<std::string>{"a2"})) << "a leading tool result without its call is dropped";
  EXPECT_EQ(uuids(1), (std::vector<std::string>{"a2"}));
}

// Covers the documents given to the model, runtime and MCP functions. A model document that cannot
// be read gives BORVIK_INVALID_CONFIG, whereas an unreadable MCP document gives
// BORVIK_INVALID_ARGUMENT, so hosts cannot expect one code for both.
TEST_F(CApiTest, ConfigurationFunctionsCheckTheirDocuments) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const Api& a = api();
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t expected;
    std::string log;  // expected on standard error; empty: no "SDK Error" at all
    // Has a default so that most rows can leave it out; the empty text then adds no requirement.
    std::string log_after = {};  // expected after `log`
  };
  const std::vector<Case> cases = {
      {"provider without an id", [&] { return a.borvik_set_model_config(ctx_, R"({"baseUrl":"http://x"})"); },
       BORVIK_INVALID_ARGUMENT, ""},
      {"provider id from its name", [&] { return a.borvik_set_model_config(ctx_, R"({"provider":"openai"})"); },
       BORVIK_OK, "Model provider updated: id=openai, models=0"},
      {"provider that is not JSON", [&] { return a.borvik_set_model_config(ctx_, "{oops"); }, BORVIK_INVALID_CONFIG,
       "SDK Error: [json.exception.parse_error"},
      {"empty provider document", [&] { return a.borvik_set_model_config(ctx_, ""); }, BORVIK_INVALID_CONFIG,
       "SDK Error: "},
      {"provider key of the wrong type",
       [&] { return a.borvik_set_model_config(ctx_, R"({"id":"x","timeout":"30"})"); },
       BORVIK_INVALID_CONFIG, "SDK Error: [json.exception.type_error"},
      {"system python with nothing set", [&] { return a.borvik_set_python_binary(ctx_, 1, nullptr, nullptr, nullptr); },
       BORVIK_OK, "Python binary config updated: type=system, version=(default), path=(auto), venv_dir=(none)"},
      {"managed node", [&] { return a.borvik_set_node_binary(ctx_, 0, "20", "/opt/node/bin/node", "/w"); }, BORVIK_OK,
       "Node.js binary config updated: type=managed, version=20, path=/opt/node/bin/node, workspace_dir=/w"},
      {"mcp not an object", [&] { return a.borvik_mcp_register_service(ctx_, "[1]"); }, BORVIK_INVALID_ARGUMENT,
       "SDK Error: MCP service configuration must be a JSON object"},
      {"mcp without a name", [&] { return a.borvik_mcp_register_service(ctx_, R"({"url":"http://x"})"); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: MCP service configuration missing required 'name' field"},
      {"mcp type compared exactly",
       [&] { return a.borvik_mcp_register_service(ctx_, R"({"name":"s","type":"HTTP","url":"http://x"})"); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Unsupported MCP service transport type: HTTP"},
      {"mcp http without url", [&] { return a.borvik_mcp_register_service(ctx_, R"({"name":"s","type":"sse"})"); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: HTTP MCP service configuration missing required 'url' field"},
      {"mcp stdio without command",
       [&] { return a.borvik_mcp_register_service(ctx_, R"({"name":"s","type":"stdio"})"); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Stdio MCP service configuration missing required 'command' field"},
      {"mcp timeout as text",
       [&] { return a.borvik_mcp_register_service(ctx_, R"({"name":"s","url":"http://x","timeout":"5"})"); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Invalid JSON in MCP service config: [json.exception.type_error"},
      {"mcp service that cannot be started",
       [&] {
         // A service whose program does not exist is still registered. The failed discovery is
         // only a warning, so the host sees success and has to look at the log to learn that no
         // tools were found.
         return a.borvik_mcp_register_service(
             ctx_, R"({"name":"gone","type":"stdio","command":"/nonexistent/mcp-server","deferred":true})");
       },
       BORVIK_OK,
       "[warning] Failed to discover tools for MCP service 'gone': ",
       "MCP service registered successfully: name=gone, transport=stdio, deferred=true"},
      {"mcp defer_tools overrides deferred",
       [&] {
         // Both keys are present and contradict each other; the log has to show defer_tools as the
         // winner. The name is the one registered by the row above, so registering a name again is
         // accepted too.
         return a.borvik_mcp_register_service(
             ctx_, R"({"name":"gone","type":"stdio","command":"/nonexistent/mcp-server","deferred":true,)"
                   R"("defer_tools":false})");
       },
       BORVIK_OK, "MCP service registered successfully: name=gone, transport=stdio, deferred=false"},
  };
  for (const Case& c : cases) {
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = c.call(); });
    EXPECT_EQ(status, c.expected) << c.name << "\n" << err;
    // In this table an empty expectation is a check of its own: the call must not log an engine
    // error at all.
    if (c.log.empty()) {
      EXPECT_THAT(err, Not(HasSubstr("SDK Error"))) << c.name;
    } else {
      EXPECT_TRUE(InOrder(err, {c.log, c.log_after})) << c.name << "\n" << err;
    }
  }
}

TEST_F(CApiTest, AutomationJobsAreAddedUpdatedListedAndRemoved) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const Api& a = api();
  char* out = nullptr;
  ASSERT_EQ(a.borvik_automation_list(ctx_, &out), BORVIK_OK);
  EXPECT_EQ(Take(out), R"({"count":0,"jobs":[]})");
  ASSERT_EQ(a.borvik_automation_list_sessions(ctx_, &out), BORVIK_OK);
  EXPECT_EQ(Take(out), R"({"sessions":[]})");

  // 102 bytes of three-byte characters: the name made from them is 13 characters, 39 bytes.
  std::string prompt;
  // Every character takes three bytes, so a cut at a byte position that is not a multiple of three
  // would split one and leave text that is not UTF-8. The 39 bytes expected below are exactly 13
  // whole characters.
  for (int i = 0; i < 34; ++i) prompt += "€";
  char* raw_id = nullptr;
  // No name and no model are given: the name is then made from the prompt, and the model appears
  // in the listing as an empty string.
  ASSERT_EQ(a.borvik_automation_add(ctx_, nullptr, "0 9 * * 1", prompt.c_str(), nullptr, (dir_ / "w").c_str(), &raw_id),
            BORVIK_OK);
  const std::string id = Take(raw_id);
  EXPECT_THAT(id, StartsWith("automation-"));

  // Null texts leave the stored values alone, so this only switches the job off. The schedule and
  // the folder checked below have to be the ones from the add call.
  ASSERT_EQ(a.borvik_automation_update(ctx_, id.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, false),
            BORVIK_OK);
  ASSERT_EQ(a.borvik_automation_list(ctx_, &out), BORVIK_OK);
  const std::string list = Take(out);
  ExpectCanonical(list);
  const json job = json::parse(list)["jobs"][0];
  EXPECT_EQ(json::parse(list)["count"], 1);
  EXPECT_EQ(job["id"], id);
  EXPECT_EQ(job["name"].get<std::string>().size(), 39u);
  EXPECT_EQ(job["model"], "");
  EXPECT_EQ(job["schedule"], "0 9 * * 1");
  EXPECT_EQ(job["workspace_dir"], (dir_ / "w").string());
  EXPECT_EQ(job["enabled"], false);

  int32_t update_unknown = 99;
  int32_t remove_unknown = 99;
  int32_t add_not_utf8 = 99;
  int32_t update_not_utf8 = 99;
  std::string err = StderrOf([&] {
    update_unknown = a.borvik_automation_update(ctx_, "automation-0", "n", nullptr, nullptr, nullptr, nullptr, true);
    remove_unknown = a.borvik_automation_remove(ctx_, "automation-0");
    // The last two bytes are the start of a three-byte character that breaks off. They stand in
    // the prompt, from which the name would be made as well.
    add_not_utf8 = a.borvik_automation_add(ctx_, nullptr, "* * * * *", "bad\xe2\x82", nullptr, "/w", &raw_id);
    update_not_utf8 = a.borvik_automation_update(ctx_, id.c_str(), "bad\xff", nullptr, nullptr, nullptr, nullptr, true);
  });
  EXPECT_EQ(update_unknown, BORVIK_INVALID_ARGUMENT);
  EXPECT_EQ(remove_unknown, BORVIK_INVALID_ARGUMENT);
  EXPECT_EQ(add_not_utf8, BORVIK_INVALID_ARGUMENT) << "a job that is not UTF-8 would break every later listing";
  EXPECT_EQ(update_not_utf8, BORVIK_INVALID_ARGUMENT);
  EXPECT_THAT(err, HasSubstr("Automation job not found for update via C API: automation-0"));
  EXPECT_THAT(err, HasSubstr("Automation job not found for removal via C API: automation-0"));
  EXPECT_THAT(err, HasSubstr("SDK Error: Automation job texts must be valid UTF-8"));

  // Starting a running scheduler and stopping a stopped one both count as success, so hosts need
  // not keep track of its state.
  EXPECT_EQ(a.borvik_automation_start(ctx_), BORVIK_OK);
  EXPECT_EQ(a.borvik_automation_start(ctx_), BORVIK_OK);
  EXPECT_EQ(a.borvik_automation_stop(ctx_), BORVIK_OK);
  EXPECT_EQ(a.borvik_automation_stop(ctx_), BORVIK_OK);
  EXPECT_EQ(a.borvik_automation_remove(ctx_, id.c_str()), BORVIK_OK);
  ASSERT_EQ(a.borvik_automation_list(ctx_, &out), BORVIK_OK);
  EXPECT_EQ(Take(out), R"({"count":0,"jobs":[]})");
}

// Follows a scheduled run from its start to its session. The run's events share the context's
// counter with the agent's events, and its session is listed with the automation sessions for as
// long as the job exists.
TEST_F(CApiTest, AutomationRunsAreNumberedAndTheirSessionsListedApart) {
  InitWithModel();
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  // A slow machine may start a second run before the job is switched off; it finds an answer too.
  for (int i = 0; i < 3; ++i) server_.Enqueue(TextReply({"report written"}));
  char* raw_id = nullptr;
  // Six fields: every second, so the run starts as soon as the scheduler does.
  ASSERT_EQ(api().borvik_automation_add(ctx_, "Daily", "* * * * * *", "write the report", kModel,
                                        (dir_ / "auto").c_str(), &raw_id),
            BORVIK_OK);
  const std::string job = Take(raw_id);
  ASSERT_EQ(api().borvik_automation_start(ctx_), BORVIK_OK);
  // Looks for the final event up to 100 times, 50 milliseconds apart, so it gives up after about 5
  // seconds and returns a null value.
  const json finished = [&] {
    for (int i = 0; i < 100; ++i) {
      for (const ReceivedEvent& event : sink.events()) {
        if (event.type == "automation.run_finished") return event.parsed;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return json();
  }();
  // The job is switched off and the scheduler stopped before the result is judged, so a failed
  // assertion does not leave a job behind that runs every second.
  ASSERT_EQ(api().borvik_automation_update(ctx_, job.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, false),
            BORVIK_OK);
  ASSERT_EQ(api().borvik_automation_stop(ctx_), BORVIK_OK);
  ASSERT_FALSE(finished.is_null());
  EXPECT_EQ(finished.value("status", ""), "completed");
  const std::string session = finished.value("sessionId", "");

  // Automation events are numbered with the agent's events, in one sequence.
  const std::vector<ReceivedEvent> events = sink.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().type, "automation.run_started");
  std::vector<int64_t> sequences;
  for (const ReceivedEvent& event : events) sequences.push_back(event.parsed["sequence"].get<int64_t>());
  // Sorted first, since the order of arrival is not what is tested. With n distinct numbers, a
  // smallest of 1 and a largest of n leave no room for a gap.
  std::sort(sequences.begin(), sequences.end());
  EXPECT_EQ(sequences.front(), 1);
  EXPECT_EQ(sequences.back(), static_cast<int64_t>(sequences.size()));

  char* out = nullptr;
  ASSERT_EQ(api().borvik_automation_list_sessions(ctx_, &out), BORVIK_OK);
  const json listed = json::parse(Take(out))["sessions"];
  ASSERT_GE(listed.size(), 1u);
  bool found = false;
  for (const json& entry : listed) {
    EXPECT_EQ(entry["automationId"], job);
    // One more than the seven members of an ordinary session entry: the id of the job is added.
    EXPECT_EQ(entry.size(), 8u);
    found = found || entry["sessionId"] == session;
  }
  EXPECT_TRUE(found) << listed.dump();
  ASSERT_EQ(api().borvik_session_list(ctx_, &out), BORVIK_OK);
  EXPECT_THAT(Take(out), Not(HasSubstr(session)));

  // Without its job the run's session is an ordinary session.
  ASSERT_EQ(api().borvik_automation_remove(ctx_, job.c_str()), BORVIK_OK);
  ASSERT_EQ(api().borvik_automation_list_sessions(ctx_, &out), BORVIK_OK);
  EXPECT_EQ(Take(out), R"({"sessions":[]})");
  ASSERT_EQ(api().borvik_session_list(ctx_, &out), BORVIK_OK);
  EXPECT_THAT(Take(out), HasSubstr(session));
}

TEST_F(CApiTest, SkillAndPluginFunctionsReportUnknownNames) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const Api& a = api();
  // Begins as a pointer to nothing usable, so the list function has to store its own result
  // without reading or freeing what was there.
  char* out = reinterpret_cast<char*>(1);
  ASSERT_EQ(a.borvik_skills_list(ctx_, &out), BORVIK_OK);
  EXPECT_EQ(Take(out), R"({"count":0,"directories":[],"directoryCount":0,"skills":[]})");
  ASSERT_EQ(a.borvik_plugins_list(ctx_, &out), BORVIK_OK);
  EXPECT_EQ(Take(out), R"({"count":0,"plugins":[]})");

  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t expected;
    std::string log;
  };
  const std::string missing = (dir_ / "no-skill").string();
  // With no skills and no plugins loaded, each name here is unknown. A plugin's skill or server is
  // reported as "plugin:name", which is what to search for in the log; reloading with nothing
  // loaded succeeds.
  const std::vector<Case> cases = {
      {"skill folder without SKILL.md", [&] { return a.borvik_skill_add(ctx_, missing.c_str()); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Failed to add skill directory: " + missing},
      {"skill folder not registered", [&] { return a.borvik_skill_remove(ctx_, missing.c_str()); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Skill directory not registered: " + missing},
      {"skill unknown", [&] { return a.borvik_skill_set_enabled(ctx_, "ghost", 0); }, BORVIK_INVALID_ARGUMENT,
       "SDK Error: Skill not found or ambiguous: ghost"},
      {"skills reload", [&] { return a.borvik_skills_reload(ctx_); }, BORVIK_OK, ""},
      {"plugin manifest unreadable", [&] { return a.borvik_plugin_add(ctx_, "{", nullptr); }, BORVIK_INVALID_ARGUMENT,
       "SDK Error: Failed to add plugin"},
      {"plugin unknown (remove)", [&] { return a.borvik_plugin_remove(ctx_, "ghost"); }, BORVIK_INVALID_ARGUMENT,
       "SDK Error: Plugin not found: ghost"},
      {"plugin unknown (enable)", [&] { return a.borvik_plugin_set_enabled(ctx_, "ghost", 1); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Plugin not found: ghost"},
      {"plugin skill unknown", [&] { return a.borvik_plugin_set_skill_enabled(ctx_, "ghost", "s", 1); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Plugin skill not found: ghost:s"},
      {"plugin server unknown", [&] { return a.borvik_plugin_set_mcp_server_enabled(ctx_, "ghost", "m", 1); },
       BORVIK_INVALID_ARGUMENT, "SDK Error: Plugin MCP server not found: ghost:m"},
      {"plugins reload", [&] { return a.borvik_plugins_reload(ctx_); }, BORVIK_OK,
       "Plugins reloaded: 0 enabled, 0 disabled, 0 errors"},
  };
  for (const Case& c : cases) {
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = c.call(); });
    EXPECT_EQ(status, c.expected) << c.name << "\n" << err;
    // Here an empty expectation means the log is not looked at, unlike in the table for the
    // configuration functions.
    if (!c.log.empty()) {
      EXPECT_THAT(err, HasSubstr(c.log)) << c.name;
    }
  }
}

// ---- turns from several threads ----------------------------------------------------------------------------

TEST_F(CApiTest, ApprovalFromAnotherThreadReleasesTheBlockedTurn) {
  // The turn blocks inside the library until the user decides, so the decision has to come in
  // through another thread. It can only work if the approval call does not wait for anything the
  // blocked turn holds.
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  TempDir elsewhere;  // outside the workspace, so writing there needs the user's approval
  const std::filesystem::path approved = elsewhere / "approved.txt";
  const std::filesystem::path denied = elsewhere / "denied.txt";
  server_.Enqueue(ToolCallReply("call_a", "Write", json{{"file_path", approved.string()}, {"content", "ja"}}));
  server_.Enqueue(ToolCallReply("call_d", "Write", json{{"file_path", denied.string()}, {"content", "nein"}}));
  server_.Enqueue(TextReply({"done"}));

  Turn turn;
  std::thread worker([&] { turn = Process(id, "write both"); });
  ASSERT_FALSE(sink.WaitFor({{"type", "approval"}, {"call_id", "call_a"}}).is_null());
  // A decision for a call that is not waiting is refused and must leave the real request pending,
  // so that the next line can still answer it.
  EXPECT_EQ(api().borvik_session_set_approval(ctx_, id.c_str(), "call_other", 0), BORVIK_INVALID_ARGUMENT);
  EXPECT_EQ(api().borvik_session_set_approval(ctx_, id.c_str(), "call_a", 0), BORVIK_OK);
  ASSERT_FALSE(sink.WaitFor({{"type", "approval"}, {"call_id", "call_d"}}).is_null());
  EXPECT_EQ(api().borvik_session_set_approval(ctx_, id.c_str(), "call_d", 7), BORVIK_OK) << "7 means deny";
  worker.join();

  ASSERT_EQ(turn.status, BORVIK_OK);
  // The denied write does not end the turn: the model is told, asked again, and gives its third
  // scripted answer.
  EXPECT_EQ(turn.content, "done");
  EXPECT_EQ(TempDir::ReadFile(approved), "ja");
  EXPECT_FALSE(std::filesystem::exists(denied));
}

// The same arrangement as for approvals, but with a text as the answer: the model's question
// blocks the turn until the host supplies a reply for that call id.
TEST_F(CApiTest, AnswerFromAnotherThreadReachesTheWaitingQuestion) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  const json question{
      {"questions",
       json::array({{{"question", "Which colour?"},
                     {"header", "Colour"},
                     {"options", json::array({{{"label", "Blue"}, {"description", "b"}},
                                              {{"label", "Red"}, {"description", "r"}}})}}})}};
  server_.Enqueue(ToolCallReply("call_q", "AskUserQuestion", question));
  server_.Enqueue(TextReply({"blue it is"}));

  Turn turn;
  std::thread worker([&] { turn = Process(id, "ask me"); });
  ASSERT_FALSE(sink.WaitFor({{"type", "tool_call"}, {"call_id", "call_q"}, {"wait_reason", "user_input"}}).is_null());
  EXPECT_EQ(api().borvik_session_set_tool_user_response(ctx_, id.c_str(), "call_x", "no"), BORVIK_INVALID_ARGUMENT);
  EXPECT_EQ(api().borvik_session_set_tool_user_response(ctx_, id.c_str(), "call_q", "Blau, bitte"), BORVIK_OK);
  worker.join();

  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "blue it is");
  // The first request brings the question, the second carries the answer back to the model. The
  // assertion also protects the access to the second request below.
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_THAT(server_.Requests()[1].body, HasSubstr("Blau, bitte"));
}

TEST_F(CApiTest, StopDuringStreamingEndsTheTurnPromptly) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  // The reply sends some text and does not finish by itself, so it is the stop call that has to
  // end the turn.
  server_.Enqueue(StalledReply("partial"));

  Turn turn;
  // Taken before the turn starts, so the 10 seconds cover the streaming and the stop together.
  const auto started = std::chrono::steady_clock::now();
  std::thread worker([&] { turn = Process(id, "go"); });
  // Waits until text has arrived; a stop sent earlier could find the session idle, which succeeds
  // without stopping anything.
  ASSERT_FALSE(sink.WaitFor({{"type", "text_delta"}}).is_null());
  EXPECT_EQ(api().borvik_session_stop(ctx_, id.c_str()), BORVIK_OK);
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_EQ(turn.status, BORVIK_OK) << "a stopped turn still answers";
  EXPECT_EQ(sink.events().back().parsed.value("type", ""), "message_end");
  // The final event still arrives and names the interruption, so a host can tell a stopped turn
  // from a completed one.
  EXPECT_EQ(sink.events().back().parsed.value("reason", ""), "aborted_streaming");
}

TEST_F(CApiTest, TwoSessionsRunTheirTurnsAtOnce) {
  InitWithModel();
  const std::string first = NewSession(dir_ / "one");
  const std::string second = NewSession(dir_ / "two");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  // The first answer waits until both requests are in, so the two turns overlap.
  server_.Enqueue(std::move(FakeReply::Stream()
                                .WaitUntil([this] { return server_.request_count() >= 2; })
                                .Event(ChatChunkJson::Text("same"))
                                .Event(ChatChunkJson::Finish("stop"))
                                .Done()));
  // Both replies say the same, because which session's request comes first depends on the threads.
  // With different texts the checks on the content would fail at random.
  server_.Enqueue(TextReply({"same"}));

  Turn a;
  Turn b;
  std::thread one([&] { a = Process(first, "hi"); });
  std::thread two([&] { b = Process(second, "hi"); });
  one.join();
  two.join();
  ASSERT_EQ(a.status, BORVIK_OK);
  ASSERT_EQ(b.status, BORVIK_OK);
  EXPECT_EQ(a.session_id, first);
  EXPECT_EQ(b.session_id, second);
  EXPECT_EQ(a.content, "same");
  EXPECT_EQ(b.content, "same");

  std::vector<int64_t> sequences;
  size_t ends_first = 0;
  size_t ends_second = 0;
  for (const ReceivedEvent& event : sink.events()) {
    sequences.push_back(event.parsed["sequence"].get<int64_t>());
    if (event.parsed.value("type", "") != "message_end") continue;
    (event.parsed.value("sessionId", "") == first ? ends_first : ends_second)++;
  }
  EXPECT_EQ(ends_first, 1u);
  EXPECT_EQ(ends_second, 1u);
  // Two threads deliver at once, so the events may arrive out of order. After sorting they must be
  // 1, 2, 3 and so on, which shows that both sessions draw on one counter without repeating or
  // skipping a number.
  std::sort(sequences.begin(), sequences.end());
  for (size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], static_cast<int64_t>(i) + 1);
}

// Frees the context while a turn is in the middle of a reply. FreeContext stops the running turn,
// waits for it and closes the event delivery, after which the host may dispose of its handler.
TEST_F(CApiTest, FreeWithATurnStillRunningStopsItAndDeliversNothingAfterwards) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  server_.Enqueue(StalledReply("half"));

  Turn turn;
  std::thread worker([&] { turn = Process(id, "go"); });
  // Makes sure the worker is already inside the library before ctx_ is set to null and freed.
  ASSERT_FALSE(sink.WaitFor({{"type", "text_delta"}}).is_null());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
  // The same length as kShutdownTurnWait. A free that had given up waiting for the turn would have
  // taken at least this long, so staying below it shows that the turn was really stopped.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // Counted after the free returns but before the worker is joined, so an event delivered while
  // the worker finishes would show up as a difference.
  const size_t delivered = sink.size();
  worker.join();
  EXPECT_EQ(sink.size(), delivered) << "no event after borvik_free returned";
  // A turn cut short by the shut-down returns normally, as one does after an ordinary stop.
  EXPECT_EQ(turn.status, BORVIK_OK);
}

}  // namespace
