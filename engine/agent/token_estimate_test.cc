/*
 * Pins the estimator to exact numbers, so a change to the byte ratio, the overhead or the image
 * price shows up here. Small builders make the messages, and two tables run them through the
 * single-message and whole-list functions, with the case name printed on failure. A last test
 * checks that estimating leaves a message as it was.
 */
#include "agent/token_estimate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace borvik {
namespace {

using nlohmann::json;
using MessagePtr = std::shared_ptr<Message>;

MessagePtr User(std::vector<ContentBlock> content) { return std::make_shared<UserMessage>(std::move(content)); }
MessagePtr UserText(const std::string& text) { return std::make_shared<UserMessage>(text); }

MessagePtr Attachment(const std::string& type, json data) {
  auto message = std::make_shared<AttachmentMessage>();
  message->attachment_type = type;
  message->data = std::move(data);
  return message;
}

MessagePtr AssistantWithUsage(uint32_t input, uint32_t output, uint32_t total, uint32_t cached) {
  // The text is there to be ignored: if an anchor's own content were estimated on top of its
  // usage, the sums in Lists would come out too high.
  auto message = std::make_shared<AssistantMessage>("answer text that the usage already covers");
  message->usage = TokenUsage{input, output, total, cached};
  return message;
}

ImageBlock Image() { return ImageBlock{"/blobs/a.png", "image/png", "a.png"}; }

TEST(TokenEstimateTest, SingleMessages) {
  auto system = std::make_shared<SystemMessage>();
  // Long enough to cost 104 tokens if system text were counted, so the expected 0 means something.
  system->content = std::string(400, 'x');
  auto tombstone = std::make_shared<TombstoneMessage>();
  auto empty_assistant = std::make_shared<AssistantMessage>();

  struct Case {
    const char* name;
    MessagePtr message;
    int32_t expected;
  };
  // Expected values above 0 are images times 2000, plus bytes over four rounded up, plus 4. The
  // tool use has 4 bytes of name and 17 of {"file_path":"a"}, so 21 bytes give 6 + 4 = 10, and its
  // call id adds nothing. Two 3-byte texts are summed before rounding: 6 bytes give 2, and with
  // the image 2006.
  const Case cases[] = {
      {"null", nullptr, 0},
      {"one byte", UserText("a"), 5},
      {"four bytes", UserText("abcd"), 5},
      {"five bytes", UserText("abcde"), 6},
      {"empty text block", UserText(""), 4},
      {"no content blocks", empty_assistant, 4},
      {"three CJK characters", UserText("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"), 7},
      {"image and 8 bytes", User({Image(), TextBlock{"12345678"}}), 2006},
      {"tool result, one text part", User({MakeToolResult("call_1", "abc")}), 5},
      {"tool result, two texts and an image",
       User({ToolResultBlock{"call_1", {TextBlock{"abc"}, TextBlock{"def"}, Image()}, false}}), 2006},
      {"thinking counts", User({ThinkingBlock{"12345678"}}), 6},
      {"file block counts nothing", User({FileBlock{"/w/a.txt"}}), 4},
      {"tool use: name plus compact input",
       std::make_shared<AssistantMessage>(
           std::vector<ContentBlock>{ToolUseBlock{"call_not_counted", "Read", json{{"file_path", "a"}}}}),
       10},
      {"system message with text", system, 0},
      {"tombstone", tombstone, 0},
      {"skill listing of 100 bytes", Attachment("skill_listing", json{{"content", std::string(100, 'x')}}), 29},
      {"mcp listing", Attachment("mcp_instructions_listing", json{{"content", "abcde"}}), 6},
      {"listing without content", Attachment("skill_listing", json::object()), 4},
      {"other attachment", Attachment("max_turns_reached", json{{"content", std::string(100, 'x')}}), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EstimateSingleMessageTokens(c.message), c.expected) << c.name;
  }
}

TEST(TokenEstimateTest, Lists) {
  struct Case {
    const char* name;
    std::vector<MessagePtr> messages;
    int32_t expected;
  };
  auto no_usage = std::make_shared<AssistantMessage>("abcd");
  // Usage of 1200 input and 800 cached gives 2000, and the output figure of 300 stays out. A
  // following 10-byte message adds 3 + 4 = 7. In the last case the later anchor of 10 wins over
  // 5000, and the message between them is dropped too.
  const Case cases[] = {
      {"empty", {}, 0},
      {"anchor last: input plus cached", {UserText("ignored"), AssistantWithUsage(1200, 300, 1500, 800)}, 2000},
      {"anchor plus a later 10-byte message",
       {AssistantWithUsage(1200, 300, 1500, 800), UserText("0123456789")},
       2007},
      {"no anchor: summed", {UserText("abcd"), no_usage, UserText("abcde")}, 5 + 5 + 6},
      {"assistant without usage and nulls are passed over",
       {AssistantWithUsage(100, 1, 101, 0), UserText("abcd"), nullptr, no_usage},
       100 + 5 + 0 + 5},
      {"the last anchor wins",
       {AssistantWithUsage(5000, 1, 1, 0), UserText("abcd"), AssistantWithUsage(10, 1, 11, 0)},
       10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EstimateMessageTokenCount(c.messages), c.expected) << c.name;
  }
}

TEST(TokenEstimateTest, SameListSameValueAndMessagesUntouched) {
  std::vector<MessagePtr> messages = {UserText("hello"), AssistantWithUsage(50, 5, 55, 3), UserText("again")};
  const json before = messages[1]->ToJsonl();
  EXPECT_EQ(EstimateMessageTokenCount(messages), EstimateMessageTokenCount(messages));
  EXPECT_EQ(messages[1]->ToJsonl(), before);
}

}  // namespace
}  // namespace borvik
