/*
 * Exercises the Automation tool against a real scheduler and database in a temporary directory,
 * with a fake clock and a UTC time zone so that ids and run times are fixed. Most tests call the
 * handler directly through the fixture and compare the JSON text it returns; errors are turned
 * into strings so they can be compared the same way. Where the answer alone says too little, a
 * test reads the stored job back from the scheduler. One test goes through the registry instead,
 * to cover the path that ExecuteTool takes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_automation_clock.h"
#include "testing/log_capture.h"
#include "testing/scoped_time_zone.h"
#include "testing/temp_dir.h"
#include "tools/automation_scheduler.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using TimePoint = std::chrono::system_clock::time_point;
using testing::kAutomationStart;
using testing::UtcAt;

// The number is the fake clock's start in milliseconds, 2024-03-01 12:00:00.500 UTC. A second job
// made at the same clock time gets the next number, ending in 501.
const std::string kFirstId = "automation-1709294400500";

// Each test gets its own directory, database and scheduler, so every first job carries the same id
// and no test sees another's jobs.
class AutomationToolTest : public ::testing::Test {
 protected:
  AutomationToolTest()
      : db_(std::make_shared<Database>(dir_ / "engine.db", log_.logger())),
        clock_(std::make_shared<testing::FakeAutomationClock>(kAutomationStart)),
        scheduler_(std::make_shared<AutomationScheduler>(log_.logger(), db_, nullptr, clock_)),
        registry_(std::make_shared<ToolRegistry>(log_.logger(), dir_ / "base", nullptr, "start-id")) {
    // This call also registers the tool, as the log line checked in the first test shows. Without
    // it Call would find no handler.
    registry_->SetAutomationScheduler(scheduler_);
    // Create copies these two values into new jobs, which is why they turn up in the expected view
    // output.
    context_.working_dir = "/cases/acme";
    context_.model = "openai/gpt-4o";
  }

  // The handler itself, without the registry's argument validation in front of it.
  std::string Call(const json& arguments) {
    const ToolRegistry::ToolLookupResult tool = registry_->GetToolDefinition("Automation");
    // A non-fatal check, because ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(tool.handler.has_value());
    const ToolRegistry::ToolResult result = (*tool.handler)(context_, arguments);
    EXPECT_EQ(result.content.size(), 1u);
    // Throws if the single block is not text, which fails the test.
    return std::get<TextBlock>(result.content.at(0)).text;
  }

  // The prefix keeps a call that unexpectedly succeeds from matching an expected message, and it
  // shows the output in the failure report.
  std::string CallError(const json& arguments) {
    try {
      return "(no error) " + Call(arguments);
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  // Passes no name, model or status, so those come from the tool's defaults. The default schedule
  // is Mondays at 9:00.
  std::string Create(const std::string& prompt, const std::string& schedule = "0 9 * * 1") {
    return json::parse(Call({{"mode", "create"}, {"prompt", prompt}, {"schedule", schedule}}))["id"];
  }

  // An unknown id gives a default-constructed job, so the comparison that follows fails with a
  // readable message instead of an exception from an empty optional.
  AutomationJob Job(const std::string& id) { return scheduler_->GetJob(id).value_or(AutomationJob{}); }

  // Members are built in this order, and the constructor relies on it: the directory and log must
  // exist before the database opens its file, and the database and clock before the scheduler.
  // Destruction runs in reverse, so the fixture lets go of the database before the directory.
  testing::ScopedTimeZone zone_{"UTC0"};
  testing::TempDir dir_;
  testing::LogCapture log_;
  std::shared_ptr<Database> db_;
  std::shared_ptr<testing::FakeAutomationClock> clock_;
  std::shared_ptr<AutomationScheduler> scheduler_;
  std::shared_ptr<ToolRegistry> registry_;
  ToolRegistry::ToolContext context_;
};

// Pins down what the model is told about the tool. The texts are written out again in full so that
// an accidental change to the wording shows up here.
TEST_F(AutomationToolTest, RegisteredWithItsDescriptionAndSchema) {
  EXPECT_TRUE(log_.Contains("[info] Automation scheduler set, automation tool registered"));
  const std::optional<ToolRegistry::ToolSchema> schema = registry_->GetToolDefinition("Automation").schema;
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->description,
            "Automation tool for creating, viewing, updating, and deleting scheduled tasks. Use this tool when the "
            "user asks for recurring or scheduled automations, or when temporal cues like 'every day', 'daily', "
            "'weekly', 'each Monday', '每天', '每周' are present. Use mode \"list\" to list all automations (summary "
            "only), \"view\" to fetch a single automation's full editable configuration by id, \"create\" to create "
            "a new automation (requires prompt and schedule), \"update\" to modify an existing one (only id is "
            "required; unspecified fields are preserved), or \"delete\" to remove an automation by id. CRITICAL: "
            "always use this tool to delete automations; never use shell commands or file system operations. "
            "Deletion takes effect immediately as a soft delete; the row is hidden from list/view but kept in "
            "storage and can be restored by support tools.");
  const auto text = [](const char* description) { return json{{"type", "string"}, {"description", description}}; };
  json mode = text(
      "Operation mode: \"list\" lists all automations (summary), \"view\" fetches one by id, \"create\" adds a "
      "new automation, \"update\" modifies an existing one, \"delete\" removes an automation by id");
  // Arrays compare in order, so this list must follow the order used by the tool.
  mode["enum"] = {"list", "view", "create", "update", "delete"};
  const json expected = {
      {"type", "object"},
      {"required", {"mode"}},
      {"properties",
       {{"mode", mode},
        {"id", text("Automation ID (required for view, update, and delete; not needed for list and create)")},
        {"name", text("Human-readable name for the automation")},
        {"prompt", text("The prompt/instruction to execute when the automation runs. Describe only the task "
                        "itself; do not include schedule or workspace details here.")},
        {"model", text("Model id to use when this automation runs")},
        {"schedule",
         text("Cron schedule expression for recurring automations. Supports standard 5-field (minute hour "
              "day-of-month month day-of-week) or 6-field (with seconds) cron. Examples: '*/5 * * * *' (every 5 "
              "minutes), '0 9 * * 1' (Mondays at 9:00). Required when creating an automation. When updating an "
              "existing automation's schedule, you must provide this field with the new cron expression; omitting "
              "it leaves the schedule unchanged.")},
        {"status", text("\"ACTIVE\" or \"INACTIVE\"")}}},
  };
  // Objects compare by key, so it does not matter that "required" stands before "properties"
  // above.
  EXPECT_EQ(schema->parameters, expected);
  EXPECT_FALSE(schema->user_response);
  EXPECT_FALSE(schema->deferred);
  EXPECT_EQ(schema->result_size_limit, 50000);

  // A second registry is needed because the fixture's already holds the tool. With a null
  // scheduler nothing is added, so the lookup has no schema.
  ToolRegistry bare(log_.logger(), dir_ / "base", nullptr, "start-id");
  RegisterAutomationTools(bare, nullptr);
  EXPECT_FALSE(bare.GetToolDefinition("Automation").schema);
}

TEST_F(AutomationToolTest, CreateViewAndListAnswerExactly) {
  // Empty arguments carry no mode, which selects list.
  EXPECT_EQ(Call(json::object()), R"({"count":0,"jobs":[]})");

  EXPECT_EQ(
      Call({{"mode", "create"}, {"prompt", "Summarise new filings"}, {"schedule", "0 9 * * 1"}, {"name", "Weekly"}}),
      R"({"id":")" + kFirstId + R"(","ok":true})");
  // The keys are in alphabetical order because the JSON library sorts them. The clock starts on a
  // Friday, so the next Monday at 9:00 is 2024-03-04 09:00 UTC, or 1709542800000. The last run is
  // 0 because the job has not run.
  EXPECT_EQ(Call({{"mode", "view"}, {"id", kFirstId}}),
            R"({"automation":{"created_at":1709294400500,"id":"automation-1709294400500","last_run_at":0,)"
            R"("model":"openai/gpt-4o","name":"Weekly","next_run_at":1709542800000,"prompt":"Summarise new filings",)"
            R"("schedule":"0 9 * * 1","status":"active","updated_at":1709294400500,"workspace_dir":"/cases/acme"}})");
  EXPECT_EQ(Call({{"mode", "list"}}),
            R"({"count":1,"jobs":[{"id":"automation-1709294400500","name":"Weekly","schedule":"0 9 * * 1",)"
            R"("status":"active"}]})");

  // A model given, even an empty one, replaces the session's.
  const std::string with_model =
      json::parse(Call({{"mode", "create"}, {"prompt", "p"}, {"schedule", "* * * * *"}, {"model", "m2"}}))["id"];
  EXPECT_EQ(Job(with_model).model, "m2");
  const std::string without_model =
      json::parse(Call({{"mode", "create"}, {"prompt", "p"}, {"schedule", "* * * * *"}, {"model", ""}}))["id"];
  EXPECT_EQ(Job(without_model).model, "");
}

TEST_F(AutomationToolTest, NameComesFromThePromptWhenMissing) {
  std::string chinese;
  // Each of these characters takes three bytes, 60 in all. A cut at 40 would fall inside the
  // fourteenth, so thirteen whole characters, 39 bytes, remain.
  for (int i = 0; i < 20; ++i) chinese += "审";
  const struct {
    std::string prompt;
    std::string name;
  } cases[] = {
      {std::string(41, 'a'), std::string(40, 'a')},
      {chinese, chinese.substr(0, 39)},
      {"Short task", "Short task"},
  };
  // The clock does not move between cases, yet each created job gets an id of its own and can be
  // looked up separately.
  for (const auto& c : cases) EXPECT_EQ(Job(Create(c.prompt)).name, c.name) << c.prompt;
}

TEST_F(AutomationToolTest, CreateAppliesAStatusAfterTheJobExists) {
  const json created =
      json::parse(Call({{"mode", "create"}, {"prompt", "p"}, {"schedule", "0 9 * * 1"}, {"status", "INACTIVE"}}));
  EXPECT_EQ(created["ok"], true);
  EXPECT_EQ(Job(created["id"]).status, "inactive");

  // The second word shows that mixed case is refused just like an unknown word.
  for (const char* word : {"paused", "Active"}) {
    EXPECT_EQ(CallError({{"mode", "create"}, {"prompt", "p"}, {"schedule", "0 9 * * 1"}, {"status", word}}),
              std::string("Invalid status value: ") + word);
  }
  const std::vector<AutomationJob> jobs = scheduler_->ListJobs();
  // One job from the successful call and two from the failed ones. This check is fatal because the
  // lines below index into the list.
  ASSERT_EQ(jobs.size(), 3u);
  // The rejected word was never applied, so both jobs keep the active status they were created
  // with.
  EXPECT_EQ(jobs[1].status, "active");
  EXPECT_EQ(jobs[2].status, "active");
}

TEST_F(AutomationToolTest, UpdateChangesOnlyWhatItIsGiven) {
  // The steps below build on one another: they share one job, and the clock stays at the time set
  // for the reactivation.
  const std::string id = Create("Check the docket");
  EXPECT_EQ(Call({{"mode", "update"}, {"id", id}, {"status", "inactive"}}), R"({"ok":true})");
  EXPECT_EQ(Job(id).status, "inactive");

  // Reactivation recomputes the next run from the time of the call.
  clock_->Set(UtcAt("2024-03-05 10:00:00"));
  EXPECT_EQ(Call({{"mode", "update"}, {"id", id}, {"status", "ACTIVE"}}), R"({"ok":true})");
  EXPECT_EQ(Job(id).status, "active");
  // 2024-03-05 is a Tuesday, so the Monday schedule next fires on 2024-03-11.
  EXPECT_EQ(Job(id).next_run_at, UtcAt("2024-03-11 09:00:00"));

  // The empty name is stored as it is, because the derivation from the prompt belongs to create.
  // Prompt and schedule are left out and must survive.
  EXPECT_EQ(Call({{"mode", "update"}, {"id", id}, {"name", ""}, {"workspace_dir", "/cases/b"}, {"model", "m3"}}),
            R"({"ok":true})");
  EXPECT_EQ(Job(id).name, "");
  EXPECT_EQ(Job(id).workspace_dir, "/cases/b");
  EXPECT_EQ(Job(id).model, "m3");
  EXPECT_EQ(Job(id).prompt, "Check the docket");
  EXPECT_EQ(Job(id).schedule, "0 9 * * 1");

  // An empty schedule is stored; the scheduler falls back to an hour.
  EXPECT_EQ(Call({{"mode", "update"}, {"id", id}, {"schedule", ""}}), R"({"ok":true})");
  EXPECT_EQ(Job(id).schedule, "");
  // The clock still stands at 10:00, so an hour later is 11:00.
  EXPECT_EQ(Job(id).next_run_at, UtcAt("2024-03-05 11:00:00"));
  EXPECT_TRUE(log_.Contains("[error] Invalid cron expression '': Invalid empty cron expression"));

  // A bad status word fails before anything changes.
  EXPECT_EQ(CallError({{"mode", "update"}, {"id", id}, {"name", "never"}, {"status", "off"}}),
            "Invalid status value: off");
  // Still the empty name from the earlier update: the status word is parsed before the scheduler
  // is called, so "never" was not stored.
  EXPECT_EQ(Job(id).name, "");

  // An unknown id is a plain false here, whereas view throws for it.
  EXPECT_EQ(Call({{"mode", "update"}, {"id", "automation-404"}, {"name", "x"}}), R"({"ok":false})");
}

TEST_F(AutomationToolTest, IdsMayBeUniquePrefixes) {
  const std::string first = Create("first");
  // One hour adds 3600000 to the id's number, so the two ids already differ in their seventh
  // digit. Without the step only the last digit would differ and the short prefix below would fit
  // both jobs.
  clock_->Advance(1h);
  const std::string second = Create("second");
  ASSERT_EQ(second, "automation-1709298000500");

  // The prefix fits the second id alone, since the first continues with 17092944. The answer
  // carries the full id.
  EXPECT_EQ(json::parse(Call({{"mode", "view"}, {"id", "automation-17092980"}}))["automation"]["id"], second);
  // This shorter prefix fits both jobs. View reports that as not found, and update and delete
  // answer false without touching either.
  EXPECT_EQ(CallError({{"mode", "view"}, {"id", "automation-1709"}}), "Automation not found: automation-1709");
  EXPECT_EQ(Call({{"mode", "update"}, {"id", "automation-1709"}, {"name", "x"}}), R"({"ok":false})");
  EXPECT_EQ(Call({{"mode", "delete"}, {"id", "automation-1709"}}), R"({"ok":false})");

  EXPECT_EQ(Call({{"mode", "delete"}, {"id", "automation-17092980"}}), R"({"ok":true})");
  // A deleted job can no longer be found, even by its full id.
  EXPECT_EQ(Call({{"mode", "delete"}, {"id", second}}), R"({"ok":false})");
  EXPECT_EQ(Call({{"mode", "list"}}), R"({"count":1,"jobs":[{"id":")" + first +
                                          R"(","name":"first","schedule":"0 9 * * 1","status":"active"}]})");
}

TEST_F(AutomationToolTest, FailureTexts) {
  // The empty mode is listed because it must not fall back to list as a missing one does. The last
  // two messages are the JSON library's own wording, so a library upgrade that rephrases them
  // would fail here.
  const struct {
    json arguments;
    const char* error;
  } cases[] = {
      {{{"mode", "List"}}, "Unknown automation mode: List"},
      {{{"mode", "LIST"}}, "Unknown automation mode: LIST"},
      {{{"mode", ""}}, "Unknown automation mode: "},
      {{{"mode", "view"}}, "id is required for automation view"},
      {{{"mode", "view"}, {"id", ""}}, "id is required for automation view"},
      {{{"mode", "view"}, {"id", "automation-9"}}, "Automation not found: automation-9"},
      {{{"mode", "update"}}, "id is required for automation update"},
      {{{"mode", "delete"}}, "id is required for automation delete"},
      {{{"mode", "create"}, {"schedule", "* * * * *"}}, "prompt and schedule are required for automation create"},
      {{{"mode", "create"}, {"prompt", "p"}}, "prompt and schedule are required for automation create"},
      {{{"mode", "create"}, {"prompt", "p"}, {"schedule", ""}},
       "prompt and schedule are required for automation create"},
      {{{"mode", 5}}, "[json.exception.type_error.302] type must be string, but is number"},
      {{{"mode", "update"}, {"id", "x"}, {"name", nullptr}},
       "[json.exception.type_error.302] type must be string, but is null"},
  };
  for (const auto& c : cases) EXPECT_EQ(CallError(c.arguments), c.error) << c.arguments.dump();
  // None of the rejected calls, the incomplete creates included, may leave a job behind.
  EXPECT_TRUE(scheduler_->ListJobs().empty());
}

TEST_F(AutomationToolTest, ThroughTheRegistry) {
  const ToolRegistry::ToolResult created = registry_->ExecuteTool(
      context_, "Automation", {{"mode", "create"}, {"prompt", "p"}, {"schedule", "*/5 * * * *"}});
  EXPECT_EQ(std::get<TextBlock>(created.content.at(0)).text, R"({"id":")" + kFirstId + R"(","ok":true})");

  // A database write that fails reaches the model as an error and leaves nothing behind.
  ASSERT_TRUE(db_->Execute(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON automations BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  // ADD_FAILURE records the failure without leaving the test, so the job count below is still
  // checked.
  try {
    registry_->ExecuteTool(context_, "Automation", {{"mode", "create"}, {"prompt", "p"}, {"schedule", "* * * * *"}});
    ADD_FAILURE() << "created";
  } catch (const std::exception& e) {
    // The id ends in 501 because the first job already holds 500 at the same clock time. The
    // message names the job and does not pass on the trigger's own text.
    EXPECT_STREQ(e.what(), "Failed to save automation 'automation-1709294400501'");
  }
  // The one job left is the one created before the trigger was installed.
  EXPECT_EQ(scheduler_->ListJobs().size(), 1u);
}

TEST_F(AutomationToolTest, StoredBytesThatAreNotUtf8StillGiveValidJson) {
  // The byte 0xFF cannot occur in valid UTF-8. The job is added straight to the scheduler, so the
  // name does not pass through the tool's arguments.
  scheduler_->AddJob("bad\xff", "* * * * *", "p", "", "/w");
  // The bad byte comes out as U+FFFD, which is EF BF BD in UTF-8. That part sits in an ordinary
  // literal because raw strings do not process hex escapes.
  EXPECT_EQ(Call({{"mode", "list"}}), R"({"count":1,"jobs":[{"id":")" + kFirstId + "\",\"name\":\"bad\xEF\xBF\xBD\"," +
                                          R"("schedule":"* * * * *","status":"active"}]})");
}

}  // namespace
}  // namespace borvik
