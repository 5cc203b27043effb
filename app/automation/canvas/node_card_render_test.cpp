// The workflow node cards on their own: a sheet of every type in every run status, selected, hovered and
// connection-target cards, long titles; and the card's pointer reports under a scaled world layer.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// Each cell is 276 wide because the widest card is 264 and its ports stick out 6 on both sides; x:
// 6 keeps the input port inside the cell. Five columns put the five statuses of one type on one
// row. The names read from modelData must match the keys that toModel writes.
constexpr char kSheet[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#F5F6FA"
    property var cases: []
    Grid {
        x: 24; y: 30
        columns: 5
        columnSpacing: 28
        rowSpacing: 40
        Repeater {
            model: cases
            Item {
                required property var modelData
                width: 276
                height: 100
                NodeCard {
                    x: 6
                    nodeId: modelData.id
                    title: modelData.title
                    type: modelData.type
                    subtitle: modelData.subtitle || ""
                    duration: modelData.duration || ""
                    runStatus: modelData.status || ""
                    selected: !!modelData.selected
                    connectTarget: !!modelData.connectTarget
                }
            }
        }
    }
}
)";

// One card of the sheet. The default values let a case name only the fields it is about. The id
// becomes part of the card's object name, so it must be unique within a sheet.
struct CardCase {
  QString id;
  QString type;
  QString title;
  QString status = {};
  QString subtitle = {};
  QString duration = {};
  bool selected = false;
  bool connectTarget = false;
};

// Turns the cases into a list of maps, which QML sees as objects with the keys as properties. The
// list order is the order in which the grid places the cards.
QVariantList toModel(const std::vector<CardCase>& cases) {
  QVariantList model;
  for (const CardCase& c : cases) {
    model.append(QVariantMap{{u"id"_s, c.id},
                             {u"type"_s, c.type},
                             {u"title"_s, c.title},
                             {u"status"_s, c.status},
                             {u"subtitle"_s, c.subtitle},
                             {u"duration"_s, c.duration},
                             {u"selected"_s, c.selected},
                             {u"connectTarget"_s, c.connectTarget}});
  }
  return model;
}

// Builds 5 types times 5 statuses, then five special cards: 30 in all, or six full rows of the
// grid. The ids of the first 25 are type and status joined by a dash, with "none" for the empty
// status, such as "llm-running" or "webhook-none"; the tests look cards up by these names.
std::vector<CardCase> sheetCases() {
  const QString statuses[] = {u""_s, u"idle"_s, u"running"_s, u"success"_s, u"failed"_s};
  struct TypeRow {
    QString type;
    QString title;
    QString subtitle;
  };
  const TypeRow types[] = {{u"input"_s, u"用户输入"_s, u""_s},
                           {u"output"_s, u"最终输出"_s, u""_s},
                           {u"llm"_s, u"合同摘要"_s, u"总结合同的主要条款"_s},
                           {u"code"_s, u"条款编号"_s, u"提取编号并排序"_s},
                           {u"webhook"_s, u"通知"_s, u""_s}};
  std::vector<CardCase> cases;
  for (const TypeRow& row : types) {
    for (const QString& status : statuses) {
      CardCase c{.id = row.type + u'-' + (status.isEmpty() ? u"none"_s : status),
                 .type = row.type,
                 .title = row.title,
                 .status = status,
                 .subtitle = row.subtitle};
      if (status == u"success"_s) c.duration = u"1.8s"_s;
      // A duration of blanks only: the card has to treat it like an empty one and hide the label.
      if (status == u"failed"_s) c.duration = u"  "_s;
      cases.push_back(c);
    }
  }
  cases.push_back({.id = u"selected"_s, .type = u"llm"_s, .title = u"选中的节点"_s, .subtitle = u"已选中"_s,
                   .selected = true});
  cases.push_back({.id = u"selected-failed"_s, .type = u"code"_s, .title = u"选中且失败"_s, .status = u"failed"_s,
                   .duration = u"0.4s"_s, .selected = true});
  cases.push_back({.id = u"connect-target"_s, .type = u"output"_s, .title = u"连接目标"_s, .connectTarget = true});
  cases.push_back({.id = u"long-regular"_s,
                   .type = u"llm"_s,
                   .title = u"这是一个非常非常长的节点标题，用来检查一行放不下时的省略号"_s,
                   .status = u"running"_s,
                   .subtitle = u"副标题也很长很长很长很长很长很长很长很长很长很长很长很长"_s,
                   .duration = u"12.5s"_s});
  // The type is in upper case on purpose: the card must still be drawn as an input card, 148 by
  // 56.
  cases.push_back({.id = u"long-terminal"_s, .type = u"INPUT"_s, .title = u"一个很长很长很长的输入节点标题"_s});
  return cases;
}

QQuickItem* card(const RenderedScreen& screen, const QString& id) { return screen.item(u"nodeCard-"_s + id); }

// Finds a named descendant of a card. A missing one is recorded as a failure here, with both
// names, and comes back as null, so callers still have to check before using it. A null card gives
// null without a second report. Where a part is meant to be absent, call findChild directly, as
// the terminal cards' checks do.
QQuickItem* part(QQuickItem* card, const QString& name) {
  if (card == nullptr) return nullptr;
  auto* found = card->findChild<QQuickItem*>(name);
  if (found == nullptr) ADD_FAILURE() << "no " << name.toStdString() << " in " << card->objectName().toStdString();
  return found;
}

// Waits (frame by frame) until the card's 150 ms decoration change is over.
void waitForBorder(RenderedScreen& screen, QQuickItem* card, double width) {
  // The ASSERTs here leave only this helper, not the test that called it.
  QQuickItem* box = part(card, u"nodeCardBox"_s);
  ASSERT_NE(box, nullptr);
  QObject* border = box->property("border").value<QObject*>();
  ASSERT_NE(border, nullptr);
  // Stops as soon as the width is reached and gives up after 100 frames, so a border that does not
  // get there ends in the failed expectation below instead of a hang.
  for (int i = 0; i < 100 && !qFuzzyCompare(border->property("width").toDouble(), width); ++i) screen.waitForFrame();
  EXPECT_DOUBLE_EQ(border->property("width").toDouble(), width) << card->objectName().toStdString();
}

// Loads all cards at once and checks them at rest first, then moves the pointer. The hover steps
// come last because they change the look of the cards and build on each other: the second one
// expects the first card to have lost its highlight.
TEST(NodeCardRenderTest, SheetOfEveryTypeAndStatus) {
  const std::vector<CardCase> cases = sheetCases();
  // The grid needs 24 + 5 * 276 + 4 * 28 = 1516 by 30 + 6 * 100 + 5 * 40 = 830, so all six rows
  // fit in the window and in the saved picture. A further row needs a higher window.
  auto screen = RenderedScreen::loadQml(kSheet, {.size = {1560, 930}, .properties = {{u"cases"_s, toModel(cases)}}});
  ASSERT_TRUE(screen->isReady());

  for (const CardCase& c : cases) {
    QQuickItem* node = card(*screen, c.id);
    ASSERT_NE(node, nullptr) << c.id.toStdString();
    // The expectations use the lower-case type, so that "INPUT" is held to the same rules as
    // "input".
    const QString type = c.type.toLower();
    // Terminal cards are the smallest, llm and code cards the largest; the last size is left for
    // webhook, the one remaining type in the sheet.
    const QSizeF size = type == u"input"_s || type == u"output"_s ? QSizeF(148, 56)
                        : type == u"llm"_s || type == u"code"_s  ? QSizeF(264, 100)
                                                                 : QSizeF(184, 88);
    EXPECT_EQ(node->size(), size) << c.id.toStdString();
    // An empty status and "idle" both show no badge.
    const bool badge = c.status == u"running"_s || c.status == u"success"_s || c.status == u"failed"_s;
    QQuickItem* statusBadge = part(node, u"nodeStatusBadge"_s);
    ASSERT_NE(statusBadge, nullptr);
    EXPECT_EQ(statusBadge->isVisible(), badge) << c.id.toStdString();
    if (badge) {
      // Its top 6 above the card, its right side 6 inside the card's right side.
      EXPECT_DOUBLE_EQ(statusBadge->y(), -6) << c.id.toStdString();
      EXPECT_DOUBLE_EQ(statusBadge->x() + statusBadge->width(), node->width() - 6) << c.id.toStdString();
    }
    QQuickItem* input = part(node, u"nodeInputPort"_s);
    QQuickItem* output = part(node, u"nodeOutputPort"_s);
    ASSERT_TRUE(input && output);
    EXPECT_EQ(input->isVisible(), type != u"input"_s) << c.id.toStdString();
    EXPECT_EQ(output->isVisible(), type != u"output"_s) << c.id.toStdString();
    // A resting port is a dot of 12, centred on the card's edge: for a height of 100 its top is at
    // 44, and it spans -6 to 6 across the left side. The output port mirrors this on the right
    // side.
    EXPECT_DOUBLE_EQ(input->y(), (node->height() - 12) / 2) << c.id.toStdString();
    EXPECT_DOUBLE_EQ(input->x(), -6);
    EXPECT_DOUBLE_EQ(output->x() + output->width(), node->width() + 6);
    const bool terminal = type == u"input"_s || type == u"output"_s;
    if (!terminal) {
      QQuickItem* duration = part(node, u"nodeDuration"_s);
      ASSERT_NE(duration, nullptr);
      EXPECT_EQ(duration->isVisible(), !c.duration.trimmed().isEmpty()) << c.id.toStdString();
      // Webhook cards have no subtitle, so they cover the hidden pill.
      EXPECT_EQ(part(node, u"nodeSubtitlePill"_s)->isVisible(), !c.subtitle.trimmed().isEmpty());
    } else {
      // Terminal cards must not contain these items at all, hidden or not. findChild is used
      // because part would record their absence as a failure.
      EXPECT_EQ(node->findChild<QQuickItem*>(u"nodeDuration"_s), nullptr) << "terminal cards show no duration";
      EXPECT_EQ(node->findChild<QQuickItem*>(u"nodeTypeLabel"_s), nullptr) << "terminal cards show no type label";
    }
  }
  EXPECT_EQ(part(card(*screen, u"llm-running"_s), u"statusBadgeText"_s)->property("text").toString(), u"运行中"_s);
  EXPECT_EQ(part(card(*screen, u"code-success"_s), u"statusBadgeText"_s)->property("text").toString(), u"成功"_s);
  EXPECT_EQ(part(card(*screen, u"selected-failed"_s), u"statusBadgeText"_s)->property("text").toString(), u"失败"_s);
  // A possible connection target shows its input port in the accent colour; the plain output card
  // below it is the grey counterpart.
  EXPECT_EQ(part(card(*screen, u"connect-target"_s), u"nodeInputPort"_s)->property("portColor").value<QColor>(),
            QColor(u"#6177FF"_s));
  EXPECT_EQ(part(card(*screen, u"output-none"_s), u"nodeInputPort"_s)->property("portColor").value<QColor>(),
            QColor(u"#98A2B3"_s));

  for (const QString& id : {u"long-regular"_s, u"long-terminal"_s}) {
    QQuickItem* node = card(*screen, id);
    QQuickItem* title = part(node, u"nodeTitle"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->property("truncated").toBool()) << id.toStdString() << ": cut with an ellipsis";
    // The title's own coordinates say nothing about its place in the card, so its rectangle is
    // mapped first. At least 12 must stay free on the right: the text ends by 252 in a card of 264
    // and by 136 in one of 148.
    const QRectF inCard = title->mapRectToItem(node, QRectF(0, 0, title->width(), title->height()));
    EXPECT_LE(inCard.right(), node->width() - 12) << id.toStdString();
    EXPECT_GE(inCard.left(), 0) << id.toStdString();
  }

  // The pointer over a plain card: its border turns to the accent and it keeps its badge-less look.
  QQuickItem* hovered = card(*screen, u"webhook-none"_s);
  ASSERT_NE(hovered, nullptr);
  // The mouse helpers take window coordinates, hence the mapping to the scene.
  QTest::mouseMove(screen->window(), hovered->mapToScene(QPointF(hovered->width() / 2, 60)).toPoint());
  waitForBorder(*screen, hovered, 1.5);
  EXPECT_TRUE(hovered->property("hovered").toBool());
  screen->save(u"automation"_s, u"node_cards"_s);

  // The pointer over an output port: the dot grows to 16 to the right and downwards.
  QQuickItem* port = part(card(*screen, u"llm-none"_s), u"nodeOutputPort"_s);
  ASSERT_NE(port, nullptr);
  // Taken before the pointer arrives, to show afterwards that the dot grew from a fixed top left
  // corner and not around its centre.
  const QPointF topLeft = port->position();
  QTest::mouseMove(screen->window(), port->mapToScene(QPointF(6, 6)).toPoint());
  // The growth is animated, so frames are awaited up to a bound; the expectation after the loop
  // decides.
  for (int i = 0; i < 100 && port->width() < 16; ++i) screen->waitForFrame();
  EXPECT_DOUBLE_EQ(port->width(), 16);
  EXPECT_EQ(port->position(), topLeft);
  QQuickItem* portArea = part(port, u"portDotArea"_s);
  ASSERT_NE(portArea, nullptr);
  EXPECT_EQ(portArea->property("cursorShape").toInt(), int(Qt::PointingHandCursor));
  // The pointer has left the webhook card, so its border must go back to 1 before the second
  // picture is taken.
  waitForBorder(*screen, hovered, 1);
  screen->save(u"automation"_s, u"node_cards_port_hovered"_s);
}

constexpr char kScaledCard[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#F5F6FA"
    property string type: "llm"
    Item {
        x: 100; y: 80
        scale: 0.5
        transformOrigin: Item.TopLeft
        NodeCard {
            nodeId: "n1"
            x: 40; y: 40
            title: "节点"
            type: parent.parent.type
        }
    }
}
)";

// The total of a drag's reports and how many there were.
struct Movement {
  double dx = 0;
  double dy = 0;
  int updates = 0;
};

// Each report carries the step since the one before, so the steps are added up. It serves any spy
// whose signal has the two distances as its first arguments.
Movement sum(const QSignalSpy& spy) {
  Movement m;
  for (const QList<QVariant>& args : spy) {
    m.dx += args.at(0).toDouble();
    m.dy += args.at(1).toDouble();
    ++m.updates;
  }
  return m;
}

// Holds one card under the scaled layer. A test calls load before anything else, since card_ is
// null until then. The screen owns the card, so card_ is valid only as long as screen_ is.
class ScaledCardTest : public ::testing::Test {
 protected:
  void load(const QString& type) {
    screen_ = RenderedScreen::loadQml(kScaledCard, {.size = {600, 400}, .properties = {{u"type"_s, type}}});
    ASSERT_TRUE(screen_->isReady());
    card_ = screen_->item(u"nodeCard-n1"_s);
    ASSERT_NE(card_, nullptr);
  }
  // Maps a point from the item's unscaled coordinates to window pixels, with the layer's scale
  // applied: the centre of an llm card, (132, 50), becomes (186, 125).
  QPoint at(QQuickItem* item, double x, double y) const { return item->mapToScene(QPointF(x, y)).toPoint(); }
  QPoint centreOf(QQuickItem* item) const { return at(item, item->width() / 2, item->height() / 2); }

  std::unique_ptr<RenderedScreen> screen_;
  QQuickItem* card_ = nullptr;
};

TEST_F(ScaledCardTest, DragReportsScreenPixelsAndEndsOnce) {
  load(u"llm"_s);
  // The signals are declared in QML and QQuickItem has no C++ members for them, so the spies name
  // them as strings.
  QSignalSpy tapped(card_, SIGNAL(tapped(int)));
  QSignalSpy updated(card_, SIGNAL(dragUpdated(double, double)));
  QSignalSpy ended(card_, SIGNAL(dragEnded()));
  QQuickWindow* window = screen_->window();
  const QPoint start = centreOf(card_);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
  QTest::mouseMove(window, start + QPoint(1, 0));  // under the drag threshold: not yet a drag
  EXPECT_EQ(updated.count(), 0);
  QTest::mouseMove(window, start + QPoint(6, 3));
  QTest::mouseMove(window, start + QPoint(13, 7));
  // Released where the last move ended, so the release adds no distance to the total.
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(13, 7));
  const Movement m = sum(updated);
  // The steps are (6, 3), counted from the press and not from the point where the threshold was
  // passed, and then (7, 4), which makes (13, 7). In world units the same drag would be (26, 14).
  EXPECT_EQ(m.updates, 2) << "the first update carries the movement from the press";
  EXPECT_DOUBLE_EQ(m.dx, 13) << "screen pixels, not the half-scale world units";
  EXPECT_DOUBLE_EQ(m.dy, 7);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(tapped.count(), 0) << "a drag is no tap";
}

// Checks who gets a press: the card or one of its ports. The spies live through the whole test and
// their counts add up, so later expectations of an unchanged count mean that the last gesture sent
// nothing more.
TEST_F(ScaledCardTest, TapCarriesModifiersAndPortsTakeTheirOwnPresses) {
  load(u"llm"_s);
  QSignalSpy tapped(card_, SIGNAL(tapped(int)));
  QSignalSpy cardDrag(card_, SIGNAL(dragUpdated(double, double)));
  QSignalSpy inputTapped(card_, SIGNAL(inputPortTapped()));
  QSignalSpy outputTapped(card_, SIGNAL(outputPortTapped()));
  QSignalSpy outputStarted(card_, SIGNAL(outputDragStarted()));
  QSignalSpy outputUpdated(card_, SIGNAL(outputDragUpdated(double, double)));
  QSignalSpy outputEnded(card_, SIGNAL(outputDragEnded()));
  QQuickWindow* window = screen_->window();

  QTest::mouseClick(window, Qt::LeftButton, Qt::ControlModifier, centreOf(card_));
  ASSERT_EQ(tapped.count(), 1);
  // The tap's argument is the set of keyboard modifiers as a number, 0 when none is held.
  EXPECT_EQ(tapped.at(0).at(0).toInt(), int(Qt::ControlModifier));
  // A transparent corner of the box is the card's too.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at(card_, 2, card_->height() - 2));
  ASSERT_EQ(tapped.count(), 2);
  EXPECT_EQ(tapped.at(1).at(0).toInt(), 0);

  QQuickItem* input = card_->findChild<QQuickItem*>(u"nodeInputPort"_s);
  QQuickItem* output = card_->findChild<QQuickItem*>(u"nodeOutputPort"_s);
  ASSERT_TRUE(input && output);
  // The port's centre lies on the card's edge, where both items overlap, so this click would tap
  // the card if the port did not take it.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(input));
  EXPECT_EQ(inputTapped.count(), 1);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(output));
  EXPECT_EQ(outputTapped.count(), 1);
  // A plain click on the output port must not begin a connection drag.
  EXPECT_EQ(outputStarted.count(), 0);
  EXPECT_EQ(tapped.count(), 2) << "a tap on a port does not reach the card";

  // A drag from the input port goes nowhere (it only takes taps), not to the card.
  const QPoint fromInput = centreOf(input);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, fromInput);
  QTest::mouseMove(window, fromInput + QPoint(20, 4));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, fromInput + QPoint(20, 4));
  EXPECT_EQ(cardDrag.count(), 0);
  // Still the one tap from the click above.
  EXPECT_EQ(inputTapped.count(), 1) << "released away from the dot: no tap";

  const QPoint fromOutput = centreOf(output);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, fromOutput);
  QTest::mouseMove(window, fromOutput + QPoint(10, 0));
  QTest::mouseMove(window, fromOutput + QPoint(30, -8));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, fromOutput + QPoint(30, -8));
  EXPECT_EQ(outputStarted.count(), 1);
  // The steps (10, 0) and (20, -8) add up to the whole way from the press, in screen pixels as for
  // the card's own drag.
  const Movement m = sum(outputUpdated);
  EXPECT_DOUBLE_EQ(m.dx, 30);
  EXPECT_DOUBLE_EQ(m.dy, -8);
  EXPECT_EQ(outputEnded.count(), 1);
  EXPECT_EQ(cardDrag.count(), 0) << "a drag from a port does not move the card";
  // Still the one from the earlier click: a drag from the port does not end as a tap.
  EXPECT_EQ(outputTapped.count(), 1);
}

// A hidden input port must not swallow presses. The click is at x = 3, within the -6 to 6 that a
// visible port would cover, and has to arrive as a tap on the card.
TEST_F(ScaledCardTest, InputCardHasNoInputPortToPress) {
  load(u"input"_s);
  QSignalSpy tapped(card_, SIGNAL(tapped(int)));
  QSignalSpy inputTapped(card_, SIGNAL(inputPortTapped()));
  // Where an input port would be, inside the card's left side: the card itself.
  QTest::mouseClick(screen_->window(), Qt::LeftButton, Qt::NoModifier, at(card_, 3, card_->height() / 2));
  EXPECT_EQ(inputTapped.count(), 0);
  EXPECT_EQ(tapped.count(), 1);
}

}  // namespace
}  // namespace dorvane
