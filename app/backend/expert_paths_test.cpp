/*
 * Checks the path builders against exact strings, with HOME as the outside input. Tests that
 * change HOME declare a HomeVariable first, since the variable belongs to the whole process and
 * would otherwise leak into later tests; the sanitising and file name tests leave it alone.
 */
#include "backend/expert_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace dorvane {
namespace {

// Puts HOME back as it was when the test ends.
class HomeVariable {
 public:
  // Copies the text, because the pointer from getenv may stop being valid once setenv changes the
  // variable.
  HomeVariable() {
    if (const char* home = std::getenv("HOME")) saved_ = home;
  }
  ~HomeVariable() {
    if (saved_) setenv("HOME", saved_->c_str(), 1);
    else unsetenv("HOME");
  }

 private:
  // Empty means HOME was unset, which the destructor restores by unsetting it; an empty string
  // would still be a set variable.
  std::optional<std::string> saved_;
};

TEST(ExpertPathsTest, HomeIsTrimmedAndBlankOrUnsetGivesNothing) {
  HomeVariable restore;
  setenv("HOME", "  /home/lawyer \t", 1);
  EXPECT_EQ(ExpertPaths::userHomeDirectory(), QStringLiteral("/home/lawyer"));
  setenv("HOME", "   ", 1);
  EXPECT_EQ(ExpertPaths::userHomeDirectory(), std::nullopt);
  unsetenv("HOME");
  EXPECT_EQ(ExpertPaths::userHomeDirectory(), std::nullopt);
}

TEST(ExpertPathsTest, SanitizeIdMakesOneSafeSegment) {
  struct Case {
    const char* value;
    const char* expected;
  };
  // The rows also pin the order of steps: "v2 ." loses its dot first and then the space left at
  // the end, while nine forbidden characters become nine underscores and then one, which is not
  // empty and so does not become "expert".
  const Case cases[] = {
      {"lawyer-1", "lawyer-1"},
      {"  a/b:c  ", "a_b_c"},
      {"a//b::c", "a_b_c"},
      {"a__b", "a_b"},
      {"<>:\"/\\|?*", "_"},
      {"x\x01\ty\nz", "x_y_z"},
      {"...", "expert"},
      {".", "expert"},
      {"..", "expert"},
      {"", "expert"},
      {"   ", "expert"},
      {"1.0.", "1.0"},
      {"v2 .", "v2"},
      {"_a_", "_a_"},
      {"专家 一号", "专家 一号"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpertPaths::sanitizeId(QString::fromUtf8(c.value)), QString::fromUtf8(c.expected)) << c.value;
  }
}

TEST(ExpertPathsTest, RoleFileNamesByVersion) {
  EXPECT_EQ(ExpertPaths::roleFileName(QStringLiteral("")), QStringLiteral("role_v0.md"));
  EXPECT_EQ(ExpertPaths::roleFileName(QStringLiteral("  ")), QStringLiteral("role_v0.md"));
  EXPECT_EQ(ExpertPaths::roleFileName(QStringLiteral("2.1.")), QStringLiteral("role_v2.1.md"));
  EXPECT_EQ(ExpertPaths::roleFileName(QStringLiteral("../3")), QStringLiteral("role_v.._3.md"));
}

TEST(ExpertPathsTest, RolePathsFollowHomeAndNoneWithoutIt) {
  HomeVariable restore;
  setenv("HOME", " /home/lawyer ", 1);
  EXPECT_EQ(ExpertPaths::expertsRootPath(), QStringLiteral("/home/lawyer/.vellomir/experts"));
  EXPECT_EQ(ExpertPaths::expertDirPath(QStringLiteral("a/b")), QStringLiteral("/home/lawyer/.vellomir/experts/a_b"));
  // An id of ".." is chopped to nothing and becomes "expert", so it does have a path.
  EXPECT_EQ(ExpertPaths::roleFilePath(QStringLiteral(".."), QStringLiteral("1")),
            QStringLiteral("/home/lawyer/.vellomir/experts/expert/role_v1.md"));
  for (const char* home : {"", "  "}) {
    setenv("HOME", home, 1);
    EXPECT_EQ(ExpertPaths::expertsRootPath(), std::nullopt);
    EXPECT_EQ(ExpertPaths::expertDirPath(QStringLiteral("e")), std::nullopt);
    EXPECT_EQ(ExpertPaths::roleFilePath(QStringLiteral("e"), QStringLiteral("1")), std::nullopt);
  }
  unsetenv("HOME");
  EXPECT_EQ(ExpertPaths::roleFilePath(QStringLiteral("e"), QStringLiteral("1")), std::nullopt);
}

// The space stops the chopping: ".. ." becomes ".. " and then "..", which is not empty and so gets
// no "expert" fallback.
TEST(ExpertPathsTest, AnIdThatCleansToDotsHasNoFolder) {
  HomeVariable restore;
  setenv("HOME", "/home/lawyer", 1);
  // Once cleaned, these name the experts folder itself or ~/.vellomir.
  for (const char* id : {". .", ".. .", " . . "}) {
    EXPECT_EQ(ExpertPaths::expertDirPath(QString::fromUtf8(id)), std::nullopt) << id;
    EXPECT_EQ(ExpertPaths::roleFilePath(QString::fromUtf8(id), QStringLiteral("1")), std::nullopt) << id;
  }
  // One dot is chopped from the end; the underscore then stops the loop and keeps the result from
  // being a bare dot name.
  EXPECT_EQ(ExpertPaths::expertDirPath(QStringLiteral("._.")), QStringLiteral("/home/lawyer/.vellomir/experts/._"));
}

}  // namespace
}  // namespace dorvane
