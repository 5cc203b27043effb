/*
 * Pins down how message objects answer queries about their content and how they turn into JSON and
 * back. Tests build a message, write it with ToJsonl or ToTranscriptJsonl, and compare the result
 * or feed it to FromJsonl. The transcript form wraps the payload in an envelope of uuid,
 * parentUuid, timestamp and type. Exact comparisons of dump() work because nlohmann::json keeps
 * object keys sorted, so the order in which fields are set does not matter. Several tests read
 * twice into one object to show which fields a second read resets.
 */
#include "model/message.h"

#include <gtest/gtest.h>

namespace borvik {
namespace {

using nlohmann::json;

TEST(MessageTest, ConstructorsAndQueries) {
  const UserMessage user("hello");
  EXPECT_EQ(user.type, "user");
  EXPECT_EQ(user.role(), "user");
  ASSERT_EQ(user.content.size(), 1u);
  EXPECT_EQ(user.text(), "hello");
  EXPECT_FALSE(user.has_tool_result());

  const UserMessage empty_text("");
  EXPECT_EQ(empty_text.content.size(), 1u);  // one empty text block, not none

  const UserMessage result("call-1", ToolResultContent{TextBlock{"a"}, ImageBlock{"/i", "", ""}}, true);
  // ASSERT rather than EXPECT, because the next lines index element 0 and must not run on an empty
  // vector.
  ASSERT_EQ(result.FindToolResultBlocks().size(), 1u);
  EXPECT_EQ(result.FindToolResultBlocks()[0]->tool_use_id, "call-1");
  EXPECT_TRUE(result.FindToolResultBlocks()[0]->is_error);
  EXPECT_TRUE(result.has_tool_result());

  const UserMessage text_result("call-2", std::string("out"), false);
  EXPECT_EQ(text_result.content.front(), MakeToolResult("call-2", "out", false));

  AssistantMessage assistant(
      std::vector<ContentBlock>{TextBlock{"a"}, ThinkingBlock{"x"}, ToolUseBlock{"c", "n", {}}, TextBlock{"b"},
                                MakeToolResult("c", "r", false)});
  // text() joins text blocks in order with no separator and skips the rest: "a" and "b" give "ab",
  // without the thinking "x" or the tool result "r".
  EXPECT_EQ(assistant.text(), "ab");
  EXPECT_TRUE(assistant.has_tool_call());
  // This only reports that such a block is present, so for an assistant message true does not
  // promise that FindToolResultBlocks() has an element to index.
  EXPECT_TRUE(assistant.has_tool_result());
  EXPECT_TRUE(assistant.FindToolResultBlocks().empty());  // only user messages carry results

  SystemMessage system;
  system.content = "notice";
  EXPECT_EQ(system.role(), "system");
  EXPECT_EQ(system.text(), "notice");
  // System content is a plain string, not a block list, so callers must test this pointer before
  // using it.
  EXPECT_EQ(system.content_ptr(), nullptr);
  TombstoneMessage tombstone;
  EXPECT_EQ(tombstone.role(), "");
  EXPECT_EQ(tombstone.text(), "");
}

TEST(MessageTest, AssistantStopReasonIsDerivedWhenEmpty) {
  // The reason is worked out while writing: a tool use block gives "tool_use", otherwise
  // "end_turn", and a value set by hand wins over both.
  AssistantMessage with_tool(std::vector<ContentBlock>{ToolUseBlock{"c", "Read", json::object()}});
  AssistantMessage plain("answer");
  AssistantMessage explicit_reason("x");
  explicit_reason.stop_reason = "max_tokens";
  EXPECT_EQ(with_tool.ToJsonl()["stop_reason"], "tool_use");
  EXPECT_EQ(plain.ToJsonl()["stop_reason"], "end_turn");
  EXPECT_EQ(explicit_reason.ToJsonl()["stop_reason"], "max_tokens");

  // Reading stores the derived reason as an ordinary value, although the writer's field was never
  // set.
  AssistantMessage read;
  read.FromJsonl(with_tool.ToJsonl());
  EXPECT_EQ(read.stop_reason, "tool_use");
}

TEST(MessageTest, AssistantJsonlRoundTrip) {
  AssistantMessage message("done");
  message.id = "resp-1";
  message.is_api_error = true;
  message.model = "m1";
  message.stop_sequence = "###";
  message.usage = TokenUsage{10, 20, 30, 4};
  EXPECT_EQ(message.ToJsonl().dump(),
            R"({"content":[{"text":"done","type":"text"}],"id":"resp-1","is_api_error":true,"model":"m1",)"
            R"("role":"assistant","stop_reason":"end_turn","stop_sequence":"###","usage":{"input_tokens":10,)"
            R"("input_tokens_details":{"cached_tokens":4},"output_tokens":20,"total_tokens":30}})");

  AssistantMessage read;
  // Seeded so that the read has to overwrite an existing value, not just fill an empty one.
  read.stop_sequence = "stale";
  read.FromJsonl(message.ToJsonl());
  EXPECT_EQ(read.id, "resp-1");
  EXPECT_TRUE(read.is_api_error);
  EXPECT_EQ(read.model, "m1");
  EXPECT_EQ(read.stop_sequence, "###");
  EXPECT_EQ(read.usage, (TokenUsage{10, 20, 30, 4}));

  // Second read into the same object: absent id and is_api_error, a null stop_sequence and a
  // non-object usage must all clear what the first read left. An empty role falls back to the
  // class's own, and string content becomes one text block.
  read.FromJsonl(json::parse(R"({"role":"","content":"plain","stop_sequence":null,"usage":5})"));
  EXPECT_EQ(read.role(), "assistant");
  EXPECT_EQ(read.content, std::vector<ContentBlock>{TextBlock{"plain"}});
  EXPECT_FALSE(read.stop_sequence.has_value());
  EXPECT_FALSE(read.id.has_value());
  EXPECT_FALSE(read.usage.has_value());
  EXPECT_FALSE(read.is_api_error);
}

TEST(MessageTest, ModelMessageContentForms) {
  UserMessage user;
  user.FromJsonl(json::parse(R"({"content":"text form"})"));
  EXPECT_EQ(user.role(), "user");
  EXPECT_EQ(user.content, std::vector<ContentBlock>{TextBlock{"text form"}});
  // Missing content empties the list instead of keeping the block from the previous read.
  user.FromJsonl(json::parse(R"({"role":"user"})"));
  EXPECT_TRUE(user.content.empty());
  user.FromJsonl(json::parse(R"({"role":"user","content":42})"));
  EXPECT_TRUE(user.content.empty());

  // Unlike odd content, a non-object message or a non-string role is an error.
  EXPECT_THROW(user.FromJsonl(json::array()), json::type_error);
  EXPECT_THROW(user.FromJsonl(json::parse(R"({"role":1})")), json::type_error);
}

TEST(MessageTest, TranscriptLinesOfModelMessages) {
  AssistantMessage assistant("hi");
  assistant.uuid = "u1";
  assistant.timestamp = "2025-03-04T05:06:07.089Z";
  // With no id set, the inner id is built from the uuid, "u1" giving "msg_u1". A missing parent is
  // written as null, not left out.
  EXPECT_EQ(assistant.ToTranscriptJsonl().dump(),
            R"({"message":{"content":[{"text":"hi","type":"text"}],"id":"msg_u1","role":"assistant",)"
            R"("stop_reason":"end_turn","type":"message"},"parentUuid":null,"timestamp":"2025-03-04T05:06:07.089Z",)"
            R"("type":"assistant","uuid":"u1"})");
  assistant.id = "provider-id";
  EXPECT_EQ(assistant.ToTranscriptJsonl()["message"]["id"], "provider-id");

  UserMessage user("q");
  user.uuid = "u2";
  user.parent_uuid = "u1";
  user.prompt_id = "p";
  // Timestamps are copied as they stand, so any string will do here.
  user.timestamp = "t";
  EXPECT_EQ(user.ToTranscriptJsonl().dump(),
            R"({"message":{"content":[{"text":"q","type":"text"}],"role":"user"},"parentUuid":"u1","promptId":"p",)"
            R"("timestamp":"t","type":"user","uuid":"u2"})");

  // Both flags are left out of the line while false, as the dump above shows.
  user.is_compact_summary = true;
  user.is_visible_in_transcript_only = true;
  const json line = user.ToTranscriptJsonl();
  EXPECT_EQ(line["isCompactSummary"], true);
  EXPECT_EQ(line["isVisibleInTranscriptOnly"], true);
  UserMessage read;
  read.LoadTranscriptEnvelopeFields(line);
  EXPECT_TRUE(read.is_compact_summary);
  EXPECT_TRUE(read.is_visible_in_transcript_only);
  // An absent flag means false, so loading an empty line resets both.
  read.LoadTranscriptEnvelopeFields(json::object());
  EXPECT_FALSE(read.is_compact_summary);
  EXPECT_FALSE(read.is_visible_in_transcript_only);
}

TEST(MessageTest, TranscriptLinesOfOtherKinds) {
  SystemMessage system;
  system.uuid = "s";
  system.timestamp = "t";
  system.content = "boundary";
  EXPECT_EQ(system.ToTranscriptJsonl().dump(),
            R"({"content":"boundary","parentUuid":null,"timestamp":"t","type":"system","uuid":"s"})");
  system.subtype = "compact_boundary";
  system.level = "info";
  // Null members are dropped at every depth shown, here "drop" and "nested.gone", while the
  // envelope's parentUuid still appears as null.
  system.metadata = json::parse(R"({"keep":1,"drop":null,"nested":{"gone":null,"stay":"x"}})");
  EXPECT_EQ(system.ToTranscriptJsonl().dump(),
            R"({"content":"boundary","level":"info","metadata":{"keep":1,"nested":{"stay":"x"}},)"
            R"("parentUuid":null,"subtype":"compact_boundary","timestamp":"t","type":"system","uuid":"s"})");

  AttachmentMessage attachment;
  attachment.uuid = "a";
  attachment.attachment_type = "todo";
  attachment.data = json::parse(R"({"items":[1],"none":null})");
  EXPECT_EQ(attachment.ToTranscriptJsonl().dump(),
            R"({"attachment":{"data":{"items":[1]},"type":"todo"},"parentUuid":null,"timestamp":"",)"
            R"("type":"attachment","uuid":"a"})");

  TombstoneMessage tombstone;
  EXPECT_EQ(tombstone.ToTranscriptJsonl().dump(), R"({"parentUuid":null,"timestamp":"","type":"tombstone","uuid":""})");
  tombstone.target_uuid = "victim";
  EXPECT_EQ(tombstone.ToJsonl().dump(), R"({"targetUuid":"victim"})");
}

TEST(MessageTest, ReadingOtherKinds) {
  SystemMessage system;
  system.metadata = json{{"old", true}};
  system.FromJsonl(json::parse(R"({"subtype":"x","content":"c","metadata":[1]})"));
  EXPECT_EQ(system.level, "info");
  EXPECT_EQ(system.content, "c");
  EXPECT_EQ(system.metadata, (json{{"old", true}}));  // a non-object keeps what was there
  // A new object replaces the old metadata as a whole; "old" is not merged in.
  system.FromJsonl(json::parse(R"({"metadata":{"new":1}})"));
  EXPECT_EQ(system.metadata, (json{{"new", 1}}));
  EXPECT_THROW(system.FromJsonl(json(1)), json::type_error);

  AttachmentMessage attachment;
  attachment.FromJsonl(json(3));  // wrong shapes are no error
  attachment.FromJsonl(json::parse(R"({"attachment":"x"})"));
  EXPECT_EQ(attachment.attachment_type, "");
  attachment.FromJsonl(json::parse(R"({"attachment":{"type":"t","data":{"k":"v"}}})"));
  EXPECT_EQ(attachment.attachment_type, "t");
  EXPECT_EQ(attachment.data, (json{{"k", "v"}}));

  TombstoneMessage tombstone;
  tombstone.FromJsonl(json::parse(R"({"target_uuid":"old-form"})"));
  EXPECT_EQ(tombstone.target_uuid, "old-form");
  // Both spellings are read, and targetUuid, the one ToJsonl writes, wins when both are present.
  tombstone.FromJsonl(json::parse(R"({"target_uuid":"b","targetUuid":"a"})"));
  EXPECT_EQ(tombstone.target_uuid, "a");
  EXPECT_THROW(tombstone.FromJsonl(json::array()), json::type_error);
}

TEST(MessageTest, TokenUsageJson) {
  // Missing counts become 0, and the total is not recomputed from the input count: it stays 0, not
  // 10.
  EXPECT_EQ(TokenUsage::FromJson(json::parse(R"({"input_tokens":10})")), (TokenUsage{10, 0, 0, 0}));
  EXPECT_EQ(TokenUsage::FromJson(TokenUsage{1, 2, 3, 4}.ToJson()), (TokenUsage{1, 2, 3, 4}));
  EXPECT_THROW(TokenUsage::FromJson(json::parse(R"({"input_tokens_details":1})")), json::type_error);
}

TEST(MessageTest, TranscriptJsonStringValue) {
  const json line = json::parse(R"({"s":"v","n":1})");
  EXPECT_EQ(TranscriptJsonStringValue(line, "s", "f"), "v");
  // A number is not converted to "1"; anything but a string yields the fallback.
  EXPECT_EQ(TranscriptJsonStringValue(line, "n", "f"), "f");
  EXPECT_EQ(TranscriptJsonStringValue(line, "missing", "f"), "f");
  EXPECT_EQ(TranscriptJsonStringValue(json::array(), "s", "f"), "f");
}

TEST(MessageTest, CopyKeepsEveryField) {
  AssistantMessage original(std::vector<ContentBlock>{TextBlock{"a"}, ToolUseBlock{"c", "n", {{"k", 1}}}});
  original.uuid = "u";
  original.usage = TokenUsage{1, 2, 3, 4};
  original.model = "m";
  AssistantMessage copy = original;
  // Comparing whole lines checks many fields at once, but a new field is covered only if it is set
  // above and written to the transcript line.
  EXPECT_EQ(copy.ToTranscriptJsonl(), original.ToTranscriptJsonl());
}

}  // namespace
}  // namespace borvik
