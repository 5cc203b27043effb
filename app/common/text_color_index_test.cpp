#include "common/text_color_index.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

// Expected entries worked out by hand from the rule h = (h * 31 + c) & 0x7FFFFFFF.
TEST(TextColorIndexTest, HashesCodePointsWithWrapAround) {
  struct Case {
    QString text;
    int tableSize;
    int expected;
  };
  const Case cases[] = {
      {QString(), 18, 0},
      {QStringLiteral("a"), 18, 97 % 18},
      {QStringLiteral("ab"), 18, (97 * 31 + 98) % 18},
      // A character outside the basic plane counts once, as its code point, not as two UTF-16 units.
      {QString::fromUcs4(U"\U00020BB7"), 1000, 134071 % 1000},
      // Long enough to pass 2^31: the signed 32-bit hash of this text is exactly -2^31, which the cleared sign
      // bit turns into 0 (a signed remainder would give a negative index).
      {QStringLiteral("polygenelubricants"), 18, 0},
      {QStringLiteral("local-skill|本地技能"), 18, 14},
      {QStringLiteral("x"), 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(textColorIndex(c.text, c.tableSize), c.expected) << c.text.toStdString();
}

}  // namespace
}  // namespace dorvane
