/*
 * Answers with fixed values whatever the arguments: eight default-constructed colour pairs, an
 * empty colour map, the letter "E" and four description lines. Only the description depends on its
 * input, which it returns unchanged.
 */
#include "account/experts/expert_card_data.h"

namespace dorvane {

const std::array<ExpertBadgeColors, kExpertBadgePaletteSize>& expertBadgePalette() {
  static const std::array<ExpertBadgeColors, kExpertBadgePaletteSize> palette{};
  return palette;
}
ExpertBadgeColors expertBadgeColors(const QString&, const QString&) { return {}; }
QString expertBadgeText(const QString&, const QString&) { return QStringLiteral("E"); }
QString expertCardDescription(const QString& description) { return description; }
int expertCardDescriptionLines(const Expert&) { return 4; }
QVariantMap ExpertBadges::colors(const QString&, const QString&) { return {}; }

}  // namespace dorvane
