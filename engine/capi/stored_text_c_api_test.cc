// Texts that are not UTF-8, or longer than their field takes: refused where a caller hands them in to be stored,
// and shown with U+FFFD where an earlier version or another program already stored them, so that one bad text never
// takes a listing down or makes every listing huge.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;
using ::testing::HasSubstr;

// Checks the rules for stored text from both sides of the C interface. Three tests hand in texts
// with broken UTF-8 or one byte over their bound, expect a refusal with a message on stderr, and
// look at what was kept afterwards. The last test closes the engine, writes bad bytes into its
// database and a transcript, opens it again and reads the listings back. Its order is fixed: the
// context must be freed before the files are touched and created anew afterwards.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

class StoredTextCApiTest : public CApiTest {
 protected:
  // Runs `sql` on the engine's database file while no context has it open.
  void Plant(const std::string& sql) {
    // Expects the tables to exist already, made by an earlier start of the engine: sqlite3_open
    // would otherwise create an empty file and the statement would fail. A failed ASSERT leaves
    // only this helper, not the test that called it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "db" / "e.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free, and rc is asserted last, because a failing ASSERT
    // returns at once and would skip the close.
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  void Restart() {
    ASSERT_EQ(api().borvik_free(ctx_), BORVIK_OK);
    ctx_ = Init();
    ASSERT_NE(ctx_, nullptr);
  }
};

TEST_F(StoredTextCApiTest, ModelAndExpertThatAreNotUtf8AreRefusedBeforeAnythingIsStored) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  struct Case {
    const char* name;
    const char* model;
    const char* expert;
  };
  // FF never occurs in UTF-8, and C3 opens a two-byte character whose second byte is missing here.
  // Each case spoils one field and leaves the other valid or null, so the refusal can only come
  // from that field.
  const Case cases[] = {{"model", "openai/m\xFF", nullptr}, {"expert id", kModel, "expert-\xC3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    borvik_agent_response_t response{};
    int32_t status = 99;
    const std::string err = StderrOf([&] {
      status = api().borvik_session_process_message(ctx_, id.c_str(), "hi", c.model, c.expert, nullptr, &response);
    });
    EXPECT_EQ(status, BORVIK_INVALID_ARGUMENT);
    EXPECT_THAT(err, HasSubstr("SDK Error: Model or expert id is not valid UTF-8"));
  }
  // No request reached the model, and the session, which existed before, still has empty fields:
  // the refused turns did not write the model or expert they were given.
  EXPECT_EQ(server_.request_count(), 0u);
  char* out = nullptr;
  ASSERT_EQ(api().borvik_session_list(ctx_, &out), BORVIK_OK);
  const json listed = json::parse(Take(out));
  ASSERT_EQ(listed["sessions"].size(), 1u);
  EXPECT_EQ(listed["sessions"][0]["model"], "");
  EXPECT_EQ(listed["sessions"][0]["expertId"], "");
  Restart();
  ASSERT_EQ(api().borvik_session_list(ctx_, &out), BORVIK_OK);
  EXPECT_EQ(json::parse(Take(out))["sessions"].size(), 1u);
}

// Every listing shows every stored session and job, so a text of any length taken once made each later listing that
// long: 100 MB names made a session listing of 314 MB. Each text a caller stores is taken up to its field's bound
// and refused beyond it, before anything is stored.
TEST_F(StoredTextCApiTest, TextsLongerThanTheirFieldTakesAreRefusedBeforeAnythingIsStored) {
  InitWithModel();
  const std::string session = NewSession(dir_ / "work");
  const std::string work = (dir_ / "work").string();
  char* raw = nullptr;
  ASSERT_EQ(api().borvik_automation_add(ctx_, "job", "0 9 * * *", "do it", kModel, work.c_str(), &raw), BORVIK_OK);
  const std::string job = Take(raw);

  const auto turn = [&](const char* model, const char* expert) {
    borvik_agent_response_t response{};
    const int32_t status =
        api().borvik_session_process_message(ctx_, session.c_str(), "hi", model, expert, nullptr, &response);
    if (status == BORVIK_OK) {
      for (char* text : {response.content, response.session_id, response.stop_reason}) Take(text);
    }
    return status;
  };
  const auto add = [&](const char* name, const char* schedule, const char* prompt, const char* model,
                       const char* folder) {
    char* id = nullptr;
    const int32_t status = api().borvik_automation_add(ctx_, name, schedule, prompt, model, folder, &id);
    if (status == BORVIK_OK) Take(id);
    return status;
  };
  // Changes one field of the job added above and passes null for the rest, so each case tries a
  // single bound.
  const auto update = [&](const char* name, const char* schedule, const char* prompt, const char* model,
                          const char* folder) {
    return api().borvik_automation_update(ctx_, job.c_str(), name, schedule, prompt, model, folder, true);
  };
  struct Case {
    const char* what;
    std::size_t bound;
    std::function<int32_t(const char*)> store;
  };
  const Case cases[] = {
      {"Session display name", 4096,
       [&](const char* name) {
         char* id = nullptr;
         const int32_t status = api().borvik_session_create(ctx_, name, work.c_str(), &id);
         if (status == BORVIK_OK) Take(id);
         return status;
       }},
      {"Session display name", 4096,
       [&](const char* name) { return api().borvik_session_rename(ctx_, session.c_str(), name); }},
      // An unknown model fails the turn, but the session keeps it.
      {"Model reference", 1024, [&](const char* model) { return turn(model, nullptr); }},
      {"Expert id", 1024,
       [&](const char* expert) {
         // A reply is queued on both calls, but the refused one never asks for it, so the second
         // stays in the queue.
         server_.Enqueue(TextReply({"answer"}));
         return turn(kModel, expert);
       }},
      {"Automation job name", 4096, [&](const char* text) { return add(text, "0 9 * * *", "p", kModel, "/w"); }},
      {"Automation job schedule", 1024, [&](const char* text) { return add("n", text, "p", kModel, "/w"); }},
      {"Automation job prompt", 65536, [&](const char* text) { return add("n", "0 9 * * *", text, kModel, "/w"); }},
      {"Automation job model", 1024, [&](const char* text) { return add("n", "0 9 * * *", "p", text, "/w"); }},
      {"Automation job working folder", 4095,
       [&](const char* text) { return add("n", "0 9 * * *", "p", kModel, text); }},
      {"Automation job name", 4096, [&](const char* text) { return update(text, nullptr, nullptr, nullptr, nullptr); }},
      {"Automation job schedule", 1024,
       [&](const char* text) { return update(nullptr, text, nullptr, nullptr, nullptr); }},
      {"Automation job prompt", 65536,
       [&](const char* text) { return update(nullptr, nullptr, text, nullptr, nullptr); }},
      {"Automation job model", 1024,
       [&](const char* text) { return update(nullptr, nullptr, nullptr, text, nullptr); }},
      {"Automation job working folder", 4095,
       [&](const char* text) { return update(nullptr, nullptr, nullptr, nullptr, text); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(&c - cases));
    // Where each value is a path, it is one.
    const std::string at_bound = "/" + std::string(c.bound - 1, 'a');
    // With a bound of 1024, at_bound is a slash and 1023 letters, and over has 1025 bytes, the
    // shortest text that must be refused. The bound counts bytes, and the message then reads "1025
    // bytes (at most 1024)".
    const std::string over = at_bound + "a";
    // Not compared with BORVIK_OK: the turn with an unknown model fails with another status
    // although its length is accepted.
    EXPECT_NE(c.store(at_bound.c_str()), BORVIK_INVALID_ARGUMENT) << "a text at its bound is taken";
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = c.store(over.c_str()); });
    EXPECT_EQ(status, BORVIK_INVALID_ARGUMENT);
    EXPECT_THAT(err, HasSubstr("SDK Error: " + std::string(c.what) + " is too long: " + std::to_string(c.bound + 1) +
                               " bytes (at most " + std::to_string(c.bound) + ")"));
  }
  EXPECT_EQ(server_.request_count(), 1u) << "only the turn with an expert id at its bound ran";

  char* out = nullptr;
  ASSERT_EQ(api().borvik_session_list(ctx_, &out), BORVIK_OK);
  const json sessions = json::parse(Take(out))["sessions"];
  // One session from NewSession and one created by the first case at its bound; the rename changed
  // the first, and the refused calls added none.
  ASSERT_EQ(sessions.size(), 2u);
  for (const json& listed : sessions) {
    EXPECT_LE(listed["displayName"].get<std::string>().size(), 4096u);
    EXPECT_LE(listed["model"].get<std::string>().size(), 1024u);
    EXPECT_LE(listed["expertId"].get<std::string>().size(), 1024u);
  }
  ASSERT_EQ(api().borvik_automation_list(ctx_, &out), BORVIK_OK);
  const json jobs = json::parse(Take(out))["jobs"];
  // The updates at their bounds rewrote the first job, which is why they add nothing to the count.
  EXPECT_EQ(jobs.size(), 6u) << "the first job and one for each text of add at its bound";
  for (const json& listed : jobs) EXPECT_LE(listed["prompt"].get<std::string>().size(), 65536u);
}

TEST_F(StoredTextCApiTest, StartUpFoldersThatAreNotUtf8AreRefused) {
  const std::string base = (dir_ / "base\xFF").string();
  const std::string work = (dir_ / "work\xFE").string();
  struct Case {
    const char* name;
    const char* base;
    const char* work;
    std::string err;
  };
  // The second case needs a valid base directory, so that the workspace directory is the only
  // thing wrong.
  const std::string good_base = (dir_ / "base").string();
  const Case cases[] = {
      {"base directory", base.c_str(), nullptr, "Error: Base directory is not valid UTF-8"},
      {"workspace directory", good_base.c_str(), work.c_str(), "Error: Workspace directory is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputCapture capture;
    borvik_context* ctx = api().borvik_init("t", c.base, c.work, (dir_ / "db" / "e.db").c_str());
    const OutputCapture::Text text = capture.Stop();
    EXPECT_EQ(ctx, nullptr);
    if (ctx != nullptr) api().borvik_free(ctx);
    EXPECT_THAT(text.err, HasSubstr(c.err));
  }
  EXPECT_FALSE(std::filesystem::exists(base)) << "nothing is created for a refused start";
}

TEST_F(StoredTextCApiTest, ListingsShowStoredBadBytesAsReplacementCharacters) {
  InitWithModel();
  // plain gets a real turn and with it a transcript; run is only created, and the row planted in
  // automation_runs later ties it to the job.
  const std::string plain = NewSession(dir_ / "work");
  const std::string run = NewSession(dir_ / "work");
  char* job = nullptr;
  ASSERT_EQ(api().borvik_automation_add(ctx_, "job", "0 9 * * *", "do it", kModel, (dir_ / "work").c_str(), &job),
            BORVIK_OK);
  const std::string job_id = Take(job);
  server_.Enqueue(TextReply({"answer"}));
  ASSERT_EQ(Process(plain, "hello").status, BORVIK_OK);
  ASSERT_EQ(api().borvik_free(ctx_), BORVIK_OK);
  // Cleared so that nothing later uses or frees the closed context, should an ASSERT end the test
  // before Init.
  ctx_ = nullptr;

  // As an earlier engine stored them, and a transcript line written by another program.
  Plant("UPDATE sessions SET model = CAST(X'6DFF' AS TEXT), expert_id = CAST(X'65C3' AS TEXT), "
        "title = CAST(X'74FE' AS TEXT);"
        "UPDATE automations SET name = CAST(X'6AFF' AS TEXT), model = CAST(X'6DFF' AS TEXT);"
        "INSERT INTO automation_runs (thread_id, automation_id, session_id, created_at, updated_at) VALUES "
        "('run-0000000000000000', '" + job_id + "', '" + run + "', 1, 1);");
  {
    // Appends, so the planted line becomes the last entry of the history. The block closes the
    // stream, which writes the line out before the engine starts again.
    std::ofstream out(base() / "projects" / "work" / (plain + ".jsonl"), std::ios::app | std::ios::binary);
    out << "{\"type\":\"assistant\",\"uuid\":\"planted\",\"message\":{\"role\":\"assistant\",\"model\":\"m\xFF\","
           "\"content\":[{\"type\":\"text\",\"text\":\"bad \xC3 byte\"}]}}\n";
  }
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  // X'6DFF' is the letter m and a byte that is no UTF-8: the letter stays and the one bad byte
  // becomes one U+FFFD. The CAST stores the bytes as text, since SQLite would otherwise keep a
  // blob, and it does not check them.
  const std::string bad_m = std::string("m") + kReplacement;

  char* out = nullptr;
  ASSERT_EQ(api().borvik_session_list(ctx_, &out), BORVIK_OK);
  // json::parse throws on broken UTF-8, so reading a listing at all already shows that its whole
  // text is valid.
  const json sessions = json::parse(Take(out))["sessions"];
  // Two sessions exist, but the planted run belongs to an automation and is listed by
  // borvik_automation_list_sessions instead.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["sessionId"], plain);
  EXPECT_EQ(sessions[0]["model"], bad_m);
  EXPECT_EQ(sessions[0]["expertId"], std::string("e") + kReplacement);
  EXPECT_EQ(sessions[0]["displayName"], std::string("t") + kReplacement);

  ASSERT_EQ(api().borvik_automation_list_sessions(ctx_, &out), BORVIK_OK);
  const json runs = json::parse(Take(out))["sessions"];
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["sessionId"], run);
  EXPECT_EQ(runs[0]["model"], bad_m);

  ASSERT_EQ(api().borvik_automation_list(ctx_, &out), BORVIK_OK);
  const json jobs = json::parse(Take(out))["jobs"];
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["name"], std::string("j") + kReplacement);
  EXPECT_EQ(jobs[0]["model"], bad_m);

  ASSERT_EQ(api().borvik_session_get_history(ctx_, plain.c_str(), 0, &out), BORVIK_OK);
  const json history = json::parse(Take(out));
  // back() on an empty array is undefined, so an empty history must end the test here.
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back()["uuid"], "planted");
  EXPECT_EQ(history.back()["message"]["model"], bad_m);
  // C3 announces a second byte, but a space follows; only C3 is replaced and the space is kept.
  EXPECT_THAT(history.back().dump(), HasSubstr(std::string("bad ") + kReplacement + " byte"));
}

}  // namespace
