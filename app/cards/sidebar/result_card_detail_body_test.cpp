// Which panel a selected card gets and what it is handed: the type matched trimmed and lower-cased, the task
// identifiers read from the detail as text.
#include <QJSEngine>
#include <QJSValue>

#include <gtest/gtest.h>

#include "cards/sidebar/result_card_detail_body.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// One detail and the text expected under "fetch_id", the key each row is read with.
struct SidebarDetailStringCase {
  const char* name;
  QVariant detail;
  QString expected;
};

// The int 42 takes the plain text conversion and 42.0 the whole-number branch, yet both must give
// "42". The large id is 2^53 - 1, whose sixteen digits must not turn into exponent form. The text
// and list rows hold the key's own name, to show that only a map is searched.
TEST(ResultCardDetailStringTest, ReadsTheKeyOfAnObjectDetailAsTrimmedText) {
  const SidebarDetailStringCase cases[] = {
      {"text", QVariantMap{{u"fetch_id"_s, u"  f-17 "_s}}, u"f-17"_s},
      {"whole number", QVariantMap{{u"fetch_id"_s, 42}}, u"42"_s},
      {"whole number as double", QVariantMap{{u"fetch_id"_s, 42.0}}, u"42"_s},
      {"fraction", QVariantMap{{u"fetch_id"_s, 1.5}}, u"1.5"_s},
      {"large id", QVariantMap{{u"fetch_id"_s, 9007199254740991.0}}, u"9007199254740991"_s},
      {"null", QVariantMap{{u"fetch_id"_s, QVariant::fromValue(nullptr)}}, QString()},
      {"missing key", QVariantMap{{u"task_id"_s, u"t"_s}}, QString()},
      {"text detail", QVariant(u"fetch_id"_s), QString()},
      {"list detail", QVariantList{u"fetch_id"_s}, QString()},
      {"no detail", QVariant(), QString()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resultCardDetailString(c.detail, u"fetch_id"_s), c.expected) << c.name;
  }
}

// A JS object arrives as a QJSValue inside the variant and must be unwrapped before the lookup.
// The number 7 comes out as text and ' t-1 ' trimmed, as from a C++ map. A JS string is unwrapped
// too, but it is no object, so nothing is found in it.
TEST(ResultCardDetailStringTest, ReadsADetailHandedOverFromQml) {
  QJSEngine engine;
  const QJSValue detail = engine.evaluate(u"({fetch_id: 7, task_id: ' t-1 '})"_s);
  EXPECT_EQ(resultCardDetailString(QVariant::fromValue(detail), u"fetch_id"_s), u"7"_s);
  EXPECT_EQ(resultCardDetailString(QVariant::fromValue(detail), u"task_id"_s), u"t-1"_s);
  const QJSValue text = engine.evaluate(u"'fetch_id'"_s);
  EXPECT_EQ(resultCardDetailString(QVariant::fromValue(text), u"fetch_id"_s), QString());
}

// property and handed describe the single entry expected in the body's properties; rows without a
// panel leave both unset.
struct SidebarDetailBodyCase {
  const char* type;
  const char* panel;  // the end of the panel's URL; empty: no detail view
  const char* property;
  QVariant handed;
};

TEST(ResultCardDetailBodyTest, DispatchesOnTheTrimmedLowerCasedType) {
  // fetch_id is an int here, so the expected text "12" also checks the conversion. path shows that
  // the whole-detail panels get more than the identifiers.
  const QVariantMap detail{{u"fetch_id"_s, 12}, {u"task_id"_s, u"t-9"_s}, {u"path"_s, u"a.docx"_s}};
  const SidebarDetailBodyCase cases[] = {
      {"case_search", "cards/case_search/qml/CaseSearchDetailPanel.qml", "fetchId", u"12"_s},
      {"  Case_Search ", "cards/case_search/qml/CaseSearchDetailPanel.qml", "fetchId", u"12"_s},
      {"fact_search", "cards/provisions/qml/LegalProvisionDetailPanel.qml", "taskId", u"t-9"_s},
      {"legal_consult", "cards/panels/qml/LegalConsultDetailPanel.qml", "detail", detail},
      {"CONTRACT_REVIEW", "cards/panels/qml/ContractReviewDetailPanel.qml", "detail", detail},
      {"written_records", "cards/panels/qml/WrittenRecordsDetailPanel.qml", "detail", detail},
      {"weather", "", nullptr, {}},
      {"", "", nullptr, {}},
  };
  for (const auto& c : cases) {
    const ResultCardDetailBody body = resultCardDetailBody(QString::fromUtf8(c.type), detail);
    if (!*c.panel) {
      EXPECT_TRUE(body.source.isEmpty()) << c.type;
      EXPECT_TRUE(body.properties.isEmpty()) << c.type;
      continue;
    }
    EXPECT_EQ(body.source, u"qrc:/Dorvane/"_s + QString::fromUtf8(c.panel)) << c.type;
    // Comparing the whole map also fails on an extra property, which a lookup of one name would
    // miss.
    EXPECT_EQ(body.properties, (QVariantMap{{QString::fromUtf8(c.property), c.handed}})) << c.type;
  }
}

TEST(ResultCardDetailBodyTest, ACaseSearchWithoutAnIdHandsOnTheEmptyText) {
  for (const QVariant& detail : {QVariant(u"fetch-1"_s), QVariant(QVariantMap{{u"other"_s, 1}}), QVariant()}) {
    const ResultCardDetailBody body = resultCardDetailBody(u"case_search"_s, detail);
    EXPECT_FALSE(body.source.isEmpty());
    // A missing property would read as an invalid QVariant, which differs from one holding an
    // empty QString, so this also checks that fetchId is set.
    EXPECT_EQ(body.properties.value(u"fetchId"_s), QVariant(QString()));
  }
}

}  // namespace
}  // namespace dorvane
