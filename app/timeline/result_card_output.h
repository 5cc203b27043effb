#pragma once

// Which result cards open a detail view, and the output link's text.
#include <QList>
#include <QString>

#include "cards/result_card_data.h"

namespace dorvane {

// "legal_consult", "contract_review", "case_search", "fact_search", "written_records", compared trimmed and
// lower-cased.
bool isSupportedResultCardDetailType(const QString& cardType);
QList<ResultCardDataPtr> filterInteractiveResultCards(const QList<ResultCardDataPtr>& cards);
// "输出结果(" + count + ")".
QString resultCardOutputLinkText(int count);

}  // namespace dorvane
