#pragma once

// The expert store's rules, free of any screen: which experts a query and a tag let through, the two sort
// orders, the tag chips and how the card grid lays out.
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "account/experts/expert.h"

namespace dorvane {

enum class ExpertSort { newest = 0, hottest = 1 };

// Every tag of every expert, each once, in the order first met.
QStringList collectExpertTags(const QList<Expert>& experts);
// Experts whose tags hold the selected tag exactly (none or "" lets all through) and whose lower-cased name or
// description contains the trimmed, lower-cased query; in list order.
QList<Expert> filterExperts(const QList<Expert>& experts, const QString& query, const std::optional<QString>& tag);
// newest: the list as given; hottest: highest used count first (equal counts keep their order).
QList<Expert> sortExperts(const QList<Expert>& experts, ExpertSort sort);

// The card grid: ⌊(width + 12) / 332⌋ columns from a width of 332 on, else 1; cards 12 apart.
inline constexpr double kExpertCardSpacing = 12;
inline constexpr double kExpertCardHeight = 148;
int expertGridColumns(double availableWidth);
double expertGridCardWidth(double availableWidth);

// For QML: ExpertStoreRules.gridColumns(width), ExpertStoreRules.cardWidth(width).
class ExpertStoreRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE static int gridColumns(double width) { return expertGridColumns(width); }
  Q_INVOKABLE static double cardWidth(double width) { return expertGridCardWidth(width); }
};

}  // namespace dorvane
