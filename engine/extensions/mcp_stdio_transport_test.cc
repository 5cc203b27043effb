#include "extensions/mcp_stdio_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/deep_json.h"
#include "testing/log_capture.h"
#include "testing/process_probe.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

using ::testing::HasSubstr;
using testing::ProcessGone;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// A shell loop that answers every request line with `reply` (a printf format whose %s is the request's id).
std::string Replier(const std::string& reply) {
  return "while IFS= read -r line; do id=$(printf '%s' \"$line\" | sed -n 's/.*\"id\":\\([0-9]*\\).*/\\1/p'); "
         "[ -n \"$id\" ] && printf '" +
         reply + "' \"$id\"; done";
}

const char kResult[] = "{\"jsonrpc\":\"2.0\",\"id\":%s,\"result\":{\"ok\":true}}\\n";

Json Request(int id) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}; }

// Members of the process group that are still running (zombies waiting to be collected do not count).
int LiveGroupMembers(pid_t group) {
  int live = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid pgrp ...: the command may hold blanks and parentheses, so read after the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long parent = 0;
    long pgrp = 0;
    if (fields >> state >> parent >> pgrp && pgrp == group && state != 'Z') ++live;
  }
  return live;
}

class StdioTransportTest : public ::testing::Test {
 protected:
  std::unique_ptr<StdioTransport> Shell(const std::string& script, int32_t timeout = 10,
                                        std::map<std::string, std::string> env = {},
                                        std::size_t max_reply_bytes = kMaxMcpReplyBytes) {
    auto transport = std::make_unique<StdioTransport>("/bin/sh", std::vector<std::string>{"-c", script}, env, timeout,
                                                      log_.logger(), max_reply_bytes);
    EXPECT_TRUE(transport->Start());
    return transport;
  }

  static std::string SendError(StdioTransport& transport, const Json& request, ITransport::CancelFunction cancel = {}) {
    try {
      transport.Send(request, {}, {}, std::move(cancel));
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no exception";
  }

  testing::LogCapture log_;
};

TEST_F(StdioTransportTest, RepliesAreFoundAmongOtherOutput) {
  struct Case {
    const char* label;
    std::string script;
    Json reply;
    std::string log;
  };
  const Case cases[] = {
      {"notifications before the reply are dropped",
       Replier("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/a\"}\\n{\"method\":\"notifications/b\"}\\n"
               "{\"id\":%s,\"result\":1}\\n"),
       Json{{"id", 1}, {"result", 1}}, "[debug] StdioTransport: server notification: notifications/b"},
      {"CRLF line ends", Replier("{\"id\":%s,\"result\":2}\\r\\n"), Json{{"id", 1}, {"result", 2}}, ""},
      {"a banner before the reply",
       "echo 'Secure MCP Filesystem Server running on stdio'; " + Replier("{\"id\":%s,\"result\":3}\\n"),
       Json{{"id", 1}, {"result", 3}}, "[warning] StdioTransport: failed to parse line: "},
      {"a JSON value that is not an object", "echo '[1,2]'; echo; " + Replier("{\"id\":%s,\"result\":4}\\n"),
       Json{{"id", 1}, {"result", 4}}, "StdioTransport: failed to parse line: not a JSON object"},
      {"a reply without its line feed before the output closes", "read -r line; printf '{\"id\":1,\"result\":5}'",
       Json{{"id", 1}, {"result", 5}}, ""},
      {"invalid UTF-8 is replaced, not fatal", Replier("{\"id\":%s,\"result\":\"a\\377b\"}\\n"),
       Json{{"id", 1},
            {"result",
             "a\xEF\xBF\xBD"
             "b"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log_.Clear();
    auto transport = Shell(c.script);
    EXPECT_EQ(transport->Send(Request(1), {}, {}, {}), c.reply);
    if (!c.log.empty()) {
      EXPECT_TRUE(log_.Contains(c.log)) << c.log;
    }
  }
}

// A reply too deep to read fails its call with the reason, rather than leave it waiting for another reply until
// the time-out; any other line that deep is skipped.
TEST_F(StdioTransportTest, ADeeplyNestedLineIsSkippedOrFailsTheCallItAnswers) {
  testing::TempDir dir;
  const std::string deep = testing::DeepJsonObject(testing::kHostileDepth);
  struct Case {
    const char* label;
    std::string line;
    std::string error;  // empty: the reply after the line is returned
  };
  const Case cases[] = {
      {"the reply", "{\"id\":1,\"result\":" + deep + "}", "document nested deeper than 256 levels"},
      {"the reply, told by its error", "{\"id\":1,\"error\":" + deep + "}", "document nested deeper than 256 levels"},
      {"a notification", "{\"method\":\"notifications/progress\",\"params\":" + deep + "}", ""},
      {"the answer to another request", "{\"id\":9,\"result\":" + deep + "}", ""},
      {"deep and broken", "{\"id\":1,\"result\":" + deep, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log_.Clear();
    const std::filesystem::path file = dir.WriteFile("deep.jsonl", c.line + "\n");
    auto transport = Shell("read -r line; cat '" + file.string() + "'; printf '{\"id\":1,\"result\":6}\\n'");
    if (c.error.empty()) {
      EXPECT_EQ(transport->Send(Request(1), {}, {}, {}), (Json{{"id", 1}, {"result", 6}}));
    } else {
      EXPECT_THAT(SendError(*transport, Request(1)), HasSubstr(c.error));
    }
    EXPECT_TRUE(log_.Contains("[warning] StdioTransport: failed to parse line: [json.exception.parse_error.101] "
                              "parse error: document nested deeper than 256 levels"));
  }
}

// What one line may bring is bounded: a longer one fails the call that meets it at once, however the line goes
// on, and the rest of that line, as it arrives, is passed over rather than read as a line of its own.
TEST_F(StdioTransportTest, ALineOverTheLimitFailsTheCallAtOnce) {
  constexpr std::size_t kLimit = 1000;
  // printf formats: %s is the id, 1 or 2.
  const auto reply = [](std::size_t size) {
    const std::string frame = "{\"id\":%s,\"result\":\"\"}";
    return frame.substr(0, frame.size() - 2) + std::string(size - (frame.size() - 1), 'x') + "\"}";
  };
  struct Case {
    const char* label;
    std::string script;
  };
  const Case cases[] = {
      {"a line that never ends", "read -r line; yes | tr -d '\\n'"},
      {"a reply one byte too long", "read -r line; printf '" + reply(kLimit + 1) + "\\n' 1; cat >/dev/null"},
      {"a long notification before the reply",
       "read -r line; printf '{\"method\":\"" + std::string(kLimit, 'n') + "\"}\\n{\"id\":1,\"result\":1}\\n'; "
       "cat >/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto transport = Shell(c.script, 60, {}, kLimit);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendError(*transport, Request(1)), "MCP reply exceeds the limit of 1000 bytes");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }

  // The rest of a long line that arrives during the next call is dropped, and the reply after it is found.
  auto transport = Shell(
      "read -r line; printf '%s' '" + std::string(2 * kLimit, 'a') + "'; read -r line; printf '" +
          std::string(3 * kLimit, 'b') + "\\n'; printf '" + reply(kLimit) + "\\n' 2; cat >/dev/null",
      60, {}, kLimit);
  EXPECT_EQ(SendError(*transport, Request(1)), "MCP reply exceeds the limit of 1000 bytes");
  const Json second = transport->Send(Request(2), {}, {}, {});
  EXPECT_EQ(second["id"], 2);
  EXPECT_EQ(second.dump().size(), kLimit) << "a reply at the limit is read";
  EXPECT_TRUE(log_.Contains("[warning] StdioTransport: a line of more than 1000 bytes from '/bin/sh' was passed over"));
}

TEST_F(StdioTransportTest, LinesAfterTheReplyWaitForTheNextSend) {
  auto transport =
      Shell(Replier("{\"id\":%s,\"result\":\"first\"}\\n{\"method\":\"late\"}\\n"
                    "{\"id\":77,\"result\":\"stale\"}\\n"));
  EXPECT_EQ(transport->Send(Request(1), {}, {}, {})["result"], "first");
  // The buffered lines come first: the notification and the answer to some other request are dropped.
  EXPECT_EQ(transport->Send(Request(2), {}, {}, {}), (Json{{"id", 2}, {"result", "first"}}));
  EXPECT_TRUE(log_.Contains("StdioTransport: server notification: late"));
  EXPECT_TRUE(log_.Contains("[debug] StdioTransport: dropped reply to another request: id=77"));
}

// A server may ask something of its own before it answers, and an answer to a request given up earlier may
// still arrive: neither is the reply. A ping gets an empty result, any other request "Method not found".
TEST_F(StdioTransportTest, OnlyTheAnswerCarryingTheRequestsIdIsTheReply) {
  auto transport = Shell(
      "read -r request\n"
      "printf '{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":\"stale\"}\\n'\n"
      "printf '{\"jsonrpc\":\"2.0\",\"id\":\"p1\",\"method\":\"ping\"}\\n'\n"
      "read -r pong\n"
      "printf '{\"jsonrpc\":\"2.0\",\"id\":\"r1\",\"method\":\"roots/list\",\"params\":{}}\\n'\n"
      "read -r refusal\n"
      "printf '{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{}}\\n'\n"
      "printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"pong\":%s,\"refusal\":%s}}\\n' \"$pong\" "
      "\"$refusal\"\n");
  EXPECT_EQ(transport->Send(Request(1), {}, {}, {}),
            (Json{{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"result",
                   {{"pong", {{"jsonrpc", "2.0"}, {"id", "p1"}, {"result", Json::object()}}},
                    {"refusal",
                     {{"jsonrpc", "2.0"},
                      {"id", "r1"},
                      {"error", {{"code", -32601}, {"message", "Method not found"}}}}}}}}));
}

// The answer to a request whose wait was given up arrives before the next request's: it is not taken for it.
TEST_F(StdioTransportTest, TheLateAnswerOfACancelledRequestIsNotTheNextReply) {
  auto transport = Shell(
      "read -r first; read -r second\n"
      "printf '{\"id\":1,\"result\":\"late\"}\\n{\"id\":2,\"result\":\"second\"}\\n'; cat >/dev/null");
  EXPECT_EQ(SendError(*transport, Request(1), [] { return true; }), "MCP request cancelled by caller");
  EXPECT_EQ(transport->Send(Request(2), {}, {}, {})["result"], "second");
}

TEST_F(StdioTransportTest, WritesOneCompactLinePerMessage) {
  // The child wraps each line it reads, and its length, in a reply, so the test sees exactly what was written.
  // Its answers carry ids 1, 2, ... in the order of the lines, which matches the requests' ids below.
  auto transport = Shell(
      "n=0; while IFS= read -r line; do n=$((n+1)); "
      "printf '{\"id\":%s,\"result\":%s,\"length\":%s}\\n' \"$n\" \"$line\" \"${#line}\"; done");
  transport->SendNotification("notifications/initialized", nullptr);
  const Json request{{"id", 1}, {"method", "x"}, {"params", {{"b", 1}, {"a", "text"}}}};
  // The line of the notification comes back first.
  const Json first = transport->Send(request, {}, {}, {});
  EXPECT_EQ(first["result"], (Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
  EXPECT_EQ(first["length"], std::string(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").size());
  const Json second = transport->Send(Request(2), {}, {}, {});
  EXPECT_EQ(second["result"], request);
  EXPECT_EQ(second["length"], std::string(R"({"id":1,"method":"x","params":{"a":"text","b":1}})").size());
}

TEST_F(StdioTransportTest, ConcurrentRequestsQueue) {
  auto transport = Shell(Replier(kResult));
  std::vector<std::thread> threads;
  std::atomic<int> matched{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const int id = t * 100 + i;
        if (transport->Send(Request(id), {}, {}, {})["id"] == id) ++matched;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(matched, 20);
}

TEST_F(StdioTransportTest, NoReplyFailsAfterTheTimeout) {
  struct Case {
    const char* label;
    std::string script;
    int32_t timeout;
    std::string log;
  };
  const Case cases[] = {
      {"a child that never answers", "cat > /dev/null", 1, "[warning] StdioTransport: ReadResponse timed out after 1s"},
      {"a timeout of 0 stops at the first check", Replier(kResult), 0,
       "StdioTransport: ReadResponse timed out after 0s"},
      {"a child that closes its output", "read -r line; exec 1>&-; sleep 5", 10,
       "[error] StdioTransport: child stdout closed unexpectedly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log_.Clear();
    auto transport = Shell(c.script, c.timeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendError(*transport, Request(1)), "MCP stdio server returned no response (timeout or EOF)");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.timeout) + 3s);
    EXPECT_TRUE(log_.Contains(c.log)) << c.log;
  }
}

TEST_F(StdioTransportTest, CancelEndsTheWait) {
  auto transport = Shell("cat > /dev/null");
  std::atomic<int> checks{0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendError(*transport, Request(1), [&] { return ++checks > 3; }), "MCP request cancelled by caller");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(log_.Contains("[info] StdioTransport: ReadResponse cancelled by caller"));
}

// A child that never reads its input: a request larger than the pipe holds cannot be written, and a stopped turn
// must not wait the five seconds a write may take.
TEST_F(StdioTransportTest, CancelEndsAWriteTheChildDoesNotTake) {
  auto transport = Shell("sleep 30");
  Json request = Request(1);
  request["params"] = {{"text", std::string(1 << 20, 'x')}};
  std::atomic<int> checks{0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendError(*transport, request, [&] { return ++checks > 2; }), "MCP request cancelled by caller");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(StdioTransportTest, AnExitedChildIsNotRunning) {
  auto transport = Shell("exit 0");
  for (int i = 0; i < 200 && transport->IsAlive(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(transport->IsAlive());
  EXPECT_EQ(SendError(*transport, Request(1)), "MCP stdio transport not running");
  transport->SendNotification("notifications/initialized", nullptr);
  EXPECT_TRUE(log_.Contains("[warning] MCP stdio notification send failed: notifications/initialized"));
}

TEST_F(StdioTransportTest, StartFailuresAreReportedAsFalse) {
  StdioTransport empty("", {}, {}, 5, log_.logger());
  EXPECT_FALSE(empty.Start());
  EXPECT_TRUE(log_.Contains("[error] StdioTransport: cannot start with empty command"));
  StdioTransport missing("/nonexistent/mcp-server", {}, {}, 5, log_.logger());
  EXPECT_FALSE(missing.Start());
  EXPECT_TRUE(log_.Contains("[error] StdioTransport: reproc_start failed for '/nonexistent/mcp-server': "));
  EXPECT_FALSE(missing.IsAlive());
  EXPECT_EQ(SendError(missing, Request(1)), "MCP stdio transport not running");
}

TEST_F(StdioTransportTest, EnvironmentEntriesExtendTheEngines) {
  setenv("BORVIK_MCP_TEST_INHERITED", "kept", 1);
  setenv("BORVIK_MCP_TEST_REPLACED", "old", 1);
  const std::string script =
      "read -r line; printf '{\"id\":1,\"result\":\"%s|%s|%s\"}\\n' \"$BORVIK_MCP_TEST_INHERITED\" "
      "\"$BORVIK_MCP_TEST_REPLACED\" \"$BORVIK_MCP_TEST_ADDED\"";
  EXPECT_EQ(Shell(script)->Send(Request(1), {}, {}, {})["result"], "kept|old|");
  EXPECT_EQ(Shell(script, 10, {{"BORVIK_MCP_TEST_REPLACED", "new"}, {"BORVIK_MCP_TEST_ADDED", "x=y"}})
                ->Send(Request(1), {}, {}, {})["result"],
            "kept|new|x=y");
  unsetenv("BORVIK_MCP_TEST_INHERITED");
  unsetenv("BORVIK_MCP_TEST_REPLACED");
}

TEST_F(StdioTransportTest, AChattyStandardErrorNeverBlocksTheServer) {
  // 1 MiB of standard error, far past a pipe's buffer, before each reply and while idle.
  auto transport = Shell("noise() { head -c 1048576 /dev/zero | tr '\\0' 'e'; echo; }; noise >&2; " +
                         Replier("{\"id\":%s,\"result\":1}\\n") + "; noise >&2");
  EXPECT_EQ(transport->Send(Request(1), {}, {}, {})["result"], 1);
  EXPECT_EQ(transport->Send(Request(2), {}, {}, {})["result"], 1);
  // The reply can overtake the last bytes of noise still in the pipe; the drain thread catches up at its own pace.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string tail = transport->stderr_tail();
  while ((tail.empty() || tail.back() != '\n') && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    tail = transport->stderr_tail();
  }
  EXPECT_EQ(tail.size(), StdioTransport::kStderrTailLimit);
  EXPECT_EQ(tail.back(), '\n');
}

TEST_F(StdioTransportTest, StopEndsTheChildAndItsGroup) {
  struct Case {
    const char* label;
    std::string script;
  };
  const Case cases[] = {
      {"a child that exits when its input closes", Replier(kResult)},
      {"a child that ignores the terminate signal", "trap '' TERM; sleep 30 & " + Replier(kResult)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto transport = Shell(c.script);
    EXPECT_EQ(transport->Send(Request(1), {}, {}, {})["result"]["ok"], true);
    const pid_t pid = transport->pid();
    ASSERT_GT(pid, 0);
    EXPECT_GE(LiveGroupMembers(pid), 1);
    transport->Stop();
    EXPECT_EQ(transport->pid(), -1);
    EXPECT_FALSE(transport->IsAlive());
    EXPECT_TRUE(ProcessGone(pid));
    // The group has been sent SIGKILL; a member that is not the transport's child ends moments later.
    EXPECT_TRUE(testing::Eventually([&] { return LiveGroupMembers(pid) == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(SendError(*transport, Request(2)), "MCP stdio transport not running");
    // A stopped transport starts again.
    ASSERT_TRUE(transport->Start());
    EXPECT_EQ(transport->Send(Request(3), {}, {}, {})["result"]["ok"], true);
  }
}

TEST_F(StdioTransportTest, HugeDescriptorLimitsAreLoweredForTheStartOnly) {
  struct rlimit original {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  struct rlimit raised = original;
  raised.rlim_cur = 2 * 1024 * 1024;
  if (raised.rlim_max < raised.rlim_cur) raised.rlim_max = raised.rlim_cur;
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) GTEST_SKIP() << "cannot raise the descriptor limit here";
  auto transport = Shell("read -r line; printf '{\"id\":1,\"result\":\"%s\"}\\n' \"$(ulimit -Sn)\"");
  struct rlimit after {};
  getrlimit(RLIMIT_NOFILE, &after);
  const Json reply = transport->Send(Request(1), {}, {}, {});
  setrlimit(RLIMIT_NOFILE, &original);
  EXPECT_EQ(reply["result"], "1048576");
  EXPECT_EQ(after.rlim_cur, raised.rlim_cur);
}

}  // namespace
}  // namespace borvik
