#include "account/experts/expert_card_data.h"

#include <QStringView>

#include "common/text_color_index.h"

namespace dorvane {

const std::array<ExpertBadgeColors, kExpertBadgePaletteSize>& expertBadgePalette() {
  static const std::array<ExpertBadgeColors, kExpertBadgePaletteSize> palette{{
      {QColor(0xE5, 0x39, 0x35), QColor(0xF0, 0x62, 0x5D)},
      {QColor(0xEF, 0x6C, 0x00), QColor(0xFF, 0x98, 0x00)},
      {QColor(0x43, 0xA0, 0x47), QColor(0x66, 0xBB, 0x6A)},
      {QColor(0x00, 0x89, 0x7B), QColor(0x26, 0xA6, 0x9A)},
      {QColor(0x1E, 0x88, 0xE5), QColor(0x42, 0xA5, 0xF5)},
      {QColor(0x39, 0x49, 0xAB), QColor(0x5C, 0x6B, 0xC0)},
      {QColor(0x8E, 0x24, 0xAA), QColor(0xAB, 0x47, 0xBC)},
      {QColor(0xD8, 0x1B, 0x60), QColor(0xEC, 0x40, 0x7A)},
  }};
  return palette;
}

ExpertBadgeColors expertBadgeColors(const QString& id, const QString& name) {
  return expertBadgePalette()[textColorIndex(id + QLatin1Char('|') + name, kExpertBadgePaletteSize)];
}

QString expertBadgeText(const QString& id, const QString& name) {
  QString text = name.trimmed();
  if (text.isEmpty()) text = id.trimmed();
  if (text.isEmpty()) return QStringLiteral("E");
  const QList<uint> codePoints = QStringView(text).left(2).toUcs4();
  const char32_t first = codePoints.isEmpty() ? U'E' : codePoints.first();
  return QString::fromUcs4(&first, 1).toUpper();
}

QString expertCardDescription(const QString& description) {
  const QString trimmed = description.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("（暂无描述）") : trimmed;
}

int expertCardDescriptionLines(const Expert& expert) { return expert.hasTitle() ? 2 : 4; }

QVariantMap ExpertBadges::colors(const QString& id, const QString& name) {
  const ExpertBadgeColors pair = expertBadgeColors(id, name);
  return {{QStringLiteral("first"), pair.first}, {QStringLiteral("second"), pair.second}};
}

}  // namespace dorvane
