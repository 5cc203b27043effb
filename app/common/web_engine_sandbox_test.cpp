/*
 * Checks the form of the rule that takes its inputs as parameters, so the test needs neither root
 * rights nor a changed environment.
 */
#include "common/web_engine_sandbox.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(WebEngineSandboxTest, OnlyTheSuperuserWithTheSandboxOnIsRefused) {
  struct Case {
    unsigned userId;
    bool disabledByEnvironment;
    QStringList arguments;
    bool refused;
  };
  // The second row is the refused baseline; the rows around it change one input each, so a failure
  // points at the input that was misjudged.
  const Case cases[] = {
      {1000, false, {QStringLiteral("dorvane")}, false},
      {0, false, {QStringLiteral("dorvane")}, true},
      {0, true, {QStringLiteral("dorvane")}, false},
      {0, false, {QStringLiteral("dorvane"), QStringLiteral("--no-sandbox")}, false},
      // Only the exact switch turns the sandbox off.
      {0, false, {QStringLiteral("dorvane"), QStringLiteral("--no-sandbox-please")}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(webEngineSandboxRefusesToStart(c.userId, c.disabledByEnvironment, c.arguments), c.refused)
        << c.userId << " " << c.disabledByEnvironment << " " << c.arguments.join(u' ').toStdString();
  }
}

}  // namespace
}  // namespace dorvane
