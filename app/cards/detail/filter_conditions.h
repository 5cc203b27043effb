#pragma once

// The paged searches narrow their results by filter values the user picked. A pick is kept as a selection key,
// the category and the value joined by "__"; the keys of a search, in the order they were picked, become the
// "conditions" of its page requests: one entry per category, in order of first appearance, with its values in
// pick order.
#include <QList>
#include <QString>
#include <QStringList>

namespace dorvane {

// The separator between category and value in a selection key.
inline constexpr QStringView kSelectionKeySeparator = u"__";

// The key of one option of one category.
QString filterSelectionKey(const QString& category, const QString& option);

struct FilterCondition {
  QString category;
  QStringList values;
  friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};
using FilterConditions = QList<FilterCondition>;

// The conditions of `selection` (keys in pick order). A key without "__", or one that starts with it (no
// category), is skipped; the value is everything after the first "__", further separators included.
FilterConditions buildFilterConditions(const QStringList& selection);

// `selection` with `key` added at the end, or removed when present.
QStringList toggledFilterSelection(QStringList selection, const QString& key);

}  // namespace dorvane
