#include "skills/install/skill_zip_package.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

// Helpers live in a namespace of this file: the test program compiles its files together.
namespace dorvane::skill_zip_package_test {

TEST(SkillZipPackageTest, EntryPathsAreNormalisedOrRefused) {
  const struct {
    const char* stored;
    std::optional<QString> path;
  } cases[] = {
      {"a/./b//c/", "a/b/c"},     {"\\abs\\file.txt", "abs/file.txt"}, {"/abs", "abs"},
      {"a/../b", "b"},            {"..", ".."},                         {"../evil.txt", std::nullopt},
      {"a/../../x", std::nullopt}, {".", std::nullopt},                 {"a/..", std::nullopt},
      {"", std::nullopt},         {"   ", std::nullopt},                {"///", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeSkillZipEntryPath(QString::fromUtf8(c.stored)), c.path) << c.stored;
}

}  // namespace dorvane::skill_zip_package_test
