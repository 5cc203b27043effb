/*
 * Checks the search from query to drawn text without any user interface. An index is built from
 * short orders and contents, its hits are compared by article, field and number, and the highlight
 * runs are written out with brackets so that a wrong boundary or a wrong current hit shows in a
 * plain string comparison. The rich text is tested separately from hand-made runs.
 */
#include "cards/provisions/law_text_search.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// Writes a hit as [x] and the current hit as {x}, leaving plain runs bare, so one string shows
// both the boundaries and the kinds.
QString lawRunsText(const QList<LawTextRun>& runs) {
  QString out;
  for (const LawTextRun& run : runs) {
    out += run.kind == LawTextRun::Plain ? run.text : run.kind == LawTextRun::Hit ? u"["_s + run.text + u"]"_s
                                                                                   : u"{"_s + run.text + u"}"_s;
  }
  return out;
}

TEST(LawTextSearchTest, HitsInTextOrderOrderBeforeContent) {
  const LawTextIndex index({u"第一条"_s, u"第二条 合同"_s}, {u"合同应当合同。"_s, u"无"_s});
  // The spaces around the query are trimmed. Both hits in the first article's content come before
  // the one in the second article's order, because the articles are walked one by one.
  const QList<LawMatch> matches = index.find(u" 合同 "_s);
  const QList<LawMatch> expected{{0, LawField::Content, 0}, {0, LawField::Content, 1}, {1, LawField::Order, 0}};
  EXPECT_EQ(matches, expected);
}

TEST(LawTextSearchTest, BlankAndMissingQueriesFindNothing) {
  // The content has spaces of its own, so a blank query that was not trimmed away would find
  // something here.
  const LawTextIndex index({u"第一条"_s}, {u"  内容  "_s});
  EXPECT_TRUE(index.find(u"   "_s).isEmpty());
  EXPECT_TRUE(index.find(u""_s).isEmpty());
  EXPECT_TRUE(index.find(u"不存在"_s).isEmpty());
  EXPECT_TRUE(LawTextIndex().find(u"a"_s).isEmpty());
}

TEST(LawTextSearchTest, LatinLettersIgnoreCaseAndHitsDoNotOverlap) {
  const LawTextIndex index({u"Article"_s}, {u"PRC law, prc Law; aaaa"_s});
  EXPECT_EQ(index.find(u"prc LAW"_s).size(), 2);
  EXPECT_EQ(index.find(u"ARTICLE"_s), (QList<LawMatch>{{0, LawField::Order, 0}}));
  EXPECT_EQ(index.find(u"aa"_s).size(), 2);  // "aaaa" holds two, not three
}

TEST(LawTextSearchTest, PositionsStayWhereTheTextHasThemAfterLowering) {
  // "İ" lowers to two code points in full case mapping; the search lowers one to one, so the hit after it
  // marks the right characters.
  const QString text = u"İstanbul Law"_s;
  // The hit starts at position 9. Full lowering would add a code point for the first letter and
  // move it to 10, cutting the mark one character late.
  const LawTextIndex index({u""_s}, {text});
  const QList<LawMatch> matches = index.find(u"law"_s);
  ASSERT_EQ(matches.size(), 1);
  EXPECT_EQ(lawRunsText(lawHighlightRuns(text, u"law"_s, 0, LawField::Content, matches, 0)), u"İstanbul {Law}"_s);
}

TEST(LawTextSearchTest, OnlyTheCurrentHitIsMarkedCurrent) {
  const QString content = u"甲合同乙合同"_s;
  const LawTextIndex index({u"第一条"_s, u"合同"_s}, {content, u""_s});
  // The hits are, by index: 0 and 1 in the content of article 0, and 2 in the order of article 1.
  // The `current` values below refer to these.
  const QList<LawMatch> matches = index.find(u"合同"_s);
  ASSERT_EQ(matches.size(), 3);
  const struct {
    int current;
    int article;
    LawField field;
    QString text;
    QString drawn;
  } cases[] = {
      {0, 0, LawField::Content, content, u"甲{合同}乙[合同]"_s},
      {1, 0, LawField::Content, content, u"甲[合同]乙{合同}"_s},
      {2, 0, LawField::Content, content, u"甲[合同]乙[合同]"_s},
      {2, 1, LawField::Order, u"合同"_s, u"{合同}"_s},
      {0, 1, LawField::Order, u"合同"_s, u"[合同]"_s},
      {5, 0, LawField::Content, content, u"甲[合同]乙[合同]"_s},  // no current match: all plain hits
      {0, 0, LawField::Order, u"第一条"_s, u"第一条"_s},
  };
  // The rows vary the current index against the field drawn: a current hit in another article or
  // field must leave this field's hits ordinary, even where the occurrence number is the same.
  for (const auto& c : cases) {
    EXPECT_EQ(lawRunsText(lawHighlightRuns(c.text, u"合同"_s, c.article, c.field, matches, c.current)), c.drawn)
        << c.current << " " << c.article;
  }
  // A blank query gives the text back as one plain run although `matches` still holds the hits of
  // an earlier search.
  EXPECT_EQ(lawRunsText(lawHighlightRuns(content, u"  "_s, 0, LawField::Content, matches, 0)), content);
  EXPECT_TRUE(lawHighlightRuns(u""_s, u"合同"_s, 0, LawField::Content, matches, 0).isEmpty());
}

TEST(LawTextSearchTest, RichTextEscapesTheLawsTextAndColoursTheHits) {
  const QList<LawTextRun> runs{{u"a<b>&\n"_s, LawTextRun::Plain}, {u"x"_s, LawTextRun::CurrentHit},
                               {u"y"_s, LawTextRun::Hit}};
  const QString html = lawRunsHtml(runs);
  EXPECT_TRUE(html.startsWith(u"a&lt;b&gt;&amp;<br/>"_s)) << html.toStdString();
  EXPECT_TRUE(html.contains(u"background-color:#FFB020\">x</span>"_s)) << html.toStdString();
  EXPECT_TRUE(html.contains(u"background-color:#FFF1B8\">y</span>"_s)) << html.toStdString();
  EXPECT_TRUE(html.contains(u"color:#222938"_s));
}

}  // namespace
}  // namespace dorvane
