// Programs that tools start end with their session, with the engine context and with the engine process, also
// when they left their process group or lost their parent.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "c_api_test_host.h"
#include "testing/process_probe.h"

extern char** environ;

namespace borvik::capi_test {
namespace {

namespace fs = std::filesystem;

using testing::Eventually;
using testing::Running;

// The number a command wrote to `path`, once the file holds a whole line.
pid_t PidFrom(const fs::path& path) {
  pid_t pid = -1;
  Eventually([&] {
    const std::string text = TempDir::ReadFile(path);
    if (text.empty() || text.back() != '\n') return false;
    pid = static_cast<pid_t>(std::stol(text));
    return true;
  });
  return pid;
}

// A command that leaves a sleeper behind in a session of its own, out of reach of its process group.
const char kEscapingCommand[] = "setsid sleep 1000 & echo $! > escaped.pid";

enum class Ending { kDestroy, kStop, kFree };

TEST_F(CApiTest, ProgramsThatLeftTheirGroupEndWithTheSessionOrTheContext) {
  for (const Ending ending : {Ending::kDestroy, Ending::kStop, Ending::kFree}) {
    SCOPED_TRACE(static_cast<int>(ending));
    InitWithModel();
    const fs::path work = dir_ / ("work" + std::to_string(static_cast<int>(ending)));
    const std::string id = NewSession(work);
    // Another session's sleeper must survive the first session's end (but not the context's).
    const std::string other = NewSession(dir_ / "other");
    server_.Enqueue(ToolCallReply("call_s", "Bash", json{{"command", kEscapingCommand}}));
    server_.Enqueue(TextReply({"started"}));
    server_.Enqueue(ToolCallReply("call_o", "Bash", json{{"command", kEscapingCommand}}));
    server_.Enqueue(TextReply({"started too"}));
    ASSERT_EQ(Process(id, "start it").content, "started");
    ASSERT_EQ(Process(other, "start it").content, "started too");
    const pid_t sleeper = PidFrom(work / "escaped.pid");
    const pid_t other_sleeper = PidFrom(dir_ / "other" / "escaped.pid");
    // setsid may not have made way for sleep yet when the number is written.
    ASSERT_TRUE(Eventually([&] { return Running(sleeper, "sleep"); })) << "the command's own end leaves it running";
    ASSERT_TRUE(Eventually([&] { return Running(other_sleeper, "sleep"); }));

    switch (ending) {
      case Ending::kDestroy:
        ASSERT_EQ(api().borvik_session_destroy(ctx_, id.c_str()), BORVIK_OK);
        break;
      case Ending::kStop:
        ASSERT_EQ(api().borvik_session_stop(ctx_, id.c_str()), BORVIK_OK);
        break;
      case Ending::kFree:
        ASSERT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
        break;
    }
    EXPECT_TRUE(Eventually([&] { return !Running(sleeper, "sleep"); }));
    if (ending != Ending::kFree) {
      EXPECT_TRUE(Running(other_sleeper, "sleep")) << "another session's programs are not touched";
      ASSERT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
    }
    EXPECT_TRUE(Eventually([&] { return !Running(other_sleeper, "sleep"); })) << "the context takes all with it";
    fs::remove_all(dir_ / "other");
  }
}

TEST_F(CApiTest, ProgramsEndWithAKilledEngineProcess) {
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  // The shell waits for a sleeper in its group and one that left it; all three must go with the engine.
  server_.Enqueue(ToolCallReply(
      "call_s", "Bash",
      json{{"command",
            "setsid sleep 1000 & echo $! > escaped.pid; sleep 1000 & echo $! > inner.pid; echo $$ > shell.pid; wait"}}));

  const std::string library = BORVIK_C_LIBRARY_PATH;
  const std::string base = (dir_ / "base").string();
  const std::string url = server_.BaseUrl();
  std::vector<std::string> args = {BORVIK_ENGINE_HOST_PATH, library, base, work.string(), url};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (dir_ / "host.log").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t host = -1;
  ASSERT_EQ(posix_spawn(&host, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // A failed assertion must not leave the host running.
  struct Reaper {
    pid_t& pid;
    ~Reaper() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } reaper{host};

  const pid_t shell = PidFrom(work / "shell.pid");
  const pid_t inner = PidFrom(work / "inner.pid");
  const pid_t escaped = PidFrom(work / "escaped.pid");
  ASSERT_GT(shell, 0) << TempDir::ReadFile(log);
  ASSERT_TRUE(Running(shell, "sh"));
  ASSERT_TRUE(Eventually([&] { return Running(inner, "sleep"); }));
  ASSERT_TRUE(Eventually([&] { return Running(escaped, "sleep"); }));

  const pid_t killed = std::exchange(host, -1);
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_TRUE(Eventually([&] { return !Running(shell, "sh"); }));
  EXPECT_TRUE(Eventually([&] { return !Running(inner, "sleep"); }));
  EXPECT_TRUE(Eventually([&] { return !Running(escaped, "sleep"); }));
}

}  // namespace
}  // namespace borvik::capi_test
