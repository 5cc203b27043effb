#pragma once

// The QML form of a result card: a map with "id", "cardType", "title", "summary", "detail" (the decoded value),
// "toolCallId" (empty when none), "label" (the type's label), "icon" (its glyph code point), "displayTitle" (the
// title, else the label) and "interactive" (the type has a detail view). A null card is an empty map.
#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include "cards/result_card_data.h"

namespace dorvane {

QVariantMap resultCardToVariant(const ResultCardDataPtr& card);
QVariantList resultCardsToVariantList(const QList<ResultCardDataPtr>& cards);
// The card's id in a QML card map (or the text itself when given an id); empty when none.
QString resultCardIdOf(const QVariant& cardOrId);

}  // namespace dorvane
