// Sub-agents and questions through the C interface, in turns driven by the chat-completions stand-in: the Agent
// tool's child runs with its own prompt and tools, streams into the parent's events, keeps its transcript under
// the parent's folder and asks its approvals through the parent session; AskUserQuestion validates, waits, takes
// one answer, refuses a second and ends on a stop; ShowCard acknowledges.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The JSON lines of a transcript file.
std::vector<json> TranscriptLines(const std::filesystem::path& file) {
  // A file that cannot be opened gives an empty list and no error, so a caller has to check by
  // itself that the file exists.
  std::vector<json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // With exceptions switched off, an unreadable line becomes a discarded value instead of ending
    // the test. It stays in the list, and since it is not an object, the caller's is_object check
    // reports it.
    if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
  }
  return lines;
}

// Only the header varies, because that is the field whose length the tests push over its limit;
// the question and its two options are fixed.
json Question(const std::string& header) {
  return json{
      {"questions", json::array({{{"question", "Which court?"},
                                  {"header", header},
                                  {"options", json::array({{{"label", "Local"}, {"description", "near"}},
                                                           {{"label", "Federal"}, {"description", "far"}}})}}})}};
}

// Gives each test a parent session in its own workspace and a sink that records the events of the
// context. The tests run turns on that session and wait on the sink to learn when a turn has
// reached the point where they must act.
class DelegationCApiTest : public CApiTest {
 protected:
  void SetUp() override {
    CApiTest::SetUp();
    InitWithModel();
    // The folder's name matters: the transcript check later looks for the session under a project
    // folder named case-17.
    workspace_ = dir_ / "case-17";
    parent_ = NewSession(workspace_);
    sink_ = std::make_unique<CallbackSink>(ctx_);
    // The engine receives a plain pointer, so sink_ has to stay alive for as long as events can
    // arrive. A failed assertion here also keeps the test body from running without a handler.
    ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, sink_.get()), BORVIK_OK);
  }

  // Stops right after "Current Time: " because the time itself changes from run to run, so callers
  // search for this text as a part of the prompt.
  std::string SubagentEnvironment() const {
    return "Here is useful information about the environment you are running in:\n<env>\nWorking directory: " +
           workspace_.string() + "\nBase data directory: " + base().string() +
           "\nTemporary execution directory: " + (workspace_ / ".temp").string() + "\nPlatform: linux\nCurrent Time: ";
  }

  std::filesystem::path workspace_;
  std::string parent_;
  std::unique_ptr<CallbackSink> sink_;
};

// Parent and child take their replies from the same queue, so the order of queuing is the order of
// requests: the parent delegates, the child asks to write, the child finishes, the parent
// finishes. These are requests 0 to 3 in the checks below.
TEST_F(DelegationCApiTest, SubagentRunsInTheParentsStreamAndAsksItsApprovalThere) {
  TempDir elsewhere;  // outside the workspace: writing there needs the user's approval
  const std::filesystem::path note = elsewhere / "note.txt";
  server_.Enqueue(ToolCallReply("c_agent", "Agent", {{"description", "Write the note"}, {"prompt", "write the note"}}));
  server_.Enqueue(
      ToolCallReply("c_child_write", "Write", {{"file_path", note.string()}, {"content", "from the child"}}));
  server_.Enqueue(TextReply({"note ", "written"}));
  server_.Enqueue(TextReply({"all done"}));

  Turn turn;
  // Process returns only when the turn ends, and the turn cannot end before the approval is given,
  // so it needs its own thread. The turn variable is read only after the join.
  std::thread worker([&] { turn = Process(parent_, "delegate the note"); });
  // The child's approval arrives in the parent's stream, under the parent's session, and is answered there.
  const json approval = sink_->WaitFor({{"type", "approval"}, {"call_id", "c_child_write"}});
  EXPECT_FALSE(approval.is_null());
  EXPECT_EQ(approval.value("sessionId", ""), parent_);
  EXPECT_EQ(api().borvik_session_set_approval(ctx_, parent_.c_str(), "c_child_write", 0), BORVIK_OK);
  worker.join();
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "all done");
  EXPECT_EQ(TempDir::ReadFile(note), "from the child");
  // The same approval is sent a second time. With the turn over nothing waits under that call id,
  // so it is refused rather than silently accepted.
  EXPECT_EQ(api().borvik_session_set_approval(ctx_, parent_.c_str(), "c_child_write", 0), BORVIK_INVALID_ARGUMENT)
      << "the child has ended";

  ASSERT_EQ(server_.request_count(), 4u);
  const std::vector<RecordedRequest> requests = server_.Requests();
  // Request 1 is the child's first, so its system prompt and tool list are the child's own and not
  // the parent's.
  const std::string child_prompt = SystemPromptOf(requests[1]);
  EXPECT_THAT(child_prompt, StartsWith("You are an agent launched by a parent agent to complete one delegated task "
                                       "with an independent context."));
  EXPECT_THAT(child_prompt, HasSubstr("\n\nNotes:\n- Agent threads always have their cwd reset between shell calls"));
  EXPECT_THAT(child_prompt, HasSubstr(SubagentEnvironment()));
  EXPECT_THAT(child_prompt, EndsWith("</env>\n\n# Language\nIMPORTANT: Always respond in Simplified Chinese unless the "
                                     "delegated task explicitly asks for another language. Use Simplified Chinese for "
                                     "explanations, findings, final responses, and natural-language tool parameters "
                                     "such as shell command descriptions.\n\nTechnical terms, code identifiers, file "
                                     "paths, and command-line syntax should remain in their original form."));
  EXPECT_THAT(UserTexts(requests[1]), HasSubstr("<user_query>write the note</user_query>"));
  const std::vector<std::string> child_tools = OfferedToolNames(requests[1]);
  EXPECT_THAT(child_tools, Contains("Write"));
  // Without this tool a child cannot start children of its own. The parent's list is checked for
  // it as well, which shows that it was withheld from the child and not missing altogether.
  EXPECT_THAT(child_tools, Not(Contains("Agent")));
  EXPECT_THAT(child_tools, Not(Contains("AskUserQuestion")));
  EXPECT_THAT(OfferedToolNames(requests[0]), Contains("Agent"));
  EXPECT_EQ(ToolResultText(requests[3], "c_agent"), "note written") << "the child's final answer, nothing more";
  EXPECT_THAT(requests[3].body, Not(HasSubstr("c_child_write"))) << "the child's steps stay out of the parent";

  // The child's events came through the parent's stream, under the parent's id.
  const json child_text = sink_->WaitFor({{"type", "text_delta"}, {"delta", {{"text", "written"}}}});
  EXPECT_EQ(child_text.value("sessionId", ""), parent_);
  const json child_result = sink_->WaitFor({{"type", "tool_result"}, {"sessionId", parent_}});
  EXPECT_FALSE(child_result.is_null());
  size_t starts = 0;
  std::vector<int64_t> sequences;
  for (const ReceivedEvent& event : sink_->events()) {
    if (event.parsed.value("type", "") == "message_start") ++starts;
    // An event without a number counts as 0, which can never match the run from 1 upwards checked
    // below.
    sequences.push_back(event.parsed.value("sequence", int64_t{0}));
  }
  EXPECT_GE(starts, 2u) << "the parent's and the child's";
  // Sorted because the check is about the set of numbers, not about the order of arrival. Three
  // events must carry 1, 2 and 3; if parent and child counted separately, 1, 1, 2 would fail at
  // the second place.
  std::sort(sequences.begin(), sequences.end());
  for (size_t i = 0; i < sequences.size(); ++i) {
    EXPECT_EQ(sequences[i], static_cast<int64_t>(i) + 1) << "the child's events are numbered with the parent's";
  }

  // The child's transcript lies in the parent's folder.
  const std::filesystem::path folder = base() / "projects" / "case-17" / parent_ / "subagents";
  std::vector<std::filesystem::path> files;
  // This throws if the folder is missing, so a transcript stored elsewhere fails the test here.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  // The eight hexadecimal digits are not known beforehand, so the name is checked by its pattern.
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("agent-[0-9a-f]{8}\\.jsonl"))) << files[0];
  const std::string transcript = TempDir::ReadFile(files[0]);
  // Checks order as well as presence: the task comes first, then the call, the text to write and
  // the final answer.
  EXPECT_TRUE(InOrder(transcript,
                      {"<user_query>write the note</user_query>", "c_child_write", "from the child", "note written"}))
      << transcript;
  for (const json& line : TranscriptLines(files[0])) EXPECT_TRUE(line.is_object());
}

// One reply asks for two agents, the first of a type that does not exist. The refusal of that one
// must neither stop the other nor end the turn.
TEST_F(DelegationCApiTest, ExploreSubagentGetsItsPromptAndReadOnlyTools) {
  server_.Enqueue(
      ToolCallsReply({{"c_unknown", "Agent", {{"description", "Plan"}, {"prompt", "p"}, {"subagent_type", "planner"}}},
                      {"c_explore",
                       "Agent",
                       {{"description", "Find the lease"}, {"prompt", "find it"}, {"subagent_type", "Explore"}}}}));
  server_.Enqueue(TextReply({"found it"}));
  server_.Enqueue(TextReply({"done"}));
  ASSERT_EQ(Process(parent_, "explore").status, BORVIK_OK);
  // Two requests by the parent and one by the child. A child started for the unknown type would
  // have added a fourth.
  ASSERT_EQ(server_.request_count(), 3u);
  const std::vector<RecordedRequest> requests = server_.Requests();

  EXPECT_THAT(SystemPromptOf(requests[1]),
              StartsWith("You are a file search specialist. You excel at thoroughly navigating and exploring "
                         "codebases.\n\n=== CRITICAL: READ-ONLY MODE - NO FILE MODIFICATIONS ===\n"));
  EXPECT_THAT(SystemPromptOf(requests[1]), HasSubstr(SubagentEnvironment()));
  std::vector<std::string> tools = OfferedToolNames(requests[1]);
  std::sort(tools.begin(), tools.end());
  // The full list is compared, so any tool added for this agent fails the test until it is
  // considered here. Sorting comes first because the order in which tools are offered is not being
  // tested.
  EXPECT_EQ(tools, (std::vector<std::string>{"Bash", "DeferExecuteTool", "Glob", "Grep", "Read", "Skill", "ToolSearch",
                                             "WebFetch", "WebSearch"}));
  EXPECT_EQ(ToolResultText(requests[2], "c_explore"), "found it");
  // The message names the type as "explore" while the accepted call wrote "Explore", so a
  // difference in case does not make a type unknown.
  EXPECT_EQ(ToolResultText(requests[2], "c_unknown"),
            "Error: Unsupported subagent_type: planner. Supported subagent_type values: explore, general-purpose");
}

// Runs in two turns on one session. In the first, an invalid question fails at once, a card is
// acknowledged, and a valid question waits for its answer, which counts only once. In the second,
// a stop ends the wait.
TEST_F(DelegationCApiTest, QuestionsAreValidatedAnsweredOnceAndEndedByAStop) {
  const json card{{"card_type", "deadline"},
                  {"title", "Filing deadline"},
                  {"summary", "Due Friday"},
                  {"detail", {{"text", "<code factname=\"a\">x</code>"}}}};
  server_.Enqueue(
      ToolCallsReply({{"c_invalid", "AskUserQuestion", Question("Thirteen char")}, {"c_card", "ShowCard", card}}));
  server_.Enqueue(ToolCallReply("c_q", "AskUserQuestion", Question("Court")));
  server_.Enqueue(TextReply({"local it is"}));

  Turn turn;
  std::thread worker([&] { turn = Process(parent_, "ask me"); });
  // An answer is accepted only while the question is pending, so the test waits for the event that
  // announces the wait. Answering earlier could find no request to answer.
  const json waiting = sink_->WaitFor({{"type", "tool_call"}, {"call_id", "c_q"}, {"wait_reason", "user_input"}});
  ASSERT_FALSE(waiting.is_null());
  // The answer is not one of the offered labels. Free text is taken, and the model receives it
  // unchanged as the tool's result.
  EXPECT_EQ(api().borvik_session_set_tool_user_response(ctx_, parent_.c_str(), "c_q", "Local, please"), BORVIK_OK);
  worker.join();
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "local it is");
  int32_t repeated = 99;
  const std::string err = StderrOf([&] {
    repeated = api().borvik_session_set_tool_user_response(ctx_, parent_.c_str(), "c_q", "Federal after all");
  });
  EXPECT_EQ(repeated, BORVIK_INVALID_ARGUMENT) << "the question was answered";
  EXPECT_THAT(err, HasSubstr("No pending tool user input request for tool_call_id c_q"));

  ASSERT_EQ(server_.request_count(), 3u);
  const std::vector<RecordedRequest> requests = server_.Requests();
  // Only the start is compared, because the expected schema follows in full after this text.
  EXPECT_THAT(ToolResultText(requests[1], "c_invalid"),
              StartsWith("Error: InputValidationError: params.questions[0].header must contain at most 12 characters. "
                         "Expected schema: {"));
  EXPECT_EQ(ToolResultText(requests[1], "c_card"),
            "Card displayed successfully. Do not repeat or rewrite the card content.");
  EXPECT_EQ(ToolResultText(requests[2], "c_q"), "Local, please");
  EXPECT_FALSE(sink_->WaitFor({{"type", "tool_call"}, {"call_id", "c_q"}, {"need_user_response", true}}).is_null());

  // A stop ends a waiting question; an answer after it finds nothing to answer.
  server_.Enqueue(ToolCallReply("c_stopped", "AskUserQuestion", Question("Court")));
  // Only the question's own reply has been queued, since the stop has to end this turn without a
  // further request to the model.
  std::thread second([&] { turn = Process(parent_, "ask again"); });
  ASSERT_FALSE(
      sink_->WaitFor({{"type", "tool_call"}, {"call_id", "c_stopped"}, {"wait_reason", "user_input"}}).is_null());
  EXPECT_EQ(api().borvik_session_stop(ctx_, parent_.c_str()), BORVIK_OK);
  second.join();
  // A stopped turn counts as a normal end and not as an error.
  EXPECT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(api().borvik_session_set_tool_user_response(ctx_, parent_.c_str(), "c_stopped", "late"),
            BORVIK_INVALID_ARGUMENT);
  char* history = nullptr;
  ASSERT_EQ(api().borvik_session_get_history(ctx_, parent_.c_str(), 0, &history), BORVIK_OK);
  // The cancelled wait leaves a text of its own in the history, so the stored question is not left
  // without any result.
  EXPECT_THAT(Take(history), HasSubstr("Tool response wait cancelled"));
}

// The child's reply stalls after its first text, so the turn could not finish soon by itself. A
// quick end therefore has to come from the stop reaching the child through the parent's session.
TEST_F(DelegationCApiTest, StoppingTheParentEndsItsSubagent) {
  server_.Enqueue(ToolCallReply("c_agent", "Agent", {{"description", "Think long"}, {"prompt", "take your time"}}));
  server_.Enqueue(StalledReply("thinking"));
  Turn turn;
  // A steady clock is used because changes to the system time cannot distort the measured span.
  const auto started = std::chrono::steady_clock::now();
  std::thread worker([&] { turn = Process(parent_, "delegate"); });
  // Seeing the child's text proves that it is already streaming. A stop sent sooner might end the
  // parent before the child exists and would test something else.
  ASSERT_FALSE(sink_->WaitFor({{"type", "text_delta"}, {"delta", {{"text", "thinking"}}}}).is_null());
  EXPECT_EQ(api().borvik_session_stop(ctx_, parent_.c_str()), BORVIK_OK);
  worker.join();
  // The limit covers the whole turn, including the start of the child, so it is generous and only
  // has to rule out waiting for the stalled reply.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the child was stopped too";
  EXPECT_EQ(turn.status, BORVIK_OK);
  // One request belongs to the parent and one to the child.
  EXPECT_EQ(server_.request_count(), 2u) << "the parent asked the model nothing after the stop";
}

}  // namespace
