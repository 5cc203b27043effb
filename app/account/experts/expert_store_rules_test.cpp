// The expert store's filters, sorts, tag chips and grid layout, and what the cards and the avatar's badge show.
#include "account/experts/expert_store_rules.h"

#include <gtest/gtest.h>

#include "account/experts/expert_card_data.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

Expert ruleExpert(const QString& id, const QString& name, const QString& description, QStringList tags = {},
              int usedCount = 0, const QString& title = QString()) {
  Expert e;
  e.id = id;
  e.name = name;
  e.title = title;
  e.description = description;
  e.tags = std::move(tags);
  e.usedCount = usedCount;
  return e;
}

// Reducing experts to ids lets one list comparison check both which experts came back and their
// order.
QStringList ruleIds(const QList<Expert>& experts) {
  QStringList ids;
  for (const Expert& e : experts) ids.append(e.id);
  return ids;
}

// The tests lean on these exact rows: e1 and e3 share a tag and a used count of 5, which gives a
// two-hit tag filter and a sort tie; only e1 has a title; e4 has no tags. Changing or reordering a
// row shifts the expected ids below.
const QList<Expert> kRuleList{
    ruleExpert(u"e1"_s, u"Contract Reviewer"_s, u"审查买卖合同"_s, {u"合同"_s, u"民事"_s}, 5, u"合同审查官"_s),
    ruleExpert(u"e2"_s, u"劳动仲裁顾问"_s, u"handles LABOR disputes"_s, {u"劳动"_s}, 40),
    ruleExpert(u"e3"_s, u"刑事辩护"_s, u""_s, {u"刑事"_s, u"合同"_s}, 5),
    ruleExpert(u"e4"_s, u"知识产权"_s, u"商标与专利"_s, {}, 12),
};

TEST(ExpertStoreRulesTest, FilterByQueryAndTag) {
  struct Case {
    const char* label;
    QString query;
    std::optional<QString> tag;
    QStringList ids;
  };
  // 审查官 occurs only in e1's title, so a hit would mean titles are searched. 合 is merely part of
  // the tag 合同, which tells exact matching from substring matching. In the last case the tag
  // leaves e1 and e3, and only e3's name contains 刑事.
  const Case cases[] = {
      {"nothing set", u""_s, std::nullopt, {u"e1"_s, u"e2"_s, u"e3"_s, u"e4"_s}},
      {"a query of blanks filters nothing", u"   "_s, std::nullopt, {u"e1"_s, u"e2"_s, u"e3"_s, u"e4"_s}},
      {"upper-case query, lower-case name", u"CONTRACT"_s, std::nullopt, {u"e1"_s}},
      {"mixed-case query matches the description", u" labor "_s, std::nullopt, {u"e2"_s}},
      {"the title is not searched", u"审查官"_s, std::nullopt, {}},
      {"a tag filters exactly", u""_s, u"合同"_s, {u"e1"_s, u"e3"_s}},
      {"an empty tag lets all through", u""_s, u""_s, {u"e1"_s, u"e2"_s, u"e3"_s, u"e4"_s}},
      {"a tag no expert has", u""_s, u"合"_s, {}},
      {"tag and query together", u"刑事"_s, u"合同"_s, {u"e3"_s}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ruleIds(filterExperts(kRuleList, c.query, c.tag)), c.ids) << c.label;
  }
}

TEST(ExpertStoreRulesTest, SortsAndTags) {
  EXPECT_EQ(ruleIds(sortExperts(kRuleList, ExpertSort::newest)), QStringList({u"e1"_s, u"e2"_s, u"e3"_s, u"e4"_s}));
  // The counts run 40, 12, 5, 5, so the tie between e1 and e3 needs a stable sort.
  EXPECT_EQ(ruleIds(sortExperts(kRuleList, ExpertSort::hottest)), QStringList({u"e2"_s, u"e4"_s, u"e1"_s, u"e3"_s}))
      << "highest used count first; equal counts keep the backend's order";
  // e3's second tag 合同 was already met on e1, so e3 adds only 刑事.
  EXPECT_EQ(collectExpertTags(kRuleList), QStringList({u"合同"_s, u"民事"_s, u"劳动"_s, u"刑事"_s}));
  EXPECT_TRUE(collectExpertTags({}).isEmpty());
}

TEST(ExpertStoreRulesTest, GridColumnsAndCardWidths) {
  struct Case {
    double width;
    int columns;
    double cardWidth;
  };
  // Gaps come off the width before it is shared out: 664 gives ⌊676 / 332⌋ = 2 columns of (664 -
  // 12) / 2 = 326, and 1000 gives 3 columns of (1000 - 24) / 3.
  const Case cases[] = {{0, 1, 0}, {331, 1, 331}, {332, 1, 332}, {664, 2, 326}, {1000, 3, 976.0 / 3}, {1340, 4, 326}};
  for (const Case& c : cases) {
    EXPECT_EQ(expertGridColumns(c.width), c.columns) << c.width;
    EXPECT_DOUBLE_EQ(expertGridCardWidth(c.width), c.cardWidth) << c.width;
  }
}

TEST(ExpertCardDataTest, BadgeLetters) {
  struct Case {
    QString id;
    QString name;
    QString letter;
  };
  // A blank name falls back to the id, and a blank id to E. 𠮷 takes two UTF-16 units, so cutting
  // the name after one QChar would leave half a character.
  const Case cases[] = {
      {u"abc"_s, u"  "_s, u"A"_s},       {u"e1"_s, u" 张律师"_s, u"张"_s}, {u" "_s, u""_s, u"E"_s},
      {u"x"_s, u"𠮷田"_s, u"𠮷"_s},     {u"x"_s, u"lawyer"_s, u"L"_s},
  };
  for (const Case& c : cases) EXPECT_EQ(expertBadgeText(c.id, c.name), c.letter) << c.id.toStdString();
}

TEST(ExpertCardDataTest, BadgeColoursFollowIdAndNameAsStored) {
  const auto& palette = expertBadgePalette();
  // Fatal on purpose: the lines below index the palette up to 7.
  ASSERT_EQ(palette.size(), 8u);
  EXPECT_EQ(palette[0].first, QColor(u"#E53935"_s));
  EXPECT_EQ(palette[7].second, QColor(u"#EC407A"_s));
  // "a|" hashes to 3131 (index 3), "e-1|合同专家" to index 2, "|" to 124 (index 4).
  EXPECT_EQ(expertBadgeColors(u"a"_s, u""_s), (ExpertBadgeColors{QColor(u"#00897B"_s), QColor(u"#26A69A"_s)}));
  EXPECT_EQ(expertBadgeColors(u"e-1"_s, u"合同专家"_s), palette[2]);
  // With 8 entries the index is the remainder: 3131 = 97 × 31 + 124 leaves 3, and 124 leaves 4.
  EXPECT_EQ(expertBadgeColors(u""_s, u""_s), palette[4]);
  EXPECT_NE(expertBadgeColors(u"a "_s, u""_s), expertBadgeColors(u"a"_s, u""_s)) << "not trimmed";
  EXPECT_EQ(expertBadgeColors(u"e-1"_s, u"合同专家"_s), expertBadgeColors(u"e-1"_s, u"合同专家"_s));
}

TEST(ExpertCardDataTest, DescriptionAndLineLimit) {
  EXPECT_EQ(expertCardDescription(u"  \n "_s), u"（暂无描述）"_s);
  EXPECT_EQ(expertCardDescription(u" 审查合同 "_s), u"审查合同"_s);
  EXPECT_EQ(expertCardDescriptionLines(kRuleList[0]), 2) << "with a title the name takes a line";
  EXPECT_EQ(expertCardDescriptionLines(kRuleList[1]), 4);
}

}  // namespace
}  // namespace dorvane
