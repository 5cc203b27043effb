/*
 * Drives the question and card tools through a real ToolRegistry, from schema check to result.
 * Questions go through a ToolUserResponseManager: the tool call blocks inside the context's
 * callback while the test answers, or sets the abort flag, from its own thread. Refused calls are
 * compared with the full error text, including the schema the registry reports. The captured log
 * and a late SetToolResponse show whether a wait was recorded and cleaned up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "testing/log_capture.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"
#include "tools/tool_user_response_manager.h"

namespace borvik {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;
using ::testing::StartsWith;

// A separate copy of the sentence in the tool's source, so that a change there shows up as a
// failure here.
constexpr const char* kAck = "Card displayed successfully. Do not repeat or rewrite the card content.";

Json Option(const std::string& label) { return {{"label", label}, {"description", label + " explained"}}; }

// The defaults give a valid question with the minimum of two options, labelled "Option 1" and
// "Option 2". Tests break one rule at a time by passing another header or count, or by editing the
// returned object.
Json Question(const std::string& header = "Approach", int options = 2) {
  Json list = Json::array();
  for (int i = 0; i < options; ++i) list.push_back(Option("Option " + std::to_string(i + 1)));
  return {{"question", "Which approach should we use?"}, {"header", header}, {"options", list}};
}

// The list is converted as a container, so the value is an array even when it is empty:
// Questions({}) gives {"questions": []}, which breaks the minimum item count rather than the type.
Json Questions(std::initializer_list<Json> questions) { return {{"questions", Json(questions)}}; }

// Expects exactly one content block; at() and std::get throw if there is none or it is not text,
// which fails the test instead of reading a wrong block.
std::string TextOf(const ToolRegistry::ToolResult& result) {
  EXPECT_EQ(result.content.size(), 1u);
  return std::get<TextBlock>(result.content.at(0)).text;
}

// The registry with the interaction tools, and a user-input callback wired to a real response manager the way a
// session's agent loop wires it.
class InteractionToolsTest : public ::testing::Test {
 protected:
  // The callback receives the tool name before the call id, while WaitForResponse takes the id
  // first. Its two lambdas are the abort check and the notice that the wait has been announced,
  // which StartAsk relies on.
  InteractionToolsTest() : registry_(log_.logger(), "/base", nullptr, "engine-id") {
    RegisterInteractionTools(registry_);
    context_.session_id = "s1";
    context_.tool_call_id = "call-1";
    context_.user_input_callback = [this](const std::string& tool, const std::string& id) {
      return manager_.WaitForResponse(
          id, tool, "s1", [this] { return aborted_.load(); }, [this] { announced_.set_value(); });
    };
  }

  // The validation errors quote the schema, so the expected text is built from the registry's own
  // dump; key order and spacing then match without a second copy of the schema.
  std::string Schema(const std::string& tool) const {
    return registry_.GetToolDefinition(tool).schema->parameters.dump();
  }

  // Gives the error text, or nullopt when the call succeeds, which then compares unequal to any
  // expected message. The call runs on the test's own thread, so a valid question with a working
  // callback would block here with nobody left to answer.
  std::optional<std::string> ErrorOf(const std::string& tool, const Json& arguments) {
    try {
      registry_.ExecuteTool(context_, tool, arguments);
      return std::nullopt;
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  }

  // Starts the call on its own thread and returns once the question is waiting for the user.
  std::future<ToolRegistry::ToolResult> StartAsk(const Json& arguments) {
    // A promise can be fulfilled once, so each call needs a new one, and its future must be taken
    // before the thread starts. The arguments have to pass validation: a refused call never
    // reaches the callback, and the wait below would not end.
    announced_ = std::promise<void>();
    auto announced = announced_.get_future();
    // `arguments` is captured by copy because the thread outlives this function. The future of
    // std::async joins the thread when destroyed, so a test has to answer or abort the call before
    // letting it go.
    auto call = std::async(std::launch::async,
                           [this, arguments] { return registry_.ExecuteTool(context_, "AskUserQuestion", arguments); });
    announced.wait();
    return call;
  }

  // Declared first because the registry and the manager take its logger while they are
  // constructed; being destroyed last, it also outlives them.
  testing::LogCapture log_;
  ToolRegistry registry_;
  ToolUserResponseManager manager_{log_.logger()};
  // Written by the test thread and read by the waiting call's thread, hence atomic.
  std::atomic<bool> aborted_{false};
  std::promise<void> announced_;
  ToolRegistry::ToolContext context_;
};

TEST_F(InteractionToolsTest, RegistersBothToolsWithTheirFlags) {
  const auto schemas = registry_.GetToolSchemas();
  ASSERT_EQ(schemas.size(), 2u);
  EXPECT_EQ(schemas[0].name, "AskUserQuestion");
  EXPECT_TRUE(schemas[0].user_response);
  EXPECT_EQ(schemas[1].name, "ShowCard");
  EXPECT_FALSE(schemas[1].user_response);
  for (const auto& schema : schemas) {
    EXPECT_FALSE(schema.deferred);
    EXPECT_EQ(schema.result_size_limit, 50000);
  }
  EXPECT_THAT(schemas[0].description, StartsWith("Use this tool when you need to ask the user questions"));
  // The 16 line feeds are 5 for the introduction and its list, 1 empty line, 4 for the usage
  // notes, 1 empty line, 4 for the example and 1 at the end.
  EXPECT_EQ(std::count(schemas[0].description.begin(), schemas[0].description.end(), '\n'), 16);
  EXPECT_TRUE(schemas[0].description.ends_with("```\n\n"));
  EXPECT_EQ(schemas[1].description.find('\n'), std::string::npos);
}

// Each case breaks one rule, and the expected path names the spot with indexes from zero: removing
// the description of the third option is reported at options[2]. "Authenticated" has 13
// characters, one over the header limit.
TEST_F(InteractionToolsTest, RefusesArgumentsThatBreakTheQuestionSchema) {
  Json extra_key = Question();
  extra_key["placeholder"] = "x";
  Json no_description = Question("Approach", 3);
  no_description["options"][2].erase("description");
  Json string_multi = Question();
  string_multi["multiSelect"] = "yes";
  const struct {
    const char* name;
    Json arguments;
    std::string violation;
  } cases[] = {
      {"five questions", Questions({Question(), Question(), Question(), Question(), Question()}),
       "params.questions must contain at most 4 item(s)"},
      {"no questions", Questions({}), "params.questions must contain at least 1 item(s)"},
      {"13-character header", Questions({Question("Authenticated")}),
       "params.questions[0].header must contain at most 12 characters"},
      {"second question with one option", Questions({Question(), Question("Library", 1)}),
       "params.questions[1].options must contain at least 2 item(s)"},
      {"five options", Questions({Question("Library", 5)}),
       "params.questions[0].options must contain at most 4 item(s)"},
      {"option without description", Questions({no_description}),
       "params.questions[0].options[2].description is required"},
      {"extra key in a question", Questions({extra_key}),
       "params.questions[0].placeholder is not allowed by the schema"},
      {"multiSelect as text", Questions({string_multi}),
       "params.questions[0].multiSelect has type string, which does not match schema type \"boolean\""},
      {"missing questions", Json::object(), "params.questions is required"},
      {"extra top-level key", {{"questions", {Question()}}, {"x", 1}}, "params.x is not allowed by the schema"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf("AskUserQuestion", c.arguments),
              "InputValidationError: " + c.violation + ". Expected schema: " + Schema("AskUserQuestion"));
  }
  EXPECT_FALSE(manager_.SetToolResponse("call-1", "nobody asked")) << "nothing may be waiting after a refusal";
}

TEST_F(InteractionToolsTest, WaitsWithoutTimeLimitAndReturnsTheAnswerUnchanged) {
  // Twelve Chinese characters are 36 bytes but within the 12-character header limit; multiSelect may be absent.
  Json wide_header = Question("合同审查范围与期限确认事");
  ASSERT_EQ(wide_header["header"].get<std::string>().size(), 36u);
  auto call = StartAsk(Questions({wide_header, Question("Library", 4)}));
  // Well past several 200 ms re-checks, the call is still waiting.
  EXPECT_EQ(call.wait_for(milliseconds(450)), std::future_status::timeout);

  // The leading spaces and the final line feed would reveal any trimming on the way back to the
  // model.
  const std::string answer = "  Approach: Option 1; Library: my own words\n";
  EXPECT_TRUE(manager_.SetToolResponse("call-1", answer));
  EXPECT_EQ(TextOf(call.get()), answer);
  EXPECT_TRUE(log_.Contains("[debug] Tool AskUserQuestion waiting for user input response (id=call-1)"));
  EXPECT_TRUE(log_.Contains("[debug] Tool AskUserQuestion received user input response (id=call-1)"));

  // The wait is over: a repeated answer finds nothing pending.
  EXPECT_FALSE(manager_.SetToolResponse("call-1", "again"));
  EXPECT_TRUE(log_.Contains("SetToolResponse failed: no pending user response for tool_call_id call-1"));
}

// Both answers are given from inside the announcement callback, before WaitForResponse goes on to
// wait, so no second thread is needed. The later answer wins, and its empty text must not be
// mistaken for no answer.
TEST_F(InteractionToolsTest, AnswersBeforeTheWaiterWakesReplaceEachOther) {
  context_.user_input_callback = [this](const std::string& tool, const std::string& id) {
    return manager_.WaitForResponse(id, tool, "s1", nullptr, [&] {
      EXPECT_TRUE(manager_.SetToolResponse(id, "first"));
      EXPECT_TRUE(manager_.SetToolResponse(id, ""));  // an empty answer is an answer
    });
  };
  EXPECT_EQ(TextOf(registry_.ExecuteTool(context_, "AskUserQuestion", Questions({Question()}))), "");
}

TEST_F(InteractionToolsTest, StoppingTheRunCancelsTheWaitAndLeavesNothingPending) {
  auto call = StartAsk(Questions({Question()}));
  aborted_ = true;
  ASSERT_EQ(call.wait_for(milliseconds(1000)), std::future_status::ready) << "the abort is checked every 200 ms";
  try {
    // get() rethrows on this thread the exception that ended the call on the other one.
    call.get();
    ADD_FAILURE() << "the call should have failed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Tool response wait cancelled");
  }
  EXPECT_TRUE(log_.Contains("[error] Tool AskUserQuestion failed: Tool response wait cancelled"));
  EXPECT_FALSE(manager_.SetToolResponse("call-1", "too late"));
}

// `bare` is copied while the id is still "call-1", so the two contexts lack one thing each: first
// the id with the callback in place, then the callback with the id in place.
TEST_F(InteractionToolsTest, NeedsACallbackAndACallId) {
  ToolRegistry::ToolContext bare = context_;
  bare.user_input_callback = nullptr;
  context_.tool_call_id.clear();
  EXPECT_EQ(ErrorOf("AskUserQuestion", Questions({Question()})),
            "Tool execution failed: missing tool_call_id for user input tool");
  context_ = bare;
  EXPECT_EQ(ErrorOf("AskUserQuestion", Questions({Question()})),
            "Tool execution failed: user input callback not configured");
}

// `detail` mixes markup, a nested object, a number and a null, since its schema asks for an object
// and nothing more. The other cases show that this freedom ends at the top level, where a missing
// or additional key is refused.
TEST_F(InteractionToolsTest, ShowCardAcknowledgesAnyDetailAndValidatesTheRest) {
  const Json card = {
      {"card_type", "contract_review"},
      {"title", "Review"},
      {"summary", "Three clauses need attention"},
      {"detail", {{"text", "<code factname=\"a\">x</code>"}, {"nested", {{"list", {1, "two", nullptr}}}}}}};
  EXPECT_EQ(TextOf(registry_.ExecuteTool(context_, "ShowCard", card)), kAck);
  EXPECT_EQ(std::string(kAck).size(), 71u);

  Json text_detail = card;
  text_detail["detail"] = "plain";
  Json no_summary = card;
  no_summary.erase("summary");
  Json extra = card;
  extra["style"] = "bold";
  const struct {
    Json arguments;
    std::string violation;
  } cases[] = {
      {text_detail, "params.detail has type string, which does not match schema type \"object\""},
      {no_summary, "params.summary is required"},
      {extra, "params.style is not allowed by the schema"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf("ShowCard", c.arguments),
              "InputValidationError: " + c.violation + ". Expected schema: " + Schema("ShowCard"));
  }
}

}  // namespace
}  // namespace borvik
