// The expert store page in each of its faces (first load, error, grid with update markers and a hovered card,
// nothing matching) and the detail dialog, drawn over scripted parts.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "account/experts/expert_detail_controller.h"
#include "account/experts/expert_store_test_support.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::expert;
using testing::RenderedScreen;
using testing::StoreWorld;

// Tests address these experts by position, in the grid and in openDetailAt: 0 has a title,
// version, expertise and questions, 1 has no title, 2 has a description of blanks only, 3 has an
// avatar that fails to load. Keep the order when adding one.
QList<Expert> richList() {
  Expert contract = expert(u"e-contract"_s, u"合同审查专家"_s, {u"合同"_s, u"民商事"_s, u"审查"_s, u"风险"_s, u"第五个"_s}, 128,
                           u"roles/contract.md"_s);
  contract.title = u"资深合同律师"_s;
  contract.description = u"逐条审查买卖、租赁与服务合同，标出风险条款并给出修改建议，覆盖违约责任、争议解决与知识产权归属。"_s;
  contract.version = u"3"_s;
  contract.expertise = {u"合同起草"_s, u"合同审查"_s, u"商事谈判"_s};
  contract.recommendQuestions = {u"这份租赁合同有哪些风险条款？"_s, u"违约金约定过高怎么办？"_s};
  Expert labour = expert(u"e-labour"_s, u"劳动仲裁顾问"_s, {u"劳动"_s}, 56);
  labour.description = u"处理劳动合同解除、经济补偿、工伤认定与仲裁程序中的常见问题，帮助梳理证据并估算可主张的金额。适合员工与用人单位。"_s;
  Expert blank = expert(u"e-blank"_s, u"Criminal defense"_s, {}, 0);
  blank.description = u"   "_s;
  Expert picture = expert(u"e-ip"_s, u"知识产权"_s, {u"商标"_s, u"专利"_s}, 9);
  picture.avatarUrl = u"file:///nowhere/avatar.png"_s;  // cannot be loaded: the badge shows
  return {contract, labour, blank, picture};
}

class ExpertStoreScreenRenderTest : public ::testing::Test {
 protected:
  // The screen holds a raw pointer to the store in w. Tests keep the returned screen in a local
  // variable, so it is destroyed before the fixture and never outlives the store. Set up the world
  // before calling this when the first frame must already show that state.
  std::unique_ptr<RenderedScreen> show(QSize size = {1180, 760}) {
    auto screen = RenderedScreen::load(u"ExpertStoreScreen"_s,
                                       {.size = size,
                                        .properties = {{u"controller"_s, QVariant::fromValue(w.store.get())}},
                                        .allowQmlWarnings = true});
    // An ASSERT cannot be used here, since it needs a function returning void; a failed load is
    // recorded and the test goes on.
    EXPECT_TRUE(screen->isReady());
    screen->waitForFrame();
    return screen;
  }

  // GoogleTest builds a new fixture for each test, so scripted lists, errors and closed gates do
  // not carry over.
  StoreWorld w;
};

TEST_F(ExpertStoreScreenRenderTest, FirstLoadShowsTheSpinner) {
  // The gate has to close before the navigation that starts the load; otherwise the fetch could
  // finish before the screen is drawn and the spinner would be gone.
  w.fetchGate.close();
  w.store->setNavigationItem(NavigationItem::expert);
  w.frames.presentFrame();
  auto screen = show();
  EXPECT_TRUE(screen->property(u"expertStoreLoading"_s, "visible").toBool());
  EXPECT_FALSE(screen->property(u"expertStoreList"_s, "visible").toBool());
  EXPECT_EQ(screen->text(u"expertStoreTitle"_s), u"专家"_s);
  screen->save(u"account"_s, u"expert_store_loading"_s);
  // Releases the held fetch before the fixture is torn down.
  w.fetchGate.open();
}

TEST_F(ExpertStoreScreenRenderTest, ErrorView) {
  w.nextError = u"连接服务器超时"_s;
  w.activate();
  auto screen = show();
  EXPECT_TRUE(screen->property(u"expertStoreError"_s, "visible").toBool());
  EXPECT_EQ(screen->text(u"expertStoreErrorText"_s), u"加载专家失败：连接服务器超时"_s);
  screen->save(u"account"_s, u"expert_store_error"_s);
  // Cleared before the click, so that the retry does not meet the same scripted error.
  w.nextError.reset();
  screen->click(u"expertStoreRetry"_s);
  // Both conditions are needed: the count reaches 2 while the retry may still be running, and the
  // list is also not loading before the retry has begun. The first, failed fetch counts as one.
  testing::waitUntil([&] { return w.fetches == 2 && !w.holders->expertList().isLoading(); });
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"expertStoreList"_s, "visible").toBool());
}

TEST_F(ExpertStoreScreenRenderTest, GridWithUpdateMarkersAndAHoveredCard) {
  w.nextList = richList();
  w.outdated = {u"e-contract"_s};
  w.activate();
  auto screen = show();
  ASSERT_TRUE(screen->property(u"expertGrid"_s, "visible").toBool());
  // By the grid rule three columns mean an available width from 3 × 332 - 12 = 984 up to, but not
  // including, 1316, which a window 1180 wide can give.
  EXPECT_EQ(screen->property(u"expertGrid"_s, "columns").toInt(), 3);
  const QList<QObject*> cards = screen->findAll(u"expertCard"_s);
  // Fatal because the checks below index into the cards and their parts.
  ASSERT_EQ(cards.size(), 4);
  EXPECT_EQ(screen->findAll(u"expertUpdatePill"_s).size(), 4);  // one per card, shown on the first only
  EXPECT_TRUE(screen->findAll(u"expertUpdatePill"_s)[0]->property("visible").toBool());
  EXPECT_FALSE(screen->findAll(u"expertUpdatePill"_s)[1]->property("visible").toBool());
  EXPECT_EQ(screen->findAll(u"expertCardDescription"_s)[2]->property("text").toString(), u"（暂无描述）"_s);
  EXPECT_EQ(screen->findAll(u"expertCardName"_s)[1]->property("visible").toBool(), false)
      << "no title: the name is the heading and no second line shows";
  const QList<QObject*> titles = screen->findAll(u"expertCardTitle"_s);
  EXPECT_EQ(titles[1]->property("text").toString(), u"劳动仲裁顾问"_s) << "no title: the name is the heading";
  // The text property would be right even if layout had squeezed the heading to nothing, so its
  // width is checked too.
  EXPECT_GT(titles[1]->property("width").toDouble(), 60);
  EXPECT_EQ(screen->text(u"expertStoreCount"_s), u"4"_s);
  const QList<QObject*> tags = screen->findAll(u"expertTag"_s);
  EXPECT_EQ(tags.size(), 8);

  // Hovering the second card shows its consult button and highlights its border.
  auto* second = qobject_cast<QQuickItem*>(cards[1]);
  // The point lies 30 below the card's top edge, halfway across. It is mapped to the scene because
  // the mouse event is sent to the window, not to the card.
  const QPointF centre = second->mapToScene(QPointF(second->width() / 2, 30));
  QTest::mouseMove(screen->window(), centre.toPoint());
  const QList<QObject*> consults = screen->findAll(u"expertCardConsult"_s);
  // Opacity may need several frames to reach 1, so each poll lets another frame through; a single
  // wait could catch the button half faded in.
  testing::waitUntil([&] {
    screen->waitForFrame();
    return consults[1]->property("opacity").toDouble() >= 1.0;
  }, std::chrono::seconds(5));
  EXPECT_DOUBLE_EQ(consults[1]->property("opacity").toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(consults[0]->property("opacity").toDouble(), 0.0);
  // In Qt Quick opacity does not affect input: an item at opacity 0 would still receive clicks, so
  // visible has to be false as well.
  EXPECT_FALSE(consults[0]->property("visible").toBool()) << "a hidden button takes no clicks";
  screen->save(u"account"_s, u"expert_store_grid"_s);

  // The hovered card's consult button summons its expert.
  auto* button = qobject_cast<QQuickItem*>(consults[1]);
  QTest::mouseClick(screen->window(), Qt::LeftButton, {},
                    button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
  // The click's work may finish later, so the test waits for the freshDraft entry before reading
  // the log. The first entry must then name e-labour, the hovered card's expert, which shows that
  // the click did not land on another card.
  testing::waitUntil([&] { return w.log.contains(u"freshDraft"_s); });
  EXPECT_EQ(w.log.first(), u"summon e-labour"_s);
}

TEST_F(ExpertStoreScreenRenderTest, NothingMatchesTheFilter) {
  w.nextList = richList();
  w.activate();
  // The tag leaves only the labour expert and the query then rules that one out. Both are set
  // before the screen loads, so the search field must also pick up a query the controller already
  // holds.
  w.store->tapTag(u"劳动"_s);
  w.store->setQuery(u"没有这个专家"_s);
  auto screen = show({760, 600});
  EXPECT_TRUE(screen->property(u"expertStoreEmpty"_s, "visible").toBool());
  EXPECT_FALSE(screen->property(u"expertGrid"_s, "visible").toBool());
  EXPECT_EQ(screen->text(u"expertStoreEmptyText"_s), u"没有匹配的专家，换个关键词或标签试试。"_s);
  EXPECT_EQ(screen->text(u"expertStoreCount"_s), u"0"_s);
  EXPECT_EQ(screen->property(u"expertStoreSearch"_s, "text").toString(), u"没有这个专家"_s);
  EXPECT_TRUE(screen->property(u"expertStoreSearchClear"_s, "visible").toBool());
  screen->save(u"account"_s, u"expert_store_empty"_s);
  screen->click(u"expertStoreSearchClear"_s);
  EXPECT_EQ(screen->property(u"expertStoreSearch"_s, "text").toString(), u""_s);
}

TEST_F(ExpertStoreScreenRenderTest, DetailDialog) {
  w.nextList = richList();
  w.outdated = {u"e-contract"_s};
  w.activate();
  auto screen = show();
  // Opened after the screen is up, so the dialog's items need frames to appear before their texts
  // are read.
  w.store->openDetailAt(0);
  screen->waitForFrame();
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"expertDetailTitle"_s), u"资深合同律师"_s);
  EXPECT_EQ(screen->text(u"expertDetailName"_s), u"合同审查专家"_s);
  EXPECT_TRUE(screen->property(u"expertDetailUpdate"_s, "visible").toBool());
  EXPECT_EQ(screen->findAll(u"expertQuestion"_s).size(), 2);
  EXPECT_EQ(screen->findAll(u"expertExpertiseChip"_s).size(), 3);
  EXPECT_EQ(screen->property(u"expertDetailVersion"_s, "text").toString(), u"v3"_s);
  EXPECT_EQ(screen->property(u"expertDetailUsed"_s, "text").toString(), u"128 次咨询"_s);
  screen->save(u"account"_s, u"expert_detail_dialog"_s);

  // While the update runs: the spinner and "更新中…".
  w.roleGate.close();
  // With the role gate closed the update cannot complete, which holds the dialog in its updating
  // state long enough to check the text and save the picture.
  w.store->detail()->update();
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"expertDetailUpdateText"_s), u"更新中…"_s);
  screen->save(u"account"_s, u"expert_detail_dialog_updating"_s);
  w.roleGate.open();
  // The detail may be gone by the time of a poll, so it is tested for null before updating() is
  // called on it; either outcome ends the wait.
  testing::waitUntil([&] { return !w.store->detail() || !w.store->detail()->updating(); });

  screen->click(u"expertDetailClose"_s);
  screen->waitForFrame();
  // Closing has to clear the controller's detail as well as hide the dialog.
  EXPECT_FALSE(w.store->detail());
  EXPECT_FALSE(screen->property(u"expertDetailDialog"_s, "visible").toBool());

  // A blank expert: no description, chips or questions; no version chip.
  w.store->openDetailAt(2);
  screen->waitForFrame();
  screen->waitForFrame();
  // The dialog hides a description made of blanks, whereas the card shows a placeholder for the
  // same expert.
  EXPECT_FALSE(screen->property(u"expertDetailDescription"_s, "visible").toBool());
  EXPECT_FALSE(screen->property(u"expertDetailVersion"_s, "visible").toBool());
  // A count of zero is still shown, unlike the empty version, whose chip is hidden.
  EXPECT_EQ(screen->property(u"expertDetailUsed"_s, "text").toString(), u"0 次咨询"_s);
  // Only e-contract was marked outdated, so this also shows that the update button does not linger
  // from the dialog opened before.
  EXPECT_FALSE(screen->property(u"expertDetailUpdate"_s, "visible").toBool());
  screen->save(u"account"_s, u"expert_detail_dialog_plain"_s);
}

}  // namespace
}  // namespace dorvane
