/*
 * Picks out the result cards that open a detail view and words the output link for a given count.
 */
#include "timeline/result_card_output.h"

#include "cards/right_sidebar_holders.h"

namespace dorvane {

QList<ResultCardDataPtr> filterInteractiveResultCards(const QList<ResultCardDataPtr>& cards) {
  QList<ResultCardDataPtr> interactive;
  for (const ResultCardDataPtr& card : cards) {
    // Null cards are dropped before their type is read; the rest keep their order.
    if (card && isSupportedResultCardDetailType(card->cardType)) interactive << card;
  }
  return interactive;
}

QString resultCardOutputLinkText(int count) { return QStringLiteral("输出结果(%1)").arg(count); }

}  // namespace dorvane
