// What peers send, at sizes and with bytes no honest peer uses, through the C interface: a model service's line
// that never ends, tool names the model made up, and ids a caller passes that name nothing. Each costs time
// linear in its size and a short log line, and none writes raw control characters into the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "capi/c_api_test_host.h"
#include "testing/linear_read_time.h"

namespace {

using namespace borvik::capi_test;
using ::testing::HasSubstr;

TEST_F(CApiTest, AStreamedLineThatNeverEndsIsReadInTimeLinearInItsLength) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  // 64 MB of one line that is no event, then the answer. libcurl hands the body over in blocks of 16 KiB;
  // searching the whole pending line again at each of them took some 4 s for this line, and more under a
  // sanitizer.
  const std::string line(64 * 1024 * 1024, 'x');
  server_.Enqueue(std::move(FakeReply::Stream()
                                .Write("data: " + line)
                                .Write("\n\n")
                                .Event(ChatChunkJson::Text("answered"))
                                .Event(ChatChunkJson::Finish("stop"))
                                .Done()));
  const auto start = std::chrono::steady_clock::now();
  const Turn turn = Process(id, "hello");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "answered");
  EXPECT_EQ(server_.request_count(), 1u) << "read once, not tried again";
  // Besides the reading, the turn sends the bytes over a socket. The bound only guards against the worst: that
  // the reading is linear, with blocks small enough to tell, is the stream's own test.
  const auto plain = borvik::testing::PlainLinearReadTime(line, 16 * 1024);
  EXPECT_LT(took, 20 * plain + std::chrono::seconds(5))
      << "took " << took.count() / 1000000 << " ms, a plain reading " << plain.count() / 1000000 << " ms";
}

TEST_F(CApiTest, UnknownToolNamesAreEchoedCutShortWithTheirControlCharactersEscaped) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  const std::string huge(1 << 20, 'T');
  server_.Enqueue(ToolCallsReply({{"call_forging", std::string("Read") + kForgingText, json::object()},
                                  {"call_huge", huge, json::object()}}));
  server_.Enqueue(TextReply({"done"}));
  Turn turn;
  const std::string log = StderrOf([&] { turn = Process(id, "go"); });
  ASSERT_EQ(turn.status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 2u);

  const RecordedRequest next = server_.Requests()[1];
  EXPECT_EQ(ToolResultText(next, "call_forging"),
            "Error: Tool not found: Readx\\x1b[31m\\n[2024-01-01 00:00:00.000] [info] forged");
  EXPECT_EQ(ToolResultText(next, "call_huge"),
            "Error: Tool not found: " + std::string(128, 'T') + "... (1048576 bytes)");
  EXPECT_THAT(log, HasSubstr("Tool not found: Readx\\x1b[31m\\n[2024-01-01"));
  ExpectOnlyShortHonestLines(log, 1024);
}

TEST_F(CApiTest, UnknownSessionAndJobIdsAreLoggedCutShortWithTheirLength) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const std::string huge = "sess-" + std::string(1 << 20, 'z');
  const std::string huge_shown = "sess-" + std::string(123, 'z') + "... (1048581 bytes)";
  for (const std::string& id : {huge, std::string("s") + kForgingText}) {
    SCOPED_TRACE(id.substr(0, 8));
    const char* text = id.c_str();
    std::vector<int32_t> statuses;
    const std::string log = StderrOf([&] {
      statuses.push_back(api().borvik_session_destroy(ctx_, text));
      statuses.push_back(api().borvik_session_rename(ctx_, text, "renamed"));
      char* history = nullptr;
      statuses.push_back(api().borvik_session_get_history(ctx_, text, 0, &history));
      borvik_agent_response_t response{};
      statuses.push_back(
          api().borvik_session_process_message(ctx_, text, "hi", kModel, nullptr, nullptr, &response));
      statuses.push_back(api().borvik_session_set_approval(ctx_, text, text, 0));
      statuses.push_back(api().borvik_session_set_tool_user_response(ctx_, text, text, "yes"));
      statuses.push_back(api().borvik_automation_remove(ctx_, text));
      statuses.push_back(
          api().borvik_automation_update(ctx_, text, nullptr, nullptr, nullptr, nullptr, nullptr, true));
    });
    for (const int32_t status : statuses) EXPECT_NE(status, BORVIK_OK);
    // Eight refusals, each one short line: the id itself used to be written whole in each.
    EXPECT_LT(log.size(), 16u * 1024u);
    ExpectOnlyShortHonestLines(log, 1024);
    if (id == huge) {
      EXPECT_THAT(log, HasSubstr("Session not found: " + huge_shown));
      EXPECT_THAT(log, HasSubstr("Automation job not found for removal via C API: " + huge_shown));
      EXPECT_THAT(log, HasSubstr("Automation job not found for update via C API: " + huge_shown));
    } else {
      EXPECT_THAT(log, HasSubstr("Session not found: sx\\x1b[31m\\n[2024-01-01 00:00:00.000] [info] forged"));
    }
  }
}

}  // namespace
