/*
 * Turns the backend's points flow into the rows the dialog shows. A flow answer is first reduced
 * to its records and total, and each record then becomes a map of display texts, with session
 * names looked up in a hash built beforehand from the engine's sessions. Missing or mistyped
 * fields lead to fallbacks. Nothing is kept between calls except the constant list of tabs.
 */
#include "account/orders/points_flow_records.h"

#include "account/orders/account_display_text.h"
#include "account/orders/record_numbers.h"

namespace dorvane {

const QList<PointsTab>& pointsTabs() {
  // The position is the tab index used by the controller and by flowTitle(), so "消耗" must stay at
  // kPointsConsumeTab.
  static const QList<PointsTab> tabs = {
      {QStringLiteral("全部"), QString()},
      {QStringLiteral("消耗"), QStringLiteral("CONSUME")},
      {QStringLiteral("获得"), QStringLiteral("EARN")},
  };
  return tabs;
}

QList<Json> parseFlowList(const Json& data) {
  QList<Json> records;
  const Json& list = member(data, "flowList");
  if (!list.is_array()) return records;
  for (const Json& element : list) {
    if (element.is_object()) records.append(element);
  }
  return records;
}

std::int64_t flowTotalCount(const Json& data, std::int64_t current) {
  return truncatedInteger(member(data, "totalCount")).value_or(current);
}

SessionNames sessionNamesOf(const QList<BorvikSessionInfo>& sessions) {
  SessionNames names;
  for (const BorvikSessionInfo& session : sessions) {
    // flowTitle() trims a record's session key as well, so both sides of the lookup agree.
    const QString id = session.sessionId.trimmed();
    const QString name = session.displayName.trimmed();
    if (!id.isEmpty() && !name.isEmpty()) names.insert(id, name);
  }
  return names;
}

QString flowTitle(const Json& record, int tabIndex, const SessionNames& names) {
  const QString changeType = textOf(member(record, "changeType"));
  const QString sessionKey = textOf(member(record, "sessionKey")).trimmed();
  const bool consume = changeType == QLatin1String("CONSUME");
  // On the consumption tab the type is not looked at, so a record there without "CONSUME" can also
  // take a session's name.
  if ((tabIndex == kPointsConsumeTab || consume) && !sessionKey.isEmpty()) {
    const QString name = names.value(sessionKey).trimmed();
    if (!name.isEmpty()) return name;
  }
  const QString remark = textOf(member(record, "remark"));
  if (!remark.isEmpty()) return remark;
  if (consume) return QStringLiteral("积分消耗");
  if (changeType == QLatin1String("EARN")) return QStringLiteral("积分获取");
  return QStringLiteral("积分变动");
}

std::int64_t flowPoints(const Json& record) { return truncatedInteger(member(record, "changePoints")).value_or(0); }

QString flowPointsText(std::int64_t points) {
  // QString::number() already writes the minus sign, so only gains need one added.
  return points > 0 ? QStringLiteral("+%1").arg(points) : QString::number(points);
}

QVariantMap flowRow(const Json& record, int tabIndex, const SessionNames& names) {
  // Read once, so the text and the gain flag come from the same truncated number.
  const std::int64_t points = flowPoints(record);
  return {
      {QStringLiteral("title"), flowTitle(record, tabIndex, names)},
      {QStringLiteral("time"), formatBackendDateTime(textOf(member(record, "createTime")))},
      {QStringLiteral("points"), flowPointsText(points)},
      {QStringLiteral("gain"), points > 0},
  };
}

}  // namespace dorvane
