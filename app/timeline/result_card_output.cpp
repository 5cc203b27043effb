#include "timeline/result_card_output.h"

namespace dorvane {

bool isSupportedResultCardDetailType(const QString& cardType) {
  static const QStringList kTypes = {QStringLiteral("legal_consult"), QStringLiteral("contract_review"),
                                     QStringLiteral("case_search"), QStringLiteral("fact_search"),
                                     QStringLiteral("written_records")};
  return kTypes.contains(cardType.trimmed().toLower());
}

QList<ResultCardDataPtr> filterInteractiveResultCards(const QList<ResultCardDataPtr>& cards) {
  QList<ResultCardDataPtr> interactive;
  for (const ResultCardDataPtr& card : cards) {
    if (card && isSupportedResultCardDetailType(card->cardType)) interactive << card;
  }
  return interactive;
}

QString resultCardOutputLinkText(int count) { return QStringLiteral("输出结果(%1)").arg(count); }

}  // namespace dorvane
