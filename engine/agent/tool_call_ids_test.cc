/*
 * Tests the id checks directly and then through a whole agent loop. The unit tests call
 * SessionToolCallIds and IsUsableToolCallId with fixed inputs. The loop tests queue scripted model
 * replies on a fake server, run a message, and compare the session history, the files in the
 * results folder, the log and the request bodies. They also cover the group budget and its stored
 * records, since both depend on ids that stay the same between runs.
 */
#include "agent/tool_call_ids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent/loop_test_fixture.h"
#include "agent/tool_result_budget.h"

namespace borvik {
namespace {

using nlohmann::json;
using testing::ChatChunkJson;
using testing::FakeReply;
using ::testing::HasSubstr;
using ::testing::Not;
using Messages = std::vector<std::shared_ptr<Message>>;

ToolCall Call(const std::string& id) { return ToolCall{id, "Bash", json::object(), false, ""}; }

TEST(SessionToolCallIdsTest, RepeatedIdsGetFreshOnes) {
  SessionToolCallIds ids;
  // The history names "call_0" through a tool use and "call_9" through a tool result alone, so
  // both kinds of block must be read. The null entry must be skipped rather than dereferenced.
  ids.AddConversation({std::make_shared<AssistantMessage>(std::vector<ContentBlock>{
                           ToolUseBlock{"call_0", "Bash", json::object()}}),
                       std::make_shared<UserMessage>("call_9", "result of a call no longer in the list", false),
                       nullptr, std::make_shared<SystemMessage>()});
  ids.Add("recorded");

  // Each clash has another source: "call_0" and "call_9" come from the history, "recorded" from
  // Add, and the second "call_1" from the list itself. The first "call_1" is new and must keep its
  // id.
  std::vector<ToolCall> calls{Call("call_0"), Call("call_1"), Call("call_1"), Call("call_9"), Call("recorded"),
                              Call("")};
  ids.MakeUnique(calls);
  EXPECT_NE(calls[0].id, "call_0");
  EXPECT_EQ(calls[1].id, "call_1");
  EXPECT_NE(calls[2].id, "call_1");
  EXPECT_NE(calls[3].id, "call_9");
  EXPECT_NE(calls[4].id, "recorded");
  EXPECT_EQ(calls[5].id, "") << "calls without an id are left to the id assignment";
  std::set<std::string> distinct;
  for (const ToolCall& call : calls) {
    if (call.id.empty()) continue;
    distinct.insert(call.id);
    EXPECT_TRUE(ids.Contains(call.id));
  }
  // Six calls went in and the one without an id is not counted, so five distinct ids mean that no
  // generated id repeats another.
  EXPECT_EQ(distinct.size(), 5u);
  EXPECT_THAT(calls[0].id, ::testing::StartsWith("call_"));
}

TEST(ToolCallIdTest, OnlyOverlongIdsAndIdsWithControlCharactersOrLineBreaksAreUnusable) {
  struct Case {
    std::string id;
    bool usable;
  };
  // The two long ids sit on either side of the limit: "call_" is 5 bytes, so 251 more make 256,
  // which passes, and 252 make 257, which does not. The id with a NUL gives its length of 6
  // explicitly, since a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"call_abc-123", true},
      {"toolu_01A09q90qw90lq917835lq9", true},
      {"call_00_pW6kfwSZ8Lx0Ry9UDmMwJ2cC", true},
      {"functions.Bash:0", true},
      {"call_9f3c/QmFzZTY0+Pz8=", true},  // ids carrying base64 data come back to their service unchanged
      {"tool call 1", true},
      {"调用-1", true},
      {"../../etc/passwd", true},  // never a path: persisted results get file names made from the id
      {"call_" + std::string(kMaxToolCallIdBytes - 5, 'x'), true},
      {"", false},
      {"call_" + std::string(kMaxToolCallIdBytes - 4, 'x'), false},  // repeated in every later request
      {"call_" + std::string(1 << 20, 'x'), false},
      {"call_1\r\nX-Injected: yes", false},
      {"call_1\n", false},
      {"call\t1", false},
      {std::string("call\0001", 6), false},
      {"call\x1b[31m", false},
      {"call\x7f", false},
      {"call\u0085", false},  // NEL
      {"call\u009b", false},  // CSI
      {"call\u2028", false},
      {"call\u2029", false},
      {"call\xc3", false},  // cut UTF-8
      {"call\xff", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUsableToolCallId(c.id), c.usable) << ::testing::PrintToString(c.id);

  std::vector<ToolCall> calls{Call("call_abc-123"), Call(""), Call("x\ny"), Call("toolu_01A")};
  ReplaceUnusableToolCallIds(calls);
  EXPECT_EQ(calls[0].id, "call_abc-123");
  EXPECT_THAT(calls[1].id, ::testing::MatchesRegex("call_[0-9a-f]{24}"));
  EXPECT_THAT(calls[2].id, ::testing::MatchesRegex("call_[0-9a-f]{24}"));
  // Two unusable ids in one list must not end up sharing a replacement, or their results could not
  // be told apart.
  EXPECT_NE(calls[1].id, calls[2].id);
  EXPECT_EQ(calls[3].id, "toolu_01A");
}

// A tool whose output is as long as asked, to drive the persisted-output rules through the loop.
class PersistedOutputLoopTest : public testing::AgentLoopFixture {
 protected:
  PersistedOutputLoopTest() {
    tools_->register_tool("Emit", "Writes `bytes` letters.",
                          {{"type", "object"}, {"properties", {{"bytes", {{"type", "integer"}}}}}},
                          [](const ToolRegistry::ToolContext&, const json& arguments) {
                            // The letter depends on the size, so outputs of different lengths can
                            // be told apart by content too: 60000 % 26 is 18, which gives 's', and
                            // 70000 % 26 is 8, which gives 'i'.
                            const auto bytes = arguments.at("bytes").get<size_t>();
                            return ToolRegistry::ToolResult{{TextBlock{std::string(bytes, 'a' + bytes % 26)}}};
                          });
  }

  // Builds one streamed reply with a tool call per pair of id and byte count. The index rises with
  // each call, which keeps them separate calls within the reply, and the "tool_calls" finish
  // reason closes it.
  static FakeReply EmitCalls(const std::vector<std::pair<std::string, size_t>>& calls) {
    FakeReply reply = FakeReply::Stream();
    int index = 0;
    for (const auto& [id, bytes] : calls) {
      reply.Event(ChatChunkJson::ToolCall(index++, id, "Emit", json{{"bytes", bytes}}.dump()));
    }
    reply.Event(ChatChunkJson::Finish("tool_calls")).Done();
    return reply;
  }

  std::filesystem::path ResultsFolder() { return *sessions_->GetSessionArtifactDir(session_id_) / "tool-results"; }
};

TEST_F(PersistedOutputLoopTest, AnIdTheModelRepeatsGetsItsOwnResultAndFile) {
  auto loop = MakeLoop();
  // Replies are queued in the order the loop asks for them: two rounds that reuse "call_0", then
  // plain text that ends the run. Both outputs are over the 50000-byte ceiling for a single
  // result, so each goes to a file.
  server_.Enqueue(EmitCalls({{"call_0", 60000}}));
  server_.Enqueue(EmitCalls({{"call_0", 70000}}));
  server_.Enqueue(testing::TextReply({"done"}));
  testing::EventRecorder events;
  ASSERT_EQ(Run(*loop, "emit twice", events).outcome, "completed");

  std::vector<std::string> use_ids;
  std::vector<std::string> result_ids;
  std::vector<std::string> result_texts;
  for (const auto& message : sessions_->GetHistory(session_id_, -1)) {
    for (const ContentBlock& block : *message->content_ptr()) {
      if (const auto* use = std::get_if<ToolUseBlock>(&block)) use_ids.push_back(use->id);
      if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
        result_ids.push_back(result->tool_use_id);
        result_texts.push_back(tool_result_text(*result));
      }
    }
  }
  ASSERT_EQ(use_ids.size(), 2u);
  EXPECT_EQ(use_ids[0], "call_0");
  EXPECT_NE(use_ids[1], "call_0");
  // Comparing the whole lists checks that each result carries the id of its own call and that the
  // results follow the order of the calls.
  EXPECT_EQ(result_ids, use_ids);

  const auto first_file = ResultsFolder() / "call_0.txt";
  const auto second_file = ResultsFolder() / (use_ids[1] + ".txt");
  // The line break after the path is part of the match, so a longer file name that merely starts
  // the same way would fail.
  EXPECT_THAT(result_texts[0], HasSubstr("Full output saved to: " + first_file.string() + "\n"));
  EXPECT_THAT(result_texts[1], HasSubstr("Full output saved to: " + second_file.string() + "\n"));
  EXPECT_EQ(testing::TempDir::ReadFile(first_file).size(), 60000u);
  EXPECT_EQ(testing::TempDir::ReadFile(second_file).size(), 70000u);
}

TEST_F(PersistedOutputLoopTest, AnUnusableIdIsReplacedBeforeItNamesAFileOrALogLine) {
  auto loop = MakeLoop();
  // The first id holds a line break and must be replaced. The second is usable and must come back
  // unchanged, although '/', '+' and '=' cannot stay in its file name.
  server_.Enqueue(EmitCalls({{"evil\nline", 60000}, {"call_b64/+=", 60001}}));
  server_.Enqueue(testing::TextReply({"done"}));
  testing::EventRecorder events;
  ASSERT_EQ(Run(*loop, "emit", events).outcome, "completed");

  std::vector<std::string> use_ids;
  for (const auto& message : sessions_->GetHistory(session_id_, -1)) {
    for (const ContentBlock& block : *message->content_ptr()) {
      if (const auto* use = std::get_if<ToolUseBlock>(&block)) use_ids.push_back(use->id);
    }
  }
  ASSERT_EQ(use_ids.size(), 2u);
  EXPECT_THAT(use_ids[0], ::testing::MatchesRegex("call_[0-9a-f]{24}"));
  EXPECT_EQ(use_ids[1], "call_b64/+=");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(ResultsFolder())) {
    files.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, and the random hex digits of the generated id may sort
  // before or after "call_b64", so both lists are sorted before they are compared.
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected{use_ids[0] + ".txt", "call_b64___.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  for (const AgentEvent& event : events.events()) EXPECT_THAT(event.payload.dump(), Not(HasSubstr("evil")));
  EXPECT_FALSE(log_.Contains("evil"));
  ASSERT_EQ(server_.request_count(), 2u);
  // The second request is the one that returns the tool results to the model, so it shows which id
  // leaves the engine.
  const std::string next = server_.Requests()[1].body;
  EXPECT_THAT(next, HasSubstr("\"tool_call_id\":\"" + use_ids[0] + "\""));
  EXPECT_THAT(next, Not(HasSubstr("evil")));
}

TEST_F(PersistedOutputLoopTest, BudgetReplacementSurvivesARestartWithoutRewritingFiles) {
  auto loop = MakeLoop();
  // Each output is below the single-result ceiling of 50000, but together they make 225010 bytes,
  // over the group budget of 200000. Replacing the largest, "e4" with 45004, leaves 180006, so one
  // record and one file are expected.
  server_.Enqueue(EmitCalls({{"e0", 45000}, {"e1", 45001}, {"e2", 45002}, {"e3", 45003}, {"e4", 45004}}));
  server_.Enqueue(testing::TextReply({"five outputs"}));
  testing::EventRecorder first;
  ASSERT_EQ(Run(*loop, "emit five", first).outcome, "completed");

  const auto records = sessions_->GetContentReplacements(session_id_);
  ASSERT_EQ(records.size(), 1u);
  const ToolResultReplacementRecord record = ToolResultReplacementRecordsFromJson(records)[0];
  EXPECT_EQ(record.tool_call_id, "e4");
  EXPECT_THAT(record.replacement, HasSubstr((ResultsFolder() / "e4.txt").string()));
  // Dumping the text as JSON gives it the quotes and escapes it has inside a request body, so it
  // can be searched for there directly.
  const std::string sent = json(record.replacement).dump();
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_NE(server_.Requests()[1].body.find(sent), std::string::npos);

  // Write times are kept beside the names, because a file rewritten with the same content would
  // otherwise go unnoticed.
  std::vector<std::pair<std::string, std::filesystem::file_time_type>> files;
  for (const auto& entry : std::filesystem::directory_iterator(ResultsFolder())) {
    files.emplace_back(entry.path().filename().string(), entry.last_write_time());
  }
  ASSERT_EQ(files.size(), 1u);

  // The engine restarts: a new session manager reads the transcript, a new loop runs the next message.
  loop.reset();
  sessions_ = std::make_shared<SessionManager>(log_.logger(), database_, dir_ / "base");
  auto restarted = MakeLoop();
  server_.Enqueue(testing::TextReply({"still here"}));
  testing::EventRecorder second;
  ASSERT_EQ(Run(*restarted, "anything new?", second).outcome, "completed");

  // The request count runs on across the restart: the first run sent requests 0 and 1, so 2 is the
  // first one after it.
  const std::string body = server_.Requests()[2].body;
  EXPECT_NE(body.find(sent), std::string::npos) << "the identical replacement text";
  // The full output of "e4" is 45004 times 'y', since 45004 % 26 is 24. Finding that run would
  // mean the raw output was sent again.
  EXPECT_EQ(body.find(std::string(45004, 'a' + 45004 % 26)), std::string::npos);
  EXPECT_EQ(sessions_->GetContentReplacements(session_id_).size(), 1u) << "no new record";
  std::vector<std::pair<std::string, std::filesystem::file_time_type>> after;
  for (const auto& entry : std::filesystem::directory_iterator(ResultsFolder())) {
    after.emplace_back(entry.path().filename().string(), entry.last_write_time());
  }
  EXPECT_EQ(after, files) << "no file written";
}

TEST_F(PersistedOutputLoopTest, AnUnreadableRecordIsSkippedAndTheSessionRuns) {
  // The id is a number instead of a string, so ToolResultReplacementRecordsFromJson must drop the
  // record with a warning and let the run go on.
  sessions_->AppendContentReplacement(session_id_, {{"tool_call_id", 7}, {"replacement", "x"}});
  auto loop = MakeLoop();
  server_.Enqueue(testing::TextReply({"fine"}));
  testing::EventRecorder events;
  EXPECT_EQ(Run(*loop, "hello", events).outcome, "completed");
  EXPECT_TRUE(log_.Contains("[warning] Skipping unreadable content replacement record: "));
}

}  // namespace
}  // namespace borvik
