/*
 * Pins down, as exact text, the JSON that the chat-completions builder makes from a conversation.
 * Most tests are tables: a lambda sets up a request or message list, the builder runs, and the
 * compact dump is compared with a literal. The literals list keys alphabetically because
 * nlohmann::json keeps object keys sorted. build_openai_payload is checked against literals and
 * also serves as the reference for build_openai_body, which must yield the same bytes even when it
 * reuses text kept with the messages.
 */
#include "providers/chat_completion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <functional>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

using nlohmann::json;
using MessageList = std::vector<std::shared_ptr<Message>>;

// Eleven bytes: the eight-byte PNG signature, which is enough for the builder to take the file as
// a PNG, and "abc" as filler that makes the base64 text longer.
constexpr char kPngBytes[] = "\x89PNG\r\n\x1A\nabc";
// Must stay in step with kPngBytes: it is the base64 form of those eleven bytes, and the last
// group holds two bytes, hence the single "=" at the end.
constexpr char kPngUrl[] = "data:image/png;base64,iVBORw0KGgphYmM=";

// Invalid UTF-8 is written as U+FFFD here, while the default error handler would throw; the tools
// array is copied unchanged, so a dump of the payload needs this.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::shared_ptr<Message> User(std::vector<ContentBlock> blocks) {
  return std::make_shared<UserMessage>(std::move(blocks));
}
std::shared_ptr<Message> Assistant(std::vector<ContentBlock> blocks) {
  return std::make_shared<AssistantMessage>(std::move(blocks));
}
ToolResultBlock Result(std::string id, ToolResultContent parts) {
  return ToolResultBlock{std::move(id), std::move(parts)};
}

class ChatPayloadTest : public ::testing::Test {
 protected:
  // Routes the builder's warnings (default logger) into `log_` for the length of a test.
  void SetUp() override {
    // Saved before the swap so that TearDown can put it back; otherwise later tests in the process
    // would go on logging into this test's capture.
    saved_logger_ = spdlog::default_logger();
    spdlog::set_default_logger(log_.logger());
    // The length is given explicitly because the array's size also counts the terminating zero,
    // which must not reach the file: 12 - 1 = 11 bytes.
    png_ = dir_.WriteFile("shot.png", std::string(kPngBytes, sizeof(kPngBytes) - 1)).string();
    not_image_ = dir_.WriteFile("notes.txt", "plain text").string();
    missing_ = (dir_ / "gone.png").string();
  }
  void TearDown() override { spdlog::set_default_logger(saved_logger_); }

  testing::TempDir dir_;
  testing::LogCapture log_{"payload_test"};
  std::shared_ptr<spdlog::logger> saved_logger_;
  std::string png_;
  std::string not_image_;
  std::string missing_;
};

// Shows which keys depend on the request: without streaming or tools there is no "stream", "tools"
// or "tool_choice", yet "model" and "messages" stay even when empty.
TEST_F(ChatPayloadTest, EmptyRequest) {
  EXPECT_EQ(Dump(build_openai_payload(ChatCompletionRequest{}, false)),
            R"({"chat_template_kwargs":{"enable_thinking":true,"thinking":true},"max_tokens":8192,)"
            R"("messages":[],"model":"","reasoning_effort":"high","temperature":0.7})");
}

// The scalar keys of the body for various request settings; messages stay empty.
struct BodyCase {
  const char* name;
  std::function<void(ChatCompletionRequest&)> setup;
  bool stream;
  // Holds the whole dump, key order included; BodyTextIsThePayloadDumped leaves it empty because
  // it compares the two builders with each other.
  const char* expected;
};

TEST_F(ChatPayloadTest, BodyKeys) {
  const json tool = json::parse(R"({"type":"function","function":{"name":"Read","description":"d","parameters":{}}})");
  const BodyCase cases[] = {
      {"streamed", [](auto&) {}, true,
       R"({"chat_template_kwargs":{"enable_thinking":true,"thinking":true},"max_tokens":8192,"messages":[],)"
       R"("model":"","reasoning_effort":"high","stream":true,"stream_options":{"include_usage":true},)"
       R"("temperature":0.7})"},
      {"scalars",
       [](auto& r) {
         r.model = "m-1";
         // The field is a double, so the integer 0 comes out as 0.0 in the expected text.
         r.temperature = 0;
         r.max_tokens = 100;
         r.thinking_level = "off";
       },
       false,
       R"({"chat_template_kwargs":{"enable_thinking":false,"thinking":false},"max_tokens":100,"messages":[],)"
       R"("model":"m-1","temperature":0.0})"},
      {"tools with auto choice", [&](auto& r) { r.tools = {tool}; }, false,
       R"({"chat_template_kwargs":{"enable_thinking":true,"thinking":true},"max_tokens":8192,"messages":[],)"
       R"("model":"","reasoning_effort":"high","temperature":0.7,"tool_choice":"auto",)"
       R"("tools":[{"function":{"description":"d","name":"Read","parameters":{}},"type":"function"}]})"},
      {"tools without auto choice",
       [&](auto& r) {
         r.tools = {tool};
         // Without auto choice the "tool_choice" key is left out altogether; no other value takes
         // its place.
         r.tool_choice_auto = false;
       },
       false,
       R"({"chat_template_kwargs":{"enable_thinking":true,"thinking":true},"max_tokens":8192,"messages":[],)"
       R"("model":"","reasoning_effort":"high","temperature":0.7,)"
       R"("tools":[{"function":{"description":"d","name":"Read","parameters":{}},"type":"function"}]})"},
      {"no tools ignores auto choice", [](auto& r) { r.tool_choice_auto = true; }, false,
       R"({"chat_template_kwargs":{"enable_thinking":true,"thinking":true},"max_tokens":8192,"messages":[],)"
       R"("model":"","reasoning_effort":"high","temperature":0.7})"},
      {"system prompt", [](auto& r) { r.system_prompt = "Be brief."; }, false,
       R"({"chat_template_kwargs":{"enable_thinking":true,"thinking":true},"max_tokens":8192,)"
       R"("messages":[{"content":"Be brief.","role":"system"}],"model":"","reasoning_effort":"high",)"
       R"("temperature":0.7})"},
  };
  for (const auto& c : cases) {
    ChatCompletionRequest request;
    c.setup(request);
    EXPECT_EQ(Dump(build_openai_payload(request, c.stream)), c.expected) << c.name;
  }
}

TEST_F(ChatPayloadTest, ThinkingSwitch) {
  struct Case {
    const char* level;
    bool on;
  };
  // Blanks are trimmed and case is ignored before the comparison, and the whole word has to match:
  // " Off\t" counts as "off", whereas "offf" is an ordinary level and keeps reasoning on.
  const Case cases[] = {{"", false},    {"  ", false},   {"off", false}, {"OFF", false}, {" Off\t", false},
                        {"high", true}, {" high", true}, {"Low", true},  {"offf", true}};
  for (const auto& c : cases) {
    ChatCompletionRequest request;
    request.thinking_level = c.level;
    const json body = build_openai_payload(request, false);
    EXPECT_EQ(body["chat_template_kwargs"], json({{"enable_thinking", c.on}, {"thinking", c.on}})) << c.level;
    if (c.on) {
      EXPECT_EQ(body.at("reasoning_effort"), c.level);  // as stored, blanks and case kept
    } else {
      EXPECT_FALSE(body.contains("reasoning_effort")) << c.level;
    }
  }
}

// The "messages" array for one conversation.
struct MessagesCase {
  const char* name;
  // Called when the case runs, so every case builds its own messages; the lambdas that need the
  // fixture's paths capture `this`.
  std::function<MessageList()> messages;
  std::string expected;
};

using ChatMessagesTest = ChatPayloadTest;

// Covers how one message turns into several, one or none. Text and image blocks are gathered until
// a tool result interrupts them, then go out as one message ahead of that result's own "tool"
// message. A message with a tool call instead becomes a single assistant message with a
// "tool_calls" array.
TEST_F(ChatMessagesTest, Serialization) {
  auto system = [](std::string text) {
    auto message = std::make_shared<SystemMessage>();
    message->content = std::move(text);
    return message;
  };
  const std::string image_part = std::string(R"({"image_url":{"url":")") + kPngUrl + R"("},"type":"image_url"})";
  const MessagesCase cases[] = {
      {"plain user and assistant",
       [] {
         return MessageList{std::make_shared<UserMessage>("hi"), std::make_shared<AssistantMessage>("hello")};
       },
       R"([{"content":"hi","role":"user"},{"content":"hello","role":"assistant"}])"},
      {"tool-call turn with text",
       [] {
         // Both calls land in one array in block order, although a thinking block sits between
         // them, and the hidden text is dropped. "arguments" is a string holding JSON, hence the
         // second layer of escapes, with its keys sorted too: "n" precedes "path".
         return MessageList{
             Assistant({TextBlock{"Let me look."}, ToolUseBlock{"c1", "Read", {{"path", "a b"}, {"n", 1}}},
                        ThinkingBlock{"hidden"}, ToolUseBlock{"c2", "Glob", json::object()}})};
       },
       R"([{"content":"Let me look.","role":"assistant","tool_calls":[)"
       R"({"function":{"arguments":"{\"n\":1,\"path\":\"a b\"}","name":"Read"},"id":"c1","type":"function"},)"
       R"({"function":{"arguments":"{}","name":"Glob"},"id":"c2","type":"function"}]}])"},
      {"tool-call turn without text, in a user message",
       [] {
         // A tool call decides the role: the message was built as a user one but goes out as
         // "assistant". With no text there is no "content" key, and the result for c0 is left out.
         return MessageList{User({ToolUseBlock{"c1", "Bash", {{"command", "ls"}}}, MakeToolResult("c0", "dropped")})};
       },
       R"([{"role":"assistant","tool_calls":[)"
       R"({"function":{"arguments":"{\"command\":\"ls\"}","name":"Bash"},"id":"c1","type":"function"}]}])"},
      {"tool results only",
       [] {
         return MessageList{User({MakeToolResult("c1", "one"), MakeToolResult("c2", "two", true)})};
       },
       R"([{"content":[{"text":"one","type":"text"}],"role":"tool","tool_call_id":"c1"},)"
       R"({"content":[{"text":"two","type":"text"}],"role":"tool","tool_call_id":"c2"}])"},
      {"text around and between tool results",
       [] {
         // Traced in order: "A" is flushed when r1 arrives, "B" and the thinking text "T" are
         // joined to "BT" and flushed at r2, and "C" goes out at the end, so six blocks give five
         // messages. Unlike in a tool-call turn, thinking text is kept here.
         return MessageList{User({TextBlock{"A"}, MakeToolResult("r1", "R1"), TextBlock{"B"}, ThinkingBlock{"T"},
                                  MakeToolResult("r2", "R2"), TextBlock{"C"}})};
       },
       R"([{"content":"A","role":"user"},)"
       R"({"content":[{"text":"R1","type":"text"}],"role":"tool","tool_call_id":"r1"},)"
       R"({"content":"BT","role":"user"},)"
       R"({"content":[{"text":"R2","type":"text"}],"role":"tool","tool_call_id":"r2"},)"
       R"({"content":"C","role":"user"}])"},
      {"tool result without parts", [] { return MessageList{User({Result("r1", {})})}; },
       R"([{"content":[{"text":"Tool returned no content.","type":"text"}],"role":"tool","tool_call_id":"r1"}])"},
      {"tool result whose only image is gone",
       [this] {
         // Called directly, the serializer does not throw for an unreadable image but drops it. A
         // result left with nothing then gets a placeholder text, so its call still has an answer;
         // build_openai_payload rejects such an image, as ImageChecks shows.
         return MessageList{User({Result("r1", {ImageBlock{missing_, "image/png", ""}})})};
       },
       R"([{"content":[{"text":"Tool returned image content that could not be loaded.","type":"text"}],)"
       R"("role":"tool","tool_call_id":"r1"}])"},
      {"tool result with text and a lost image",
       [this] {
         return MessageList{User({Result("r1", {TextBlock{"t"}, ImageBlock{missing_, "", ""}})})};
       },
       R"([{"content":[{"text":"t","type":"text"}],"role":"tool","tool_call_id":"r1"}])"},
      {"tool result with an image",
       [this] {
         return MessageList{User({Result("r1", {ImageBlock{png_, "image/png", ""}})})};
       },
       R"([{"content":[)" + image_part + R"(],"role":"tool","tool_call_id":"r1"}])"},
      {"text and image",
       [this] {
         // One image is enough to turn "content" from a string into an array of parts. The empty
         // declared type is accepted, and neither the image's name nor the file block shows up in
         // the output.
         return MessageList{User({TextBlock{"look"}, ImageBlock{png_, "", "shot.png"}, FileBlock{"/f"}})};
       },
       R"([{"content":[{"text":"look","type":"text"},)" + image_part + R"(],"role":"user"}])"},
      {"image flushed between tool results",
       [this] {
         return MessageList{User({ImageBlock{png_, "image/*", ""}, TextBlock{"x"}, MakeToolResult("r1", "ok")})};
       },
       R"([{"content":[)" + image_part +
           R"(,{"text":"x","type":"text"}],"role":"user"},)"
           R"({"content":[{"text":"ok","type":"text"}],"role":"tool","tool_call_id":"r1"}])"},
      {"file block only, and an assistant without blocks",
       [] {
         return MessageList{User({FileBlock{"/a.pdf"}}), Assistant({})};
       },
       R"([{"content":"","role":"user"},{"content":"","role":"assistant"}])"},
      {"attachment, tombstone, empty system message and null are skipped",
       [system] {
         // The null pointer and the empty system message must not leave a gap or an empty element;
         // of five entries just "compacted" remains.
         return MessageList{std::make_shared<AttachmentMessage>(), std::make_shared<TombstoneMessage>(), system(""),
                            nullptr, system("compacted")};
       },
       R"([{"content":"compacted","role":"system"}])"},
      {"invalid UTF-8 becomes U+FFFD",
       [] {
         // \xC3 starts a two-byte sequence that never ends, and \xFE and \xFF cannot occur in
         // UTF-8 at all. The path sits inside the nested "arguments" text, so it has to be
         // repaired when that inner JSON is written.
         return MessageList{std::make_shared<UserMessage>("bad \xC3"),
                            Assistant({ToolUseBlock{"c\xFF", "Read", {{"path", "x\xFE"}}}})};
       },
       "[{\"content\":\"bad \xEF\xBF\xBD\",\"role\":\"user\"},{\"role\":\"assistant\",\"tool_calls\":["
       "{\"function\":{\"arguments\":\"{\\\"path\\\":\\\"x\xEF\xBF\xBD\\\"}\",\"name\":\"Read\"},"
       "\"id\":\"c\xEF\xBF\xBD\",\"type\":\"function\"}]}]"},
  };
  for (const auto& c : cases) {
    // A plain dump() throws on invalid UTF-8, so this also checks that the serializer has already
    // replaced the bad bytes itself; using Dump here would hide a miss.
    EXPECT_EQ(serialize_messages_to_openai(c.messages(), "").dump(), c.expected) << c.name;
  }
}

TEST_F(ChatMessagesTest, LostImagesAreLogged) {
  MessageList messages{User({Result("r1", {ImageBlock{missing_, "", ""}}), ImageBlock{not_image_, "", ""}})};
  serialize_messages_to_openai(messages, "");
  EXPECT_TRUE(log_.Contains("[warning] Invalid image blob or MIME mismatch: " + missing_));
  EXPECT_TRUE(log_.Contains("[warning] Invalid image blob or MIME mismatch: " + not_image_));
}

// The format cases hold no faulty image, and the file cases use a model that accepts both text and
// images, so each failing case can fail for one reason only.
TEST_F(ChatPayloadTest, ImageChecks) {
  struct Case {
    const char* name;
    ContentBlock block;
    std::vector<std::string> formats;
    std::string error;  // empty: the build succeeds
  };
  const std::string png_as_jpeg_error =
      "Image input content is invalid or its MIME type does not match the file data: " + png_;
  const Case cases[] = {
      {"image to a text model",
       ImageBlock{png_, "image/png", ""},
       {"text"},
       "Model 'm' does not support input format(s): image (supported: text)"},
      {"image to an image model", ImageBlock{png_, "image/png", ""}, {" Text", "IMAGE"}, ""},
      {"model without text",
       TextBlock{"hi"},
       {"image"},
       "Model 'm' does not support input format(s): text (supported: image)"},
      {"image to a model without text",
       ImageBlock{png_, "", ""},
       {"audio", "video"},
       "Model 'm' does not support input format(s): text, image (supported: audio, video)"},
      {"image without path",
       ImageBlock{"", "image/png", ""},
       {"text", "image"},
       "Image input content is missing blob_path"},
      {"tool image without path",
       Result("r", {ImageBlock{"", "", ""}}),
       {"text", "image"},
       "Tool result image content is missing blob_path"},
      {"declared type disagrees", ImageBlock{png_, "image/jpeg", ""}, {"text", "image"}, png_as_jpeg_error},
      {"tool image missing",
       Result("r", {TextBlock{"t"}, ImageBlock{missing_, "", ""}}),
       {"text", "image"},
       "Tool result image content is invalid or its MIME type does not match the file data: " + missing_},
      {"not an image",
       ImageBlock{not_image_, "", ""},
       {"text", "image"},
       "Image input content is invalid or its MIME type does not match the file data: " + not_image_},
  };
  for (const auto& c : cases) {
    ChatCompletionRequest request;
    request.model = "m";
    request.input_formats = c.formats;
    // The leading text makes every conversation need "text", which is why an image sent to an
    // audio and video model is refused for both text and image.
    request.messages = {User({TextBlock{"first"}}), User({c.block})};
    if (c.error.empty()) {
      EXPECT_NO_THROW(build_openai_payload(request, false)) << c.name;
      continue;
    }
    try {
      build_openai_payload(request, true);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
}

TEST_F(ChatPayloadTest, FirstFailingImageEndsTheCheck) {
  ChatCompletionRequest request;
  // The request keeps the default text-only formats, so it breaks two rules, and the error
  // expected is the one about the image: images are checked before formats. The second image is
  // bad as well, but the first one ends the check.
  request.messages = {User({ImageBlock{"", "", ""}}), User({ImageBlock{not_image_, "", ""}})};
  EXPECT_THROW(
      {
        try {
          build_openai_payload(request, false);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Image input content is missing blob_path");
          // Thrown again so that EXPECT_THROW sees it; the inner catch is there to compare the
          // message, which EXPECT_THROW does not do.
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(ChatPayloadTest, FullConversationBody) {
  ChatCompletionRequest request;
  request.model = "vision-1";
  request.system_prompt = "sys";
  request.input_formats = {"text", "image"};
  request.thinking_level = "medium";
  request.temperature = 0.5;
  request.max_tokens = 2048;
  request.messages = {User({TextBlock{"what is this?"}, ImageBlock{png_, "image/png", ""}}),
                      Assistant({ToolUseBlock{"call_1", "Read", {{"file_path", "/x"}}}}),
                      User({MakeToolResult("call_1", "contents")})};
  EXPECT_EQ(Dump(build_openai_payload(request, true)),
            std::string(R"({"chat_template_kwargs":{"enable_thinking":true,"thinking":true},"max_tokens":2048,)"
                        R"("messages":[{"content":"sys","role":"system"},)"
                        R"({"content":[{"text":"what is this?","type":"text"},{"image_url":{"url":")") +
                kPngUrl +
                R"("},"type":"image_url"}],"role":"user"},)"
                R"({"role":"assistant","tool_calls":[{"function":{"arguments":"{\"file_path\":\"/x\"}",)"
                R"("name":"Read"},"id":"call_1","type":"function"}]},)"
                R"({"content":[{"text":"contents","type":"text"}],"role":"tool","tool_call_id":"call_1"}],)"
                R"("model":"vision-1","reasoning_effort":"medium","stream":true,)"
                R"("stream_options":{"include_usage":true},"temperature":0.5})");
}

// The body text the provider sends is the payload's dump, whatever the request holds.
TEST_F(ChatPayloadTest, BodyTextIsThePayloadDumped) {
  const json tool = json::parse(R"({"type":"function","function":{"name":"Read","description":"d","parameters":{}}})");
  auto silent = [](std::string text) {  // gives no element: a notice without a role's text
    auto message = std::make_shared<AttachmentMessage>();
    message->data = {{"content", std::move(text)}};
    return message;
  };
  auto notice = [](std::string text) {
    auto message = std::make_shared<SystemMessage>();
    message->content = std::move(text);
    return message;
  };
  // Entries that give no element stand at the start, in the middle and at the end, so a comma
  // written per message instead of per element would break the text. The user message around a
  // tool result gives three elements, and quotes, a newline, a control byte and invalid UTF-8 test
  // the escaping.
  const MessageList conversation = {
      silent("first"),
      User({TextBlock{"what is \"this\"?\n\x01"}, ImageBlock{png_, "image/png", ""}}),
      notice("compacted"),
      Assistant({TextBlock{"reading"}, ToolUseBlock{"call_1", "Read", {{"file_path", std::string("/x\xff")}}}}),
      User({TextBlock{"before"}, MakeToolResult("call_1", "contents"), TextBlock{"after"}}),
      nullptr,
      Assistant({}),
      User({TextBlock{"bad \xc3 byte"}}),
      silent("last"),
  };
  const BodyCase cases[] = {
      {"empty", [](auto&) {}, false, ""},
      {"streamed with tools", [&](auto& r) { r.tools = {tool}; }, true, ""},
      {"no thinking", [](auto& r) { r.thinking_level = "off"; }, false, ""},
      {"system prompt only", [](auto& r) { r.system_prompt = "sys"; }, false, ""},
      {"only silent messages", [&](auto& r) { r.messages = {silent("a"), silent("b")}; }, true, ""},
      {"conversation",
       [&](auto& r) {
         r.messages = conversation;
         r.input_formats = {"text", "image"};
       },
       false, ""},
      {"conversation with prompt and tools",
       [&](auto& r) {
         r.messages = conversation;
         r.input_formats = {"text", "image"};
         r.system_prompt = "sys \xfe";
         r.tools = {tool};
         r.model = "m\xff";
       },
       true, ""},
  };
  for (const auto& c : cases) {
    ChatCompletionRequest request;
    c.setup(request);
    EXPECT_EQ(build_openai_body(request, c.stream), Dump(build_openai_payload(request, c.stream))) << c.name;
    // The first build leaves text with the messages and this one can reuse it, so a piece that was
    // kept wrongly would show up here.
    EXPECT_EQ(build_openai_body(request, c.stream), Dump(build_openai_payload(request, c.stream)))
        << c.name << ", sent again";
  }
}

// A body of many megabytes is written into a block of its own size, not one grown by doubling past it.
TEST_F(ChatPayloadTest, ALargeBodyIsMadeInABlockOfItsSize) {
  ChatCompletionRequest request;
  request.system_prompt = "sys";
  request.messages = {User({TextBlock{"write it"}}),
                      Assistant({ToolUseBlock{"call_1", "Write", {{"content", std::string(3 << 20, 'a')}}}}),
                      User({MakeToolResult("call_1", "done")})};
  const std::string body = build_openai_body(request, true);
  EXPECT_EQ(body, Dump(build_openai_payload(request, true)));
  // The tool argument alone is 3 << 20 = 3,145,728 bytes. A buffer that grows by doubling could
  // end with megabytes to spare, so fewer than 64 spare bytes means the size was known before
  // writing; the margin allows for rounding.
  EXPECT_LT(body.capacity(), body.size() + 64);
}

// A message's text is kept for the next request only while the message (or a copy of it) still says the same.
TEST_F(ChatPayloadTest, BodyTextFollowsMessagesChangedInPlace) {
  auto answer = std::make_shared<AssistantMessage>("first answer");
  auto result = std::make_shared<UserMessage>("call_1", "old result", false);
  ChatCompletionRequest request;
  request.messages = {User({TextBlock{"q"}}), answer, result};
  // This build has to come first: it leaves text with the messages that the edits below make out
  // of date.
  const std::string before = build_openai_body(request, false);
  EXPECT_EQ(before, Dump(build_openai_payload(request, false)));

  answer->content = {TextBlock{"second answer"}};
  // Changes text deep inside the tool result's own parts, without any call that tells the message;
  // the builder has to notice the change by itself.
  std::get<TextBlock>(std::get<ToolResultBlock>(result->content[0]).content[0]).text = "new result";
  const std::string after = build_openai_body(request, false);
  EXPECT_EQ(after, Dump(build_openai_payload(request, false)));
  // Equality alone would also hold if both builders returned the old text, so the new words are
  // looked for as well.
  EXPECT_NE(after.find("second answer"), std::string::npos);
  EXPECT_NE(after.find("new result"), std::string::npos);

  // A copy shares what the original kept; changing one of them changes what each one sends.
  auto copy = std::make_shared<AssistantMessage>(*answer);
  // Only the role differs, so text kept for the original has the right content but the wrong role
  // for the copy.
  copy->set_role("user");
  ChatCompletionRequest copies;
  // Going back and forth between the two makes each one follow a message that shares its kept text
  // but says something else.
  copies.messages = {copy, answer, copy};
  EXPECT_EQ(build_openai_body(copies, false), Dump(build_openai_payload(copies, false)));
  EXPECT_EQ(build_openai_body(request, false), after);
}

// The image of a message is read from its file for every request.
TEST_F(ChatPayloadTest, BodyTextReadsImagesAgain) {
  ChatCompletionRequest request;
  request.input_formats = {"text", "image"};
  const std::string png = dir_.WriteFile("changing.png", std::string(kPngBytes, sizeof(kPngBytes) - 1)).string();
  request.messages = {User({TextBlock{"look"}, ImageBlock{png, "image/png", ""}}),
                      User({Result("call_1", {ImageBlock{png, "image/png", ""}})})};
  const std::string first = build_openai_body(request, false);
  // Only the file changes; path and message stay equal. The bytes are appended, so the signature
  // still holds and the image is still accepted, but its base64 text is different.
  dir_.WriteFile("changing.png", std::string(kPngBytes, sizeof(kPngBytes) - 1) + "more");
  const std::string second = build_openai_body(request, false);
  EXPECT_NE(first, second);
  EXPECT_EQ(second, Dump(build_openai_payload(request, false)));
}

}  // namespace
}  // namespace borvik
