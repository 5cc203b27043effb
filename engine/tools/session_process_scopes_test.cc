/*
 * Starts real sleeping processes and checks that ending one session stops its own process and
 * spares the other's, first on SessionProcessScopes directly, then through ToolRegistry.
 */
#include "tools/session_process_scopes.h"

#include <gtest/gtest.h>

#include "testing/process_probe.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using testing::Eventually;
using testing::LeaveSleeper;
using testing::Running;

TEST(SessionProcessScopesTest, SessionScopesAreEndedOnlyWhenTheSessionStartedSomething) {
  SessionProcessScopes scopes;
  const pid_t a = LeaveSleeper(scopes.ScopeFor("a"));
  const pid_t b = LeaveSleeper(scopes.ScopeFor("b"));
  // Both must be seen running first, as a process that never started would also pass the later
  // checks that it is gone.
  ASSERT_TRUE(Eventually([&] { return Running(a, "sleep") && Running(b, "sleep"); }));
  EXPECT_EQ(scopes.EndSession("never-started"), 0u);
  EXPECT_EQ(scopes.EndSession("a"), 1u);
  EXPECT_TRUE(Eventually([&] { return !Running(a, "sleep"); }));
  EXPECT_TRUE(Running(b, "sleep"));
  EXPECT_EQ(scopes.EndSession("a"), 0u) << "nothing started since";
  // Only b is still running, so one process is signalled; the second call finds nothing started
  // since and returns 0.
  EXPECT_EQ(scopes.EndAll(), 1u);
  EXPECT_TRUE(Eventually([&] { return !Running(b, "sleep"); }));
  EXPECT_EQ(scopes.EndAll(), 0u);
}

// Sub-agents and automation runs announce their end through the registry; their programs go with them.
TEST(SessionProcessScopesTest, ASessionAnnouncedAsEndedTakesItsProgramsAlong) {
  ToolRegistry registry(nullptr, "/", nullptr, "test");
  const pid_t sub = LeaveSleeper(registry.session_processes().ScopeFor("agent-1"));
  const pid_t parent = LeaveSleeper(registry.session_processes().ScopeFor("parent"));
  ASSERT_TRUE(Eventually([&] { return Running(sub, "sleep") && Running(parent, "sleep"); }));
  registry.NotifySessionEnded("agent-1");
  EXPECT_TRUE(Eventually([&] { return !Running(sub, "sleep"); }));
  EXPECT_TRUE(Running(parent, "sleep"));
  // The notification spared the parent session, so its sleeper is ended here and does not outlive
  // the test.
  registry.session_processes().EndAll();
  EXPECT_TRUE(Eventually([&] { return !Running(parent, "sleep"); }));
}

}  // namespace
}  // namespace borvik
