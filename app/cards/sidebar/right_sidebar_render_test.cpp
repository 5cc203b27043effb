// The right sidebar on screen with the real sidebar state: the catalog with its link and folded, the history
// bar with its fades and its popup, the detail panel's header, both tabs, and the resize handle under the mouse.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "cards/files/workspace_files_test_support.h"
#include "cards/result_card_variant.h"
#include "cards/sidebar/sidebar_test_services.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;
using testing::sidebarTestCard;

// The sidebar at the right edge of a grey conversation area, as wide as its state says.
constexpr char kSidebarPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#F2F3F5"
    ChatRightSidebar {
        id: sidebar
        anchors.right: parent.right
        height: parent.height
        width: implicitWidth
        services: cardServices
    }
}
)";

// The order of the members matters: the screen is declared after the services and so destroyed
// first, while the object its QML knows as cardServices still exists.
struct ShownRightSidebar {
  testing::SidebarTestServices s;
  std::unique_ptr<RenderedScreen> screen;

  // Folder, cards and visibility are set before the QML loads, so a test can check the first frame
  // without changing anything. A test that needs real files passes a folder of its own.
  explicit ShownRightSidebar(QList<ResultCardDataPtr> cards, const QString& folder = u"/work/合同纠纷"_s) {
    s.workIn(folder);
    s.sidebar.setSessionCards(std::move(cards));
    s.sidebar.setVisible(true);
    // The type panels come with their own parts of the application; until they are there the body that loads
    // them by address stays empty and warns.
    screen = RenderedScreen::loadQml(kSidebarPage, {.size = {1000, 720},
                                                    .contextObjects = {{u"cardServices"_s, &s.services}},
                                                    .allowQmlWarnings = true});
  }
  // The first part of that name is on screen (none is not a failure here).
  bool shown(const QString& name) const {
    // Only the first match decides, so a hidden first item gives false even if a later one of the
    // same name is visible. isVisible() is the effective state: an item under a hidden parent
    // counts as hidden too.
    const QList<QObject*> found = screen->findAll(name);
    auto* item = found.isEmpty() ? nullptr : qobject_cast<QQuickItem*>(found.first());
    return item && item->isVisible();
  }
  // Rows that were not created and rows that exist but are hidden both count as absent, so a test
  // may expect 0 without knowing how the QML folds them.
  int shownCount(const QString& name) const {
    int n = 0;
    for (QObject* found : screen->findAll(name)) {
      if (auto* item = qobject_cast<QQuickItem*>(found); item && item->isVisible()) ++n;
    }
    return n;
  }
  // The texts come in the order findAll gives the items, and the catalog test compares that order
  // with the timeline. A visible item without a text property would add an empty string rather
  // than be skipped.
  QStringList shownTexts(const QString& name) const {
    QStringList texts;
    for (QObject* found : screen->findAll(name)) {
      if (auto* item = qobject_cast<QQuickItem*>(found); item && item->isVisible()) {
        texts << item->property("text").toString();
      }
    }
    return texts;
  }
};

// Eight cards in all: card-0 to card-6, which the catalog lists, and one written-records card,
// which it leaves out. The title of card-1 is empty, so its row has to fall back to the label of
// case_search.
QList<ResultCardDataPtr> sevenSidebarSearches() {
  const QString titles[] = {u"劳动合同解除类案"_s, u""_s, u"买卖合同违约金条款审查"_s, u"民法典第五百八十五条"_s,
                            u"租赁纠纷类案检索"_s, u"股权转让合同审查"_s, u"借款合同利息上限"_s};
  const QString types[] = {u"case_search"_s, u"case_search"_s, u"contract_review"_s, u"fact_search"_s,
                           u"case_search"_s, u"contract_review"_s, u"legal_consult"_s};
  QList<ResultCardDataPtr> cards;
  for (int i = 0; i < 7; ++i) {
    cards << sidebarTestCard(u"card-%1"_s.arg(i), types[i], titles[i], QVariantMap{{u"fetch_id"_s, i}},
                             u"共找到 12 个相关结果"_s);
  }
  // The extra card goes between card-2 and card-3, among the first five. A catalog that counted it
  // would end its short list at card-3 and offer 3 more instead of 2.
  cards.insert(3, sidebarTestCard(u"records"_s, u"written_records"_s, u"起诉状"_s));
  return cards;
}

TEST(RightSidebarRenderTest, TheCatalogListsFiveCardsWithItsLinkAndFolds) {
  ShownRightSidebar f(sevenSidebarSearches());
  ASSERT_TRUE(f.screen->isReady());
  EXPECT_DOUBLE_EQ(f.screen->item(u"chatRightSidebar"_s)->width(), 450);
  EXPECT_TRUE(f.shown(u"outputResultCatalog"_s));
  EXPECT_FALSE(f.shown(u"outputResultHistoryBar"_s));
  // Five rows in timeline order, the written-records card left out, an empty title under its type's label.
  EXPECT_EQ(f.shownTexts(u"catalogRowLabel"_s),
            (QStringList{u"劳动合同解除类案"_s, u"类案检索"_s, u"买卖合同违约金条款审查"_s, u"民法典第五百八十五条"_s,
                         u"租赁纠纷类案检索"_s}));
  // Seven listed cards less the five rows shown leave 2; the written-records card is in neither
  // number.
  EXPECT_EQ(f.screen->text(u"catalogExpandLink"_s), u"展开更多（2）"_s);
  EXPECT_FALSE(f.shown(u"catalogCollapseLink"_s));
  EXPECT_TRUE(f.shown(u"catalogNoDocuments"_s));
  EXPECT_EQ(f.screen->text(u"catalogNoDocuments"_s), u"暂无输出文档"_s);
  f.screen->save(u"cards"_s, u"sidebar_catalog_expand_more"_s);

  f.screen->click(u"catalogExpandLink"_s);
  f.screen->waitForFrame();
  EXPECT_EQ(f.shownCount(u"catalogCardRow"_s), 7);
  EXPECT_TRUE(f.shown(u"catalogCollapseLink"_s));
  EXPECT_FALSE(f.shown(u"catalogExpandLink"_s));
  f.screen->save(u"cards"_s, u"sidebar_catalog_expanded"_s);

  // Folding the cards keeps the documents' section in place under its header.
  f.screen->click(u"catalogCardsHeader"_s);
  f.screen->waitForFrame();
  EXPECT_EQ(f.shownCount(u"catalogCardRow"_s), 0);
  EXPECT_FALSE(f.shown(u"catalogCollapseLink"_s));
  EXPECT_TRUE(f.shown(u"catalogDocumentsHeader"_s));
  EXPECT_TRUE(f.shown(u"catalogNoDocuments"_s));
  QTest::qWait(200);  // the arrow's quarter turn (160 ms) is drawn by the scene's own animation clock
  f.screen->waitForFrame();
  EXPECT_DOUBLE_EQ(f.screen->property(u"catalogSectionArrow"_s, "rotation").toDouble(), -90);
  f.screen->save(u"cards"_s, u"sidebar_catalog_collapsed"_s);
}

TEST(RightSidebarRenderTest, AnEmptySessionSaysSo) {
  // The session does hold a card, but a written-records one is not listed, so the catalog counts
  // as empty.
  ShownRightSidebar f({sidebarTestCard(u"r"_s, u"written_records"_s, u"起诉状"_s)});
  ASSERT_TRUE(f.screen->isReady());
  EXPECT_TRUE(f.shown(u"catalogNoCards"_s));
  EXPECT_EQ(f.screen->text(u"catalogNoCards"_s), u"暂无智审或检索结果"_s);
  EXPECT_EQ(f.shownCount(u"catalogCardRow"_s), 0);
}

TEST(RightSidebarRenderTest, ACatalogRowOpensTheCardUnderTheHistoryBar) {
  ShownRightSidebar f(sevenSidebarSearches());
  ASSERT_TRUE(f.screen->isReady());
  f.screen->click(u"catalogCardRow"_s);  // the first
  f.screen->waitForFrame();
  EXPECT_EQ(f.s.sidebar.selectedCardId(), u"card-0"_s);
  EXPECT_TRUE(f.shown(u"outputResultHistoryBar"_s));
  EXPECT_FALSE(f.shown(u"outputResultCatalog"_s));
  EXPECT_EQ(f.screen->text(u"detailPanelTitle"_s), u"劳动合同解除类案"_s);
  EXPECT_EQ(f.screen->text(u"detailPanelSummary"_s), u"共找到 12 个相关结果"_s);
  EXPECT_EQ(f.shownTexts(u"openedCardChipLabel"_s), QStringList{u"劳动合同解除类案"_s});
  EXPECT_FALSE(f.shown(u"historyBarLeftFade"_s));
  EXPECT_FALSE(f.shown(u"historyBarRightFade"_s));
  f.screen->save(u"cards"_s, u"sidebar_card_detail"_s);

  // Closing the only chip brings the catalog back.
  f.screen->click(u"openedCardChipClose"_s);
  f.screen->waitForFrame();
  EXPECT_EQ(f.s.sidebar.selectedCardId(), QString());
  EXPECT_TRUE(f.shown(u"outputResultCatalog"_s));
}

TEST(RightSidebarRenderTest, TheHistoryBarFadesWhereChipsOverflowAndPagesToTheEnd) {
  ShownRightSidebar f(sevenSidebarSearches());
  ASSERT_TRUE(f.screen->isReady());
  // Opening the cards on the state directly gives seven chips, more than the 450 pixel sidebar can
  // hold, as the right fade below confirms.
  for (const auto& card : f.s.sidebar.sessionCards()) {
    if (card->cardType != u"written_records"_s) f.s.sidebar.openCard(card);
  }
  // With the first card selected the strip has to rest at its left end; the wheel step below
  // counts its 60 pixels from that offset of 0.
  f.s.sidebar.selectCard(u"card-0"_s);
  f.screen->waitForFrame();
  f.screen->waitForFrame();
  EXPECT_EQ(f.shownCount(u"openedCardChip"_s), 7);
  EXPECT_FALSE(f.shown(u"historyBarLeftFade"_s));
  EXPECT_TRUE(f.shown(u"historyBarRightFade"_s));
  f.screen->save(u"cards"_s, u"history_bar_fade_right"_s);

  // A wheel notch down scrolls the strip sideways by 60 pixels.
  QQuickItem* strip = f.screen->item(u"historyBarStrip"_s);
  ASSERT_TRUE(strip);
  // The event takes one position in the window and one on the screen, so the strip's centre is
  // mapped twice. An angle delta of -120 is one notch, and sending it to the window lets Qt Quick
  // find the item under the pointer.
  const QPointF inStrip = strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2));
  QWheelEvent wheel(inStrip, f.screen->window()->mapToGlobal(inStrip.toPoint()), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(f.screen->window(), &wheel);
  f.screen->waitForFrame();
  EXPECT_DOUBLE_EQ(strip->property("contentX").toDouble(), 60);
  EXPECT_TRUE(f.shown(u"historyBarLeftFade"_s));
  EXPECT_TRUE(f.shown(u"historyBarRightFade"_s));
  f.screen->save(u"cards"_s, u"history_bar_fades"_s);

  // Paging right until the end: only the left fade stays.
  const double maxOffset = strip->property("contentWidth").toDouble() - strip->width();
  // The number of pages depends on the widths of the chips, so the loop runs until the fade is
  // gone. The limit of 10 ends it if the fade stays, and the checks below then fail instead of the
  // test hanging.
  for (int i = 0; i < 10 && f.shown(u"historyBarRightFade"_s); ++i) {
    f.screen->click(u"historyBarRightFade"_s);
    QTest::qWait(260);  // the 220 ms page animation runs on the scene's animation clock
  }
  f.screen->waitForFrame();
  EXPECT_DOUBLE_EQ(strip->property("contentX").toDouble(), maxOffset);
  EXPECT_TRUE(f.shown(u"historyBarLeftFade"_s));
  EXPECT_FALSE(f.shown(u"historyBarRightFade"_s));
  f.screen->save(u"cards"_s, u"history_bar_fade_left"_s);
}

TEST(RightSidebarRenderTest, TheMenuButtonOpensTheCompactCatalogBelowIt) {
  ShownRightSidebar f(sevenSidebarSearches());
  ASSERT_TRUE(f.screen->isReady());
  // Selecting a card first brings up the history bar, which is hidden while the catalog is shown.
  f.s.sidebar.openCard(f.s.sidebar.sessionCards()[0]);
  f.s.sidebar.selectCard(u"card-0"_s);
  f.screen->waitForFrame();
  f.screen->click(u"catalogMenuButton"_s);
  f.screen->waitForFrame();
  // The same pointer is used again for the second opening below, which relies on the popup object
  // being kept when it closes.
  QObject* popup = f.screen->find(u"historyBarPopup"_s);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(popup->property("visible").toBool());
  QQuickItem* button = f.screen->item(u"catalogMenuButton"_s);
  const QPointF corner = button->mapToScene(QPointF(0, 0));
  // The popup's position is compared in scene coordinates: its left edge on the button's, its top
  // 36 pixels below the button's top.
  EXPECT_DOUBLE_EQ(popup->property("x").toDouble(), corner.x());
  EXPECT_DOUBLE_EQ(popup->property("y").toDouble(), corner.y() + 36);
  EXPECT_DOUBLE_EQ(popup->property("width").toDouble(), 320);
  EXPECT_LE(popup->property("height").toDouble(), 420);
  EXPECT_GT(popup->property("height").toDouble(), 100);
  f.screen->save(u"cards"_s, u"history_bar_popup"_s);

  // Picking the card already open only selects it; a new one becomes a second chip, and the popup closes.
  const QList<QObject*> rows = f.screen->findAll(u"catalogCardRow"_s);
  QQuickItem* third = nullptr;
  for (QObject* row : rows) {
    auto* item = qobject_cast<QQuickItem*>(row);
    // Rows of the full catalog carry the same object name, so a match must also be visible; the
    // label then picks card-2, the third in the list.
    if (item && item->isVisible() && item->property("label").toString() == u"买卖合同违约金条款审查"_s) third = item;
  }
  ASSERT_TRUE(third);
  QTest::mouseClick(f.screen->window(), Qt::LeftButton, {}, third->mapToScene(QPointF(40, 16)).toPoint());
  f.screen->waitForFrame();
  EXPECT_FALSE(popup->property("visible").toBool());
  EXPECT_EQ(f.s.sidebar.openedCards().size(), 2);
  EXPECT_EQ(f.s.sidebar.selectedCardId(), u"card-2"_s);

  // A tap outside closes the popup without any other effect.
  f.screen->click(u"catalogMenuButton"_s);
  f.screen->waitForFrame();
  ASSERT_TRUE(popup->property("visible").toBool());
  // The sidebar is 450 wide in a window of 1000 and starts at x = 550, so x = 100 is well inside
  // the grey area.
  QTest::mouseClick(f.screen->window(), Qt::LeftButton, {}, QPoint(100, 600));
  f.screen->waitForFrame();
  EXPECT_FALSE(popup->property("visible").toBool());
  EXPECT_EQ(f.s.sidebar.openedCards().size(), 2);
  EXPECT_EQ(f.s.sidebar.selectedCardId(), u"card-2"_s);
}

TEST(RightSidebarRenderTest, ACardOfAnotherTypeGetsTheUnsupportedBody) {
  const auto other = sidebarTestCard(u"o"_s, u"weather"_s, u"天气"_s);
  ShownRightSidebar f({other});
  ASSERT_TRUE(f.screen->isReady());
  f.s.sidebar.openCard(other);
  f.s.sidebar.selectCard(u"o"_s);
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->text(u"detailPanelTitle"_s), u"天气"_s);
  EXPECT_FALSE(f.shown(u"detailPanelSummary"_s));
  EXPECT_EQ(f.screen->text(u"resultCardDetailEmptyMessage"_s), u"暂不支持该类型的结果详情"_s);
  f.screen->save(u"cards"_s, u"sidebar_detail_unsupported"_s);
}

TEST(RightSidebarRenderTest, TheTabsSwitchAndTheCollapseButtonHides) {
  ShownRightSidebar f(sevenSidebarSearches());
  ASSERT_TRUE(f.screen->isReady());
  EXPECT_TRUE(f.screen->item(u"sidebarResultTab"_s)->property("selected").toBool());
  f.screen->click(u"sidebarWorkspaceTab"_s);
  f.screen->waitForFrame();
  EXPECT_EQ(f.s.sidebar.tab(), RightSidebarTab::workspace);
  EXPECT_FALSE(f.shown(u"outputResultCatalog"_s));
  EXPECT_TRUE(f.screen->item(u"sidebarWorkspaceTab"_s)->property("selected").toBool());
  f.screen->save(u"cards"_s, u"sidebar_workspace_tab"_s);

  f.screen->click(u"sidebarCollapseButton"_s);
  EXPECT_FALSE(f.s.sidebar.visible());
  EXPECT_EQ(f.s.sidebar.tab(), RightSidebarTab::workspace);  // kept for the next showing
}

TEST(RightSidebarRenderTest, DraggingTheLeftEdgeResizesWithinLimits) {
  ShownRightSidebar f({});
  ASSERT_TRUE(f.screen->isReady());
  QQuickWindow* window = f.screen->window();
  // The handle moves with the sidebar's left edge, so its centre is read from the scene. The test
  // reads it once, before the drag, and measures the later moves from that fixed point.
  auto handleCentre = [&] {
    QQuickItem* handle = f.screen->item(u"sidebarResizeHandle"_s);
    return handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
  };
  EXPECT_EQ(f.screen->item(u"sidebarResizeHandle"_s)->property("color").value<QColor>().alpha(), 0);
  QPoint at = handleCentre();
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  // Ten steps of 10 pixels put the pointer 100 to the left, and the sidebar grows by as much, from
  // 450 to 550. The button stays down until the release at the end, so the later moves belong to
  // the same drag.
  for (int i = 1; i <= 10; ++i) QTest::mouseMove(window, at - QPoint(10 * i, 0));
  f.screen->waitForFrame();
  EXPECT_DOUBLE_EQ(f.s.sidebar.width(), 550);
  EXPECT_TRUE(f.screen->item(u"chatRightSidebar"_s)->property("implicitWidth").toDouble() == 550);
  const QColor dragging = f.screen->item(u"sidebarResizeHandle"_s)->property("color").value<QColor>();
  // rgb() sets the top byte to full alpha, so it is masked off to compare the colour alone.
  EXPECT_EQ(dragging.rgb() & 0xFFFFFF, 0x3F59FFu);
  EXPECT_NEAR(dragging.alphaF(), 0.3, 0.01);
  f.screen->save(u"cards"_s, u"sidebar_resizing"_s);
  // 900 pixels to the left would give 450 + 900 = 1350, which stops at the upper limit of 900.
  QTest::mouseMove(window, at - QPoint(900, 0));
  EXPECT_DOUBLE_EQ(f.s.sidebar.width(), 900);
  // The other way the width would be negative, 450 - 900, and stops at 300.
  QTest::mouseMove(window, at + QPoint(900, 0));
  EXPECT_DOUBLE_EQ(f.s.sidebar.width(), 300);
  QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(900, 0));
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->item(u"sidebarResizeHandle"_s)->property("color").value<QColor>().alpha(), 0);
}

TEST(RightSidebarRenderTest, FilePreviewsStandInPlaceOfEitherTab) {
  // Declared before the fixture, so the folder and its files are removed only after the screen and
  // the services are gone.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  testing::writeWorkspaceFile(folder.filePath(u"output/答辩意见.md"_s), "# 答辩意见\n\n一、原告的诉讼请求缺乏事实依据。\n");
  testing::writeWorkspaceFile(folder.filePath(u"output/证据目录.pdf"_s), "%PDF-1.4");
  // A file outside output, which the catalog must not list: two document rows are expected below,
  // not three.
  testing::writeWorkspaceFile(folder.filePath(u"合同.txt"_s), "买卖合同\n");
  ShownRightSidebar f(sevenSidebarSearches(), folder.path());
  ASSERT_TRUE(f.screen->isReady());
  // The rows may appear some time after the folder is set, so they are waited for; a plain check
  // here could run too early.
  ASSERT_TRUE(testing::waitForWorkspace([&] { return f.shownCount(u"catalogDocumentRow"_s) == 2; }));
  f.screen->waitForFrame();
  EXPECT_FALSE(f.shown(u"catalogNoDocuments"_s));
  f.screen->save(u"cards"_s, u"sidebar_catalog_documents"_s);

  // A text document opens as a preview tab over the result tab, from the output catalog.
  QQuickItem* markdown = nullptr;
  for (QObject* row : f.screen->findAll(u"catalogDocumentRow"_s)) {
    if (row->property("label").toString() == u"答辩意见.md"_s) markdown = qobject_cast<QQuickItem*>(row);
  }
  ASSERT_TRUE(markdown);
  QTest::mouseClick(f.screen->window(), Qt::LeftButton, {}, markdown->mapToScene(QPointF(40, 16)).toPoint());
  f.screen->waitForFrame();
  ASSERT_EQ(f.s.sidebar.openedFiles().size(), 1);
  EXPECT_EQ(f.s.sidebar.previewOrigin(), FilePreviewOrigin::outputCatalog);
  EXPECT_TRUE(f.shown(u"filePreviewCover"_s));
  EXPECT_FALSE(f.shown(u"outputResultCatalog"_s));
  EXPECT_TRUE(f.shown(u"sidebarTabBar"_s));
  f.screen->waitForFrame();
  f.screen->save(u"cards"_s, u"sidebar_file_tabs_result"_s);

  // Choosing the workspace tab only moves the marking while a file is open.
  f.screen->click(u"sidebarWorkspaceTab"_s);
  f.screen->waitForFrame();
  EXPECT_EQ(f.s.sidebar.tab(), RightSidebarTab::workspace);
  EXPECT_TRUE(f.shown(u"filePreviewCover"_s));
  EXPECT_FALSE(f.shown(u"workspaceTabContent"_s));
  f.screen->save(u"cards"_s, u"sidebar_file_tabs_workspace"_s);

  // With no file open the workspace tab shows the folder's tree.
  f.s.sidebar.closeAllFilePreviews();
  f.screen->waitForFrame();
  EXPECT_TRUE(f.shown(u"workspaceTabContent"_s));
  f.screen->waitForFrame();
  f.screen->save(u"cards"_s, u"sidebar_workspace_tree"_s);
}

}  // namespace
}  // namespace dorvane
