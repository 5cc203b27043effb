/*
 * Checks the text builders of the case and provision cards, and the provision badge colours,
 * against literal expected values. Tables hold the input fields beside the result, and a loop runs
 * each row. The inputs mix filled, empty and space-only fields, since a blank part must vanish
 * along with its separator.
 */
#include "cards/provisions/provision_card_text.h"

#include <gtest/gtest.h>

#include "cards/case_search/case_card_text.h"
#include "testing/qt_printers.h"

using namespace Qt::StringLiterals;

namespace dorvane {
namespace {

TEST(ResultListCardText, CaseTitleAndMetaLine) {
  EXPECT_EQ(caseCardTitle(QString()), u"未命名案例"_s);
  EXPECT_EQ(caseCardTitle(u"张三诉李四"_s), u"张三诉李四"_s);
  struct Case {
    QString court, id, date, expected;
  };
  // Blank fields sit at the start, in the middle and at the end of the rows, so a leading, doubled
  // or trailing separator would show.
  const Case cases[] = {
      {u"北京市高级人民法院"_s, u"(2023)京民终1号"_s, u"2023-05-01"_s,
       u"北京市高级人民法院  ·  (2023)京民终1号  ·  2023-05-01"_s},
      {u"  "_s, u"(2023)京民终1号"_s, QString(), u"(2023)京民终1号"_s},
      {u"法院"_s, QString(), u"2023-05-01"_s, u"法院  ·  2023-05-01"_s},
      {QString(), u" "_s, QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(caseCardMetaLine(c.court, c.id, c.date), c.expected) << c.expected.toStdString();
}

TEST(ResultListCardText, ProvisionTitleMetaLineAndArticle) {
  EXPECT_EQ(provisionCardTitle(QString()), u"未命名法规"_s);
  EXPECT_EQ(provisionCardMetaLine(u"法律"_s, u"全国人大常委会"_s, u"2020-05-28"_s, u"2021-01-01"_s),
            u"法律  |  全国人大常委会  |  2020-05-28 发布  |  2021-01-01 实施"_s);
  // The level is a single space and must be dropped like an empty string, which leaves the
  // implementation date alone.
  EXPECT_EQ(provisionCardMetaLine(u" "_s, QString(), QString(), u"2021-01-01"_s), u"2021-01-01 实施"_s);
  EXPECT_EQ(provisionCardMetaLine(QString(), QString(), QString(), QString()), QString());

  EXPECT_EQ(provisionArticleText(u"第十条"_s, u"内容"_s), u"第十条: 内容"_s);
  EXPECT_EQ(provisionArticleText(QString(), u"内容"_s), u"内容"_s);
  EXPECT_EQ(provisionArticleText(QString(), u"  "_s), QString());
  EXPECT_EQ(provisionArticleText(QString(), QString()), QString());
}

TEST(ResultListCardText, StateBadgeColours) {
  struct Case {
    QString state;
    const char* text;
    const char* background;
  };
  // The last row has a leading space, so it gets the fallback colours and not the green of 有效.
  const Case cases[] = {
      {u"现行有效"_s, "#1ea26e", "#e7f6ef"}, {u"有效"_s, "#1ea26e", "#e7f6ef"},
      {u"已废止"_s, "#e5484d", "#fcebec"},   {u"已有修订"_s, "#4d6bfe", "#eef1ff"},
      {u"已修改"_s, "#4d6bfe", "#eef1ff"},   {u"尚未生效"_s, "#e26f1f", "#fdf1e7"},
      {u" 有效"_s, "#e26f1f", "#fdf1e7"},
  };
  for (const Case& c : cases) {
    const ProvisionStateBadge badge = provisionStateBadge(c.state);
    EXPECT_EQ(badge.text.name(), QLatin1String(c.text)) << c.state.toStdString();
    EXPECT_EQ(badge.background.name(), QLatin1String(c.background)) << c.state.toStdString();
    // name() gives "#rrggbb" without the alpha, so opacity needs its own check.
    EXPECT_EQ(badge.text.alpha(), 255);
  }
}

}  // namespace
}  // namespace dorvane
