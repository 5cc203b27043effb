#pragma once

// Which result cards open a detail view, and the output link's text.
#include <QList>
#include <QString>

#include "cards/result_card_data.h"

namespace dorvane {

// The cards whose type has a detail view (isSupportedResultCardDetailType).
QList<ResultCardDataPtr> filterInteractiveResultCards(const QList<ResultCardDataPtr>& cards);
// "输出结果(" + count + ")".
QString resultCardOutputLinkText(int count);

}  // namespace dorvane
