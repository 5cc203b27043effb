// What the sidebar's actions do to the sidebar's state: opening cards from the catalog and the history bar,
// written-records documents reaching the opener, closing chips, and the resize drag.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "cards/result_card_variant.h"
#include "cards/sidebar/output_catalog_model.h"
#include "cards/sidebar/right_sidebar_controller.h"
#include "cards/sidebar/sidebar_test_services.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::sidebarTestCard;

// Services and a controller wired to them, made anew for each test. s is declared before
// controller, so the controller is destroyed first and does not outlive the services it points to.
struct SidebarControllerTest : ::testing::Test {
  testing::SidebarTestServices s;
  RightSidebarController controller;

  SidebarControllerTest() { controller.setServicesObject(&s.services); }

  // The ids in chip order, so that a test can compare the whole row at once.
  QStringList openedIds() const {
    QStringList ids;
    for (const auto& card : s.sidebar.openedCards()) ids << card->id;
    return ids;
  }
  QString selectedId() const { return s.sidebar.selectedCard() ? s.sidebar.selectedCard()->id : QString(); }
};

// Starts on the workspace tab so that the switch to the result tab can be seen. The second card's
// type has capitals and surrounding spaces and must still count as viewable.
TEST_F(SidebarControllerTest, OpeningAViewableCardOpensSelectsAndShowsIt) {
  const auto search = sidebarTestCard(u"c1"_s, u"case_search"_s, u"检索"_s);
  const auto review = sidebarTestCard(u"c2"_s, u" Contract_Review "_s);
  s.sidebar.setSessionCards({search, review});
  s.sidebar.setTab(RightSidebarTab::workspace);

  controller.openResultCard(resultCardToVariant(search));
  EXPECT_EQ(openedIds(), QStringList{u"c1"_s});
  EXPECT_EQ(selectedId(), u"c1"_s);
  EXPECT_EQ(s.sidebar.tab(), RightSidebarTab::skillResult);
  EXPECT_TRUE(s.sidebar.visible());

  // A second card becomes a second chip; the first again only selects it.
  controller.openResultCard(resultCardToVariant(review));
  controller.openResultCard(resultCardToVariant(search));
  // The order of opening, with no second c1: opening a card again must neither duplicate its chip
  // nor move it.
  EXPECT_EQ(openedIds(), (QStringList{u"c1"_s, u"c2"_s}));
  EXPECT_EQ(selectedId(), u"c1"_s);
}

// Two ways to have nothing to show: a known card whose type has no panel, and an id the session
// does not hold, passed as plain text rather than as a map.
TEST_F(SidebarControllerTest, ACardWithoutADetailViewChangesNothing) {
  const auto other = sidebarTestCard(u"x"_s, u"weather"_s, u"天气"_s);
  s.sidebar.setSessionCards({other});
  controller.openResultCard(resultCardToVariant(other));
  controller.openResultCard(u"unknown-id"_s);
  EXPECT_TRUE(openedIds().isEmpty());
  EXPECT_EQ(selectedId(), QString());
  EXPECT_FALSE(s.sidebar.visible());
  EXPECT_TRUE(s.opener.openedPaths.isEmpty());
}

struct SidebarWrittenRecordsCase {
  const char* name;
  QVariant detail;
  QString opened;  // empty: nothing is opened
};

// The rows fix the order in which the path is looked for: detail before path, with null entries
// skipped, so url is reached when both others are null. A relative path is joined to the working
// folder, while an absolute one is only trimmed and cleaned, /tmp/x/../y.docx becoming
// /tmp/y.docx. A blank path or a list opens nothing.
TEST_F(SidebarControllerTest, AWrittenRecordsCardOpensItsDocumentInTheWorkingFolder) {
  s.workIn(u"/work/case-a"_s);
  const SidebarWrittenRecordsCase cases[] = {
      {"relative path", QVariantMap{{u"path"_s, u"out/起诉状.docx"_s}}, u"/work/case-a/out/起诉状.docx"_s},
      {"detail before path", QVariantMap{{u"detail"_s, u"a.docx"_s}, {u"path"_s, u"b.docx"_s}},
       u"/work/case-a/a.docx"_s},
      {"url after null entries",
       QVariantMap{{u"detail"_s, QVariant::fromValue(nullptr)}, {u"path"_s, QVariant::fromValue(nullptr)},
                   {u"url"_s, u"c.docx"_s}},
       u"/work/case-a/c.docx"_s},
      {"absolute path only normalised", QVariant(u" /tmp/x/../y.docx "_s), u"/tmp/y.docx"_s},
      {"blank path", QVariant(u"   "_s), QString()},
      {"list detail", QVariantList{u"a.docx"_s}, QString()},
  };
  int n = 0;
  for (const auto& c : cases) {
    s.opener.openedPaths.clear();
    // n gives each row a card id of its own, w0 to w5.
    const auto card = sidebarTestCard(u"w%1"_s.arg(n++), u"written_records"_s, u"文书"_s, c.detail);
    s.sidebar.setSessionCards({card});
    controller.openResultCard(resultCardToVariant(card));
    EXPECT_EQ(s.opener.openedPaths, c.opened.isEmpty() ? QStringList() : QStringList{c.opened}) << c.name;
    // The document opens instead of a panel.
    EXPECT_TRUE(openedIds().isEmpty()) << c.name;
  }
  // Checked after all the rows, so those with nothing to open must stay silent as well.
  EXPECT_FALSE(s.messages.isShowing());
}

TEST_F(SidebarControllerTest, ADocumentTheSystemCannotOpenShowsAMessage) {
  s.workIn(u"/work/case-a"_s);
  // The opener still records the path when it answers false, so the test can tell a failed opening
  // from one that was not tried.
  s.opener.answer = false;
  const auto card = sidebarTestCard(u"w"_s, u"written_records"_s, {}, QVariantMap{{u"path"_s, u"a.docx"_s}});
  s.sidebar.setSessionCards({card});
  controller.openResultCard(resultCardToVariant(card));
  EXPECT_EQ(s.opener.openedPaths, QStringList{u"/work/case-a/a.docx"_s});
  EXPECT_EQ(s.messages.text(), u"无法打开文件"_s);
}

TEST_F(SidebarControllerTest, ClosingAChipSelectsTheCardThatTakesItsPlace) {
  const auto a = sidebarTestCard(u"a"_s, u"case_search"_s);
  const auto b = sidebarTestCard(u"b"_s, u"fact_search"_s);
  const auto c = sidebarTestCard(u"c"_s, u"legal_consult"_s);
  s.sidebar.setSessionCards({a, b, c});
  // Opening also selects, so c is selected when the loop ends and the next call has to move the
  // selection to b.
  for (const auto& card : {a, b, c}) controller.openResultCard(resultCardToVariant(card));

  controller.selectOpenedCard(resultCardToVariant(b));
  EXPECT_EQ(selectedId(), u"b"_s);
  controller.closeOpenedCard(resultCardToVariant(b));  // the middle one: c moves into its place
  EXPECT_EQ(openedIds(), (QStringList{u"a"_s, u"c"_s}));
  EXPECT_EQ(selectedId(), u"c"_s);
  controller.closeOpenedCard(resultCardToVariant(c));  // the last one: the new last
  EXPECT_EQ(selectedId(), u"a"_s);
  controller.closeOpenedCard(resultCardToVariant(a));  // the only one: none, the catalog comes back
  EXPECT_TRUE(openedIds().isEmpty());
  EXPECT_EQ(selectedId(), QString());
}

// Small steps add up: 450 + 60 + 40 = 550. The large ones land on the limits, and the step of
// -5000 starts from the clamped 300. Had the overshoot of the step before been kept, it would lead
// back to 550 instead of 900.
TEST_F(SidebarControllerTest, TheResizeDragClampsTheWidth) {
  QSignalSpy dragging(&controller, &RightSidebarController::draggingChanged);
  EXPECT_DOUBLE_EQ(s.sidebar.width(), 450);
  controller.beginResize();
  EXPECT_TRUE(controller.dragging());
  controller.resizeBy(-60);
  controller.resizeBy(-40);
  EXPECT_DOUBLE_EQ(s.sidebar.width(), 550);
  controller.resizeBy(5000);
  EXPECT_DOUBLE_EQ(s.sidebar.width(), 300);
  controller.resizeBy(-5000);
  EXPECT_DOUBLE_EQ(s.sidebar.width(), 900);
  controller.endResize();
  EXPECT_FALSE(controller.dragging());
  // One signal for the start and one for the end; the width steps in between emit none.
  EXPECT_EQ(dragging.count(), 2);
}

struct SidebarCatalogRowsCase {
  int total;
  bool showAll;
  OutputCatalogCardRows expected;
};

// Five is the edge: with 5 cards neither link shows, even with showAll, while with 6 one card is
// hidden and the expand link appears.
TEST(OutputCatalogRowsTest, ListsFiveUntilAskedForAll) {
  const SidebarCatalogRowsCase cases[] = {
      {0, false, {0, 0, false, false}},  {5, false, {5, 0, false, false}}, {5, true, {5, 0, false, false}},
      {7, false, {5, 2, true, false}},   {7, true, {7, 0, false, true}},   {6, false, {5, 1, true, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outputCatalogCardRows(c.total, c.showAll), c.expected) << c.total << " " << c.showAll;
  }
  EXPECT_EQ(outputCatalogExpandText(2), u"展开更多（2）"_s);
}

TEST_F(SidebarControllerTest, TheCatalogListsTheSessionsReviewAndSearchCards) {
  OutputCatalogModel catalog;
  catalog.setServicesObject(&s.services);
  QList<ResultCardDataPtr> cards;
  for (int i = 0; i < 7; ++i) cards << sidebarTestCard(u"s%1"_s.arg(i), u"case_search"_s, u"检索%1"_s.arg(i));
  // The two other types go in among the first few, giving s0, s1, w, s2, o, s3 and so on, so a
  // list cut to five before filtering would come out with only three.
  cards.insert(2, sidebarTestCard(u"w"_s, u"written_records"_s, u"文书"_s));
  cards.insert(4, sidebarTestCard(u"o"_s, u"weather"_s));
  // The catalog was given its services before these cards, so it learns of them through the
  // state's change signal.
  s.sidebar.setSessionCards(cards);

  EXPECT_EQ(catalog.cardCount(), 7);
  ASSERT_EQ(catalog.cards().size(), 5);
  EXPECT_EQ(catalog.cards()[2].toMap().value(u"id"_s), u"s2"_s);  // timeline order, without the others
  EXPECT_EQ(catalog.expandText(), u"展开更多（2）"_s);
  EXPECT_FALSE(catalog.collapseVisible());
  catalog.setShowAll(true);
  EXPECT_EQ(catalog.cards().size(), 7);
  EXPECT_EQ(catalog.expandText(), QString());
  EXPECT_TRUE(catalog.collapseVisible());

  // Only written-records cards: nothing to list.
  s.sidebar.setSessionCards({sidebarTestCard(u"w"_s, u"written_records"_s)});
  EXPECT_EQ(catalog.cardCount(), 0);
  EXPECT_TRUE(catalog.cards().isEmpty());
}

// No services are set, as the document rows depend only on the two setters. Loading hides the rows
// without clearing the count, so the 2 documents show again once it ends.
TEST_F(SidebarControllerTest, TheCatalogShowsNoDocumentsWhileTheyAreListed) {
  OutputCatalogModel catalog;
  catalog.setDocumentCount(2);
  catalog.setDocumentsLoading(true);
  EXPECT_FALSE(catalog.documentsShown());
  catalog.setDocumentsLoading(false);
  EXPECT_TRUE(catalog.documentsShown());
  catalog.setDocumentCount(0);
  EXPECT_FALSE(catalog.documentsShown());
}

}  // namespace
}  // namespace dorvane
