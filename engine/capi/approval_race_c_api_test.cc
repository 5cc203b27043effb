// Two answers to one approval request arriving at the same moment, as from two windows of the host: exactly one
// is taken and reported as such, the other is refused, and the tool call follows the one that was taken.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;

TEST_F(CApiTest, ConflictingApprovalsAtOnceAreTakenExactlyOnce) {
  constexpr int kRounds = 8;
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  TempDir elsewhere;  // outside the workspace, so each write needs the user's approval
  for (int round = 0; round < kRounds; ++round) {
    const json arguments{{"file_path", (elsewhere / ("f" + std::to_string(round) + ".txt")).string()},
                         {"content", "x"}};
    server_.Enqueue(ToolCallReply("call_" + std::to_string(round), "Write", arguments));
  }
  server_.Enqueue(TextReply({"done"}));

  Turn turn;
  std::thread worker([&] { turn = Process(id, "write them"); });
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string call = "call_" + std::to_string(round);
    ASSERT_FALSE(sink.WaitFor({{"type", "approval"}, {"call_id", call}}).is_null());
    std::atomic<bool> go{false};
    int32_t codes[2] = {99, 99};
    const int32_t decisions[2] = {0, 1};  // approve, deny
    std::thread answerers[2];
    for (int i = 0; i < 2; ++i) {
      answerers[i] = std::thread([&, i] {
        while (!go.load()) std::this_thread::yield();
        codes[i] = api().borvik_session_set_approval(ctx_, id.c_str(), call.c_str(), decisions[i]);
      });
    }
    go = true;
    for (std::thread& answerer : answerers) answerer.join();
    const bool approved = codes[0] == BORVIK_OK;
    EXPECT_TRUE((codes[0] == BORVIK_OK && codes[1] == BORVIK_INVALID_ARGUMENT) ||
                (codes[0] == BORVIK_INVALID_ARGUMENT && codes[1] == BORVIK_OK))
        << codes[0] << " " << codes[1];
    const json result = sink.WaitFor({{"type", "tool_result"}, {"call_id", call}});
    ASSERT_FALSE(result.is_null());
    EXPECT_EQ(std::filesystem::exists(elsewhere / ("f" + std::to_string(round) + ".txt")), approved)
        << result.dump();
  }
  worker.join();
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "done");
}

}  // namespace
