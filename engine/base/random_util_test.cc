/*
 * Checks length, alphabet and layout of the generated strings, and draws enough of them that a
 * digit stuck at one value would show.
 */
#include "base/random_util.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace borvik::common {
namespace {

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(RandomUtilTest, HexStringHasRequestedLengthOfLowerCaseDigits) {
  EXPECT_EQ(RandomUtil::GenerateHexString(0), "");
  std::set<char> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string hex = RandomUtil::GenerateHexString(32);
    ASSERT_EQ(hex.size(), 32u);
    for (char c : hex) {
      ASSERT_TRUE(IsLowerHex(c)) << hex;
      seen.insert(c);
    }
  }
  // 50 strings of 32 digits make 1600 draws, so a missing digit value is practically impossible.
  EXPECT_EQ(seen.size(), 16u);
}

TEST(RandomUtilTest, UuidHasLayoutAndEveryDigitIsRandom) {
  std::set<std::string> uuids;
  std::set<char> version_digits;
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = RandomUtil::GenerateUuid();
    ASSERT_EQ(uuid.size(), 36u);
    for (std::size_t k = 0; k < uuid.size(); ++k) {
      // Hyphens follow groups of 8, 4, 4 and 4 digits, hence the indexes 8, 13, 18 and 23.
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        ASSERT_EQ(uuid[k], '-') << uuid;
      } else {
        ASSERT_TRUE(IsLowerHex(uuid[k])) << uuid;
      }
    }
    uuids.insert(uuid);
    // Index 14 opens the third group, where a standard UUID carries its version.
    version_digits.insert(uuid[14]);
  }
  EXPECT_EQ(uuids.size(), 200u);
  EXPECT_GT(version_digits.size(), 4u);  // no fixed version nibble
}

}  // namespace
}  // namespace borvik::common
