#include "common/qr_code.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

// The smallest version that holds the text (21 modules a side for version 1, 4 more a version), nothing for an
// empty text or one no version holds at level M.
TEST(QrCodeTest, SizeFollowsTheText) {
  const struct {
    const char* name;
    QString text;
    int width;
  } cases[] = {
      {"empty", QString(), 0},
      {"short", QStringLiteral("kf"), 21},
      {"an address", QStringLiteral("https://work.example/kf/dorvane?id=0001"), 29},
      {"non-Latin text as UTF-8", QString::fromUtf8("联系客服"), 21},
      {"too long for any version", QString(3000, u'x'), 0},
  };
  for (const auto& c : cases) {
    const QrCode code = encodeQrCode(c.text);
    EXPECT_EQ(code.width, c.width) << c.name;
    EXPECT_EQ(code.dark.size(), static_cast<size_t>(c.width) * c.width) << c.name;
  }
}

// The three finder patterns: a dark 7 × 7 ring around a light ring around a dark 3 × 3 centre, in three corners.
TEST(QrCodeTest, FinderPatternsInThreeCorners) {
  const QrCode code = encodeQrCode(QStringLiteral("https://work.example/kf/dorvane"));
  ASSERT_FALSE(code.isNull());
  const int w = code.width;
  for (const auto& [left, top] : {std::pair{0, 0}, std::pair{w - 7, 0}, std::pair{0, w - 7}}) {
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 7; ++x) {
        const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
        const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
        EXPECT_EQ(code.isDark(left + x, top + y), ring || centre) << left << "," << top << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace dorvane
