// The result card in the timeline and the output link, drawn as the user sees them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "cards/card_services.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/result_card_parser.h"
#include "cards/result_card_variant.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "common/fake_clipboard.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::RenderedScreen;

constexpr char kFolder[] = "cards";

// Sends the card through the parser with arguments already decoded to a map, so the title and
// summary come out trimmed. Since an id is given, the fixed epoch time does not show up in the
// card.
ResultCardDataPtr parsedCard(const QString& id, const QString& type, const QString& title, const QString& summary) {
  return ResultCardParser::tryBuildFromToolCallEvent(
      {{QStringLiteral("toolName"), QStringLiteral("ShowCard")},
       {QStringLiteral("id"), id},
       {QStringLiteral("arguments"),
        QVariantMap{{"card_type", type}, {"title", title}, {"summary", summary}, {"detail", QVariantMap{}}}}},
      QDateTime::fromMSecsSinceEpoch(0));
}

// The cards of a conversation, one under the other as the timeline places them (the first after a reply).
const char kCardsQml[] = R"(
import QtQuick
import Dorvane
Rectangle {
    id: root
    readonly property var cardServices: services
    color: "white"
    Column {
        width: parent.width
        Text { objectName: "replyBefore"; x: 18; text: "以下是检索结果："; font.family: "Noto Sans CJK SC"; font.pixelSize: 14 }
        Repeater {
            model: services.sidebar.sessionCards
            delegate: ResultCardEntryWidget {
                required property var modelData
                required property int index
                objectName: "cardEntry" + index
                width: 720
                bubbleMaxWidth: 0.9 * 720
                card: modelData
                joinsPrevious: index === 0
                services: root.cardServices
            }
        }
        Item { width: 1; height: 16 }
        ResultCardOutputLink {
            x: 18
            objectName: "outputLink"
            count: 3
            onTapped: services.sidebar.openOutputResultsCatalog()
        }
    }
}
)";

// Owns what the QML under test talks to. Members are built from top to bottom, so clock and cron
// come before the objects made from them, and services after those it is given.
struct CardScreenFixture {
  testing::VirtualClock clock;
  FakeUrlOpener opener;
  MessageBarService messages{clock};
  FakeClipboard clipboard;
  FakeFrameScheduler frames;
  RightSidebarState sidebar;
  CronSessionWorkspaceDirs cron;
  SessionWorkspaceDir workspace{clock, cron};
  CardServices services{{.clock = clock,
                         .opener = opener,
                         .messages = messages,
                         .clipboard = clipboard,
                         .frames = frames,
                         .sidebar = sidebar,
                         .workspace = workspace}};
  QStringList shown;

  CardScreenFixture() {
    QObject::connect(&messages, &MessageBarService::messageShown, [this](const QString& text) { shown << text; });
    // The cards cover the variations of a bubble: c3 and c6 have no title, c5 has no summary, c3
    // has a summary too long for two lines, and c6 has a type without a detail view. The place in
    // this list gives the cardEntry number, so c1 is cardEntry0 and c6 is cardEntry5.
    sidebar.setSessionCards({
        parsedCard("c1", "case_search", QStringLiteral("房屋租赁合同纠纷类案"), QStringLiteral("共检索到 12 件类似案例，其中 8 件支持解除合同。")),
        parsedCard("c2", "fact_search", QStringLiteral("违约金调整相关法条"), QStringLiteral("民法典第五百八十五条等 4 条")),
        parsedCard("c3", "legal_consult", QString(), QStringLiteral("关于押金退还的咨询意见已生成，可查看完整分析与建议。这段摘要足够长，会在第二行末尾以省略号结束，而不会挤到第三行去影响卡片的高度；其余内容请在右侧的详情中查看，包括相关法条、类似案例以及律师的处理建议。")),
        parsedCard("c4", "contract_review", QStringLiteral("租赁合同审查"), QStringLiteral("发现 3 处高风险条款")),
        parsedCard("c5", "written_records", QStringLiteral("起诉状.docx"), QString()),
        parsedCard("c6", "timeline_summary", QString(), QStringLiteral("案件时间线已整理")),
    });
  }

  // The QML receives a bare pointer to services, so the fixture must outlive the screen; the tests
  // declare it first, and locals are destroyed in reverse.
  std::unique_ptr<RenderedScreen> load() {
    return RenderedScreen::loadQml(kCardsQml, {.size = {760, 640}, .contextObjects = {{"services", &services}}});
  }
};

// Looks inside one entry because the bubbles share an object name. Gives null when the entry or
// its bubble is not found.
QQuickItem* bubbleOf(RenderedScreen& screen, int index) {
  QQuickItem* entry = screen.item(QStringLiteral("cardEntry%1").arg(index));
  return entry ? entry->findChild<QQuickItem*>(QStringLiteral("resultCardBubble")) : nullptr;
}

// A part that is missing or hidden reads as an empty string, so one comparison serves both for a
// shown text and for a line that must not be there.
QString textIn(QQuickItem* item, const char* name) {
  auto* part = item->findChild<QQuickItem*>(QString::fromLatin1(name));
  return part && part->isVisible() ? part->property("text").toString() : QString();
}

// Takes one loaded screen through its states in turn: nothing selected, a card tapped, others
// selected through the sidebar, the selection cleared, then taps that must select nothing. Each
// stage starts from the sidebar state left by the one before, so the order matters.
TEST(ResultCardBubbleRenderTest, EachTypeUnselectedSelectedAndMuted) {
  CardScreenFixture f;
  auto screen = f.load();
  ASSERT_TRUE(screen->isReady());
  QList<QQuickItem*> bubbles;
  for (int i = 0; i < 6; ++i) bubbles << bubbleOf(*screen, i);
  // Ends the test if a bubble was not found, since the checks below use the pointers directly.
  for (QQuickItem* bubble : bubbles) ASSERT_NE(bubble, nullptr);

  EXPECT_EQ(textIn(bubbles[0], "resultCardTitle"), QStringLiteral("房屋租赁合同纠纷类案"));
  EXPECT_EQ(textIn(bubbles[2], "resultCardTitle"), QStringLiteral("法律咨询已生成")) << "an empty title shows the label";
  EXPECT_EQ(textIn(bubbles[4], "resultCardSummary"), QString()) << "no summary line";
  EXPECT_EQ(textIn(bubbles[5], "resultCardTitle"), QStringLiteral("技能结果"));
  // The first five cards can be opened, so they show the chevron and no notice; the sixth has it
  // the other way round.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(textIn(bubbles[i], "resultCardNoDetail"), QString()) << i;
    EXPECT_TRUE(bubbles[i]->findChild<QQuickItem*>("resultCardChevron")->isVisible()) << i;
  }
  EXPECT_EQ(textIn(bubbles[5], "resultCardNoDetail"), QStringLiteral("暂不支持查看详情"));
  EXPECT_FALSE(bubbles[5]->findChild<QQuickItem*>("resultCardChevron")->isVisible());
  EXPECT_EQ(bubbles[5]->property("color").value<QColor>(), QColor("#F7F8FA"));

  // A card right after the reply text has no top margin; consecutive cards stand 12 apart.
  EXPECT_EQ(bubbles[0]->y(), 0);
  for (int i = 1; i < 6; ++i) {
    // A bubble's own position is relative to its parent, so both rectangles are mapped to the
    // scene before the gap is measured: a bottom edge at 100 needs the next top at 112.
    const QRectF above = bubbles[i - 1]->mapRectToScene(bubbles[i - 1]->boundingRect());
    const QRectF here = bubbles[i]->mapRectToScene(bubbles[i]->boundingRect());
    EXPECT_EQ(here.top() - above.bottom(), 12) << i;
  }
  // The two-line summary is cut, not a third line.
  auto* longSummary = bubbles[2]->findChild<QQuickItem*>("resultCardSummary");
  // Two lines alone could also mean a text that just fits; truncated shows that some of it was
  // cut.
  EXPECT_EQ(longSummary->property("lineCount").toInt(), 2);
  EXPECT_TRUE(longSummary->property("truncated").toBool());
  screen->save(kFolder, "result_cards_unselected");

  // A tap on a card opens it; only its bubble carries the selected border.
  QTest::mouseClick(screen->window(), Qt::LeftButton, {}, bubbles[1]->mapToScene(QPointF(40, 20)).toPoint());
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_EQ(f.sidebar.selectedCardId(), QStringLiteral("c2"));
  EXPECT_TRUE(f.sidebar.visible());
  // One comparison covers both sides: the tapped bubble must be selected and the other five must
  // not.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bubbles[i]->property("selected").toBool(), i == 1) << i;
  // border is a grouped object in QML, so its width is read from that object and not from the
  // bubble.
  EXPECT_DOUBLE_EQ(bubbles[1]->property("border").value<QObject*>()->property("width").toDouble(), 1.2);
  screen->save(kFolder, "result_cards_selected_fact_search");

  // Selecting another card elsewhere (the sidebar's history bar) moves the border; clearing leaves none.
  f.sidebar.openCard(f.sidebar.sessionCards()[3]);
  f.sidebar.selectCard(QStringLiteral("c4"));
  ASSERT_TRUE(screen->waitForFrame());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bubbles[i]->property("selected").toBool(), i == 3) << i;
  screen->save(kFolder, "result_cards_selected_contract_review");
  for (int i : {0, 2}) {
    f.sidebar.selectCard(f.sidebar.sessionCards()[i]->id);
    ASSERT_TRUE(screen->waitForFrame());
    // The card type completes the picture's name: case_search for index 0 and legal_consult for
    // index 2.
    screen->save(kFolder, QStringLiteral("result_cards_selected_%1").arg(f.sidebar.sessionCards()[i]->cardType));
  }
  // An invalid variant clears the selection. The taps below need this empty start, since the final
  // null check would otherwise see the earlier card.
  f.sidebar.selectCard(QVariant());
  ASSERT_TRUE(screen->waitForFrame());
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(bubbles[i]->property("selected").toBool()) << i;

  // The muted card ignores taps; the written-records card goes to the opener, not the sidebar.
  QTest::mouseClick(screen->window(), Qt::LeftButton, {}, bubbles[5]->mapToScene(QPointF(40, 20)).toPoint());
  QTest::mouseClick(screen->window(), Qt::LeftButton, {}, bubbles[4]->mapToScene(QPointF(40, 20)).toPoint());
  QCoreApplication::processEvents();
  // openResultCard by default answers a type without a detail view with a message, so an empty
  // list shows that the muted bubble stopped the tap itself.
  EXPECT_TRUE(f.shown.isEmpty());
  EXPECT_EQ(f.sidebar.selectedCard(), nullptr);
}

TEST(ResultCardBubbleRenderTest, TheOutputLinkFollowsThePointerAndOpensTheCatalog) {
  CardScreenFixture f;
  // One card is opened and selected beforehand, so that the checks after the click can tell a
  // cleared selection from an emptied list of opened cards.
  f.sidebar.openCard(f.sidebar.sessionCards()[0]);
  f.sidebar.setSelectedCard(f.sidebar.sessionCards()[0]);
  auto screen = f.load();
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text("resultCardOutputLinkText"), QStringLiteral("输出结果(3)"));
  QQuickItem* text = screen->item("resultCardOutputLinkText");
  const QColor idle = text->property("color").value<QColor>();
  // rgb() fills the top byte with an opaque alpha, so the mask keeps just the three colour bytes;
  // 0 is black.
  EXPECT_EQ(idle.rgb() & 0xFFFFFF, 0u);
  // The tolerance allows for rounding of a stored alpha: 166 of 255 is 0.651, not exactly 0.65.
  EXPECT_NEAR(idle.alphaF(), 0.65, 0.01);
  screen->save(kFolder, "result_card_output_link");

  QQuickItem* link = screen->item("outputLink");
  QTest::mouseMove(screen->window(), link->mapToScene(QPointF(10, link->height() / 2)).toPoint());
  ASSERT_TRUE(screen->waitForFrame());
  EXPECT_EQ(text->property("color").value<QColor>(), QColor("#3F59FF"));
  screen->save(kFolder, "result_card_output_link_hovered");

  screen->click("outputLink");
  EXPECT_TRUE(f.sidebar.visible());
  EXPECT_EQ(f.sidebar.selectedCard(), nullptr);
  EXPECT_EQ(f.sidebar.openedCards().size(), 1) << "the chips stay";
}

}  // namespace
}  // namespace dorvane
