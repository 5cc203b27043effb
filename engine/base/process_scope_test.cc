#include "base/process_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "testing/log_capture.h"
#include "testing/process_probe.h"

extern char** environ;

namespace borvik {
namespace {

using testing::Eventually;
using testing::LeaveSleeper;
using testing::Running;

TEST(ProcessScopeTest, MarkerNamesThisEngineProcessAndTheScope) {
  const std::string entry = ProcessScopeEntry("ctx/session");
  EXPECT_THAT(entry, ::testing::MatchesRegex("BORVIK_PROCESS_SCOPE_[0-9a-f]{16}=ctx/session/"));
  EXPECT_EQ(entry.substr(0, entry.find('=')), ProcessScopeEntry("").substr(0, entry.find('=')));
  EXPECT_THAT(ProcessScopeEntry(""), ::testing::EndsWith("=/"));
  EXPECT_EQ(JoinProcessScope("ctx", "a/b"), "ctx/a_b");
  EXPECT_NE(NewProcessScopeName(), NewProcessScopeName());
}

TEST(ProcessScopeTest, EndingAScopeEndsItsProgramsAndThoseBelowItOnly) {
  const std::string context = NewProcessScopeName();
  const pid_t first = LeaveSleeper(JoinProcessScope(context, "s1"));
  const pid_t second = LeaveSleeper(JoinProcessScope(context, "s2"));
  const pid_t elsewhere = LeaveSleeper(NewProcessScopeName());
  // setsid may not have made way for sleep yet when the number is printed.
  ASSERT_TRUE(Eventually([&] { return Running(first, "sleep"); }));
  ASSERT_TRUE(Eventually([&] { return Running(second, "sleep"); }));
  ASSERT_TRUE(Eventually([&] { return Running(elsewhere, "sleep"); }));

  // A prefix of a scope name is another scope.
  EXPECT_EQ(EndProcessScope(JoinProcessScope(context, "s")), 0u);
  EXPECT_EQ(EndProcessScope(JoinProcessScope(context, "s1")), 1u);
  EXPECT_TRUE(Eventually([&] { return !Running(first, "sleep"); }));
  EXPECT_TRUE(Running(second, "sleep"));
  EXPECT_EQ(EndProcessScope(context), 1u);
  EXPECT_TRUE(Eventually([&] { return !Running(second, "sleep"); }));
  EXPECT_TRUE(Running(elsewhere, "sleep"));
  EXPECT_GE(EndProcessScope(""), 1u) << "the empty scope is every program of this engine process";
  EXPECT_TRUE(Eventually([&] { return !Running(elsewhere, "sleep"); }));
}

TEST(ProcessScopeTest, ProgramsTheEngineDidNotStartAreNeverTouched) {
  pid_t stranger = -1;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "1000";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&stranger, argv[0], nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(Eventually([&] { return Running(stranger, "sleep"); }));
  LeaveSleeper("");
  EXPECT_GE(EndProcessScope(""), 1u);
  EXPECT_TRUE(Running(stranger, "sleep"));
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
}


// The watchdog starts once per process, so the tests of its start run in a fresh copy of this test program,
// started by exec: there no watchdog runs yet, and nothing of this process's memory is shared with anyone.
class ProcessWatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The watchdog is a program of its own: after it has started, the engine's pages are its own, and writing
// 64 MiB the engine had written before takes no copy-on-write faults (a forked copy took one a page).
TEST_F(ProcessWatchdogTest, StartingTheWatchdogLeavesTheEnginesPagesAlone) {
  ASSERT_EQ(access(ProcessWatchdogProgram().c_str(), X_OK), 0) << ProcessWatchdogProgram();
  EXPECT_EXIT(
      {
        testing::LogCapture log;
        spdlog::set_default_logger(log.logger());
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        constexpr std::size_t kPages = 16384;
        const std::size_t size = kPages * page;
        void* region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) _exit(3);
        madvise(region, size, MADV_NOHUGEPAGE);  // one fault per page, whatever the system's huge-page setting
        auto* bytes = static_cast<volatile char*>(region);
        for (std::size_t offset = 0; offset < size; offset += page) bytes[offset] = 1;
        EnsureProcessWatchdog();
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        for (std::size_t offset = 0; offset < size; offset += page) bytes[offset] = 2;
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        const long faults = after.ru_minflt - before.ru_minflt;
        std::fprintf(stderr, "faults for %zu pages written: %ld; log: %zu lines\n", kPages, faults,
                     log.Lines().size());
        _exit(faults < static_cast<long>(kPages / 10) && log.Lines().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// When the engine process ends, the watchdog found beside this test program ends what it started, the programs
// that left its session too; and the watchdog is no child of the engine's to collect.
TEST_F(ProcessWatchdogTest, TheProgramsOfAnEngineProcessEndWithIt) {
  // The copy runs this test from its start, so the file is named after the process both know: this one.
  const bool in_copy = ::testing::internal::InDeathTestChild();
  const std::string pid_file =
      ::testing::TempDir() + "watchdog_sleeper_" + std::to_string(in_copy ? getppid() : getpid()) + ".pid";
  EXPECT_EXIT(
      {
        EnsureProcessWatchdog();
        const bool no_child = waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
        const pid_t sleeper = testing::LeaveSleeper(NewProcessScopeName());
        std::ofstream(pid_file) << sleeper;
        _exit(no_child && sleeper > 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  pid_t sleeper = 0;
  std::ifstream(pid_file) >> sleeper;
  std::filesystem::remove(pid_file);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(Eventually([&] { return !Running(sleeper, "sleep"); }));
  if (Running(sleeper, "sleep")) kill(sleeper, SIGKILL);
}

// Without a watchdog program that starts, the engine says why, once, and starts its children all the same.
TEST_F(ProcessWatchdogTest, AWatchdogThatDoesNotStartIsLoggedAndChildrenStillStart) {
  struct Case {
    const char* program;
    const char* reason;
  };
  const Case cases[] = {
      {"/nonexistent/borvik-watchdog", "cannot start /nonexistent/borvik-watchdog: No such file or directory"},
      {"", "the folder of the engine's own file is unknown"},
      {"/bin/false", "/bin/false ended at its start with status 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          testing::LogCapture log;
          spdlog::set_default_logger(log.logger());
          EnsureProcessWatchdog(c.program);
          ChildProcess child;
          std::string error;
          ChildProcessOptions options;
          options.argv = {"/bin/true"};
          const bool started = child.Start(options, &error);
          child.Reap();
          for (const std::string& line : log.Lines()) std::fprintf(stderr, "%s\n", line.c_str());
          _exit(started && log.Lines().size() == 1 && log.Contains(c.reason) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "program: " << c.program;
  }
}

// The watchdog program refuses a marker that could match more than one engine process's programs, and a
// standard input that is no pipe, before it waits for anything.
TEST(ProcessWatchdogProgramTest, RefusesAnythingButAnEngineMarkerAndItsLifeline) {
  struct Case {
    std::vector<std::string> arguments;
    bool pipe_input;
  };
  const Case cases[] = {
      {{}, true},
      {{""}, true},
      {{"BORVIK_PROCESS_SCOPE_="}, true},
      {{"BORVIK_PROCESS_SCOPE_0123abcd"}, true},
      {{"BORVIK_PROCESS_SCOPE_01/23="}, true},
      {{"PATH="}, true},
      {{"BORVIK_PROCESS_SCOPE_0123abcd=", "extra"}, true},
      {{"BORVIK_PROCESS_SCOPE_0123abcd="}, false},
  };
  const std::string program = ProcessWatchdogProgram();
  for (const Case& c : cases) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (c.pipe_input) {
      posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    ASSERT_EQ(rc, 0) << program;
    // Were it to accept the case, its first process would exit 0 and the watchdog wait on the pipe, still open.
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(ends[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2)
        << "arguments: " << ::testing::PrintToString(c.arguments) << ", pipe: " << c.pipe_input;
  }
}

}  // namespace
}  // namespace borvik
