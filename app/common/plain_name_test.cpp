/*
 * Runs one table of texts through plainName and compares the name kept, or nothing, which tests
 * isPlainName along with it.
 */
#include "common/plain_name.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

TEST(PlainNameTest, KeepsTheTrimmedNameUnlessItWouldNameAnotherFolder) {
  struct Case {
    QString text;
    std::optional<QString> name;
  };
  // Dots are refused only when they are the whole trimmed name, so "..a" and "a..b" stay; a slash
  // or backslash refuses the text wherever it stands.
  const std::vector<Case> cases = {
      {QStringLiteral("contract"), QStringLiteral("contract")},
      {QStringLiteral(" 合同 v1.2 "), QStringLiteral("合同 v1.2")},
      {QStringLiteral("..a"), QStringLiteral("..a")},
      {QStringLiteral("a..b"), QStringLiteral("a..b")},
      {QString(), std::nullopt},
      {QStringLiteral(" \t"), std::nullopt},
      {QStringLiteral("."), std::nullopt},
      {QStringLiteral(" .. "), std::nullopt},
      {QStringLiteral("../../../x"), std::nullopt},
      {QStringLiteral("a/b"), std::nullopt},
      {QStringLiteral("/"), std::nullopt},
      {QStringLiteral("a\\b"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(plainName(c.text), c.name);
  }
}

}  // namespace
}  // namespace dorvane
