// File and web tools stay where they were allowed to go: a write lands in the folder that was graded even when a
// folder on its way is swapped for a link meanwhile, and a fetch never reaches addresses off the public internet.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <set>

#include "c_api_test_host.h"

namespace borvik::capi_test {
namespace {

namespace fs = std::filesystem;

// Every name below `folder` with the bytes of each file; links are listed, not followed.
std::set<std::string> Contents(const fs::path& folder) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(entry.path(), folder).string();
    found.insert(entry.is_regular_file() ? rel + "=" + TempDir::ReadFile(entry.path()) : rel);
  }
  return found;
}

// Answers every approval request of the session with "deny" until destroyed.
class Denier {
 public:
  Denier(borvik_context* ctx, std::string session_id, const CallbackSink& sink)
      : ctx_(ctx), session_id_(std::move(session_id)), sink_(sink) {
    thread_ = std::thread([this] {
      std::set<std::string> answered;
      while (!stop_.load()) {
        for (const ReceivedEvent& event : sink_.events()) {
          if (event.parsed.value("type", "") != "approval") continue;
          const std::string call_id = event.parsed.value("call_id", "");
          if (!answered.insert(call_id).second) continue;
          api().borvik_session_set_approval(ctx_, session_id_.c_str(), call_id.c_str(), 1);
          std::lock_guard<std::mutex> lock(mutex_);
          commands_.push_back(event.parsed.value("command", ""));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~Denier() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  borvik_context* ctx_;
  std::string session_id_;
  const CallbackSink& sink_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

TEST_F(CApiTest, WritesAndEditsNeverFollowAFolderSwappedForALinkOutOfTheWorkspace) {
  InitWithModel();
  const fs::path work = dir_ / "work";
  const std::string id = NewSession(work);
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  TempDir outside;
  outside.WriteFile("kept.txt", "outside original");
  fs::create_directories(work / "sub");
  fs::create_directory_symlink(outside.path(), work / "alt");
  const std::set<std::string> outside_before = Contents(outside.path());

  std::vector<ScriptedCall> calls;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    calls.push_back({"call_w" + n, "Write", json{{"file_path", "sub/w" + n + ".txt"}, {"content", "w"}}});
    calls.push_back(
        {"call_e" + n, "Edit", json{{"file_path", "sub/e" + n + ".txt"}, {"old_string", ""}, {"new_string", "e"}}});
  }
  server_.Enqueue(ToolCallsReply(calls));
  server_.Enqueue(TextReply({"done"}));

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  // The swapped folder and its link exchange names atomically, so "sub" is always one or the other.
  std::thread swapper([&] {
    while (!stop.load()) {
      if (renameat2(AT_FDCWD, (work / "sub").c_str(), AT_FDCWD, (work / "alt").c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  Turn turn;
  {
    Denier denier(ctx_, id, sink);
    turn = Process(id, "write them all");
    stop = true;
    swapper.join();
    for (const std::string& command : denier.commands()) {
      EXPECT_THAT(command, HasSubstr(" target:" + outside.path().string() + "/")) << "the prompt names the real target";
    }
  }
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "done");
  EXPECT_GT(swaps.load(), 200);

  EXPECT_EQ(Contents(outside.path()), outside_before) << "no byte landed outside the workspace";
  size_t succeeded = 0;
  for (const ReceivedEvent& event : sink.events()) {
    if (event.parsed.value("type", "") == "tool_result" && !event.parsed.value("is_error", true)) ++succeeded;
  }
  EXPECT_GT(succeeded, 0u) << "the calls that found the real folder went through";
  const fs::path real = fs::is_symlink(work / "sub") ? work / "alt" : work / "sub";
  for (const std::string& name : Contents(real)) EXPECT_THAT(name, Not(HasSubstr(".borvik.tmp."))) << name;
}

// The kernel's own files are no case material: reading one can hand out the machine's state or the kernel log,
// and searching one can block until the search's time-out, holding up the calls queued behind it. Reached
// through links in the workspace, they are refused as devices and pipes are, and each refusal says what happened.
TEST_F(CApiTest, KernelFilesPipesAndOverlongSearchesAreRefusedWithWhatHappened) {
  InitWithModel();
  const fs::path work = dir_ / "work";
  const std::string id = NewSession(work);
  fs::create_symlink("/proc/self/status", work / "status");
  fs::create_symlink("/sys/devices/system/cpu/online", work / "online");
  fs::create_directory_symlink("/sys/kernel", work / "kernel");
  fs::create_directory_symlink("/proc/self", work / "self");
  ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
  const std::string pattern(200 * 1024, 'x');  // longer than one argument of a program can be
  const std::string too_long = "Error: Grep failed: ripgrep could not start: its pattern, globs and path are longer "
                               "than the system passes to a program (Argument list too long)";
  const struct {
    const char* tool;
    json arguments;
    std::string result;
  } cases[] = {
      {"Read", {{"file_path", (work / "status").string()}},
       "Error: Cannot read kernel file (/proc, /sys) with Read: " + (work / "status").string()},
      {"Read", {{"file_path", (work / "online").string()}},
       "Error: Cannot read kernel file (/proc, /sys) with Read: " + (work / "online").string()},
      {"Grep", {{"pattern", "Name"}, {"path", "status"}},
       "Error: Cannot search kernel files (/proc, /sys) with Grep: status"},
      {"Grep", {{"pattern", "x"}, {"path", "kernel"}}, "Error: Cannot search kernel files (/proc, /sys) with Grep: kernel"},
      {"Grep", {{"pattern", "x"}, {"path", "self"}}, "Error: Cannot search kernel files (/proc, /sys) with Grep: self"},
      {"Grep", {{"pattern", "x"}, {"path", "pipe"}}, "Error: Cannot search special file or device with Grep: pipe"},
      {"Grep", {{"pattern", pattern}}, too_long},
      {"Grep", {{"pattern", "x"}, {"glob", pattern}}, too_long},
  };
  std::vector<ScriptedCall> calls;
  for (size_t i = 0; i < std::size(cases); ++i) {
    calls.push_back({"call_" + std::to_string(i), cases[i].tool, cases[i].arguments});
  }
  server_.Enqueue(ToolCallsReply(calls));
  server_.Enqueue(TextReply({"done"}));

  const auto started = std::chrono::steady_clock::now();
  const Turn turn = Process(id, "look around");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "no search waited for its time-out";
  ASSERT_EQ(server_.request_count(), 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ToolResultText(server_.Requests()[1], "call_" + std::to_string(i)), cases[i].result)
        << cases[i].tool << " " << cases[i].arguments.dump().substr(0, 120);
  }
}

TEST_F(CApiTest, WebFetchRefusesSpecialPurposeAddresses) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  const std::vector<std::string> authorities = {"192.0.2.10",  "198.18.0.1",       "198.51.100.2", "203.0.113.7",
                                                "240.0.0.1",   "255.255.255.255",  "[2001:db8::1]", "[100::1]",
                                                "[2001::1]",   "[64:ff9b:1::1]"};
  std::vector<ScriptedCall> calls;
  for (size_t i = 0; i < authorities.size(); ++i) {
    calls.push_back({"call_" + std::to_string(i), "WebFetch", json{{"url", "http://" + authorities[i] + "/x"}}});
  }
  server_.Enqueue(ToolCallsReply(calls));
  server_.Enqueue(TextReply({"done"}));

  const Turn turn = Process(id, "fetch them");
  ASSERT_EQ(turn.status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 2u);
  for (size_t i = 0; i < authorities.size(); ++i) {
    EXPECT_EQ(ToolResultText(server_.Requests()[1], "call_" + std::to_string(i)),
              "Error: SSRF guard: blocked host " + authorities[i]);
  }
}

}  // namespace
}  // namespace borvik::capi_test
