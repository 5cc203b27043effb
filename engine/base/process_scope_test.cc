#include "base/process_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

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

}  // namespace
}  // namespace borvik
