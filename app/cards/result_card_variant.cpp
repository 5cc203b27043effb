/*
 * Carries cards from C++ to QML as plain maps and gets the id back from whatever QML passes in
 * return. The label, icon and interactive flag are worked out from the type at each conversion, so
 * the maps are snapshots that do not follow later changes.
 */
#include "cards/result_card_variant.h"

#include <QJSValue>

#include "cards/result_card_type_meta.h"

namespace dorvane {

QVariantMap resultCardToVariant(const ResultCardDataPtr& card) {
  if (!card) return {};
  const ResultCardTypeMeta meta = resolveResultCardTypeMeta(card->cardType);
  return {{QStringLiteral("id"), card->id},
          {QStringLiteral("cardType"), card->cardType},
          {QStringLiteral("title"), card->title},
          {QStringLiteral("summary"), card->summary},
          {QStringLiteral("detail"), card->detail},
          {QStringLiteral("toolCallId"), card->toolCallId.value_or(QString())},
          {QStringLiteral("label"), meta.label},
          {QStringLiteral("icon"), meta.icon},
          {QStringLiteral("displayTitle"), card->title.isEmpty() ? meta.label : card->title},
          {QStringLiteral("interactive"), isSupportedResultCardDetailType(card->cardType)}};
}

QVariantList resultCardsToVariantList(const QList<ResultCardDataPtr>& cards) {
  QVariantList list;
  list.reserve(cards.size());
  for (const ResultCardDataPtr& card : cards) list.append(resultCardToVariant(card));
  return list;
}

QString resultCardIdOf(const QVariant& cardOrId) {
  if (cardOrId.metaType().id() == QMetaType::QString) return cardOrId.toString();
  // QML can hand over a JavaScript value still wrapped in a QJSValue, so it is unpacked by its own
  // rules before the general map conversion.
  if (cardOrId.metaType() == QMetaType::fromType<QJSValue>()) {
    const QJSValue value = cardOrId.value<QJSValue>();
    if (value.isString()) return value.toString();
    // Null, undefined, a number or an object whose "id" is not a string all end in the empty text.
    const QJSValue id = value.isObject() ? value.property(QStringLiteral("id")) : QJSValue();
    return id.isString() ? id.toString() : QString();
  }
  if (cardOrId.canConvert<QVariantMap>()) return cardOrId.toMap().value(QStringLiteral("id")).toString();
  return QString();
}

}  // namespace dorvane
