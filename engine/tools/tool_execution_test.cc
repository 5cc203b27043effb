/*
 * Drives ToolRegistry::ExecuteTool through stub tools and checks what a caller can observe: the
 * error text, whether the handler ran, what the approval and input callbacks received, and the log
 * lines. The steps of a test share registry_ and context_, so a step that changes context_ affects
 * the ones after it. ErrorOf turns a call into its error text, while handler_calls_ and approvals_
 * record how far the call got.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using Json = nlohmann::json;
using ToolContext = ToolRegistry::ToolContext;

// A type of its own, so a test can tell that ExecuteTool rethrows the handler's exception
// unchanged; wrapping it or throwing a copy typed as std::exception would lose it.
struct CustomError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Tools named as the risk gate knows them, with handlers that only count their calls: nothing here ever
// touches a file or runs a command.
class ToolExecutionTest : public ::testing::Test {
 protected:
  // log_ and base_ are declared above registry_ and are therefore built before it; moving
  // registry_ up would hand it members that do not exist yet.
  ToolExecutionTest() : registry_(log_.logger(), base_.path(), nullptr, "") {
    const Json open_object = {{"type", "object"}};
    // The open schema lets a missing or mistyped file_path through validation, so that it is the
    // risk grading that rejects it.
    for (const char* name : {"Write", "Edit", "Bash"}) registry_.register_tool(name, "d", open_object, Counting());
    registry_.register_tool("Strict", "d",
                            {{"type", "object"}, {"required", {"file_path"}}, {"additionalProperties", false},
                             {"properties", {{"file_path", {{"type", "string"}}}}}},
                            Counting());
    // The first flag marks a tool answered by the user, the second a deferred one.
    registry_.register_tool("Deferred", "d", open_object, Counting(), false, true);
    registry_.register_tool("Ask", "d", open_object, Counting(), true);
    registry_.register_tool("Throws", "d", open_object,
                            [](const ToolContext&, const Json&) -> ToolRegistry::ToolResult {
                              throw CustomError("boom");
                            });
    context_.working_dir = work_.path().string();
    context_.tool_call_id = "call-1";
  }

  ToolRegistry::ToolHandler Counting() {
    return [this](const ToolContext&, const Json&) {
      ++handler_calls_;
      return ToolRegistry::ToolResult{ToolResultContent{TextBlock{"ran"}}};
    };
  }

  // The error text of the call, or nullopt when it returned.
  std::optional<std::string> ErrorOf(const std::string& name, const Json& arguments, bool allow_deferred = false) {
    try {
      registry_.ExecuteTool(context_, name, arguments, allow_deferred);
      return std::nullopt;
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  }

  void ApproveWith(ApprovalDecision decision) {
    // Each request is recorded as description|id before the decision is returned, so refused
    // requests are counted as well.
    context_.approval_callback = [this, decision](const std::string& description, const std::string& id) {
      approvals_.push_back(description + "|" + id);
      return decision;
    };
  }

  testing::LogCapture log_;
  testing::TempDir base_;
  testing::TempDir work_;
  // Lies outside both roots, so a write here is graded high-risk.
  testing::TempDir elsewhere_;
  ToolRegistry registry_;
  ToolContext context_;
  std::atomic<int> handler_calls_{0};
  std::vector<std::string> approvals_;
};

struct GateCase {
  const char* label;
  std::string tool;
  Json arguments;
  std::optional<ApprovalDecision> decision;  // nullopt: no approval callback
  std::optional<std::string> error;          // nullopt: the handler runs
  // False also for forbidden calls, which are refused before the callback is considered, even when
  // it would approve.
  bool asks_approval;
};

TEST_F(ToolExecutionTest, RiskGateErrorTexts) {
  const std::string inside = (work_.path() / "notes.txt").string();
  const std::string outside = (elsewhere_.path() / "notes.txt").string();
  // With file_path 7 beside a valid path, the lookup stops at file_path and fails on its type
  // instead of falling back. Pending and the cast value 7 match neither Approved nor Timeout and
  // end in the same refusal as Denied. "bash" is found as the registered Bash, and grading uses
  // the schema's name, so its command is graded like any other Bash command.
  const GateCase cases[] = {
      {"write inside the working folder", "Write", {{"file_path", inside}}, std::nullopt, std::nullopt, false},
      {"relative path resolves in the working folder", "Edit", {{"file_path", "sub/a.txt"}}, std::nullopt,
       std::nullopt, false},
      {"path member accepted", "Edit", {{"path", inside}}, std::nullopt, std::nullopt, false},
      {"no path", "Write", Json::object(), std::nullopt, "Missing required parameter: file_path", false},
      {"path not a string", "Write", {{"file_path", 7}}, std::nullopt, "Missing required parameter: file_path",
       false},
      {"file_path preferred over path", "Write", {{"file_path", 7}, {"path", inside}}, std::nullopt,
       "Missing required parameter: file_path", false},
      {"outside without callback", "Write", {{"file_path", outside}}, std::nullopt,
       "Tool execution denied: high-risk operation requires approval", false},
      {"outside denied", "Write", {{"file_path", outside}}, ApprovalDecision::Denied,
       "Tool execution denied: approval denied", true},
      {"outside timed out", "Write", {{"file_path", outside}}, ApprovalDecision::Timeout,
       "Approval timed out: high-risk operation", true},
      {"pending is no approval", "Write", {{"file_path", outside}}, ApprovalDecision::Pending,
       "Tool execution denied: approval denied", true},
      {"unknown decision is no approval", "Write", {{"file_path", outside}}, static_cast<ApprovalDecision>(7),
       "Tool execution denied: approval denied", true},
      {"outside approved", "Write", {{"file_path", outside}}, ApprovalDecision::Approved, std::nullopt, true},
      {"system file forbidden", "Edit", {{"file_path", "/etc/passwd"}}, ApprovalDecision::Approved,
       "Tool execution denied: forbidden operation", false},
      {"safe command", "Bash", {{"command", "ls -la"}}, std::nullopt, std::nullopt, false},
      {"no command", "Bash", {{"cmd", "ls"}}, std::nullopt, "Missing required parameter: command", false},
      {"command not a string", "Bash", {{"command", Json::array({"ls"})}}, std::nullopt,
       "Missing required parameter: command", false},
      {"nested shell needs approval", "Bash", {{"command", "sh -c ls"}}, ApprovalDecision::Denied,
       "Tool execution denied: approval denied", true},
      {"forbidden command", "Bash", {{"command", "rm -rf /"}}, ApprovalDecision::Approved,
       "Tool execution denied: forbidden operation", false},
      {"lower-case name graded as Bash", "bash", {{"command", "rm -rf /"}}, std::nullopt,
       "Tool execution denied: forbidden operation", false},
      {"workdir does not move the grading", "Bash", {{"command", "rm -rf build"}, {"workdir", outside}},
       std::nullopt, std::nullopt, false},
      {"other tools are not graded", "Strict", {{"file_path", "/etc/passwd"}}, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows share one fixture, so the counters and the callback of the previous row must be
    // cleared first.
    handler_calls_ = 0;
    approvals_.clear();
    context_.approval_callback = nullptr;
    if (c.decision) ApproveWith(*c.decision);
    EXPECT_EQ(ErrorOf(c.tool, c.arguments), c.error);
    EXPECT_EQ(handler_calls_, c.error ? 0 : 1);
    EXPECT_EQ(approvals_.size(), c.asks_approval ? 1u : 0u);
  }
}

TEST_F(ToolExecutionTest, ApprovalIsAskedWithTheDescriptionAndCallId) {
  ApproveWith(ApprovalDecision::Approved);
  const std::string outside = (elsewhere_.path() / "x.txt").string();
  registry_.ExecuteTool(context_, "Write", {{"file_path", outside}});
  registry_.ExecuteTool(context_, "Bash", {{"command", "git push --force"}});
  // A shell call is described by its bare command, a write by tool and path. The whole-text match
  // also shows that no target: part was added, which happens only when the graded file differs
  // from the resolved path.
  EXPECT_THAT(approvals_, ::testing::ElementsAre("tool:Write path:" + outside + "|call-1", "git push --force|call-1"));
}

TEST_F(ToolExecutionTest, WithoutWorkingFolderPathsAreGradedWhereTheToolWouldWrite) {
  // Write resolves a relative path against the process's directory then, never against the base directory.
  context_.working_dir.clear();
  // The name resolves in the process's current directory, which the test takes to lie outside
  // base_; that is high-risk, and no callback is set to approve it.
  EXPECT_EQ(ErrorOf("Write", {{"file_path", "notes.txt"}}),
            "Tool execution denied: high-risk operation requires approval");
  // The base directory stays a root, so an absolute path into it needs no approval.
  EXPECT_EQ(ErrorOf("Write", {{"file_path", (base_.path() / "notes.txt").string()}}), std::nullopt);
}

TEST_F(ToolExecutionTest, LookupDeferralAndValidationComeFirst) {
  EXPECT_EQ(ErrorOf("NoSuchTool", Json::object()), "Tool not found: NoSuchTool");
  EXPECT_EQ(ErrorOf("deferred", Json::object()),
            "InputValidationError: Tool is deferred and must be invoked via DeferExecuteTool: Deferred");
  EXPECT_EQ(ErrorOf("Deferred", Json::object(), /*allow_deferred=*/true), std::nullopt);
  // An array would not pass as an object, yet the deferral error is the one reported: that check
  // runs before validation.
  EXPECT_EQ(ErrorOf("Deferred", Json::array()),
            "InputValidationError: Tool is deferred and must be invoked via DeferExecuteTool: Deferred");
  const auto invalid = ErrorOf("Strict", Json::object());
  ASSERT_TRUE(invalid.has_value());
  EXPECT_THAT(*invalid, ::testing::StartsWith("InputValidationError: params.file_path is required. Expected schema: "));
  // These errors are thrown before the try block in ExecuteTool, whose catch is what logs a
  // failure.
  EXPECT_FALSE(log_.Contains("failed"));
}

TEST_F(ToolExecutionTest, UserResponseToolsWaitForTheAnswer) {
  // The callback check sits inside the try block, so unlike the lookup errors this one is logged.
  EXPECT_EQ(ErrorOf("Ask", Json::object()), "Tool execution failed: user input callback not configured");
  EXPECT_TRUE(log_.Contains("[error] Tool Ask failed: Tool execution failed: user input callback not configured"));

  std::vector<std::string> asked;
  context_.user_input_callback = [&](const std::string& tool, const std::string& id) {
    asked.push_back(tool + "|" + id);
    return std::string("the answer");
  };
  context_.tool_call_id.clear();
  EXPECT_EQ(ErrorOf("Ask", Json::object()), "Tool execution failed: missing tool_call_id for user input tool");

  context_.tool_call_id = "call-9";
  const auto result = registry_.ExecuteTool(context_, "ask", Json::object());
  ASSERT_EQ(result.content.size(), 1u);
  EXPECT_EQ(std::get<TextBlock>(result.content[0]).text, "the answer");
  // One entry only: the call without an id never reached the callback, and the one made as "ask"
  // passed on the registered name.
  EXPECT_THAT(asked, ::testing::ElementsAre("Ask|call-9"));
  EXPECT_EQ(handler_calls_, 0);
  EXPECT_TRUE(log_.Contains("[debug] Tool Ask waiting for user input response (id=call-9)"));
  EXPECT_TRUE(log_.Contains("[debug] Tool Ask received user input response (id=call-9)"));
}

TEST_F(ToolExecutionTest, HandlerFailurePassesThroughAndIsLoggedOnce) {
  try {
    registry_.ExecuteTool(context_, "Throws", {{"x", 1}});
    FAIL() << "no exception";
  } catch (const CustomError& error) {
    EXPECT_STREQ(error.what(), "boom");
  }
  int failures = 0;
  // Each comparison adds 0 or 1, so a second log line for the same failure would make the sum 2.
  for (const auto& line : log_.Lines()) failures += line == "[error] Tool Throws failed: boom";
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(log_.Contains("[debug] Executing tool: Throws params: {\"x\":1}"));
}

TEST_F(ToolExecutionTest, SuccessIsLoggedAndTextMadeValidUtf8) {
  registry_.register_tool("Binary", "d", Json::object(), [](const ToolContext&, const Json&) {
    // B0 and A1 are UTF-8 continuation bytes with no lead byte before them, so each becomes its
    // own U+FFFD, written EF BF BD.
    return ToolRegistry::ToolResult{ToolResultContent{TextBlock{"ok \xB0\xA1 end"}, ImageBlock{"/tmp/a.png", "", ""}}};
  });
  const auto result = registry_.ExecuteTool(context_, "Binary", Json::object());
  EXPECT_EQ(std::get<TextBlock>(result.content[0]).text, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
  // Only text blocks are repaired; the image block comes back as the handler made it.
  EXPECT_EQ(std::get<ImageBlock>(result.content[1]).blob_path, "/tmp/a.png");
  EXPECT_TRUE(log_.Contains("[debug] Tool Binary succeeded"));
}

}  // namespace
}  // namespace borvik
