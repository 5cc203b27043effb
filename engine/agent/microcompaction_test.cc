/*
 * Checks microcompaction at two levels. Most tests build a message list by hand, pass it straight
 * to the functions and compare the returned list with the input by pointer, which shows both what
 * was cleared and what was left untouched. The last test drives a whole agent loop against a local
 * chat server and looks at the request sent, the file-read state, the events and the stored
 * transcript. Idle time is simulated by writing old timestamps into assistant messages, so no test
 * has to wait.
 */
#include "agent/microcompaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/loop_test_fixture.h"
#include "base/time_util.h"
#include "testing/log_capture.h"
#include "tools/file_read_state.h"
#include "tools/file_tool_helpers.h"

namespace borvik {
namespace {

using nlohmann::json;
using testing::ChatChunkJson;
using testing::FakeReply;
using testing::LogCapture;
using Messages = std::vector<std::shared_ptr<Message>>;

// These repeat the names that the implementation keeps in its unnamed namespace; a renamed
// variable must be changed in both places.
constexpr char kEnabled[] = "BORVIK_TIME_BASED_MICROCOMPACT";
constexpr char kGap[] = "BORVIK_MICROCOMPACT_GAP_MINUTES";
constexpr char kKeep[] = "BORVIK_MICROCOMPACT_KEEP_RECENT";

// Sets (or, with no value, removes) an environment variable for the scope and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is copied into a string before Apply runs, because setenv may invalidate the
  // pointer that getenv returned.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Serves both the constructor and the destructor. An empty optional removes the variable, so one
  // that was unset before the scope is unset again after it, not left as an empty string.
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name must outlive the object; the constants above do.
  const char* name_;
  std::optional<std::string> old_;
};

// Takes fractions, so a test can sit just under a threshold: 59.9 minutes is about 3,594,000 ms.
std::string MinutesAgo(double minutes) {
  const auto when = std::chrono::system_clock::now() -
                    std::chrono::milliseconds(static_cast<int64_t>(minutes * 60000.0));
  return common::FormatIsoUtcTimestamp(when);
}

// Without a timestamp the message cannot be the anchor of the idle gap, so a test decides which
// message is by giving it one.
std::shared_ptr<AssistantMessage> ToolUse(const std::string& id, const std::string& name, json input,
                                          const std::string& timestamp = "") {
  auto message = std::make_shared<AssistantMessage>(
      std::vector<ContentBlock>{ToolUseBlock{id, name, std::move(input)}});
  message->timestamp = timestamp;
  return message;
}

std::shared_ptr<UserMessage> Result(const std::string& id, const std::string& text) {
  return std::make_shared<UserMessage>(id, text, false);
}

// `count` Read calls of /w/f<i>.txt, each answered with a text of 100 + i bytes, the last answer idle for
// `idle_minutes`.
Messages ReadConversation(int count, double idle_minutes) {
  // The question is at index 0, call i at 1 + 2i and its result at 2 + 2i. Seven calls make 16
  // messages, with the final answer at index 15.
  Messages messages{std::make_shared<UserMessage>("look at the files")};
  for (int i = 0; i < count; ++i) {
    const std::string id = "r" + std::to_string(i);
    messages.push_back(ToolUse(id, "Read", {{"file_path", "/w/f" + std::to_string(i) + ".txt"}}));
    // Each result has its own length, so the total of saved characters tells which ones were
    // cleared.
    messages.push_back(Result(id, std::string(100 + i, 'x')));
  }
  auto answer = std::make_shared<AssistantMessage>("done");
  // The only timestamped assistant message in the list, and therefore the anchor.
  answer->timestamp = MinutesAgo(idle_minutes);
  messages.push_back(answer);
  return messages;
}

// at() throws when the message holds no result block, so a wrong index fails the test instead of
// reading out of bounds.
std::string FirstResultText(const std::shared_ptr<Message>& message) {
  return tool_result_text(*message->FindToolResultBlocks().at(0));
}

TimeBasedMicrocompactConfig Enabled(int32_t gap = 60, int32_t keep = 5) { return {true, gap, keep}; }

TEST(MicrocompactConfigTest, EnvironmentTable) {
  struct Case {
    std::optional<std::string> enabled, gap, keep;
    bool want_enabled;
    int32_t want_gap, want_keep;
  };
  // The columns are independent: each bad value falls back alone while its neighbours still count.
  // "90min" gives 90 and "+3" gives 3, but "-5", "-0", "letters" and the empty string give the
  // defaults. 2147483647 is the largest value accepted; one more gives the default.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, false, 60, 5},
      {"TRUE", "0", "1", true, 60, 1},
      {"Yes", "-5", "abc", true, 60, 5},
      {"ON", "letters", "", true, 60, 5},
      {"1", "", "  7", true, 60, 7},
      {" true", "90min", "+3", false, 90, 3},
      {"2", "2147483647", "2147483648", false, 2147483647, 5},
      {"off", "99999999999999999999", "-0", false, 60, 5},
  };
  for (const Case& c : cases) {
    // Rebuilt for each row, so the variables are back to their earlier state before the next row
    // sets them.
    ScopedEnv enabled(kEnabled, c.enabled), gap(kGap, c.gap), keep(kKeep, c.keep);
    const TimeBasedMicrocompactConfig config = GetTimeBasedMicrocompactConfigFromEnv();
    const std::string label = c.enabled.value_or("<unset>") + "/" + c.gap.value_or("<unset>") + "/" +
                              c.keep.value_or("<unset>");
    EXPECT_EQ(config.enabled, c.want_enabled) << label;
    EXPECT_EQ(config.gap_minutes, c.want_gap) << label;
    EXPECT_EQ(config.keep_recent, c.want_keep) << label;
  }
}

TEST(MicrocompactTest, BoundaryMessageCarriesTheCounts) {
  const auto boundary = CreateMicrocompactBoundaryMessage(3, 120000);
  EXPECT_EQ(boundary->subtype, "microcompact_boundary");
  EXPECT_EQ(boundary->level, "info");
  EXPECT_EQ(boundary->content, "Context microcompacted");
  // JSON objects compare by key and numbers by value, so neither the order of the members nor the
  // integer type matters.
  EXPECT_EQ(boundary->metadata, json({{"chars_saved", 120000}, {"cleared_tool_results", 3}}));
}

TEST(MicrocompactTest, OffOrSubAgentOrShortGapLeavesTheListAlone) {
  const Messages input = ReadConversation(7, 120);
  struct Case {
    const char* name;
    TimeBasedMicrocompactConfig config;
    bool main_thread;
  };
  // Each row fails exactly one condition on a list that would otherwise be cleared. The idle time
  // is 120 minutes, so a threshold of 121 is just out of reach.
  const Case cases[] = {
      {"switched off", TimeBasedMicrocompactConfig{}, true},
      {"sub-agent loop", Enabled(), false},
      {"gap not reached", Enabled(121), true},
  };
  for (const Case& c : cases) {
    const MicrocompactResult result = ApplyTimeBasedMicrocompact(input, c.config, c.main_thread, nullptr);
    // Compares shared pointers, so it demands the very same message objects, not equal copies.
    EXPECT_EQ(result.messages, input) << c.name;
    EXPECT_EQ(result.cleared_tool_results, 0) << c.name;
    EXPECT_EQ(result.chars_saved, 0u) << c.name;
  }
  // When switched off, the function returns before it measures anything, so the gap stays 0
  // although the list is 120 minutes old.
  EXPECT_EQ(ApplyTimeBasedMicrocompact(input, {}, true, nullptr).idle_gap_minutes, 0);
}

TEST(MicrocompactTest, GapIsMeasuredFromTheLastTimestampedAnswer) {
  // Too short to clear, yet the measured gap is still reported.
  const MicrocompactResult short_gap = ApplyTimeBasedMicrocompact(ReadConversation(7, 59.9), Enabled(), true, nullptr);
  EXPECT_EQ(short_gap.cleared_tool_results, 0);
  EXPECT_NEAR(short_gap.idle_gap_minutes, 59.9, 0.01);

  // The clock has moved on slightly by the time the gap is measured, so it is 60 minutes or a
  // little more.
  const MicrocompactResult exact = ApplyTimeBasedMicrocompact(ReadConversation(7, 60), Enabled(), true, nullptr);
  EXPECT_EQ(exact.cleared_tool_results, 2) << "a gap equal to the threshold clears";

  // The first value cannot be parsed; the second lies in the future and gives a negative gap. Both
  // must stop the pass.
  for (const char* timestamp : {"not a time", "2999-01-01T00:00:00.000Z"}) {
    // Built anew for each timestamp, because the loop edits the messages in place.
    Messages input = ReadConversation(7, 120);
    input.back()->timestamp = timestamp;
    // An older, valid timestamp is not tried instead.
    input[1]->timestamp = MinutesAgo(300);
    const MicrocompactResult result = ApplyTimeBasedMicrocompact(input, Enabled(), true, nullptr);
    EXPECT_EQ(result.messages, input) << timestamp;
    EXPECT_EQ(result.idle_gap_minutes, 0) << timestamp;
  }
}

TEST(MicrocompactTest, ClearsTheOlderReadResultsAndKeepsTheRecentOnes) {
  LogCapture log;
  const Messages input = ReadConversation(7, 120);
  const MicrocompactResult result = ApplyTimeBasedMicrocompact(input, Enabled(), true, log.logger());
  EXPECT_EQ(result.cleared_tool_results, 2);
  EXPECT_EQ(result.kept_tool_results, 5);
  // The results of r0 and r1, with 100 and 101 bytes. The marker's length is not subtracted.
  EXPECT_EQ(result.chars_saved, 100u + 101u);
  EXPECT_THAT(result.cleared_read_paths, ::testing::ElementsAre("/w/f0.txt", "/w/f1.txt"));
  EXPECT_NEAR(result.idle_gap_minutes, 120, 0.1);
  for (int i = 0; i < 7; ++i) {
    // Position of result i: r0 is at 2, r1 at 4 and r6 at 14.
    const size_t index = 2 + 2 * static_cast<size_t>(i);
    EXPECT_EQ(FirstResultText(result.messages[index]), i < 2 ? kClearedToolResultMarker : std::string(100 + i, 'x'));
    EXPECT_EQ(result.messages[index] == input[index], i >= 2) << "only cleared messages are copies";
    EXPECT_EQ(FirstResultText(input[index]), std::string(100 + i, 'x')) << "the input is never changed";
  }
  EXPECT_TRUE(log.Contains(
      "[info] Time-based microcompact cleared 2 old tool result(s), kept 5, saved ~201 chars after 120 minute idle "
      "gap (threshold 60m)"));

  // Uses the same input again, which works because the first pass left it unchanged. Six of the
  // seven results are now due, and only r6 at index 14, with 106 bytes, stays.
  const MicrocompactResult keep_one = ApplyTimeBasedMicrocompact(input, Enabled(60, 1), true, nullptr);
  EXPECT_EQ(keep_one.cleared_tool_results, 6);
  EXPECT_EQ(keep_one.kept_tool_results, 1);
  EXPECT_EQ(FirstResultText(keep_one.messages[14]), std::string(106, 'x'));
}

TEST(MicrocompactTest, OnlyTheFixedToolsAreCleared) {
  Messages input{std::make_shared<UserMessage>("go")};
  // "read" in lower case checks that names are matched with case. Grep and Bash are the only two
  // in this list that may be cleared.
  const char* tools[] = {"Skill", "mcp__srv__fetch", "Agent", "Grep", "Bash", "read"};
  for (int i = 0; i < 6; ++i) {
    const std::string id = "c" + std::to_string(i);
    input.push_back(ToolUse(id, tools[i], json::object()));
    input.push_back(Result(id, "output " + std::string(tools[i])));
  }
  input.back()->timestamp.clear();
  // Holds the only assistant timestamp, so the gap is 500 minutes. Its result is the newest
  // candidate and takes the single kept place, which leaves both Grep and Bash due.
  input.push_back(ToolUse("late", "Glob", json::object(), MinutesAgo(500)));
  input.push_back(Result("late", "glob output"));
  const MicrocompactResult result = ApplyTimeBasedMicrocompact(input, Enabled(60, 1), true, nullptr);
  EXPECT_EQ(result.cleared_tool_results, 2) << "Grep and Bash; Glob is the one kept";
  // The results of Skill, mcp__srv__fetch, Agent and read, which must be the same objects as
  // before.
  for (size_t index : {2u, 4u, 6u, 12u}) EXPECT_EQ(result.messages[index], input[index]) << index;
  EXPECT_EQ(FirstResultText(result.messages[8]), kClearedToolResultMarker);
  EXPECT_EQ(FirstResultText(result.messages[10]), kClearedToolResultMarker);
  // Only cleared Read results report a path, and none was cleared here.
  EXPECT_TRUE(result.cleared_read_paths.empty());
}

TEST(MicrocompactTest, ImagesMarkersAndEmptyTexts) {
  // r0 holds an image (never a candidate), r1 already holds the marker, r2 and r3 are empty texts, r4 is new.
  Messages input{std::make_shared<UserMessage>("go")};
  input.push_back(ToolUse("r0", "Read", {{"file_path", "/w/p.png"}}));
  // Its content is an image, not text, which rules it out although Read is a clearable tool.
  input.push_back(std::make_shared<UserMessage>("r0", ToolResultContent{ImageBlock{"/w/p.png", "image/png", "p.png"}},
                                                false));
  input.push_back(ToolUse("r1", "Read", {{"file_path", "/w/a.txt"}}));
  input.push_back(Result("r1", kClearedToolResultMarker));
  input.push_back(ToolUse("r2", "Bash", {{"command", "true"}}));
  input.push_back(Result("r2", ""));
  input.push_back(ToolUse("r3", "Bash", {{"command", "true"}}));
  input.push_back(Result("r3", ""));
  // Carries the timestamp that makes the list 90 minutes idle, past the threshold of 60.
  input.push_back(ToolUse("r4", "Read", {{"file_path", "/w/b.txt"}}, MinutesAgo(90)));
  input.push_back(Result("r4", "bbbb"));

  // Keeping 3: r4, r3, r2 stay; r1 is due but already the marker; the image result is not counted.
  const MicrocompactResult keep_three = ApplyTimeBasedMicrocompact(input, Enabled(60, 3), true, nullptr);
  // Pointer equality shows that the clone made while looking at r1 was dropped.
  EXPECT_EQ(keep_three.messages, input);
  EXPECT_EQ(keep_three.cleared_tool_results, 0);
  EXPECT_EQ(keep_three.chars_saved, 0u);

  // Keeping 1: the two empty results are cleared, saving nothing, so the loop records no microcompaction.
  const MicrocompactResult keep_one = ApplyTimeBasedMicrocompact(input, Enabled(60, 1), true, nullptr);
  // r1, r2 and r3 are due, but r1 already holds the marker and is not counted.
  EXPECT_EQ(keep_one.cleared_tool_results, 2);
  EXPECT_EQ(keep_one.chars_saved, 0u);
  // Indexes 2 and 4 are the image and the old marker, 6 is the empty result of r2, and 10 is r4,
  // the one kept.
  EXPECT_EQ(keep_one.messages[2], input[2]);
  EXPECT_EQ(keep_one.messages[4], input[4]);
  EXPECT_EQ(FirstResultText(keep_one.messages[6]), kClearedToolResultMarker);
  EXPECT_EQ(FirstResultText(keep_one.messages[10]), "bbbb");
}

TEST(MicrocompactTest, LookupsIndexToolUsesAndResults) {
  // Both uses share the id "a", so the later Grep must replace the Read in the index. The null
  // entry in the list below must be skipped without harm.
  auto first = ToolUse("a", "Read", {{"file_path", "/1"}});
  auto second = ToolUse("a", "Grep", json::object());
  auto result = Result("a", "x");
  auto other = Result("b", "y");
  const MessageLookups lookups = BuildMessageLookups({first, nullptr, result, second, other});
  // Asserted first, because at() below would throw on a missing id.
  ASSERT_EQ(lookups.tool_uses_by_id.size(), 1u);
  EXPECT_EQ(std::get<ToolUseBlock>(lookups.tool_uses_by_id.at("a")).name, "Grep");
  EXPECT_EQ(lookups.tool_result_messages_by_id.at("a"), result);
  EXPECT_EQ(lookups.tool_result_messages_by_id.at("b"), other);
}

// Through the loop: an idle session's old Read result is cleared in the request only, the transcript records the
// boundary, and the Read tool forgets the file so that reading it again gives its content.
class MicrocompactLoopTest : public testing::AgentLoopFixture {};

TEST_F(MicrocompactLoopTest, IdleSessionClearsOldResultsAndForgetsTheirReads) {
  // The switch is already on during the first call, but nothing is idle then, so nothing is
  // cleared. Removing the gap variable makes the default of 60 minutes apply whatever the test's
  // surroundings set.
  ScopedEnv enabled(kEnabled, "on"), keep(kKeep, "1"), gap(kGap, std::nullopt);
  const std::string old_file = dir_.WriteFile("work/old.txt", "old content\n").string();
  const std::string new_file = dir_.WriteFile("work/new.txt", "new content\n").string();
  auto loop = MakeLoop();

  // First call: two reads, one a turn, then an answer.
  for (const auto& [id, path] : {std::pair{"read-old", old_file}, std::pair{"read-new", new_file}}) {
    // One scripted reply for each model request: it asks for a single Read, and the finish reason
    // "tool_calls" makes the loop run the tool and ask again. With the text reply below, the first
    // call uses three replies.
    server_.Enqueue(FakeReply::Stream()
                        .Event(ChatChunkJson::ToolCall(0, id, "Read", json{{"file_path", path}}.dump()))
                        .Event(ChatChunkJson::Finish("tool_calls"))
                        .Done());
  }
  server_.Enqueue(testing::TextReply({"read both"}));
  testing::EventRecorder first;
  ASSERT_EQ(Run(*loop, "read the files", first).outcome, "completed");
  // Both files must be recorded as read here; otherwise the check for one remaining entry further
  // down would prove nothing.
  ASSERT_EQ(file_tool::SnapshotFileReadState(loop->file_read_state()).size(), 2u);

  // Second call, two hours later: the stored answers carry old timestamps.
  auto input = std::make_shared<UserMessage>("and now?");
  sessions_->AppendMessage(session_id_, input);
  Messages history = sessions_->GetHistory(session_id_, -1);
  for (auto& message : history) {
    // All assistant messages get the old time, so the anchor is two hours old whichever of them
    // comes last.
    if (message->type == "assistant") message->timestamp = MinutesAgo(120);
  }
  server_.Enqueue(testing::TextReply({"fine"}));
  testing::EventRecorder second;
  ASSERT_EQ(loop->ProcessMessageStream(history, "sys", "fake/m1", second.Callback()).outcome, "completed");

  // The last request is the one made by the second call. With keep set to 1, the older result must
  // appear as the marker and the newer one in full.
  const std::string body = server_.Requests().back().body;
  EXPECT_NE(body.find(kClearedToolResultMarker), std::string::npos);
  // The marker itself does not contain this phrase, so finding it would mean that the file's text
  // was sent.
  EXPECT_EQ(body.find("old content"), std::string::npos);
  EXPECT_NE(body.find("new content"), std::string::npos);

  const auto reads = file_tool::SnapshotFileReadState(loop->file_read_state());
  ASSERT_EQ(reads.size(), 1u);
  // The entry that remains must be the kept file; the cleared one has been forgotten.
  EXPECT_EQ(file_tool::FileReadStateKey(reads[0].path), file_tool::FileReadStateKey(new_file));

  const auto boundaries = second.OfKind("message");
  ASSERT_FALSE(boundaries.empty());
  // The boundary comes before any other "message" event of this call, so it is announced ahead of
  // the answer.
  EXPECT_EQ(boundaries[0]["phase"], "microcompact_boundary");
  const json& boundary = boundaries[0]["message"];
  EXPECT_EQ(boundary["subtype"], "microcompact_boundary");
  EXPECT_EQ(boundary["level"], "info");
  EXPECT_EQ(boundary["metadata"]["cleared_tool_results"], 1);
  // Only checked to be above zero, so the test does not depend on the exact text that Read
  // returns.
  EXPECT_GT(boundary["metadata"]["chars_saved"].get<uint64_t>(), 0u);

  bool stored = false;
  // Loads the history again to see what was stored: the boundary must be there, while the marker
  // must appear in no result, since clearing applies to the request alone.
  for (const auto& message : sessions_->GetHistory(session_id_, -1)) {
    auto system = std::dynamic_pointer_cast<SystemMessage>(message);
    if (system && system->subtype == "microcompact_boundary") {
      stored = true;
      EXPECT_EQ(system->content, "Context microcompacted");
      EXPECT_EQ(system->metadata["cleared_tool_results"], 1);
    }
    for (const ToolResultBlock* block : message->FindToolResultBlocks()) {
      EXPECT_NE(tool_result_text(*block), kClearedToolResultMarker) << "the transcript keeps the full results";
    }
  }
  EXPECT_TRUE(stored);
}

}  // namespace
}  // namespace borvik
