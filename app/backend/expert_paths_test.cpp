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
  HomeVariable() {
    if (const char* home = std::getenv("HOME")) saved_ = home;
  }
  ~HomeVariable() {
    if (saved_) setenv("HOME", saved_->c_str(), 1);
    else unsetenv("HOME");
  }

 private:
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

}  // namespace
}  // namespace dorvane
