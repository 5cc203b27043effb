/*
 * Tests the image budget with real files in a directory, because an image counts as missing by
 * what the file system says. Most tests build a message list, call one of the two replacing
 * functions and check the counters, the notices and whether a message is still the same object,
 * which shows if it was copied. The last test sends a conversation through the agent loop and
 * checks the request body, the log line and the unchanged input.
 */
#include "agent/image_budget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "agent/loop_test_fixture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

using testing::TempDir;
using Messages = std::vector<std::shared_ptr<Message>>;

class ImageBudgetTest : public ::testing::Test {
 protected:
  // An image whose file exists.
  ImageBlock Image(const std::string& name) {
    // The content is irrelevant to the budget code, which asks only whether the path exists. The
    // temporary stream closes at the end of its statement, so the file is in place before the
    // block is returned.
    const auto path = dir_ / name;
    std::ofstream(path) << "png";
    return ImageBlock{path.string(), "image/png", name};
  }
  // No test here creates the directory "gone", so the path cannot be found.
  ImageBlock MissingImage(const std::string& name) { return ImageBlock{(dir_ / "gone" / name).string(), "", name}; }

  // One user message per image, each holding a text block then the image.
  Messages ImageMessages(int count, const std::string& prefix = "i") {
    Messages messages;
    for (int i = 0; i < count; ++i) {
      // The text comes first, so tests look for the image or its notice at index 1. The number in
      // the file name keeps the files of one call apart.
      messages.push_back(std::make_shared<UserMessage>(
          std::vector<ContentBlock>{TextBlock{"t"}, Image(prefix + std::to_string(i) + ".png")}));
    }
    return messages;
  }

  TempDir dir_;
};

// Needs a message that has content, since the pointer is not checked. The reference points into
// the message and is valid only while that lives.
const std::vector<ContentBlock>& Content(const std::shared_ptr<Message>& message) { return *message->content_ptr(); }

// The whole text must match; a block that is still an image gives false.
bool IsNotice(const ContentBlock& block, const char* notice) {
  const auto* text = std::get_if<TextBlock>(&block);
  return text && text->text == notice;
}

// strlen leaves out the terminating zero, so these are the characters a request would carry. Any
// edit of the wording that changes a length fails here.
TEST_F(ImageBudgetTest, NoticesHaveTheirFixedSizes) {
  EXPECT_EQ(std::strlen(kMissingImageNotice), 62u);
  EXPECT_EQ(std::strlen(kOverLimitImageNotice), 84u);
  EXPECT_EQ(std::strlen(kCompactionImageNotice), 37u);
}

// 20 images against 16 leave 4 to replace, which walking from the front are the messages 0 to 3.
TEST_F(ImageBudgetTest, OldestImagesBeyondTheLimitBecomeTheNotice) {
  const Messages input = ImageMessages(20);
  const ContextImageBudgetResult result = ApplyContextImageBudget(input, {16, true});
  EXPECT_EQ(result.total_images, 20);
  EXPECT_EQ(result.retained_images, 16);
  EXPECT_EQ(result.replaced_images, 4);
  EXPECT_EQ(result.omitted_missing_images, 0);
  ASSERT_EQ(result.messages.size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    const bool replaced = i < 4;
    EXPECT_EQ(IsNotice(Content(result.messages[i])[1], kOverLimitImageNotice), replaced) << i;
    // Comparing the pointers shows sharing: a replaced image needs a new message object, an
    // untouched message must be the very one passed in.
    EXPECT_EQ(result.messages[i] == input[i], !replaced) << "only changed messages are copies: " << i;
    EXPECT_TRUE(std::holds_alternative<ImageBlock>(Content(input[i])[1])) << "the input is never changed";
  }
}

// Here 18 - 16 = 2, and the walk starts at the back, so the messages 16 and 17 lose their image.
TEST_F(ImageBudgetTest, NewestFirstReplacesTheLastMessages) {
  const Messages input = ImageMessages(18);
  const ContextImageBudgetResult result = ApplyContextImageBudget(input, {16, false});
  EXPECT_EQ(result.replaced_images, 2);
  for (size_t i = 0; i < 18; ++i) {
    EXPECT_EQ(IsNotice(Content(result.messages[i])[1], kOverLimitImageNotice), i >= 16) << i;
  }
}

// The boundary case: a count equal to the limit fits. Comparing the lists compares pointers, so
// this also proves that no message was copied.
TEST_F(ImageBudgetTest, ExactlyTheLimitIsUnchanged) {
  const Messages input = ImageMessages(16);
  const ContextImageBudgetResult result = ApplyContextImageBudget(input, {16, true});
  EXPECT_EQ(result.messages, input);
  EXPECT_EQ(result.total_images, 16);
  EXPECT_EQ(result.retained_images, 16);
  EXPECT_EQ(result.replaced_images, 0);
}

// 16 present images plus 2 missing ones make a total of 18. Once the missing ones are notices, 16
// are left and fit the limit; counting before that would have replaced 2 images that still have
// files.
TEST_F(ImageBudgetTest, MissingFilesBecomeTheirNoticeBeforeTheLimitCounts) {
  Messages input = ImageMessages(16);
  input.insert(input.begin() + 3, std::make_shared<UserMessage>(std::vector<ContentBlock>{MissingImage("a.png")}));
  // The second missing image sits inside a tool result, so the nested walk is tested as well.
  input.push_back(std::make_shared<UserMessage>(
      std::vector<ContentBlock>{ToolResultBlock{"call-1", {TextBlock{"shot"}, MissingImage("b.png")}, true}}));
  const ContextImageBudgetResult result = ApplyContextImageBudget(input, {16, true});
  EXPECT_EQ(result.total_images, 18);
  EXPECT_EQ(result.omitted_missing_images, 2);
  EXPECT_EQ(result.replaced_images, 0);
  EXPECT_EQ(result.retained_images, 16);
  EXPECT_TRUE(IsNotice(Content(result.messages[3])[0], kMissingImageNotice));
  const auto& tool_result = std::get<ToolResultBlock>(Content(result.messages.back())[0]);
  // Only the image part may change: the call id, the error flag and the text part beside it must
  // survive the copy.
  EXPECT_EQ(tool_result.tool_use_id, "call-1");
  EXPECT_TRUE(tool_result.is_error);
  ASSERT_EQ(tool_result.content.size(), 2u);
  EXPECT_EQ(std::get<TextBlock>(tool_result.content[0]).text, "shot");
  EXPECT_EQ(std::get<TextBlock>(tool_result.content[1]).text, kMissingImageNotice);
}

// The directory passes because it exists, the empty path because it is never looked up. Neither is
// replaced, so the message stays the same object.
TEST_F(ImageBudgetTest, ADirectoryOrAnEmptyPathIsNotMissing) {
  Messages input{std::make_shared<UserMessage>(std::vector<ContentBlock>{
      ImageBlock{dir_.path().string(), "", "dir"}, ImageBlock{"", "", "nameless"}})};
  const ContextImageBudgetResult result = ApplyContextImageBudget(input, {16, true});
  EXPECT_EQ(result.omitted_missing_images, 0);
  EXPECT_EQ(result.retained_images, 2);
  EXPECT_EQ(result.messages[0], input[0]);

  // The same two images against a limit of 1 leave one to replace, which could not happen if the
  // image without a path were not counted.
  const ContextImageBudgetResult limited = ApplyContextImageBudget(input, {1, true});
  EXPECT_EQ(limited.replaced_images, 1) << "an image without a path still counts towards the limit";
}

// 15 single images and 2 in the tool result make 17, one too many. The tool result is in the
// oldest message, so x.png goes, the allowance reaches 0 in the middle of the tool result, and
// y.png stays.
TEST_F(ImageBudgetTest, ToolResultLosesOnlyAsManyImagePartsAsNeeded) {
  Messages input = ImageMessages(15);
  input.insert(input.begin(), std::make_shared<UserMessage>(std::vector<ContentBlock>{ToolResultBlock{
                                  "call-7", {TextBlock{"two shots"}, Image("x.png"), Image("y.png")}, true}}));
  const ContextImageBudgetResult result = ApplyContextImageBudget(input, {16, true});
  EXPECT_EQ(result.replaced_images, 1);
  const auto& tool_result = std::get<ToolResultBlock>(Content(result.messages[0])[0]);
  EXPECT_TRUE(tool_result.is_error);
  EXPECT_EQ(tool_result.tool_use_id, "call-7");
  EXPECT_EQ(std::get<TextBlock>(tool_result.content[0]).text, "two shots");
  EXPECT_EQ(std::get<TextBlock>(tool_result.content[1]).text, kOverLimitImageNotice);
  EXPECT_TRUE(std::holds_alternative<ImageBlock>(tool_result.content[2]));
  EXPECT_EQ(result.messages[1], input[1]);
}

// A limit of -3 must act like 0: all 3 images are replaced and the retained count does not go
// below 0.
TEST_F(ImageBudgetTest, ZeroOrNegativeLimitReplacesEveryImage) {
  for (int32_t limit : {0, -3}) {
    const ContextImageBudgetResult result = ApplyContextImageBudget(ImageMessages(3), {limit, true});
    EXPECT_EQ(result.replaced_images, 3) << limit;
    EXPECT_EQ(result.retained_images, 0) << limit;
  }
}

TEST_F(ImageBudgetTest, ChangedMessagesKeepTheirEnvelopeAndKind) {
  auto user = std::make_shared<UserMessage>(std::vector<ContentBlock>{Image("u.png")});
  user->uuid = "u-1";
  user->timestamp = "2025-01-01T00:00:00.000Z";
  user->prompt_id = "p-1";
  user->is_compact_summary = true;
  auto assistant = std::make_shared<AssistantMessage>(std::vector<ContentBlock>{Image("a.png")});
  assistant->model = "m1";
  assistant->stop_reason = "end_turn";
  assistant->usage = TokenUsage{1, 2, 3, 4};
  // A message without images between the two others must come through as the same object.
  auto system = std::make_shared<SystemMessage>();
  const Messages input{user, system, assistant};

  // The limit 0 forces a copy of both the user and the assistant message, so each branch of the
  // cloning is used.
  const ContextImageBudgetResult result = ApplyContextImageBudget(input, {0, true});
  auto user_copy = std::dynamic_pointer_cast<UserMessage>(result.messages[0]);
  ASSERT_TRUE(user_copy);
  // A different object with equal fields shows that the message was copied rather than edited in
  // place.
  EXPECT_NE(user_copy, user);
  EXPECT_EQ(user_copy->uuid, "u-1");
  EXPECT_EQ(user_copy->timestamp, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(user_copy->prompt_id, "p-1");
  EXPECT_TRUE(user_copy->is_compact_summary);
  EXPECT_EQ(result.messages[1], system);
  auto assistant_copy = std::dynamic_pointer_cast<AssistantMessage>(result.messages[2]);
  ASSERT_TRUE(assistant_copy);
  EXPECT_EQ(assistant_copy->model, "m1");
  EXPECT_EQ(assistant_copy->usage, assistant->usage);
  EXPECT_TRUE(IsNotice(assistant_copy->content[0], kOverLimitImageNotice));
}

// Lists without images must come back with the same message pointers.
TEST_F(ImageBudgetTest, ReplaceAllImagesWithText) {
  const Messages plain{std::make_shared<UserMessage>("no images"), std::make_shared<AssistantMessage>("none")};
  EXPECT_EQ(ReplaceContextImagesWithText(plain, kCompactionImageNotice), plain);

  Messages input = ImageMessages(2);
  input.push_back(plain[0]);
  // q.png has no file, yet it gets the given text and not the missing-file notice, because this
  // function does not look at paths.
  input.push_back(std::make_shared<UserMessage>(
      std::vector<ContentBlock>{ToolResultBlock{"c", {Image("p.png"), MissingImage("q.png")}, false}}));
  const Messages replaced = ReplaceContextImagesWithText(input, kCompactionImageNotice);
  ASSERT_EQ(replaced.size(), 4u);
  EXPECT_TRUE(IsNotice(Content(replaced[0])[1], kCompactionImageNotice));
  EXPECT_TRUE(IsNotice(Content(replaced[1])[1], kCompactionImageNotice));
  EXPECT_EQ(replaced[2], plain[0]);
  const auto& parts = std::get<ToolResultBlock>(Content(replaced[3])[0]).content;
  EXPECT_EQ(std::get<TextBlock>(parts[0]).text, kCompactionImageNotice);
  EXPECT_EQ(std::get<TextBlock>(parts[1]).text, kCompactionImageNotice);
}

// Through the loop: the request carries the trimmed images, the conversation and the transcript keep them all.
class ImageBudgetLoopTest : public testing::AgentLoopFixture {};

// Of 18 images, p0 and p1 have no file. That leaves 16, exactly the limit in the expected log
// line, so none is replaced for being old.
TEST_F(ImageBudgetLoopTest, RequestLeavesOutMissingImagesAndLogsIt) {
  ModelDefinition model;
  model.input = {"text", "image"};
  SetModel(model);
  std::vector<ContentBlock> content{TextBlock{"compare these"}};
  for (int i = 0; i < 18; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    // The written files begin with the 8-byte PNG signature, followed by three more bytes, 11 in
    // all.
    const auto path = i < 2 ? dir_ / "gone" / name : dir_.WriteFile(name, std::string("\x89PNG\r\n\x1A\nabc", 11));
    content.push_back(ImageBlock{path.string(), "image/png", name});
  }
  auto input = std::make_shared<UserMessage>(content);
  sessions_->AppendMessage(session_id_, input);
  // The reply has to be queued before the loop runs and sends its request.
  server_.Enqueue(testing::TextReply({"seen"}));
  testing::EventRecorder events;
  auto loop = MakeLoop();
  const AgentResponse response = loop->ProcessMessageStream({input}, "sys", "fake/m1", events.Callback());
  ASSERT_EQ(response.outcome, "completed") << (response.message ? response.message->text() : "");

  const std::string body = server_.Requests().at(0).body;
  size_t images = 0;
  // Counts the images in the raw request text; searching on from one past the last match keeps the
  // same one from being found twice.
  for (size_t at = body.find("\"image_url\":{"); at != std::string::npos; at = body.find("\"image_url\":{", at + 1)) {
    ++images;
  }
  EXPECT_EQ(images, 16u);
  EXPECT_NE(body.find(kMissingImageNotice), std::string::npos);
  EXPECT_TRUE(log_.Contains(
      "[info] request image budget: omitted 2 missing image(s), replaced 0 old image(s), retained 16/18, max 16"));
  // Index 0 is the text, so index 1 is p0.png, one of the missing images: it became a notice in
  // the request but must still be an image here.
  EXPECT_TRUE(std::holds_alternative<ImageBlock>(input->content[1])) << "the conversation keeps every image";
}

}  // namespace
}  // namespace borvik
