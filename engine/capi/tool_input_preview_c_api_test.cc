// A history whose tool calls wrote files of megabytes: a view of it asks for their starts, and for one call's whole
// input when the user opens it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;

// One stored assistant line holding all the given calls as content blocks, in their order. They
// share the line's uuid, so a tombstone aimed at it withdraws them together.
json ToolUseLine(const std::string& uuid, const std::vector<json>& calls) {
  json blocks = json::array();
  for (const json& call : calls) blocks.push_back(call);
  return {{"type", "assistant"}, {"uuid", uuid}, {"message", {{"role", "assistant"}, {"content", blocks}}}};
}

json Call(const std::string& id, const json& input) {
  return {{"type", "tool_use"}, {"id", id}, {"name", "Write"}, {"input", input}};
}

// No model turn runs here: each test writes the session's transcript itself and reads it back
// through the interface, so ids, contents and tombstones can be whatever a case needs.
class ToolInputPreviewCApiTest : public CApiTest {
 protected:
  void SetUp() override {
    CApiTest::SetUp();
    ctx_ = Init();
    ASSERT_NE(ctx_, nullptr);
    // The working folder's last name, "case-17", is also the project folder in which
    // WriteTranscript puts the file; the two must stay the same.
    id_ = NewSession(dir_ / "case-17");
  }

  // Replaces whatever the session's file held. dump() escapes line breaks inside strings, so each
  // record stays on one line, and the stream closes on return, before any call reads the file.
  void WriteTranscript(const std::vector<json>& lines) {
    std::ofstream transcript(base() / "projects" / "case-17" / (id_ + ".jsonl"));
    for (const json& line : lines) transcript << line.dump() << "\n";
  }

  // The blocks of the history's assistant lines, in order.
  std::vector<json> PreviewBlocks(int32_t max_bytes) {
    char* out = nullptr;
    // EXPECT and not ASSERT, since a function that returns a value cannot use the fatal form.
    EXPECT_EQ(api().borvik_session_get_history_preview(ctx_, id_.c_str(), 0, max_bytes, &out), BORVIK_OK);
    std::vector<json> blocks;
    for (const json& line : json::parse(Take(out))) {
      // A user line's content is a plain string here and not a list of blocks, so it must be left
      // out.
      if (line.value("type", "") != "assistant") continue;
      for (const json& block : line["message"]["content"]) blocks.push_back(block);
    }
    return blocks;
  }

  // Names the session in calls and its transcript file.
  std::string id_;
};

TEST_F(ToolInputPreviewCApiTest, LongStringsOfToolInputsAreCutWithTheirWholeSizeAndLines) {
  // 65 bytes in four lines: "\r\n" is one break, a lone "\r" is one too, and the last "\n" opens
  // no fifth line.
  const std::string lines = "第一行\n" + std::string(40, 'x') + "\r\nthird\rfourth\n";
  struct Case {
    const char* name;
    std::string value;
    json cut;               // "inputCut" of the member, null when whole
    std::string preview;    // what the member holds then
  };
  // Previews are for a bound of 16 bytes. In the third case the first line and its break take 10
  // bytes, which leaves six x's. In the fourth, 14 bytes end after "行一\n" and the next character
  // would need 17, so the cut falls at 14; blank lines at both ends are not counted, which leaves
  // 2. Twenty line breaks alone count as 0 lines.
  const std::vector<Case> cases = {
      {"short enough", "small", nullptr, "small"},
      {"exactly the bound", std::string(16, 'a'), nullptr, std::string(16, 'a')},
      {"lines by all three breaks", lines, {{"bytes", lines.size()}, {"lines", 4}}, "第一行\nxxxxxx"},
      // U+3000 and a no-break space are white space; the cut never splits the third byte of "行".
      {"white space lines at the ends", "\u3000\n\n\xC2\xA0行一\n行二\n \t\n",
       {{"bytes", 24}, {"lines", 2}}, "\u3000\n\n\xC2\xA0行一\n"},
      {"white space only", std::string(20, '\n'), {{"bytes", 20}, {"lines", 0}}, std::string(16, '\n')},
  };
  std::vector<json> calls;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Beside the tested content each call carries a short string, a number and a 40-byte string
    // one level down, which must all come back unchanged.
    calls.push_back(Call("c" + std::to_string(i), {{"content", cases[i].value}, {"file_path", "/w/a.txt"},
                                                   {"nested", {{"text", std::string(40, 'n')}}}, {"size", 7}}));
  }
  WriteTranscript({{{"type", "user"}, {"uuid", "u1"}, {"message", {{"role", "user"}, {"content", "write"}}}},
                   ToolUseLine("a1", calls)});

  const std::vector<json> blocks = PreviewBlocks(16);
  ASSERT_EQ(blocks.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const json& input = blocks[i]["input"];
    EXPECT_EQ(input["content"], cases[i].preview);
    EXPECT_EQ(input["file_path"], "/w/a.txt");
    EXPECT_EQ(input["nested"]["text"], std::string(40, 'n')) << "only the input's own members are cut";
    EXPECT_EQ(input["size"], 7);
    if (cases[i].cut.is_null()) {
      EXPECT_FALSE(blocks[i].contains("inputCut"));
    } else {
      // Comparing the whole object also shows that no other member is listed as cut.
      EXPECT_EQ(blocks[i]["inputCut"], json({{"content", cases[i].cut}}));
    }
  }

  char* whole = nullptr;
  char* unbounded = nullptr;
  ASSERT_EQ(api().borvik_session_get_history(ctx_, id_.c_str(), 0, &whole), BORVIK_OK);
  // No string here reaches this bound, so the answer must equal the plain history byte for byte.
  ASSERT_EQ(api().borvik_session_get_history_preview(ctx_, id_.c_str(), 0, INT32_MAX, &unbounded), BORVIK_OK);
  const std::string whole_text = Take(whole);
  EXPECT_EQ(Take(unbounded), whole_text) << "nothing longer than the bound, nothing changed";
  // Index 1 is the assistant line; the user's message comes first.
  const json whole_blocks = json::parse(whole_text)[1]["message"]["content"];
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(whole_blocks[i]["input"]["content"], cases[i].value) << cases[i].name << ": a cut leaves the history whole";
  }
}

TEST_F(ToolInputPreviewCApiTest, AToolCallsWholeInputIsGivenByItsId) {
  const std::string big(100000, 'z');
  // "twice" is used in two lines, so its inputs come back as a list in history order. The
  // tombstone names a3 and so hides the call "hidden".
  WriteTranscript({{{"type", "user"}, {"uuid", "u1"}, {"message", {{"role", "user"}, {"content", "write"}}}},
                   ToolUseLine("a1", {Call("w1", {{"content", big}}), Call("twice", {{"content", "first"}})}),
                   ToolUseLine("a2", {Call("twice", {{"content", "second"}})}),
                   ToolUseLine("a3", {Call("hidden", {{"content", "withdrawn"}})}),
                   {{"type", "tombstone"}, {"uuid", "t1"}, {"targetUuid", "a3"}}});
  struct Case {
    const char* name;
    const char* session;
    const char* call;
    int32_t status;
    json inputs;        // when BORVIK_OK
    const char* logged; // otherwise
  };
  // One byte over the limit of 4096. It has a name because the table keeps only a pointer to its
  // characters, which must outlive the loop.
  const std::string long_id(4097, 'i');
  const std::vector<Case> cases = {
      {"a written file", id_.c_str(), "w1", BORVIK_OK, json::array({{{"content", big}}}), ""},
      {"an id given twice", id_.c_str(), "twice", BORVIK_OK,
       json::array({{{"content", "first"}}, {{"content", "second"}}}), ""},
      {"a call the history hides", id_.c_str(), "hidden", BORVIK_INVALID_ARGUMENT, nullptr,
       "SDK Error: Unknown tool call: hidden"},
      {"an unknown call", id_.c_str(), "nope", BORVIK_INVALID_ARGUMENT, nullptr, "SDK Error: Unknown tool call: nope"},
      {"an unknown session", "nope", "w1", BORVIK_INVALID_ARGUMENT, nullptr, "SDK Error: Session not found: nope"},
      {"an id too long to be one", id_.c_str(), long_id.c_str(), BORVIK_INVALID_ARGUMENT, nullptr,
       "SDK Error: Tool call id is too long: 4097 bytes (at most 4096)"},
      {"no session", nullptr, "w1", BORVIK_INVALID_ARGUMENT, nullptr, ""},
      {"no call", id_.c_str(), nullptr, BORVIK_INVALID_ARGUMENT, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as null for each case, so a refused call can be seen to have left it so.
    char* out = nullptr;
    int32_t status = 0;
    const std::string err = StderrOf([&] { status = api().borvik_session_get_tool_input(ctx_, c.session, c.call, &out); });
    // Fatal, so that an unexpected status never leads to reading an answer that was not given.
    ASSERT_EQ(status, c.status);
    if (status == BORVIK_OK) {
      EXPECT_EQ(json::parse(Take(out)), c.inputs);
    } else {
      EXPECT_EQ(out, nullptr);
      // Cases with a null session or call expect no particular log text; their status and the null
      // answer are what is checked.
      if (*c.logged != '\0') {
        EXPECT_THAT(err, HasSubstr(c.logged));
      }
    }
  }
  EXPECT_EQ(api().borvik_session_get_tool_input(ctx_, id_.c_str(), "w1", nullptr), BORVIK_INVALID_ARGUMENT);
  EXPECT_EQ(api().borvik_session_get_tool_input(nullptr, id_.c_str(), "w1", nullptr), BORVIK_INVALID_ARGUMENT);

  char* out = nullptr;
  // A bound of zero is refused as an argument, not taken as a wish for empty previews.
  EXPECT_EQ(api().borvik_session_get_history_preview(ctx_, id_.c_str(), 0, 0, &out), BORVIK_INVALID_ARGUMENT);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
