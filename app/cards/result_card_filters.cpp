/*
 * Sifts card lists by type into new lists, leaving the input untouched and dropping null entries.
 */
#include "cards/result_card_filters.h"

#include "cards/result_card_type_meta.h"

namespace dorvane {

QList<ResultCardDataPtr> filterInteractiveResultCards(const QList<ResultCardDataPtr>& cards) {
  QList<ResultCardDataPtr> kept;
  for (const ResultCardDataPtr& card : cards) {
    // The null check stands first because the type test reads through the pointer.
    if (card && isSupportedResultCardDetailType(card->cardType)) kept << card;
  }
  return kept;
}

QList<ResultCardDataPtr> filterAuditSearchCards(const QList<ResultCardDataPtr>& cards) {
  QList<ResultCardDataPtr> kept;
  for (const ResultCardDataPtr& card : cards) {
    if (card && isSupportedResultCardDetailType(card->cardType) && !isWrittenRecordsCardType(card->cardType)) {
      kept << card;
    }
  }
  return kept;
}

}  // namespace dorvane
