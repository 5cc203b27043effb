#pragma once

// The points flow as the backend pages it (records of points earned and spent), the dialog's tabs, and how one
// record is shown.
#include <cstdint>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "backend/json_text.h"
#include "engine_client/listing_records.h"

namespace dorvane {

// The tabs, in order: "全部" (every record), "消耗" ("CONSUME"), "获得" ("EARN").
struct PointsTab {
  QString label;
  QString changeType;  // sent as the request's "changeType"; empty for every record
};
const QList<PointsTab>& pointsTabs();
inline constexpr int kPointsConsumeTab = 1;

// The records of a flow answer's "data": the maps of its "flowList", in order; none when data is no map or that
// is no list.
QList<Json> parseFlowList(const Json& data);
// The answer's "totalCount" cut to an integer, or `current` when it has none that is a number.
std::int64_t flowTotalCount(const Json& data, std::int64_t current);

// Session id → display name, both trimmed, of the sessions that have both; a later duplicate id wins.
using SessionNames = QHash<QString, QString>;
SessionNames sessionNamesOf(const QList<BorvikSessionInfo>& sessions);

// A record's title: on the consumption tab, or for a "CONSUME" record, the name of the chat session that spent
// the points when it is known; else the remark; else "积分消耗", "积分获取" or "积分变动" by the change type.
QString flowTitle(const Json& record, int tabIndex, const SessionNames& names);
// "changePoints" cut to an integer; 0 when it is no number.
std::int64_t flowPoints(const Json& record);
// "+5" for a gain, the plain number otherwise ("0", "-3").
QString flowPointsText(std::int64_t points);

// What one row shows: "title", "time", "points" (the text) and "gain" (the points are above zero).
QVariantMap flowRow(const Json& record, int tabIndex, const SessionNames& names);

}  // namespace dorvane
