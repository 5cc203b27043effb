/*
 * Checks what the rest of the application derives from a card's type: its label and icon, its
 * place in the filtered lists and its QML map. The type strings vary in case and outer white
 * space, so that each consumer is shown to normalise them. Cards are built by hand with cardOf(),
 * without the parser.
 */
#include "cards/result_card_type_meta.h"

#include <gtest/gtest.h>

#include <QSet>

#include "cards/result_card_filters.h"
#include "cards/result_card_variant.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Fields not set here, such as the summary and the tool call id, keep their defaults.
ResultCardDataPtr cardOf(const QString& id, const QString& type, const QString& title = QString()) {
  auto card = std::make_shared<ResultCardData>();
  card->id = id;
  card->cardType = type;
  card->title = title;
  return card;
}

TEST(ResultCardTypeMetaTest, EachTypeHasItsLabelAndOneDistinctIcon) {
  struct Case {
    const char* type;
    const char16_t* label;
    int icon;
    bool detail;
  };
  const Case cases[] = {
      {"written_records", u"文书已生成", 0xE6A8, true}, {" Legal_Consult ", u"法律咨询已生成", 0xE6BE, true},
      {"CASE_SEARCH", u"类案检索", 0xE6BF, true},       {"contract_review", u"合同智审结果", 0xE6C2, true},
      {"fact_search\n", u"法条检索完成", 0xE6C1, true},  {"memo", u"技能结果", 0xE6C4, false},
      {"case search", u"技能结果", 0xE6C4, false},      {"", u"技能结果", 0xE6C4, false},
  };
  QSet<int> icons;
  for (const Case& c : cases) {
    const QString type = QString::fromLatin1(c.type);
    SCOPED_TRACE(c.type);
    const ResultCardTypeMeta meta = resolveResultCardTypeMeta(type);
    EXPECT_EQ(meta.label, QString::fromUtf16(c.label));
    EXPECT_EQ(meta.icon, c.icon);
    EXPECT_EQ(meta.color.rgba(), 0xFF3F59FFu);
    EXPECT_EQ(isSupportedResultCardDetailType(type), c.detail);
    icons.insert(meta.icon);
  }
  // Eight rows leave six icons: one for each of the five known types, and one shared by "memo",
  // "case search" and the empty type.
  EXPECT_EQ(icons.size(), 6);
}

// "memo" (2) falls out of both lists as an unknown type. " Written_Records " (3) stays in the
// first and is missing from the second, in spite of its capitals and spaces; the order of the
// input is kept.
TEST(ResultCardFiltersTest, CatalogLeavesOutWrittenRecordsButTheCountKeepsThem) {
  const QList<ResultCardDataPtr> cards{cardOf("1", "case_search"), cardOf("2", "memo"),
                                       cardOf("3", " Written_Records "), cardOf("4", "legal_consult"),
                                       cardOf("5", "contract_review"), cardOf("6", "fact_search")};
  const auto ids = [](const QList<ResultCardDataPtr>& list) {
    QStringList result;
    for (const ResultCardDataPtr& card : list) result << card->id;
    return result;
  };
  EXPECT_EQ(ids(filterInteractiveResultCards(cards)), (QStringList{"1", "3", "4", "5", "6"}));
  EXPECT_EQ(ids(filterAuditSearchCards(cards)), (QStringList{"1", "4", "5", "6"}));
  EXPECT_TRUE(filterInteractiveResultCards({cardOf("a", "memo"), cardOf("b", "x")}).isEmpty());
}

TEST(ResultCardVariantTest, TheQmlFormCarriesTheDisplayFields) {
  auto card = std::make_shared<ResultCardData>();
  card->id = QStringLiteral("c-1");
  card->cardType = QStringLiteral("memo");
  card->summary = QStringLiteral("s");
  card->detail = QVariantList{1};
  const QVariantMap form = resultCardToVariant(card);
  EXPECT_EQ(form.value("id"), QVariant(QStringLiteral("c-1")));
  EXPECT_EQ(form.value("displayTitle"), QVariant(QStringLiteral("技能结果"))) << "an empty title shows the label";
  EXPECT_EQ(form.value("icon").toInt(), 0xE6C4);
  EXPECT_EQ(form.value("interactive"), QVariant(false));
  // A card without a tool call id gives an empty text and not an invalid value, so the key can be
  // read as a string.
  EXPECT_EQ(form.value("toolCallId"), QVariant(QString()));
  EXPECT_EQ(form.value("detail"), QVariant(QVariantList{1}));
  EXPECT_EQ(resultCardToVariant(cardOf("x", "case_search", "T")).value("displayTitle"), QVariant(QStringLiteral("T")));
  EXPECT_TRUE(resultCardToVariant(nullptr).isEmpty());
  // An id is accepted in both forms, the whole card map or the bare text, and an invalid value
  // gives the empty text.
  EXPECT_EQ(resultCardIdOf(form), QStringLiteral("c-1"));
  EXPECT_EQ(resultCardIdOf(QStringLiteral("c-2")), QStringLiteral("c-2"));
  EXPECT_EQ(resultCardIdOf(QVariant()), QString());
}

}  // namespace
}  // namespace dorvane
