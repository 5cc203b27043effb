#pragma once

// Which of a session's result cards count as viewable.
#include <QList>

#include "cards/result_card_data.h"

namespace dorvane {

// The cards whose type has a detail view, order kept.
QList<ResultCardDataPtr> filterInteractiveResultCards(const QList<ResultCardDataPtr>& cards);
// The same without the written-records cards (they open a file, not a panel): what the catalog lists.
QList<ResultCardDataPtr> filterAuditSearchCards(const QList<ResultCardDataPtr>& cards);

}  // namespace dorvane
