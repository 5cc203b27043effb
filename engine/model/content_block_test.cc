/*
 * Checks the JSON form of conversation blocks in both directions with tables of cases, then the
 * parts of tool results, the errors for malformed input and the text queries. The first table
 * serves twice, for the exact text written and for reading it back, while the reading tables add
 * spellings that the writer does not produce. Blocks are compared by their defaulted equality, so
 * a single differing field fails a case.
 */
#include "model/content_block.h"

#include <gtest/gtest.h>

namespace borvik {
namespace {

using nlohmann::json;

TEST(ContentBlockTest, WritesEachKind) {
  // The expected strings have their keys in alphabetical order, because nlohmann::json keeps
  // object members sorted, whatever order the code sets them in.
  const std::pair<ContentBlock, const char*> cases[] = {
      {TextBlock{"hi"}, R"({"text":"hi","type":"text"})"},
      {ThinkingBlock{"hmm"}, R"({"thinking":"hmm","type":"thinking"})"},
      {ToolUseBlock{"c1", "Read", json{{"path", "a"}}},
       R"({"id":"c1","input":{"path":"a"},"name":"Read","type":"tool_use"})"},
      {MakeToolResult("c1", "done", false), R"({"content":"done","tool_use_id":"c1","type":"tool_result"})"},
      {MakeToolResult("c1", "bad", true),
       R"({"content":"bad","is_error":true,"tool_use_id":"c1","type":"tool_result"})"},
      {ToolResultBlock{"c2", {}, false}, R"({"content":[],"tool_use_id":"c2","type":"tool_result"})"},
      {ToolResultBlock{"c3", {ImageBlock{"/i.png", "image/png", ""}}, false},
       R"({"content":{"blob_path":"/i.png","mime":"image/png","type":"image_blob_ref"},"tool_use_id":"c3","type":"tool_result"})"},
      {ToolResultBlock{"c4", {TextBlock{"t"}, ImageBlock{"/i.png", "", ""}}, false},
       R"({"content":[{"text":"t","type":"text"},{"blob_path":"/i.png","type":"image_blob_ref"}],"tool_use_id":"c4","type":"tool_result"})"},
      {ImageBlock{"/b", "", ""}, R"({"blob_path":"/b","type":"image_blob_ref"})"},
      {ImageBlock{"/b", "image/jpeg", "x.jpg"},
       R"({"blob_path":"/b","mime":"image/jpeg","original_filename":"x.jpg","type":"image_blob_ref"})"},
      {FileBlock{"/f.pdf"}, R"({"file_path":"/f.pdf","type":"input_file"})"},
  };
  for (const auto& [block, expected] : cases) {
    EXPECT_EQ(ToJson(block).dump(), expected);
    // Fields the writer leaves out, such as an empty mime or a false is_error, must come back as
    // their defaults for this to hold.
    EXPECT_EQ(ContentBlockFromJson(ToJson(block)), block) << expected;  // written blocks read back equal
  }
}

TEST(ContentBlockTest, ReadsAlternativeKeysAndFallsBackToText) {
  // Where a case gives two spellings of one key, their values differ, so the result shows which
  // wins: with tool_use_id `u` and tool_call_id `c` the block gets `u`.
  const std::pair<const char*, ContentBlock> cases[] = {
      {R"({"text":"no type"})", TextBlock{"no type"}},
      {R"({"type":"input_text","text":"x"})", TextBlock{"x"}},
      {R"({"type":"video","text":"ignored"})", TextBlock{""}},
      {R"({"type":"thinking","text":"from text"})", ThinkingBlock{"from text"}},
      {R"({"type":"tool_call","id":"c","name":"n","arguments":{"a":1}})", ToolUseBlock{"c", "n", json{{"a", 1}}}},
      {R"({"type":"tool_call","id":"c","name":"n","arguments":"{\"a\":1}"})", ToolUseBlock{"c", "n", "{\"a\":1}"}},
      {R"({"type":"tool_use","id":"c","name":"n"})", ToolUseBlock{"c", "n", json::object()}},
      {R"({"type":"tool_result","tool_use_id":"u","tool_call_id":"c","text":"t"})",
       ToolResultBlock{"u", {TextBlock{"t"}}, false}},
      {R"({"type":"tool_result","tool_call_id":"c","content":null,"is_error":true})",
       ToolResultBlock{"c", {TextBlock{""}}, true}},
      {R"({"type":"tool_result","text":"t","content":[]})", ToolResultBlock{"", {}, false}},
      {R"({"type":"image_blob_ref","blobPath":"/p","mimeType":"image/gif","originalFilename":"o.gif"})",
       ImageBlock{"/p", "image/gif", "o.gif"}},
      {R"({"type":"image_blob_ref","blob_path":"/p","mime_type":"a","mimeType":"b"})", ImageBlock{"/p", "a", ""}},
      {R"({"type":"file_ref","path":"/x"})", FileBlock{"/x"}},
      {R"({"type":"file_blob_ref","blob_path":"/y","path":"/x"})", FileBlock{"/y"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ContentBlockFromJson(json::parse(text)), expected) << text;
}

TEST(ContentBlockTest, ToolResultPartsFromJson) {
  // `widget` is no known type, so the blob key decides: with `blobPath` the part is an image,
  // without it the text is kept.
  const std::pair<const char*, ToolResultContentBlock> cases[] = {
      {R"("plain")", TextBlock{"plain"}},
      {R"(42)", TextBlock{""}},
      {R"(null)", TextBlock{""}},
      {R"({"type":"widget","blobPath":"/a"})", ImageBlock{"/a", "", ""}},
      {R"({"type":"widget","text":"w"})", TextBlock{"w"}},
      {R"({"type":"image_blob_ref","blob_path":"/b","mime":"m"})", ImageBlock{"/b", "m", ""}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ToolResultContentBlockFromJson(json::parse(text)), expected) << text;
  }
  // The third element has a path but no type, so it counts as text, and having no `text` member it
  // gives an empty part.
  EXPECT_EQ(ToolResultContentFromJson(json::parse(R"(["a",{"type":"image","blob_path":"/b"},{"blob_path":"/c"}])")),
            (ToolResultContent{TextBlock{"a"}, ImageBlock{"/b", "", ""}, TextBlock{""}}));
  EXPECT_EQ(ToolResultContentFromJson(json::parse(R"("a")")), (ToolResultContent{TextBlock{"a"}}));
}

TEST(ContentBlockTest, MalformedInputThrowsTypeError) {
  // The first two are not objects; the other three are objects with a number where a string is
  // expected.
  const char* cases[] = {R"([1])", R"("text")", R"({"type":"text","text":5})", R"({"type":"thinking","thinking":1})",
                         R"({"type":7})"};
  for (const char* text : cases) EXPECT_THROW(ContentBlockFromJson(json::parse(text)), json::type_error) << text;
  try {
    ContentBlockFromJson(json::array());
    FAIL();
  } catch (const json::type_error& e) {
    // 306 is the library's number for calling value() on something that is not an object, which
    // tells this failure from a member of the wrong type.
    EXPECT_EQ(e.id, 306);
    EXPECT_NE(std::string(e.what()).find("cannot use value() with array"), std::string::npos);
  }
}

TEST(ContentBlockTest, QueriesOverBlocks) {
  const ToolResultBlock mixed{"c", {TextBlock{"one"}, ImageBlock{"/i", "", ""}, TextBlock{"two"}}, false};
  EXPECT_EQ(tool_result_text(mixed), "onetwo");
  // 3 bytes for `one` plus 3 for `two`; the image between them adds nothing.
  EXPECT_EQ(tool_result_text_size(mixed), 6u);
  EXPECT_FALSE(tool_result_all_text(mixed));
  // An empty string is still a text part: the kind of each part counts, not its length.
  EXPECT_TRUE(tool_result_all_text(ToolResultBlock{"c", {TextBlock{"a"}, TextBlock{""}}, false}));
  EXPECT_FALSE(tool_result_all_text(ToolResultBlock{"c", {}, false})) << "an empty result is not text";

  const ContentBlock text = TextBlock{"t"};
  const ContentBlock thinking = ThinkingBlock{"th"};
  const ContentBlock single = MakeToolResult("c", "r", false);
  const ContentBlock two_texts = ToolResultBlock{"c", {TextBlock{"a"}, TextBlock{"b"}}, false};
  const ContentBlock image_only = ToolResultBlock{"c", {ImageBlock{"/i", "", ""}}, false};
  // An ASSERT, because the next line dereferences the pointer; on null the test ends here instead
  // of crashing.
  ASSERT_NE(text_payload(text), nullptr);
  EXPECT_EQ(*text_payload(text), "t");
  EXPECT_EQ(*text_payload(thinking), "th");
  EXPECT_EQ(*text_payload(single), "r");
  EXPECT_EQ(text_payload(two_texts), nullptr);
  EXPECT_EQ(text_payload(image_only), nullptr);
  // A bare block is converted to a temporary ContentBlock that is gone after the statement, so the
  // pointer may be compared with null here but not kept.
  EXPECT_EQ(text_payload(ToolUseBlock{"c", "n", {}}), nullptr);
  EXPECT_EQ(text_payload(FileBlock{"/f"}), nullptr);
  EXPECT_TRUE(is_tool_result(single));
  EXPECT_FALSE(is_tool_result(text));
}

}  // namespace
}  // namespace borvik
