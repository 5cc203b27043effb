#pragma once

// The host side of the C interface's tests, shared by every test file of libborvik_c: the library loaded with
// dlopen and bound by name, console capture, an event receiver, scripted model replies and the fixture that makes
// a context over a test's own folders. Only the public header reaches the engine.
#include "borvik.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "testing/fake_chat_server.h"
#include "testing/scripted_replies.h"
#include "testing/temp_dir.h"

namespace borvik::capi_test {

using nlohmann::json;
using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using borvik::testing::ScriptedCall;
using borvik::testing::StalledReply;
using borvik::testing::TextReply;
using borvik::testing::ToolCallReply;
using borvik::testing::ToolCallsReply;
using borvik::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// ---- the library, bound by name ---------------------------------------------------------------------------

#define BORVIK_API_FUNCTIONS(X)                                                                                  \
  X(borvik_init) X(borvik_free) X(borvik_free_string) X(borvik_set_event_port) X(borvik_set_event_handler)      \
  X(borvik_free_event) X(borvik_session_create) X(borvik_session_destroy) X(borvik_session_rename)              \
  X(borvik_session_list) X(borvik_session_get_history) X(borvik_session_process_message) X(borvik_session_stop)  \
  X(borvik_session_get_history_preview) X(borvik_session_get_tool_input)                                           \
  X(borvik_session_stop_all) X(borvik_session_set_approval) X(borvik_session_set_tool_user_response)             \
  X(borvik_automation_start) X(borvik_automation_stop) X(borvik_automation_add) X(borvik_automation_remove)      \
  X(borvik_automation_list) X(borvik_automation_list_sessions) X(borvik_automation_update)                       \
  X(borvik_set_model_config) X(borvik_set_python_binary) X(borvik_set_node_binary)                              \
  X(borvik_mcp_register_service) X(borvik_skills_list) X(borvik_skill_add) X(borvik_skill_remove)                \
  X(borvik_skill_set_enabled) X(borvik_skills_reload) X(borvik_plugins_list) X(borvik_plugin_add)                \
  X(borvik_plugin_remove) X(borvik_plugin_set_enabled) X(borvik_plugin_set_skill_enabled)                        \
  X(borvik_plugin_set_mcp_server_enabled) X(borvik_plugins_reload)

struct Api {
#define BORVIK_DECLARE(name) decltype(&::name) name = nullptr;
  BORVIK_API_FUNCTIONS(BORVIK_DECLARE)
#undef BORVIK_DECLARE
  std::vector<std::string> missing;
};

// Loaded once and never unloaded, as the application keeps the library for its whole run.
inline const Api& api() {
  static const Api loaded = [] {
    Api result;
    void* library = dlopen(BORVIK_C_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      result.missing.push_back(std::string("dlopen: ") + dlerror());
      return result;
    }
#define BORVIK_BIND(name)                                                       \
  result.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));     \
  if (result.name == nullptr) result.missing.push_back(#name);
    BORVIK_API_FUNCTIONS(BORVIK_BIND)
#undef BORVIK_BIND
    return result;
  }();
  return loaded;
}

// A text the engine handed out, released with the engine's own function.
inline std::string Take(char* text) {
  if (text == nullptr) return "<null>";
  std::string copy = text;
  api().borvik_free_string(text);
  return copy;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A text of `bytes` bytes that reads like lines of a file: letters, and a line feed after every 63 of them.
inline std::string Filler(size_t bytes) {
  std::string text;
  text.reserve(bytes);
  for (size_t i = 0; text.size() < bytes; ++i) text += (i % 64 == 63) ? '\n' : static_cast<char>('a' + i % 26);
  return text;
}

// A text a peer may send to make a second log line of its own, dated like a real one, and paint the terminal red.
inline constexpr char kForgingText[] = "x\x1b[31m\n[2024-01-01 00:00:00.000] [info] forged";

// Checks that `log` holds no raw control character (line feeds between lines aside), no forged line and no
// line longer than `longest` bytes.
inline void ExpectOnlyShortHonestLines(const std::string& log, size_t longest) {
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("\x1b"))) << "whole log:\n" << log.substr(0, 4096);
  for (const std::string& line : Lines(log)) {
    EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("[2024-01-01"))) << "a forged line";
    EXPECT_LE(line.size(), longest) << line.substr(0, 200);
  }
}

// True when every needle occurs in `text`, in the given order.
inline bool InOrder(const std::string& text, const std::vector<std::string>& needles) {
  size_t at = 0;
  for (const std::string& needle : needles) {
    at = text.find(needle, at);
    if (at == std::string::npos) return false;
    at += needle.size();
  }
  return true;
}

// Standard output and standard error of the whole process, sent to files while it lives. Keep assertions out of
// its scope: their messages would land in the files too.
class OutputCapture {
 public:
  struct Text {
    std::string out;
    std::string err;
  };

  OutputCapture() {
    Flush();
    out_ = Redirect(STDOUT_FILENO, &saved_out_);
    err_ = Redirect(STDERR_FILENO, &saved_err_);
  }
  ~OutputCapture() { Stop(); }

  Text Stop() {
    if (out_ != nullptr) {
      Flush();
      ::dup2(saved_out_, STDOUT_FILENO);
      ::dup2(saved_err_, STDERR_FILENO);
      ::close(saved_out_);
      ::close(saved_err_);
      text_ = Text{Read(out_), Read(err_)};
      out_ = err_ = nullptr;
    }
    return text_;
  }

 private:
  static void Flush() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
  }
  static std::FILE* Redirect(int fd, int* saved) {
    *saved = ::dup(fd);
    std::FILE* file = std::tmpfile();
    ::dup2(::fileno(file), fd);
    return file;
  }
  static std::string Read(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
  }

  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  int saved_out_ = -1;
  int saved_err_ = -1;
  Text text_;
};

// ---- receivers ---------------------------------------------------------------------------------------------

struct ReceivedEvent {
  std::string type;
  std::string payload;  // as delivered
  json parsed;
  std::chrono::steady_clock::time_point received_at;
};

// Collects what the C callback receives. By default each record is released inside the callback, as a host
// that copies and lets go would; with `keep_records` the records are kept for the test to release.
class CallbackSink {
 public:
  explicit CallbackSink(borvik_context* ctx, bool keep_records = false) : ctx_(ctx), keep_records_(keep_records) {}

  static void Handle(const borvik_agent_event_t* event, void* user_data) {
    static_cast<CallbackSink*>(user_data)->Add(event);
  }

  std::vector<ReceivedEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<const borvik_agent_event_t*> records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

  // Waits for an event of type `type` whose payload holds every member of `match`; its payload, or null on
  // time-out.
  json WaitForEvent(const std::string& type, const json& match = json::object(),
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return WaitForMatch(&type, match, limit);
  }

  // Waits for a stream event whose payload holds every member of `match`; its payload, or null on time-out.
  json WaitFor(const json& match, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return WaitForMatch(nullptr, match, limit);
  }

 private:
  // `type` null: any type.
  json WaitForMatch(const std::string* type, const json& match, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    json found;
    changed_.wait_for(lock, limit, [&] {
      for (const ReceivedEvent& event : events_) {
        if (type != nullptr && (event.type != *type || !event.parsed.is_object())) continue;
        bool all = true;
        for (const auto& [key, value] : match.items()) {
          if (!event.parsed.contains(key) || event.parsed[key] != value) all = false;
        }
        if (all) {
          found = event.parsed;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  void Add(const borvik_agent_event_t* event) {
    ReceivedEvent received{event->event_type, event->payload, json::parse(event->payload, nullptr, false),
                           std::chrono::steady_clock::now()};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(received));
      if (keep_records_) records_.push_back(event);
      changed_.notify_all();
    }
    if (!keep_records_) api().borvik_free_event(ctx_, event);
  }

  borvik_context* ctx_;
  bool keep_records_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ReceivedEvent> events_;
  std::vector<const borvik_agent_event_t*> records_;
};


// Checks the canonical form of one JSON text: compact, keys in byte order, non-ASCII written as UTF-8.
inline void ExpectCanonical(const std::string& text) {
  const json parsed = json::parse(text);
  EXPECT_EQ(parsed.dump(), text);
  EXPECT_THAT(text, Not(HasSubstr("\\u")));
}

// ---- model replies -----------------------------------------------------------------------------------------

inline constexpr char kModel[] = "openai/m1";

// The outcome of one borvik_session_process_message, with its texts taken over.
struct Turn {
  int32_t status = 99;
  std::string content;
  std::string session_id;
  uint32_t total_tokens = 0;
  std::string stop_reason;
  bool is_api_error = false;
};

// ---- fixture -----------------------------------------------------------------------------------------------

class CApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(api().missing.empty()) << ::testing::PrintToString(api().missing); }

  void TearDown() override {
    if (ctx_ != nullptr) {
      EXPECT_EQ(api().borvik_free(ctx_), BORVIK_OK);
    }
  }

  std::filesystem::path base() const { return dir_ / "base"; }

  // A context over the test's own folders, its console output swallowed.
  borvik_context* Init() {
    OutputCapture capture;
    return api().borvik_init("test-engine", base().c_str(), (dir_ / "work").c_str(), (dir_ / "db" / "e.db").c_str());
  }

  void InitWithModel() {
    ctx_ = Init();
    ASSERT_NE(ctx_, nullptr);
    const json config{{"provider", "openai"},
                      {"baseUrl", server_.BaseUrl()},
                      {"apiKey", "test-key"},
                      {"models", json::array({json{{"id", "m1"}, {"name", "Model One"}}})}};
    ASSERT_EQ(api().borvik_set_model_config(ctx_, config.dump().c_str()), BORVIK_OK);
  }

  std::string NewSession(const std::filesystem::path& workspace = {}) {
    char* id = nullptr;
    EXPECT_EQ(api().borvik_session_create(ctx_, "Session", workspace.empty() ? nullptr : workspace.c_str(), &id),
              BORVIK_OK);
    return Take(id);
  }

  Turn Process(const std::string& session_id, const std::string& message) {
    borvik_agent_response_t response{};
    Turn turn;
    turn.status = api().borvik_session_process_message(ctx_, session_id.c_str(), message.c_str(), kModel, nullptr,
                                                       nullptr, &response);
    if (turn.status == BORVIK_OK) {
      turn.content = Take(response.content);
      turn.session_id = Take(response.session_id);
      turn.stop_reason = Take(response.stop_reason);
      turn.total_tokens = response.total_tokens;
      turn.is_api_error = response.is_api_error;
    }
    return turn;
  }

  // Runs `call` with its console output captured and returns what went to standard error.
  std::string StderrOf(const std::function<void()>& call) {
    OutputCapture capture;
    call();
    return capture.Stop().err;
  }

  TempDir dir_;
  FakeChatServer server_;
  borvik_context* ctx_ = nullptr;
};

// ---- what the model was sent -------------------------------------------------------------------------------

using borvik::testing::RecordedRequest;

// The messages of a chat-completions request; empty when the body is not JSON.
inline json RequestMessages(const RecordedRequest& request) {
  const json body = json::parse(request.body, nullptr, false);
  return body.is_object() && body.contains("messages") ? body["messages"] : json::array();
}

// The system prompt of a request; empty when it has none.
inline std::string SystemPromptOf(const RecordedRequest& request) {
  for (const json& message : RequestMessages(request)) {
    if (message.value("role", "") == "system" && message["content"].is_string()) return message["content"];
  }
  return "";
}

// The text of a message's content, whether written as one text or as text parts.
inline std::string ContentText(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (content.is_array()) {
    for (const json& part : content) {
      if (part.is_object() && part.value("type", "") == "text") text += part.value("text", "");
    }
  }
  return text;
}

// The text the model got back for one tool call; "<no result for ID>" when the request holds none.
inline std::string ToolResultText(const RecordedRequest& request, const std::string& call_id) {
  for (const json& message : RequestMessages(request)) {
    if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id) {
      return ContentText(message["content"]);
    }
  }
  return "<no result for " + call_id + ">";
}

// Every user message's text in a request, joined: the place where reminders and listings travel.
inline std::string UserTexts(const RecordedRequest& request) {
  std::string text;
  for (const json& message : RequestMessages(request)) {
    if (message.value("role", "") == "user") text += ContentText(message["content"]) + "\n";
  }
  return text;
}

// The tools offered in a request, by name, with their descriptions.
inline std::vector<std::pair<std::string, std::string>> OfferedTools(const RecordedRequest& request) {
  std::vector<std::pair<std::string, std::string>> tools;
  const json body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("tools")) return tools;
  for (const json& tool : body["tools"]) {
    tools.emplace_back(tool["function"].value("name", ""), tool["function"].value("description", ""));
  }
  return tools;
}

inline std::vector<std::string> OfferedToolNames(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, description] : OfferedTools(request)) names.push_back(name);
  return names;
}

inline std::string OfferedToolDescription(const RecordedRequest& request, const std::string& name) {
  for (const auto& [tool, description] : OfferedTools(request)) {
    if (tool == name) return description;
  }
  return "<not offered: " + name + ">";
}

// ---- a scripted MCP service ---------------------------------------------------------------------------------

// Queues on `mcp` (a chat stand-in used as an MCP endpoint: it answers every POST in order) the three answers
// of a discovery: the initialize result, the reply to the initialized notification, and the tool list.
inline void EnqueueMcpDiscovery(FakeChatServer& mcp, const json& tools, const std::string& instructions = "") {
  json result{{"protocolVersion", "2024-11-05"},
              {"capabilities", {{"tools", json::object()}}},
              {"serverInfo", {{"name", "scripted"}, {"version", "1.0"}}}};
  if (!instructions.empty()) result["instructions"] = instructions;
  mcp.Enqueue(FakeReply::Json(200, json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump()));
  mcp.Enqueue(FakeReply::Body(202, "", "application/json"));
  mcp.Enqueue(FakeReply::Json(200, json{{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"tools", tools}}}}.dump()));
}

// The result of one tools/call, as an MCP service answers it.
inline FakeReply McpResult(const json& result) {
  return FakeReply::Json(200, json{{"jsonrpc", "2.0"}, {"id", 3}, {"result", result}}.dump());
}

inline json McpTextContent(const std::string& text) {
  return json{{"content", json::array({{{"type", "text"}, {"text", text}}})}};
}

// ---- waiting and the process table -------------------------------------------------------------------------

// Polls `condition` until it holds or `limit` has passed; the last answer.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct ChildProcessInfo {
  int pid = 0;
  char state = '?';
  std::string command_line;  // arguments joined with blanks
};

// The whole of a /proc file; empty when the process is gone, also when it goes while the file is read (the read then
// fails with ESRCH, which the stream library throws as an error).
inline std::string ReadProcFile(const std::filesystem::path& path) {
  try {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// The processes whose parent is this test process, zombies included, read from /proc.
inline std::vector<ChildProcessInfo> ChildProcesses() {
  std::vector<ChildProcessInfo> children;
  const int self = static_cast<int>(::getpid());
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadProcFile(it->path() / "stat");
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses, so read after the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = '?';
    int parent = 0;
    rest >> state >> parent;
    if (parent != self) continue;
    std::string cmdline = ReadProcFile(it->path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    children.push_back(ChildProcessInfo{std::stoi(name), state, cmdline});
  }
  return children;
}

// The children whose command line holds `needle`.
inline std::vector<ChildProcessInfo> ChildProcessesRunning(const std::string& needle) {
  std::vector<ChildProcessInfo> found;
  for (ChildProcessInfo& child : ChildProcesses()) {
    if (child.command_line.find(needle) != std::string::npos) found.push_back(std::move(child));
  }
  return found;
}

}  // namespace borvik::capi_test
