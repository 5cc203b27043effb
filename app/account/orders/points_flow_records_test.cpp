/*
 * Checks how points flow answers are read and shown, using JSON literals and no backend. Most
 * tests run tables of cases whose names or values are printed when one fails. They cover the
 * fallbacks as much as the regular path: absent fields, wrong types, blank names and fractions.
 */
#include "account/orders/points_flow_records.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/scoped_time_zone.h"

namespace dorvane {
namespace {

BorvikSessionInfo sessionInfo(const char* id, const char* name) {
  BorvikSessionInfo info;
  info.sessionId = QString::fromUtf8(id);
  info.displayName = QString::fromUtf8(name);
  return info;
}

TEST(PointsFlowRecordsTest, TabsSendTheirChangeTypes) {
  ASSERT_EQ(pointsTabs().size(), 3);
  EXPECT_EQ(pointsTabs()[0].label, QStringLiteral("全部"));
  EXPECT_EQ(pointsTabs()[0].changeType, QString());
  EXPECT_EQ(pointsTabs()[1].label, QStringLiteral("消耗"));
  EXPECT_EQ(pointsTabs()[1].changeType, QStringLiteral("CONSUME"));
  EXPECT_EQ(pointsTabs()[2].label, QStringLiteral("获得"));
  EXPECT_EQ(pointsTabs()[2].changeType, QStringLiteral("EARN"));
}

TEST(PointsFlowRecordsTest, SessionNamesAreTrimmedAndNeedBothParts) {
  // Only two of the five sessions count: "s2" has a blank name and one has no id. "s3" comes twice
  // and keeps the second name.
  const SessionNames names = sessionNamesOf({sessionInfo(" s1 ", " 合同审查 "), sessionInfo("s2", "  "), sessionInfo("", "无编号"),
                                             sessionInfo("s3", "第一次"), sessionInfo("s3", "第二次")});
  EXPECT_EQ(names, (SessionNames{{QStringLiteral("s1"), QStringLiteral("合同审查")},
                                 {QStringLiteral("s3"), QStringLiteral("第二次")}}));
}

TEST(PointsFlowRecordsTest, TitlesPreferTheSessionNameThenTheRemarkThenTheChangeType) {
  // The blank name cannot come from sessionNamesOf(), which leaves such sessions out. It is put in
  // by hand to reach the check in flowTitle() itself.
  const SessionNames names{{QStringLiteral("s1"), QStringLiteral("合同审查")}, {QStringLiteral("blank"), QStringLiteral(" ")}};
  struct Case {
    const char* name;
    Json record;
    int tab;
    const char* title;
  };
  // The same earning with session "s1" appears on all three tabs and takes the session's name only
  // on tab 1; on tabs 0 and 2 its remark is shown.
  const Case cases[] = {
      {"a consumption of a known session",
       {{"changeType", "CONSUME"}, {"sessionKey", " s1 "}, {"remark", "对话消耗"}}, 0, "合同审查"},
      {"any type on the consumption tab", {{"changeType", "EARN"}, {"sessionKey", "s1"}, {"remark", "奖励"}}, 1,
       "合同审查"},
      {"an earning on the all tab", {{"changeType", "EARN"}, {"sessionKey", "s1"}, {"remark", "奖励"}}, 0, "奖励"},
      {"an earning on the earnings tab", {{"changeType", "EARN"}, {"sessionKey", "s1"}, {"remark", "奖励"}}, 2,
       "奖励"},
      {"a session no longer listed", {{"changeType", "CONSUME"}, {"sessionKey", "gone"}, {"remark", "对话消耗"}}, 1,
       "对话消耗"},
      {"a blank session name", {{"changeType", "CONSUME"}, {"sessionKey", "blank"}}, 0, "积分消耗"},
      {"no remark: consumption", {{"changeType", "CONSUME"}, {"sessionKey", "gone"}}, 1, "积分消耗"},
      {"no remark: earning", {{"changeType", "EARN"}, {"remark", ""}}, 0, "积分获取"},
      {"no type", {{"changePoints", 3}}, 0, "积分变动"},
      {"another type", {{"changeType", "REFUND"}}, 0, "积分变动"},
      {"a numeric session key", {{"changeType", "CONSUME"}, {"sessionKey", 7}}, 0, "积分消耗"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flowTitle(c.record, c.tab, names), QString::fromUtf8(c.title)) << c.name;
  }
}

TEST(PointsFlowRecordsTest, PointsAreWholeAndGainsCarryAPlus) {
  struct Case {
    Json change;
    const char* text;
    bool gain;
  };
  // Fractions are cut towards zero, so 2.9 gives "+2" and -2.9 gives "-2". The gain is judged
  // after the cut, which is why 0.4 is none. A number in quotes counts as no number and gives 0.
  const Case cases[] = {
      {5, "+5", true}, {0, "0", false}, {-3, "-3", false}, {nullptr, "0", false},
      {2.9, "+2", true}, {-2.9, "-2", false}, {0.4, "0", false}, {"5", "0", false},
  };
  for (const Case& c : cases) {
    // A null case stands for a record that lacks the field, not for one whose field is null.
    const Json record = c.change.is_null() ? Json::object() : Json{{"changePoints", c.change}};
    const QVariantMap row = flowRow(record, 0, {});
    EXPECT_EQ(row.value("points"), QString::fromLatin1(c.text)) << c.change.dump();
    EXPECT_EQ(row.value("gain"), c.gain) << c.change.dump();
  }
}

TEST(PointsFlowRecordsTest, RowsShowTheLocalTime) {
  // The expected text depends on the local zone, so it is fixed for this test. Shanghai is eight
  // hours ahead of UTC, which makes 02:04:05Z 10:04:05.
  const borvik::testing::ScopedTimeZone zone("Asia/Shanghai");
  EXPECT_EQ(flowRow({{"createTime", "2025-03-01T02:04:05Z"}}, 0, {}).value("time"),
            QStringLiteral("2025-03-01 10:04:05"));
  EXPECT_EQ(flowRow(Json::object(), 0, {}).value("time"), QStringLiteral("-"));
}

TEST(PointsFlowRecordsTest, PagesReadTheirRecordsAndKeepTheTotalWithoutOne) {
  const Json a = {{"remark", "a"}};
  // The string and the null in the list are skipped and the two maps keep their order. The total
  // 12.7 is cut to 12.
  const Json data = {{"flowList", {a, "x", nullptr, a}}, {"totalCount", 12.7}};
  EXPECT_EQ(parseFlowList(data), (QList<Json>{a, a}));
  EXPECT_EQ(flowTotalCount(data, 3), 12);
  // These nested braces build a map, not a list with one map in it, so "flowList" has the wrong
  // type and gives no records.
  EXPECT_TRUE(parseFlowList({{"flowList", {{"remark", "a"}}}}).isEmpty());
  EXPECT_TRUE(parseFlowList(Json::array({a})).isEmpty());
  EXPECT_EQ(flowTotalCount({{"flowList", Json::array()}}, 25), 25);
  // A total written as a string is not converted, so the current 25 is kept.
  EXPECT_EQ(flowTotalCount({{"totalCount", "4"}}, 25), 25);
  EXPECT_EQ(flowTotalCount(nullptr, 0), 0);
}

}  // namespace
}  // namespace dorvane
