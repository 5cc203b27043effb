/*
 * Checks the version order with a table of pairs, called through UpdateService, and the parser
 * directly on accepted and rejected texts.
 */
#include "backend/version_compare.h"

#include <gtest/gtest.h>

#include "backend/update_service.h"

namespace dorvane {
namespace {

struct NewerCase {
  const char* current;
  const char* latest;
  bool newer;
};

class NewerVersionTest : public ::testing::TestWithParam<NewerCase> {};

TEST_P(NewerVersionTest, DecidesLikeTheReleaseTable) {
  const NewerCase& c = GetParam();
  EXPECT_EQ(UpdateService::isNewerVersion(QString::fromUtf8(c.current), QString::fromUtf8(c.latest)), c.newer)
      << "current=" << c.current << " latest=" << c.latest;
}

// "1.2" is padded to 1, 2, 0 and so equals "1.2.0", and "1.2.3-beta" loses its suffix and equals
// "1.2.3". Neither "v" text parses, so that pair is decided by text order, as are the pairs with
// an empty side, which sorts first.
INSTANTIATE_TEST_SUITE_P(Table, NewerVersionTest,
                         ::testing::Values(NewerCase{"1.2.3", "1.2.4", true}, NewerCase{"1.9.0", "1.10.0", true},
                                           NewerCase{"1.2", "1.2.0", false}, NewerCase{"1.2.3", "1.2.3.1", true},
                                           NewerCase{"1.2.3.5", "1.2.3", false},
                                           NewerCase{"1.2.3.5", "1.2.3.10", true},
                                           NewerCase{"1.2.3.5", "1.2.3.5.1", false},
                                           NewerCase{"1.2.3", "1.2.3-beta", false},
                                           NewerCase{"1.2.3", "1.2.3+7", false},
                                           NewerCase{"1.2.3", "1.2.3", false}, NewerCase{"2.0.0", "1.9.9", false},
                                           NewerCase{"v1.2.3", "v1.2.4", true}, NewerCase{"", "1.0.0", true},
                                           NewerCase{"1.2.3", "", false},
                                           // Unparseable on one side: plain text order ("1" < "v").
                                           NewerCase{"1.2.3", "v1.0.0", true}));

TEST(SemverTest, ParsesAndPads) {
  EXPECT_EQ(tryParseSemver(QStringLiteral("1.2")), (std::vector<qint64>{1, 2, 0}));
  EXPECT_EQ(tryParseSemver(QStringLiteral("1.2.3-beta+7")), (std::vector<qint64>{1, 2, 3}));
  EXPECT_EQ(tryParseSemver(QStringLiteral("1.2.3.4")), (std::vector<qint64>{1, 2, 3, 4}));
  EXPECT_EQ(tryParseSemver(QStringLiteral(" 1 . 2 . 3 ")), (std::vector<qint64>{1, 2, 3}));
  // "1.-2" and "1.+2" are cut to "1." before the split, so they fail on the empty last part, just
  // as "1..2" fails on its middle one. The first digit of the last text is full-width:
  // QChar::isDigit accepts it, and only the limit of 128 rejects it.
  for (const char* bad : {"v1.2.3", "", "1..2", "1.-2", "1.+2", "1.a", "１.2.3"}) {
    EXPECT_FALSE(tryParseSemver(QString::fromUtf8(bad))) << bad;
  }
}

}  // namespace
}  // namespace dorvane
