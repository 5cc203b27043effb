#pragma once

// What the filter section above a paged result list shows: the categories that have options, each option as a
// chip with its selection key and its count text, and the number of picked keys on the header's badge. The
// section only shows; its panel keeps the selection and decides what a tap means.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "cards/detail/result_card_detail_records.h"

namespace dorvane {

// The QML form of a page's facets: [{name, options: [{label, count, key}]}], in the backend's order.
QVariantList filterCategoriesToVariant(const FilterCategories& categories);

// The categories of `categories` (the QML form above; keys may be missing) that have options, every option's key
// built from its category's name and its label.
QVariantList visibleFilterCategories(const QVariantList& categories);
// What follows a chip's label: " (count)" for a count above 0, else nothing.
QString filterChipCountText(qint64 count);
// The number on the header's badge: the distinct picked keys (0: no badge).
int filterBadgeCount(const QStringList& selectedKeys);

class ResultCardFilterRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE QVariantList visibleCategories(const QVariantList& categories) const {
    return visibleFilterCategories(categories);
  }
  Q_INVOKABLE QString countText(qint64 count) const { return filterChipCountText(count); }
  Q_INVOKABLE int badgeCount(const QStringList& selectedKeys) const { return filterBadgeCount(selectedKeys); }
};

}  // namespace dorvane
