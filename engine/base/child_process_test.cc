#include "base/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace borvik {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Entries(const Environment& env) { return env.entries; }

TEST(ChildEnvironmentTest, PlacesPrefixAheadOfInheritedPath) {
  struct Case {
    const char* name;
    std::vector<const char*> parent;
    std::vector<std::string> prefix;
    std::vector<std::string> overrides;
    std::vector<std::string> entries;
    std::string path_value;
  };
  const Case cases[] = {
      {"inherited only", {"A=1", "PATH=/usr/bin", "B=2"}, {}, {}, {"A=1", "B=2", "PATH=/usr/bin"}, "/usr/bin"},
      {"prefix first",
       {"PATH=/usr/bin"},
       {"/opt/node/bin", "/opt/py/bin"},
       {},
       {"PATH=/opt/node/bin:/opt/py/bin:/usr/bin"},
       "/opt/node/bin:/opt/py/bin:/usr/bin"},
      {"prefix without PATH", {"A=1"}, {"/opt/x"}, {}, {"A=1", "PATH=/opt/x"}, "/opt/x"},
      {"no PATH at all", {"A=1"}, {}, {}, {"A=1"}, ""},
      {"last PATH wins", {"PATH=/a", "PATH=/b"}, {}, {}, {"PATH=/b"}, "/b"},
      {"PATHX is not PATH", {"PATHX=1", "PATH=/a"}, {}, {}, {"PATHX=1", "PATH=/a"}, "/a"},
      {"override replaces", {"A=1", "B=2"}, {}, {"B=3", "C=4"}, {"A=1", "B=3", "C=4"}, ""},
      {"override PATH is inherited PATH", {"PATH=/a"}, {"/p"}, {"PATH=/z"}, {"PATH=/p:/z"}, "/p:/z"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> parent = c.parent;
    parent.push_back(nullptr);
    const Environment env = BuildEnvironment(parent.data(), c.prefix, c.overrides);
    EXPECT_EQ(Entries(env), c.entries) << c.name;
    EXPECT_EQ(env.path_value, c.path_value) << c.name;
    ASSERT_EQ(env.envp.size(), env.entries.size() + 1) << c.name;
    EXPECT_EQ(env.envp.back(), nullptr) << c.name;
    for (std::size_t i = 0; i < env.entries.size(); ++i) EXPECT_EQ(std::string(env.envp[i]), env.entries[i]);
  }
}

TEST(ChildEnvironmentTest, ProgramCandidatesFollowSearchPath) {
  EXPECT_EQ(ProgramCandidates("/bin/sh", "/x"), std::vector<std::string>{"/bin/sh"});
  EXPECT_EQ(ProgramCandidates("./run", ""), std::vector<std::string>{"./run"});
  EXPECT_EQ(ProgramCandidates("rg", ""), (std::vector<std::string>{"/bin/rg", "/usr/bin/rg"}));
  EXPECT_EQ(ProgramCandidates("rg", "/a::/b:"), (std::vector<std::string>{"/a/rg", "rg", "/b/rg", "rg"}));
}

TEST(ChildEnvironmentTest, StageTextsAndWaitStatus) {
  EXPECT_EQ(ChildFailureStageText(0), "reset signal state");
  EXPECT_EQ(ChildFailureStageText(2), "change directory");
  EXPECT_EQ(ChildFailureStageText(3), "open /dev/null");
  EXPECT_EQ(ChildFailureStageText(7), "close inherited descriptors");
  EXPECT_EQ(ChildFailureStageText(8), "execute shell");
  EXPECT_EQ(ChildFailureStageText(9), "start child process");
  EXPECT_EQ(ChildFailureStageText(-1), "start child process");
  EXPECT_EQ(DecodeWaitStatus(3 << 8), 3);
  EXPECT_EQ(DecodeWaitStatus(SIGKILL), 137);
  EXPECT_EQ(DecodeWaitStatus(SIGTERM), 143);
}

ChildProcessOptions Options(std::vector<std::string> argv, bool pipe_stdin = false) {
  ChildProcessOptions options;
  options.argv = std::move(argv);
  options.pipe_stdin = pipe_stdin;
  return options;
}

std::string ReadAll(ChildProcess& child, ChildProcess::Stream stream) {
  std::string out;
  bool dropped = false;
  int error_number = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (child.stream_open(stream) && std::chrono::steady_clock::now() < deadline) {
    if (child.Read(stream, &out, 1 << 20, 0, &dropped, &error_number) == ChildProcess::ReadStatus::Error) break;
    child.WaitForActivity(50ms);
  }
  return out;
}

TEST(ChildProcessTest, StdinPipeCarriesDataToTheChild) {
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.Start(Options({"/bin/cat"}, true), &error)) << error;
  ASSERT_EQ(child.WriteStdin("line one\n"), 9);
  child.CloseStdin();
  EXPECT_EQ(ReadAll(child, ChildProcess::Stream::Stdout), "line one\n");
  int exit_code = -5;
  ASSERT_TRUE(child.WaitExited(5s, &exit_code));
  EXPECT_EQ(exit_code, 0);
  child.Reap();
  EXPECT_TRUE(child.reaped());
  EXPECT_FALSE(child.SignalGroup(SIGTERM));  // the group id may belong to someone else now
}

TEST(ChildProcessTest, WritingToAChildThatClosedItsInputFailsWithoutSignal) {
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.Start(Options({"/bin/sh", "-c", "exec 0<&-; sleep 5"}, true), &error));
  // The engine would die of SIGPIPE here if the write were not guarded.
  ssize_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((written = child.WriteStdin("x")) >= 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(written, -1);
  EXPECT_EQ(errno, EPIPE);
}

TEST(ChildProcessTest, DestroyingARunningChildKillsAndReapsIt) {
  pid_t pid = -1;
  {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(Options({"/bin/sleep", "30"}), &error)) << error;
    pid = child.pid();
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);  // already collected
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcessTest, FailedStartLeavesNoChild) {
  ChildProcess child;
  std::string error;
  EXPECT_FALSE(child.Start(Options({"/nonexistent/program"}), &error));
  EXPECT_EQ(error, "child failed to execute shell: No such file or directory");
  EXPECT_FALSE(child.started());
  EXPECT_FALSE(child.Start(Options({}), &error));
  EXPECT_EQ(error, "empty argv");
}

}  // namespace
}  // namespace borvik
