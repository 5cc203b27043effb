/*
 * Checks the version order with tables of texts and a few single cases. One table holds ordered
 * lists whose members are compared pair by pair, another holds spellings that must be equal; the
 * rest covers what the parser accepts and when a candidate counts as newer. The functions under
 * test are pure, so no fixture is needed.
 */
#include "skills/library/skill_version.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Each list runs from oldest to newest; every pair within a list keeps that order.
TEST(SkillVersionTest, VersionsSortInPrecedenceOrder) {
  // 18446744073709551615 is the largest unsigned 64-bit value, so its list fails if release
  // numbers are ever read into a machine integer.
  const std::vector<std::vector<const char*>> orders = {
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
       "1.0.0-rc.1", "1.0.0"},
      {"1.0.0-1", "1.0.0-alpha"},
      {"1.0.0-alpha.2", "1.0.0-alpha.10"},
      {"1.9.0", "1.10.0", "2.0.0"},
      {"0.9", "v1.0", "V1.0.1", "1.1"},
      {"18446744073709551615", "18446744073709551616", "99999999999999999999999.1"},
      {"1.0.0-18446744073709551616", "1.0.0-99999999999999999999999", "1.0.0-a"},
      // Texts that are not versions compare run by run.
      {"build-2", "build-10", "Build-11", "buildx"},
      {"2024.1 beta", "2024.1 beta2"},
  };
  for (const auto& order : orders) {
    // Pairs run in both directions and against themselves, so a comparison that is not symmetric
    // fails too.
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (std::size_t j = 0; j < order.size(); ++j) {
        // For i = 0 and j = 2 this is 0 - 1 = -1: the earlier entry must be the older.
        const int expected = (i > j) - (i < j);
        EXPECT_EQ(compareSkillVersions(QString::fromUtf8(order[i]), QString::fromUtf8(order[j])), expected)
            << order[i] << " vs " << order[j];
      }
    }
  }
}

TEST(SkillVersionTest, EquivalentFormsAreEqual) {
  // "Beta-2" and "beta-02" do not parse, so this pair tests the run comparison, with its case
  // folding and numbers by value.
  const std::pair<const char*, const char*> equal[] = {
      {"1.2", "1.2.0"},     {"v1.2.0", "1.2"},        {"1.2.0+build.5", "1.2.0"}, {" 1.02 ", "1.2"},
      {"1.0.0-01", "1.0.0-1"}, {"Beta-2", "beta-02"},
  };
  for (const auto& [a, b] : equal) {
    EXPECT_EQ(compareSkillVersions(QString::fromUtf8(a), QString::fromUtf8(b)), 0) << a << " vs " << b;
  }
}

TEST(SkillVersionTest, ParsesOnlyVersionShapes) {
  // One text covers the trimming, the "v", the leading zero of "010" and the dropped build part.
  const auto parsed = ParsedSkillVersion::tryParse(QStringLiteral(" v2.010.3-rc.1+exp.sha "));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->core, (std::vector<QString>{QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("3")}));
  EXPECT_EQ(parsed->preRelease, QStringList({QStringLiteral("rc"), QStringLiteral("1")}));
  EXPECT_FALSE(ParsedSkillVersion::tryParse(QStringLiteral("1.2"))->preRelease.has_value());
  // The last text uses full-width digits, which must not pass for ASCII ones.
  for (const char* text : {"", "v", "1.", ".1", "1..2", "1.2-", "1.2+", "1.2 beta", "x1.2", "１.２"}) {
    EXPECT_FALSE(ParsedSkillVersion::tryParse(QString::fromUtf8(text)).has_value()) << text;
  }
}

TEST(SkillVersionTest, NewerNeedsTwoVersionsAndAGreaterCandidate) {
  EXPECT_TRUE(isNewerSkillVersion(QStringLiteral("1.10.0"), QStringLiteral("1.9.9")));
  EXPECT_TRUE(isNewerSkillVersion(QStringLiteral(" 1.0.0 "), QStringLiteral("1.0.0-rc.1")));
  // Equal versions written differently must not be offered as an update.
  EXPECT_FALSE(isNewerSkillVersion(QStringLiteral("1.0"), QStringLiteral("1.0.0")));
  EXPECT_FALSE(isNewerSkillVersion(QStringLiteral("0.9"), QStringLiteral("1.0")));
  EXPECT_FALSE(isNewerSkillVersion(QStringLiteral("1.0"), QStringLiteral("  ")));
  EXPECT_FALSE(isNewerSkillVersion(QString(), QStringLiteral("1.0")));
}

}  // namespace
}  // namespace dorvane
