/*
 * Runs WithoutUnpairedToolResults over short conversations and checks which tool results stay.
 * Small builders make the messages, and Describe turns a conversation into one text line per
 * message, so that input and outcome can be compared as plain strings. One table holds the cases,
 * and its loop also describes each input before and after the call, to catch a change made through
 * the shared message pointers.
 */
#include "model/tool_result_pairing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace borvik {
namespace {

using Messages = std::vector<std::shared_ptr<Message>>;

std::shared_ptr<Message> Question() { return std::make_shared<UserMessage>("question"); }
std::shared_ptr<Message> Answer() { return std::make_shared<AssistantMessage>("answer"); }

std::shared_ptr<Message> Calls(const std::vector<std::string>& ids) {
  std::vector<ContentBlock> content;
  // The ids alone tell the calls apart; the tool name and the empty input are the same for each,
  // and Describe shows neither.
  for (const std::string& id : ids) content.push_back(ToolUseBlock{id, "Read", {}});
  return std::make_shared<AssistantMessage>(std::move(content));
}

// A carrier of the results of `ids`, and of a text when `words` is not empty.
std::shared_ptr<Message> Results(const std::vector<std::string>& ids, const std::string& words = "") {
  std::vector<ContentBlock> content;
  for (const std::string& id : ids) content.push_back(MakeToolResult(id, "result of " + id, false));
  if (!words.empty()) content.push_back(TextBlock{words});
  return std::make_shared<UserMessage>(std::move(content));
}

// One line per message: "question", "answer", "calls c1 c2", "results c1 c2 + words".
std::vector<std::string> Describe(const Messages& messages) {
  std::vector<std::string> lines;
  for (const auto& message : messages) {
    std::string line;
    std::string words;
    for (const ContentBlock& block : *message->content_ptr()) {
      // The prefix goes in only while the line is empty, so ids c1 and c2 give "calls c1 c2" with
      // the word once.
      if (const auto* use = std::get_if<ToolUseBlock>(&block)) line += (line.empty() ? "calls " : " ") + use->id;
      if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
        line += (line.empty() ? "results " : " ") + result->tool_use_id;
      }
      // A later text block replaces an earlier one, so only a message with at most one text block
      // is described in full.
      if (const auto* text = std::get_if<TextBlock>(&block)) words = text->text;
    }
    if (line.empty()) {
      line = words;
    } else if (!words.empty()) {
      line += " + " + words;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(ToolResultPairingTest, AResultStaysOnlyRightAfterTheMessageThatMadeItsCall) {
  struct Case {
    const char* name;
    Messages messages;
    std::vector<std::string> kept;
  };
  // In the whole round the result of c2 follows another carrier, not the calls themselves, and
  // still stays. An earlier round does not count: the second result of c1 goes because a question
  // stands before it. Where a carrier also holds a paired result or words, just the unpaired block
  // goes, as with c9 beside c1.
  const std::vector<Case> cases = {
      {"a whole round",
       {Question(), Calls({"c1", "c2"}), Results({"c1"}), Results({"c2"}), Answer()},
       {"question", "calls c1 c2", "results c1", "results c2", "answer"}},
      {"results of two calls in one message",
       {Question(), Calls({"c1", "c2"}), Results({"c1", "c2"})},
       {"question", "calls c1 c2", "results c1 c2"}},
      {"a result at the start", {Results({"c0"}), Question(), Answer()}, {"question", "answer"}},
      {"a result after a question", {Question(), Results({"c1"}), Answer()}, {"question", "answer"}},
      {"a result after an answer", {Question(), Answer(), Results({"c1"})}, {"question", "answer"}},
      {"a result of an earlier round",
       {Question(), Calls({"c1"}), Results({"c1"}), Answer(), Question(), Results({"c1"})},
       {"question", "calls c1", "results c1", "answer", "question"}},
      {"one result of a message for another call",
       {Question(), Calls({"c1"}), Results({"c1", "c9"})},
       {"question", "calls c1", "results c1"}},
      {"a result that came with words", {Question(), Results({"c1"}, "note")}, {"question", "note"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> given = Describe(c.messages);
    EXPECT_EQ(Describe(WithoutUnpairedToolResults(c.messages)), c.kept) << c.name;
    EXPECT_EQ(Describe(c.messages), given) << c.name << ": the messages given are not changed";
  }
}

}  // namespace
}  // namespace borvik
