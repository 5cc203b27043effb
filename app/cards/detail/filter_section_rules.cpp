/*
 * Prepares the filter facets for QML. Backend facets become nested lists and maps, a second pass
 * drops empty categories and normalises the options, and two small functions give the chip's count
 * text and the badge number.
 */
#include "cards/detail/filter_section_rules.h"

#include <QSet>
#include <QVariantMap>

#include "cards/detail/filter_conditions.h"

namespace dorvane {

QVariantList filterCategoriesToVariant(const FilterCategories& categories) {
  QVariantList list;
  for (const FilterCategory& category : categories) {
    QVariantList options;
    for (const FilterOption& option : category.options) {
      options.append(QVariantMap{{QStringLiteral("label"), option.label},
                                 {QStringLiteral("count"), option.count},
                                 {QStringLiteral("key"), filterSelectionKey(category.name, option.label)}});
    }
    list.append(QVariantMap{{QStringLiteral("name"), category.name}, {QStringLiteral("options"), options}});
  }
  return list;
}

// Accepts incomplete maps from QML: a missing label becomes an empty string and a missing count
// becomes 0.
QVariantList visibleFilterCategories(const QVariantList& categories) {
  QVariantList visible;
  for (const QVariant& value : categories) {
    const QVariantMap category = value.toMap();
    const QString name = category.value(QStringLiteral("name")).toString();
    QVariantList options;
    for (const QVariant& optionValue : category.value(QStringLiteral("options")).toList()) {
      QVariantMap option = optionValue.toMap();
      const QString label = option.value(QStringLiteral("label")).toString();
      option.insert(QStringLiteral("label"), label);
      option.insert(QStringLiteral("count"), option.value(QStringLiteral("count")).toLongLong());
      // Overwrites a key the caller gave, so the chips' keys match those that
      // buildFilterConditions splits.
      option.insert(QStringLiteral("key"), filterSelectionKey(name, label));
      options.append(option);
    }
    // Options with a count of 0 still count as options; only a category without options is
    // dropped.
    if (options.isEmpty()) continue;
    visible.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("options"), options}});
  }
  return visible;
}

QString filterChipCountText(qint64 count) {
  // The leading space is part of the text: 9 gives " (9)".
  return count > 0 ? QStringLiteral(" (%1)").arg(count) : QString();
}

int filterBadgeCount(const QStringList& selectedKeys) {
  // The set removes repeats, so the same key twice counts once.
  return int(QSet<QString>(selectedKeys.begin(), selectedKeys.end()).size());
}

}  // namespace dorvane
