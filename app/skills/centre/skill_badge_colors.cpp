/*
 * Derives a skill's badge from its texts. skillBadgeSeed joins id and name, badgeColorsForSeed
 * turns such a seed into an index into a fixed palette, and SkillBadges::colors hands the chosen
 * pair out as a map; skillBadgeText separately cuts a text down to its first character.
 */
#include "skills/centre/skill_badge_colors.h"

#include "common/text_color_index.h"

namespace dorvane {

// Built on the first call and shared from then on. A seed selects a position, so reordering or
// resizing the table gives existing skills other colours. The values are AARRGGBB, with FF for
// opaque.
const std::array<SkillBadgeColors, kSkillBadgePaletteSize>& skillBadgePalette() {
  static const std::array<SkillBadgeColors, kSkillBadgePaletteSize> palette{{
      {QColor::fromRgba(0xFFE53935), QColor::fromRgba(0xFFF0625D)},
      {QColor::fromRgba(0xFFEF6C00), QColor::fromRgba(0xFFFF9800)},
      {QColor::fromRgba(0xFFF9A825), QColor::fromRgba(0xFFFBC02D)},
      {QColor::fromRgba(0xFF7CB342), QColor::fromRgba(0xFF9CCC65)},
      {QColor::fromRgba(0xFF43A047), QColor::fromRgba(0xFF66BB6A)},
      {QColor::fromRgba(0xFF00897B), QColor::fromRgba(0xFF26A69A)},
      {QColor::fromRgba(0xFF00ACC1), QColor::fromRgba(0xFF26C6DA)},
      {QColor::fromRgba(0xFF1E88E5), QColor::fromRgba(0xFF42A5F5)},
      {QColor::fromRgba(0xFF3949AB), QColor::fromRgba(0xFF5C6BC0)},
      {QColor::fromRgba(0xFF5E35B1), QColor::fromRgba(0xFF7E57C2)},
      {QColor::fromRgba(0xFF8E24AA), QColor::fromRgba(0xFFAB47BC)},
      {QColor::fromRgba(0xFFD81B60), QColor::fromRgba(0xFFEC407A)},
      {QColor::fromRgba(0xFF6D4C41), QColor::fromRgba(0xFF8D6E63)},
      {QColor::fromRgba(0xFF546E7A), QColor::fromRgba(0xFF78909C)},
      {QColor::fromRgba(0xFF455A64), QColor::fromRgba(0xFF607D8B)},
      {QColor::fromRgba(0xFF2E7D32), QColor::fromRgba(0xFF4CAF50)},
      {QColor::fromRgba(0xFF1565C0), QColor::fromRgba(0xFF1E88E5)},
      {QColor::fromRgba(0xFFAD1457), QColor::fromRgba(0xFFD81B60)},
  }};
  return palette;
}

SkillBadgeColors badgeColorsForSeed(const QString& seed) {
  // The array's [] checks no range, so the index has to stay below the size passed in. Outer
  // spaces do not count: " a" and "a" share a pair.
  return skillBadgePalette()[textColorIndex(seed.trimmed(), kSkillBadgePaletteSize)];
}

QString skillBadgeText(const QString& text, const QString& fallback) {
  const QString trimmed = text.trimmed();
  // The fallback is returned whole, neither cut nor put in upper case.
  if (trimmed.isEmpty()) return fallback;
  // QString holds UTF-16, where U+1F600 is the two units D83D DE00; taking one would leave half a
  // character. The size check keeps at(1) in range when a high surrogate stands alone.
  const char32_t first = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1
                             ? QChar::surrogateToUcs4(trimmed.at(0), trimmed.at(1))
                             : trimmed.at(0).unicode();
  // Upper case is applied to the string and may lengthen it: "ß" becomes "SS".
  return QString::fromUcs4(&first, 1).toUpper();
}

// Id "7" and name "Draft" give "7|Draft", so renaming a skill can change its colours.
QString skillBadgeSeed(const QString& id, const QString& name) { return id + QLatin1Char('|') + name; }

QVariantMap SkillBadges::colors(const QString& seed) {
  const SkillBadgeColors pair = badgeColorsForSeed(seed);
  return {{QStringLiteral("background"), pair.background}, {QStringLiteral("border"), pair.border}};
}

}  // namespace dorvane
