/*
 * Holds the badge colours and letters to fixed results, so that a change to the hash, the palette
 * order or the trimming shows up as a failed case. Both tests walk a table of inputs and print the
 * failing input.
 */
#include "skills/centre/skill_badge_colors.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(SkillBadgeColorsTest, SeedPicksPaletteEntryByCodePointHash) {
  struct Case {
    QString seed;
    int entry;
    QRgb background;
  };
  const Case cases[] = {
      {QString(), 0, 0xFFE53935},
      {QStringLiteral("   "), 0, 0xFFE53935},  // blank counts as empty
      {QStringLiteral("é"), 17, 0xFFAD1457},   // 233 mod 18
      {QStringLiteral("  é  "), 17, 0xFFAD1457},  // trimmed first
      {QStringLiteral("local-skill|本地技能"), 14, 0xFF455A64},
      {QStringLiteral("polygenelubricants"), 0, 0xFFE53935},  // hash wraps to exactly 2^31 -> 0
  };
  for (const Case& c : cases) {
    const SkillBadgeColors colors = badgeColorsForSeed(c.seed);
    // Equality covers background and border, but both sides come from the palette, so the next
    // check holds the background to a literal colour.
    EXPECT_EQ(colors, skillBadgePalette()[c.entry]) << c.seed.toStdString();
    EXPECT_EQ(colors.background.rgba(), c.background) << c.seed.toStdString();
  }
  // Borders get their literal checks here; entry 7 is one the seeds above do not reach.
  EXPECT_EQ(skillBadgePalette()[17].border.rgba(), 0xFFD81B60u);
  EXPECT_EQ(skillBadgePalette()[7].border.rgba(), 0xFF42A5F5u);
}

TEST(SkillBadgeColorsTest, LetterIsFirstCodePointUpperCased) {
  struct Case {
    QString text;
    QString fallback;
    QString expected;
  };
  const Case cases[] = {
      {QStringLiteral("  écrire des actes"), QStringLiteral("S"), QStringLiteral("É")},
      {QString(), QStringLiteral("A"), QStringLiteral("A")},
      {QStringLiteral("   "), QStringLiteral("S"), QStringLiteral("S")},
      {QStringLiteral("合同审查"), QStringLiteral("S"), QStringLiteral("合")},
      {QString::fromUcs4(U"\U00020BB7田"), QStringLiteral("S"), QString::fromUcs4(U"\U00020BB7")},
  };
  for (const Case& c : cases) EXPECT_EQ(skillBadgeText(c.text, c.fallback), c.expected) << c.text.toStdString();
  // The card's letter: the name's, else the id's, else "S".
  EXPECT_EQ(skillBadgeText(QString(), skillBadgeText(QStringLiteral("alpha"))), QStringLiteral("A"));
  // The inner call's default fallback S becomes the outer call's fallback.
  EXPECT_EQ(skillBadgeText(QString(), skillBadgeText(QString())), QStringLiteral("S"));
}

}  // namespace
}  // namespace dorvane
