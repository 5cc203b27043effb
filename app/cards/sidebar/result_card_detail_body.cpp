/*
 * Picks the QML panel for a result card from its type and builds the properties the panel is
 * handed. The two search types get only an identifier, read from the detail as text; the others
 * get the whole detail. A detail may arrive as a plain value or wrapped in a JS value, so both
 * ways unwrap it before use.
 */
#include "cards/sidebar/result_card_detail_body.h"

#include <QJSValue>

namespace dorvane {

namespace {

// QML hands a card's detail over as a JS value; C++ callers as a map.
QVariantMap detailBodyObject(const QVariant& detail, bool* isObject) {
  QVariant value = detail;
  if (value.metaType() == QMetaType::fromType<QJSValue>()) value = value.value<QJSValue>().toVariant();
  *isObject = value.metaType() == QMetaType::fromType<QVariantMap>();
  // A text, a list or an invalid value gives an empty map, so a caller can look up a key without
  // checking the flag.
  return *isObject ? value.toMap() : QVariantMap();
}

QString detailBodyText(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = value.toDouble();
      // Whole numbers as integers, as JSON wrote them ("fetch_id": 42 is "42", not "42.0").
      if (number == static_cast<double>(static_cast<qint64>(number))) return QString::number(static_cast<qint64>(number));
      // 17 significant digits are enough to tell any two doubles apart; 1.5 still prints as "1.5".
      return QString::number(number, 'g', 17);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
      return QString();
    default:
      return value.toString();
  }
}

QString detailPanelUrl(const char* relative) {
  return QStringLiteral("qrc:/Dorvane/cards/") + QLatin1String(relative);
}

}  // namespace

QString resultCardDetailString(const QVariant& detail, const QString& key) {
  bool isObject = false;
  const QVariantMap object = detailBodyObject(detail, &isObject);
  const auto it = object.constFind(key);
  if (it == object.constEnd() || it->isNull() || !it->isValid()) return QString();
  return detailBodyText(*it).trimmed();
}

ResultCardDetailBody resultCardDetailBody(const QString& cardType, const QVariant& detail) {
  const QString type = cardType.trimmed().toLower();
  // Unwraps a JS value but keeps any other detail as it is, even one that is not an object. It
  // runs only for the types that hand the whole detail on.
  const auto whole = [&] {
    QVariant value = detail;
    if (value.metaType() == QMetaType::fromType<QJSValue>()) value = value.value<QJSValue>().toVariant();
    return value;
  };
  if (type == QLatin1String("legal_consult")) {
    return {detailPanelUrl("panels/qml/LegalConsultDetailPanel.qml"), {{QStringLiteral("detail"), whole()}}};
  }
  if (type == QLatin1String("contract_review")) {
    return {detailPanelUrl("panels/qml/ContractReviewDetailPanel.qml"), {{QStringLiteral("detail"), whole()}}};
  }
  // The panel is chosen even when the identifier comes out empty; it is then handed the empty
  // text.
  if (type == QLatin1String("case_search")) {
    return {detailPanelUrl("case_search/qml/CaseSearchDetailPanel.qml"),
            {{QStringLiteral("fetchId"), resultCardDetailString(detail, QStringLiteral("fetch_id"))}}};
  }
  if (type == QLatin1String("fact_search")) {
    return {detailPanelUrl("provisions/qml/LegalProvisionDetailPanel.qml"),
            {{QStringLiteral("taskId"), resultCardDetailString(detail, QStringLiteral("task_id"))}}};
  }
  if (type == QLatin1String("written_records")) {
    return {detailPanelUrl("panels/qml/WrittenRecordsDetailPanel.qml"), {{QStringLiteral("detail"), whole()}}};
  }
  return {};
}

}  // namespace dorvane
