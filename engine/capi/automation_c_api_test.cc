// Automation through the C interface: jobs made, changed and deleted by the model's Automation tool calls (the
// chat-completions stand-in issues them), checked against the rows of the engine's database file; a real
// scheduled run with its two events; and a scheduler stop, or the end of the context, that ends the job it is
// running and waits for it.
#include <sqlite3.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capi/c_api_test_host.h"
#include "testing/process_probe.h"

namespace {

using namespace borvik::capi_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One row of the automations table, every column, NULL as nullopt.
struct Row {
  std::string id, name, prompt, status, schedule;
  int64_t next_run_at = 0, last_run_at = 0;
  std::string cwd, model;
  int64_t created_at = 0, updated_at = 0;
  std::optional<int64_t> deleted_at;
};

// Reads the table straight from the file, as another reader of the database would.
std::vector<Row> ReadRows(const std::filesystem::path& db) {
  std::vector<Row> rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db;
    sqlite3_close(handle);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  const char* sql =
      "SELECT id, name, prompt, status, schedule, next_run_at, last_run_at, cwd, model, created_at, updated_at, "
      "deleted_at FROM automations ORDER BY created_at, id";
  if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(handle);
  } else {
    const auto text = [&](int column) {
      const unsigned char* value = sqlite3_column_text(statement, column);
      return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
    };
    while (sqlite3_step(statement) == SQLITE_ROW) {
      Row row{text(0),
              text(1),
              text(2),
              text(3),
              text(4),
              sqlite3_column_int64(statement, 5),
              sqlite3_column_int64(statement, 6),
              text(7),
              text(8),
              sqlite3_column_int64(statement, 9),
              sqlite3_column_int64(statement, 10),
              std::nullopt};
      if (sqlite3_column_type(statement, 11) != SQLITE_NULL) row.deleted_at = sqlite3_column_int64(statement, 11);
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return rows;
}

// The first Monday 09:00:00 local time strictly after the second of `after_ms`, in milliseconds.
int64_t NextMondayNineAfter(int64_t after_ms) {
  const std::time_t after = static_cast<std::time_t>(after_ms / 1000);
  std::tm day{};
  localtime_r(&after, &day);
  for (int offset = 0; offset <= 7; ++offset) {
    std::tm candidate = day;
    candidate.tm_mday += offset;
    candidate.tm_hour = 9;
    candidate.tm_min = 0;
    candidate.tm_sec = 0;
    candidate.tm_isdst = -1;
    const std::time_t at = std::mktime(&candidate);
    if (candidate.tm_wday == 1 && at > after) return static_cast<int64_t>(at) * 1000;
  }
  return -1;
}

class AutomationCApiTest : public CApiTest {
 protected:
  std::filesystem::path db() const { return dir_ / "db" / "e.db"; }

  // One turn in which the model makes the given Automation calls, one a reply, and then answers; the tool
  // results of the calls, by call id, as the model got them.
  std::map<std::string, std::string> AutomationTurn(const std::string& session,
                                                    const std::vector<std::pair<std::string, json>>& calls) {
    for (const auto& [id, arguments] : calls) server_.Enqueue(ToolCallReply(id, "Automation", arguments));
    server_.Enqueue(TextReply({"noted"}));
    const size_t before = server_.request_count();
    EXPECT_EQ(Process(session, "manage my automations").status, BORVIK_OK);
    EXPECT_EQ(server_.request_count(), before + calls.size() + 1);
    std::map<std::string, std::string> results;
    const RecordedRequest last = server_.Requests().back();
    for (const auto& [id, arguments] : calls) results[id] = ToolResultText(last, id);
    return results;
  }
};

TEST_F(AutomationCApiTest, ToolCallsWriteTheRowsAndDeleteSoftly) {
  InitWithModel();
  const std::filesystem::path work = dir_ / "work";
  const std::string session = NewSession(work);

  // Create without a name or model: named after the prompt, run with the session's model in its folder.
  std::map<std::string, std::string> results = AutomationTurn(
      session, {{"c_create", {{"mode", "create"}, {"prompt", "Summarise the new filings"}, {"schedule", "0 9 * * 1"}}},
                {"c_list", {{"mode", "list"}}}});
  std::vector<Row> rows = ReadRows(db());
  ASSERT_EQ(rows.size(), 1u);
  const Row created = rows[0];
  EXPECT_EQ(created.id, "automation-" + std::to_string(created.created_at));
  EXPECT_EQ(created.name, "Summarise the new filings");
  EXPECT_EQ(created.prompt, "Summarise the new filings");
  EXPECT_EQ(created.status, "active");
  EXPECT_EQ(created.schedule, "0 9 * * 1");
  EXPECT_EQ(created.next_run_at, NextMondayNineAfter(created.created_at));
  EXPECT_EQ(created.last_run_at, 0);
  EXPECT_EQ(created.cwd, work.string());
  EXPECT_EQ(created.model, kModel);
  EXPECT_EQ(created.updated_at, created.created_at);
  EXPECT_EQ(created.deleted_at, std::nullopt);
  EXPECT_EQ(results["c_create"], json({{"id", created.id}, {"ok", true}}).dump());
  EXPECT_EQ(
      results["c_list"],
      json({{"count", 1},
            {"jobs", {{{"id", created.id}, {"name", created.name}, {"schedule", "0 9 * * 1"}, {"status", "active"}}}}})
          .dump());

  // A unique prefix names the job; once two jobs share it, it names none.
  results = AutomationTurn(
      session,
      {{"c_update", {{"mode", "update"}, {"id", "automation-"}, {"name", "Weekly filings"}, {"status", "INACTIVE"}}},
       {"c_view", {{"mode", "view"}, {"id", "automation-"}}},
       {"c_second",
        {{"mode", "create"},
         {"prompt", "p2"},
         {"schedule", "0 0 9 * * 1 2030"},
         {"model", "openai/other"},
         {"status", "paused"}}},
       {"c_ambiguous", {{"mode", "update"}, {"id", "automation-"}, {"status", "active"}}},
       {"c_unfound", {{"mode", "view"}, {"id", "automation-"}}}});
  rows = ReadRows(db());
  ASSERT_EQ(rows.size(), 2u);
  const Row updated = rows[0];
  EXPECT_EQ(updated.id, created.id);
  EXPECT_EQ(updated.name, "Weekly filings");
  EXPECT_EQ(updated.status, "inactive");
  EXPECT_EQ(updated.next_run_at, created.next_run_at) << "switching off keeps the next run";
  EXPECT_GE(updated.updated_at, created.updated_at);
  EXPECT_EQ(results["c_update"], R"({"ok":true})");
  EXPECT_EQ(results["c_view"], json({{"automation",
                                      {{"created_at", updated.created_at},
                                       {"id", updated.id},
                                       {"last_run_at", 0},
                                       {"model", kModel},
                                       {"name", "Weekly filings"},
                                       {"next_run_at", updated.next_run_at},
                                       {"prompt", updated.prompt},
                                       {"schedule", "0 9 * * 1"},
                                       {"status", "inactive"},
                                       {"updated_at", updated.updated_at},
                                       {"workspace_dir", work.string()}}}})
                                   .dump());
  const Row second = rows[1];
  EXPECT_NE(second.id, created.id);
  EXPECT_EQ(second.status, "active") << "the job stays made although its status word was refused";
  EXPECT_EQ(second.model, "openai/other");
  EXPECT_EQ(second.next_run_at, second.created_at + 3600000) << "seven fields: the one-hour fallback";
  EXPECT_EQ(results["c_second"], "Error: Invalid status value: paused");
  EXPECT_EQ(results["c_ambiguous"], R"({"ok":false})");
  EXPECT_EQ(results["c_unfound"], "Error: Automation not found: automation-");

  // Deleted: gone from every listing, the row kept with its deletion time.
  results = AutomationTurn(session, {{"c_delete", {{"mode", "delete"}, {"id", created.id}}},
                                     {"c_again", {{"mode", "delete"}, {"id", created.id}}},
                                     {"c_after", {{"mode", "list"}}}});
  EXPECT_EQ(results["c_delete"], R"({"ok":true})");
  EXPECT_EQ(results["c_again"], R"({"ok":false})");
  EXPECT_EQ(
      results["c_after"],
      json({{"count", 1},
            {"jobs", {{{"id", second.id}, {"name", "p2"}, {"schedule", "0 0 9 * * 1 2030"}, {"status", "active"}}}}})
          .dump());
  rows = ReadRows(db());
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(rows[0].deleted_at.has_value());
  EXPECT_EQ(*rows[0].deleted_at, rows[0].updated_at);
  EXPECT_GE(*rows[0].deleted_at, updated.updated_at);
  EXPECT_EQ(rows[0].name, "Weekly filings");
  EXPECT_EQ(rows[1].deleted_at, std::nullopt);
  char* out = nullptr;
  ASSERT_EQ(api().borvik_automation_list(ctx_, &out), BORVIK_OK);
  const json listed = json::parse(Take(out));
  ASSERT_EQ(listed["count"], 1);
  EXPECT_EQ(listed["jobs"][0]["id"], second.id);
}

TEST_F(AutomationCApiTest, AJobTheModelMadeRunsOnScheduleAndReportsItsRun) {
  InitWithModel();
  const std::string session = NewSession(dir_ / "case");
  // Made in the session's folder, then moved to no folder at all: it runs in the engine's default workspace.
  const std::map<std::string, std::string> results = AutomationTurn(
      session,
      {{"c_create", {{"mode", "create"}, {"name", "Ticker"}, {"prompt", "Say tick"}, {"schedule", "* * * * * *"}}},
       {"c_move", {{"mode", "update"}, {"id", "automation-"}, {"workspace_dir", ""}}}});
  ASSERT_THAT(results.at("c_create"), StartsWith(R"({"id":"automation-)"));
  EXPECT_EQ(results.at("c_move"), R"({"ok":true})");
  const std::string job = json::parse(results.at("c_create"))["id"];
  const std::filesystem::path work = dir_ / "work";  // the context's workspace

  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  // Every second: a slow machine may start another run before the job is switched off.
  for (int i = 0; i < 3; ++i) server_.Enqueue(TextReply({"tick"}));
  ASSERT_EQ(api().borvik_automation_start(ctx_), BORVIK_OK);
  const json finished = sink.WaitForEvent("automation.run_finished");
  ASSERT_EQ(api().borvik_automation_update(ctx_, job.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, false),
            BORVIK_OK);
  ASSERT_EQ(api().borvik_automation_stop(ctx_), BORVIK_OK);
  ASSERT_FALSE(finished.is_null());

  const std::string run_session = finished.value("sessionId", "");
  const json started = sink.WaitForEvent("automation.run_started", {{"sessionId", run_session}});
  ASSERT_FALSE(started.is_null());
  EXPECT_EQ(started, json({{"model", kModel},
                           {"name", "Ticker"},
                           {"prompt", "Say tick"},
                           {"schedule", "* * * * * *"},
                           {"sequence", started["sequence"]},
                           {"sessionId", run_session},
                           {"status", "running"},
                           {"workspaceDir", work.string()}}));
  EXPECT_EQ(finished, json({{"content", "tick"},
                            {"name", "Ticker"},
                            {"sequence", finished["sequence"]},
                            {"sessionId", run_session},
                            {"status", "completed"},
                            {"workspaceDir", work.string()}}));
  EXPECT_LT(started["sequence"].get<int64_t>(), finished["sequence"].get<int64_t>());
  EXPECT_FALSE(sink.WaitFor({{"type", "text_delta"}, {"sessionId", run_session}}).is_null())
      << "the run's stream events arrive under its session";

  const std::vector<Row> rows = ReadRows(db());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0].last_run_at, rows[0].created_at - 1000);
  EXPECT_EQ(rows[0].next_run_at, (rows[0].last_run_at / 1000 + 1) * 1000) << "due again the second after the run";
  EXPECT_EQ(rows[0].status, "inactive");
  EXPECT_EQ(rows[0].cwd, "") << "the job keeps its empty folder";
}

TEST_F(AutomationCApiTest, StopEndsTheRunningJobAndWaitsForItWhileItsEventsStillArrive) {
  InitWithModel();
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  std::atomic<bool> stopping{false};
  // The run's answer would go on only once the stop is under way, and then take a moment longer.
  server_.Enqueue(std::move(FakeReply::Stream()
                                .Event(ChatChunkJson::Text("slow "))
                                .WaitUntil([&] { return stopping.load(); }, std::chrono::seconds(20))
                                .Pause(std::chrono::milliseconds(300))
                                .Event(ChatChunkJson::Text("report"))
                                .Event(ChatChunkJson::Finish("stop"))
                                .Done()));
  char* raw = nullptr;
  ASSERT_EQ(
      api().borvik_automation_add(ctx_, "Slow", "* * * * * *", "write slowly", kModel, (dir_ / "w").c_str(), &raw),
      BORVIK_OK);
  const std::string job = Take(raw);
  ASSERT_EQ(api().borvik_automation_start(ctx_), BORVIK_OK);
  ASSERT_FALSE(sink.WaitFor({{"type", "text_delta"}}).is_null());
  // Switched off first, so the pass that follows the run starts nothing new.
  ASSERT_EQ(api().borvik_automation_update(ctx_, job.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, false),
            BORVIK_OK);

  bool finished_before_return = false;
  int32_t status = 99;
  std::thread stopper([&] {
    stopping = true;
    status = api().borvik_automation_stop(ctx_);
    for (const ReceivedEvent& event : sink.events()) {
      finished_before_return = finished_before_return || event.type == "automation.run_finished";
    }
  });
  stopper.join();
  EXPECT_EQ(status, BORVIK_OK);
  EXPECT_TRUE(finished_before_return) << "the stop returned before the running job had ended";
  const json finished = sink.WaitForEvent("automation.run_finished", json::object(), std::chrono::milliseconds(0));
  EXPECT_EQ(finished.value("status", ""), "terminated");
  EXPECT_EQ(finished.value("content", ""), "slow ") << "the stop cut the answer short";
}

// A run waiting for the approval of a high-risk call ends, as a stop of its session would end it, when the
// scheduler stops or the context goes: the approval is given up, nothing is written, the run ends "terminated",
// all within a second (two for the whole shut-down), and no thread the scheduler started is left running.
TEST_F(AutomationCApiTest, StopAndFreeEndARunWaitingForAnApproval) {
  for (const bool free : {false, true}) {
    SCOPED_TRACE(free ? "borvik_free" : "borvik_automation_stop");
    InitWithModel();
    CallbackSink sink(ctx_);
    ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
    TempDir elsewhere;  // outside the job's folder: writing there needs the user's approval
    const std::filesystem::path note = elsewhere / "note.txt";
    server_.Enqueue(ToolCallReply("c_risky", "Write", json{{"file_path", note.string()}, {"content", "x"}}));
    char* raw = nullptr;
    ASSERT_EQ(api().borvik_automation_add(ctx_, "Risky", "* * * * * *", "write the note", kModel,
                                          (dir_ / "job").c_str(), &raw),
              BORVIK_OK);
    const std::string job = Take(raw);
    {
      // The scheduler's thread, and every thread it starts, takes this name.
      borvik::testing::ScopedThreadName name("automation-run");
      ASSERT_EQ(api().borvik_automation_start(ctx_), BORVIK_OK);
    }
    const json approval = sink.WaitFor({{"type", "approval"}, {"call_id", "c_risky"}});
    ASSERT_FALSE(approval.is_null());
    const std::string run = approval.value("sessionId", "");

    const auto started = std::chrono::steady_clock::now();
    if (free) {
      ASSERT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
    } else {
      ASSERT_EQ(api().borvik_automation_stop(ctx_), BORVIK_OK);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, free ? std::chrono::seconds(2) : std::chrono::seconds(1));
    EXPECT_TRUE(WaitUntil([] { return borvik::testing::ThreadsNamed("automation-run").empty(); },
                          std::chrono::milliseconds(200)))
        << "a thread of the scheduler still runs";

    const json finished =
        sink.WaitForEvent("automation.run_finished", {{"sessionId", run}}, std::chrono::milliseconds(0));
    EXPECT_EQ(finished.value("status", ""), "terminated");
    const json result = sink.WaitFor({{"type", "tool_result"}, {"call_id", "c_risky"}}, std::chrono::milliseconds(0));
    EXPECT_TRUE(result.value("is_error", false)) << result.dump();
    EXPECT_FALSE(std::filesystem::exists(note));
    if (!free) {
      char* listed = nullptr;
      ASSERT_EQ(api().borvik_automation_list_sessions(ctx_, &listed), BORVIK_OK);
      const json sessions = json::parse(Take(listed))["sessions"];
      ASSERT_EQ(sessions.size(), 1u);
      EXPECT_EQ(sessions[0].value("status", ""), "terminated");
      EXPECT_EQ(api().borvik_session_set_approval(ctx_, run.c_str(), "c_risky", 0), BORVIK_INVALID_ARGUMENT)
          << "nothing waits for an answer any more";
      ASSERT_EQ(api().borvik_automation_remove(ctx_, job.c_str()), BORVIK_OK);
      ASSERT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
    }
  }
}

}  // namespace
