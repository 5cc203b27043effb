/*
 * Turns picked filter keys into grouped request conditions and toggles single keys in the
 * selection.
 */
#include "cards/detail/filter_conditions.h"

#include <algorithm>

namespace dorvane {

QString filterSelectionKey(const QString& category, const QString& option) {
  return category + kSelectionKeySeparator.toString() + option;
}

FilterConditions buildFilterConditions(const QStringList& selection) {
  FilterConditions conditions;
  for (const QString& key : selection) {
    const qsizetype at = key.indexOf(kSelectionKeySeparator);
    // -1 means no separator and 0 means an empty category; both are skipped.
    if (at <= 0) continue;
    const QString category = key.left(at);
    const QString value = key.mid(at + kSelectionKeySeparator.size());
    // A linear search instead of a map keeps categories in order of first appearance.
    auto found = std::find_if(conditions.begin(), conditions.end(),
                              [&](const FilterCondition& condition) { return condition.category == category; });
    if (found == conditions.end()) {
      conditions.append(FilterCondition{category, {value}});
    } else {
      found->values.append(value);
    }
  }
  return conditions;
}

QStringList toggledFilterSelection(QStringList selection, const QString& key) {
  if (selection.contains(key)) {
    // Removes every copy, so a repeated key is fully unpicked.
    selection.removeAll(key);
  } else {
    selection.append(key);
  }
  return selection;
}

}  // namespace dorvane
