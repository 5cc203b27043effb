#pragma once

// Which type panel shows a selected card's detail, and what it is handed.
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace dorvane {

// The text under `key` of an object detail, trimmed (a number in its decimal form); empty when the detail is not
// an object or holds nothing (or null) there.
QString resultCardDetailString(const QVariant& detail, const QString& key);

// The body of the detail panel for a card: the panel's QML file and its properties (the services are added by the
// view). An empty source means the type has no detail view.
struct ResultCardDetailBody {
  QString source;
  QVariantMap properties;
};
ResultCardDetailBody resultCardDetailBody(const QString& cardType, const QVariant& detail);

}  // namespace dorvane
