#include "account/experts/expert_store_rules.h"

#include <algorithm>
#include <cmath>

#include <QSet>

namespace dorvane {

QStringList collectExpertTags(const QList<Expert>& experts) {
  QStringList tags;
  QSet<QString> seen;
  for (const Expert& expert : experts) {
    for (const QString& tag : expert.tags) {
      if (seen.contains(tag)) continue;
      seen.insert(tag);
      tags.append(tag);
    }
  }
  return tags;
}

QList<Expert> filterExperts(const QList<Expert>& experts, const QString& query, const std::optional<QString>& tag) {
  const QString q = query.trimmed().toLower();
  const bool anyTag = !tag || tag->isEmpty();
  QList<Expert> passing;
  for (const Expert& expert : experts) {
    if (!anyTag && !expert.tags.contains(*tag)) continue;
    if (!q.isEmpty() && !expert.name.toLower().contains(q) && !expert.description.toLower().contains(q)) continue;
    passing.append(expert);
  }
  return passing;
}

QList<Expert> sortExperts(const QList<Expert>& experts, ExpertSort sort) {
  if (sort == ExpertSort::newest) return experts;
  QList<Expert> sorted = experts;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Expert& a, const Expert& b) { return a.usedCount > b.usedCount; });
  return sorted;
}

int expertGridColumns(double availableWidth) {
  if (!(availableWidth >= 332)) return 1;
  return std::max(1, static_cast<int>(std::floor((availableWidth + kExpertCardSpacing) / 332)));
}

double expertGridCardWidth(double availableWidth) {
  const int columns = expertGridColumns(availableWidth);
  return (availableWidth - kExpertCardSpacing * (columns - 1)) / columns;
}

}  // namespace dorvane
