// The case record's stored forms: its JSON object, the older list in the preferences and the microsecond times.
#include "cases/case_info.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// The 123 milliseconds make a fallback that was cut to whole seconds compare unequal.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'767'600'000'123);

QJsonObject parsedObject(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(CaseInfoTest, FromJsonReadsTextsListsAndTimesLeniently) {
  const CaseInfo info = CaseInfo::fromJson(
      parsedObject(R"({"id":7,"name":null,"tags":[" a ","",3],"createdAt":1000})"), kNow);
  // A number is read as its decimal text, so 7 becomes "7"; the null name and the absent
  // workspaceDir both give "".
  EXPECT_EQ(info.id, "7");
  EXPECT_EQ(info.name, "");
  EXPECT_EQ(info.workspaceDir, "");
  // " a " is trimmed to "a", "" is dropped and the number 3 becomes "3".
  EXPECT_EQ(info.tags, (QStringList{"a", "3"}));
  EXPECT_EQ(info.createdAt.micros(), 1'000'000);
  EXPECT_EQ(info.createdAt.toLocal(), QDateTime::fromMSecsSinceEpoch(1000));
  // The missing "updatedAt" takes the creation time just read (1000 ms), not kNow.
  EXPECT_EQ(info.updatedAt, info.createdAt);
  EXPECT_TRUE(info.sessionIds.isEmpty());
}

TEST(CaseInfoTest, FromJsonKeepsTextsUntrimmedAndSessionsTrimmed) {
  const CaseInfo info = CaseInfo::fromJson(
      parsedObject(R"({"id":" c ","name":" n ","workspaceDir":" /w ","sessionIds":[" s1 ","  ","s2"],"tags":"x"})"),
      kNow);
  EXPECT_EQ(info.id, " c ");
  EXPECT_EQ(info.name, " n ");
  EXPECT_EQ(info.workspaceDir, " /w ");
  EXPECT_EQ(info.sessionIds, (QStringList{"s1", "s2"}));
  EXPECT_TRUE(info.tags.isEmpty()) << "a text is not a list";
}

TEST(CaseInfoTest, FromJsonFallsBackForTimesThatAreNoIntegers) {
  struct Case {
    const char* json;
    qint64 createdMsecs;
    qint64 updatedMsecs;
  };
  const qint64 now = kNow.toMSecsSinceEpoch();
  // "updatedAt" falls back to the creation time after that has had its own fallback, so two
  // unusable times both end as now. In the third row 1.5 is no integer and creation becomes now,
  // yet the valid 2000 stays although it is earlier: the two times are not put in order. -1 is an
  // integer like any other and does not count as missing.
  const Case cases[] = {
      {R"({"id":"c","createdAt":"1000"})", now, now},
      {R"({"id":"c"})", now, now},
      {R"({"id":"c","createdAt":1.5,"updatedAt":2000})", now, 2000},
      {R"({"id":"c","createdAt":1000,"updatedAt":"2000"})", 1000, 1000},
      {R"({"id":"c","createdAt":-1,"updatedAt":3000})", -1, 3000},
  };
  for (const Case& c : cases) {
    const CaseInfo info = CaseInfo::fromJson(parsedObject(c.json), kNow);
    EXPECT_EQ(info.createdAt.msecs(), c.createdMsecs) << c.json;
    EXPECT_EQ(info.updatedAt.msecs(), c.updatedMsecs) << c.json;
  }
}

TEST(CaseInfoTest, DecodeListKeepsObjectsWithIdsInOrderAndFailsAsAWhole) {
  struct Case {
    const char* text;
    QStringList ids;
  };
  // Repeated ids are kept, as "b", "a", "b" shows. In the last row 1e300 is out of range and takes
  // the valid "a" down with it.
  const Case cases[] = {
      {"", {}},
      {"  \n ", {}},
      {R"({"id":"c"})", {}},
      {R"([1, {"id":""}, {"id":"c"}])", {"c"}},
      {R"([{"id":"b"}, "x", null, {"id":"a"}, {"id":"b"}])", {"b", "a", "b"}},
      {"[{\"id\":\"c\"", {}},
      {"not json", {}},
      {R"([{"id":"a"}, {"id":"b","createdAt":1e300}])", {}},
  };
  for (const Case& c : cases) {
    QStringList ids;
    for (const CaseInfo& info : CaseInfo::decodeList(QString::fromUtf8(c.text), kNow)) ids.append(info.id);
    EXPECT_EQ(ids, c.ids) << c.text;
  }
}

TEST(CaseInfoTest, ToJsonWritesTheSevenKeysInOrderWithMillisecondsRoundedDown) {
  const CaseInfo info{.id = "case_1",
                      .name = "合同纠纷",
                      .workspaceDir = "/w/1",
                      .tags = {"民事"},
                      .createdAt = CaseTime::fromMicros(-1),
                      .updatedAt = CaseTime::fromMicros(1'999),
                      .sessionIds = {"s1", "s2"}};
  // Comparing the text, not a parsed object, is what checks the key order, since QJsonObject keeps
  // its keys sorted.
  EXPECT_EQ(info.toJson().toStdString(),
            R"({"id":"case_1","name":"合同纠纷","workspaceDir":"/w/1","tags":["民事"],"createdAt":-1,"updatedAt":1,)"
            R"("sessionIds":["s1","s2"]})");
}

TEST(CaseInfoTest, CaseTimesKeepMicrosecondsAndStoreWholeMillisecondsRoundedDown) {
  struct Case {
    qint64 micros;
    qint64 msecs;
  };
  // The negative values tell rounding down from plain division: -1001 / 1000 would give -1, but -2
  // is expected, while -1000 is exact and stays -1.
  const Case cases[] = {{-1, -1},  {-1000, -1}, {-1001, -2}, {0, 0},
                        {999, 0}, {1000, 1},   {1'767'600'000'123'456, 1'767'600'000'123}};
  for (const Case& c : cases) {
    const CaseTime time = CaseTime::fromMicros(c.micros);
    EXPECT_EQ(time.micros(), c.micros);
    EXPECT_EQ(time.msecs(), c.msecs) << c.micros;
    EXPECT_EQ(time.toLocal().toMSecsSinceEpoch(), c.msecs) << c.micros;
    EXPECT_EQ(time.toLocal().timeSpec(), Qt::LocalTime);
  }
  // Both are 0 in milliseconds, so an order based on msecs() would call them equal.
  EXPECT_LT(CaseTime::fromMicros(1), CaseTime::fromMicros(2)) << "the order sees microseconds";
  EXPECT_EQ(CaseTime(kNow).micros(), kNow.toMSecsSinceEpoch() * 1000);
}

TEST(CaseInfoTest, AJsonRoundTripKeepsTheCaseToTheMillisecond) {
  // The times are whole milliseconds because equality compares microseconds, which the JSON form
  // would cut off.
  const CaseInfo info{.id = "case_9",
                      .name = "劳动仲裁",
                      .workspaceDir = "/w/9",
                      .tags = {"a", "b"},
                      .createdAt = CaseTime::fromMsecs(1'700'000'000'000),
                      .updatedAt = CaseTime::fromMsecs(1'700'000'000'500),
                      .sessionIds = {"s"}};
  // toJson() writes a single object and decodeList() takes only an array, hence the brackets.
  const QString text = QString::fromUtf8("[" + info.toJson() + "]");
  EXPECT_EQ(CaseInfo::decodeList(text, kNow), QList<CaseInfo>{info});
}

}  // namespace
}  // namespace dorvane
