#pragma once

// The letter badges of skills and plugins: one of 18 colour pairs chosen by a hash of the item's seed text, and
// the letter drawn on it.
#include <array>

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

struct SkillBadgeColors {
  QColor background;
  QColor border;
  bool operator==(const SkillBadgeColors&) const = default;
};

inline constexpr int kSkillBadgePaletteSize = 18;
const std::array<SkillBadgeColors, kSkillBadgePaletteSize>& skillBadgePalette();

// The pair of the trimmed seed (common/text_color_index.h); an empty seed gives the first pair.
SkillBadgeColors badgeColorsForSeed(const QString& seed);

// The first code point of the trimmed text, upper-cased; `fallback` when the trimmed text is empty.
QString skillBadgeText(const QString& text, const QString& fallback = QStringLiteral("S"));

// The seeds: an installed skill's "id|name", a store skill's "skillId|title".
QString skillBadgeSeed(const QString& id, const QString& name);

// For QML: SkillBadges.colors(seed).background / .border, SkillBadges.letter(text, fallback).
class SkillBadges : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // {background, border} as colours.
  Q_INVOKABLE static QVariantMap colors(const QString& seed);
  Q_INVOKABLE static QString letter(const QString& text, const QString& fallback = QStringLiteral("S")) {
    return skillBadgeText(text, fallback);
  }
  Q_INVOKABLE static QString seed(const QString& id, const QString& name) { return skillBadgeSeed(id, name); }
};

}  // namespace dorvane
