#pragma once

// What an expert card and an expert avatar show, computed once per grid build: the heading and second line, the
// description with its line limit, the first tags, and the letter badge (its letter and colour pair) drawn when
// the expert has no picture or the picture cannot be loaded.
#include <array>

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "account/experts/expert.h"

namespace dorvane {

struct ExpertBadgeColors {
  QColor first;   // top-left corner
  QColor second;  // bottom-right corner
  bool operator==(const ExpertBadgeColors&) const = default;
};

inline constexpr int kExpertBadgePaletteSize = 8;
const std::array<ExpertBadgeColors, kExpertBadgePaletteSize>& expertBadgePalette();
// The pair chosen by the colour-from-text hash of id + "|" + name, both as stored (not trimmed).
ExpertBadgeColors expertBadgeColors(const QString& id, const QString& name);
// The first code point, upper-cased, of the trimmed name, else of the trimmed id, else "E".
QString expertBadgeText(const QString& id, const QString& name);

// The trimmed description, or "（暂无描述）" when it is blank.
QString expertCardDescription(const QString& description);
// 2 lines with a title (the name takes the second line), 4 without.
int expertCardDescriptionLines(const Expert& expert);
inline constexpr int kExpertCardTagLimit = 4;

struct ExpertCardData {
  QString key;  // the expert id, made unique within one grid
  Expert expert;
  bool hasUpdate = false;
  bool operator==(const ExpertCardData&) const = default;
};

// For QML: ExpertBadges.letter(id, name), ExpertBadges.colors(id, name).first / .second.
class ExpertBadges : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE static QString letter(const QString& id, const QString& name) { return expertBadgeText(id, name); }
  // {first, second} as colours.
  Q_INVOKABLE static QVariantMap colors(const QString& id, const QString& name);
};

}  // namespace dorvane
