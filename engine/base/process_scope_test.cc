#include "base/process_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/process_supervisor.h"
#include "tools/session_process_scopes.h"
#include "tools/tool_registry.h"

extern char** environ;

namespace borvik {
namespace {

// Whether `pid` is a live (not zombie) process named `command`.
bool Running(pid_t pid, const std::string& command) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!file || !std::getline(file, line)) return false;
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return false;
  return line[close + 2] != 'Z' && line.substr(open + 1, close - open - 1) == command;
}

bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Starts, in `scope`, a command that leaves a sleeper in a session of its own and ends; the sleeper's pid.
pid_t LeaveSleeper(const std::string& scope) {
  ShellStartSpec spec;
  spec.argv = {"/bin/sh", "-c", "setsid sleep 1000 & echo $!"};
  spec.scope = scope;
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return static_cast<pid_t>(std::stol(result.out));
}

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

TEST(ProcessScopeTest, SessionScopesAreEndedOnlyWhenTheSessionStartedSomething) {
  SessionProcessScopes scopes;
  const pid_t a = LeaveSleeper(scopes.ScopeFor("a"));
  const pid_t b = LeaveSleeper(scopes.ScopeFor("b"));
  ASSERT_TRUE(Eventually([&] { return Running(a, "sleep") && Running(b, "sleep"); }));
  EXPECT_EQ(scopes.EndSession("never-started"), 0u);
  EXPECT_EQ(scopes.EndSession("a"), 1u);
  EXPECT_TRUE(Eventually([&] { return !Running(a, "sleep"); }));
  EXPECT_TRUE(Running(b, "sleep"));
  EXPECT_EQ(scopes.EndSession("a"), 0u) << "nothing started since";
  EXPECT_EQ(scopes.EndAll(), 1u);
  EXPECT_TRUE(Eventually([&] { return !Running(b, "sleep"); }));
  EXPECT_EQ(scopes.EndAll(), 0u);
}

// Sub-agents and automation runs announce their end through the registry; their programs go with them.
TEST(ProcessScopeTest, ASessionAnnouncedAsEndedTakesItsProgramsAlong) {
  ToolRegistry registry(nullptr, "/", nullptr, "test");
  const pid_t sub = LeaveSleeper(registry.session_processes().ScopeFor("agent-1"));
  const pid_t parent = LeaveSleeper(registry.session_processes().ScopeFor("parent"));
  ASSERT_TRUE(Eventually([&] { return Running(sub, "sleep") && Running(parent, "sleep"); }));
  registry.NotifySessionEnded("agent-1");
  EXPECT_TRUE(Eventually([&] { return !Running(sub, "sleep"); }));
  EXPECT_TRUE(Running(parent, "sleep"));
  registry.session_processes().EndAll();
  EXPECT_TRUE(Eventually([&] { return !Running(parent, "sleep"); }));
}

}  // namespace
}  // namespace borvik
