// The full-window dialogs' frame and how they are opened: a page pushed on the window's page stack with the
// dialog's properties and transition time, the shell's title, trailing view and close button.
#include "cards/detail/card_dialogs.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// A window with the root window's page calls, recording what reaches them.
constexpr char kCardDialogPagesWindow[] = R"(
import QtQuick
import Dorvane
Window {
    width: 900; height: 600
    property var pushed: []
    property int closedCount: 0
    function pushPageWithTransition(component, properties, transitionMs) {
        pushed.push({ "url": component.url.toString(), "properties": properties, "transitionMs": transitionMs })
        pushedChanged()
        return component.createObject(contentItem, properties)
    }
    function closePage(item, transitionMs) { closedCount += 1; return true }
    // As a panel opens a provision's law.
    function openLawFromQml() { return CardDialogs.showLegalContent(contentItem, null, "f-2", "刑法", "第一条") }
}
)";

// Checks the direct calls and then the same call made from QML. The window's function records its
// arguments and also creates the component, so the test sees both what was passed and that the
// dialogs can be built.
TEST(CardDialogsTest, OpensEachDialogAsAPageOfTheWindowsStack) {
  auto screen = RenderedScreen::loadQml(kCardDialogPagesWindow, {.allowQmlWarnings = true});
  ASSERT_TRUE(screen->isReady());
  CardDialogs dialogs;
  // The first call passes an item of the window and the second the window itself; both have to
  // reach the same page stack.
  ASSERT_TRUE(dialogs.showCaseDetail(screen->window()->contentItem(), nullptr, u"c-1"_s, u"甲诉乙"_s));
  ASSERT_TRUE(dialogs.showLegalContent(screen->window(), nullptr, u"f-9"_s, u"民法典"_s, u"第3条"_s));
  const QVariantList pushed = screen->root()->property("pushed").toList();
  ASSERT_EQ(pushed.size(), 2);
  const QVariantMap caseDialog = pushed[0].toMap();
  EXPECT_EQ(caseDialog["url"].toUrl(), CardDialogs::caseDetailUrl());
  // The literal 150 and the 0 below pin the two transition constants, so changing either in the
  // header fails here.
  EXPECT_EQ(caseDialog["transitionMs"].toInt(), 150);
  EXPECT_EQ(caseDialog["properties"].toMap()["caseId"], u"c-1"_s);
  EXPECT_EQ(caseDialog["properties"].toMap()["caseName"], u"甲诉乙"_s);
  const QVariantMap lawDialog = pushed[1].toMap();
  EXPECT_EQ(lawDialog["url"].toUrl(), CardDialogs::legalContentUrl());
  EXPECT_EQ(lawDialog["transitionMs"].toInt(), 0);
  EXPECT_EQ(lawDialog["properties"].toMap()["factOrder"], u"第3条"_s);
  QVariant opened;
  // A QML function without declared types returns a `var`, so the result has to be taken as a
  // QVariant.
  ASSERT_TRUE(QMetaObject::invokeMethod(screen->root(), "openLawFromQml", Q_RETURN_ARG(QVariant, opened)));
  EXPECT_TRUE(opened.toBool());
  // The two direct pushes and the one from QML make three.
  EXPECT_EQ(screen->root()->property("pushed").toList().size(), 3);
  // Finding the dialogs by object name shows that the pushed urls load and create real items, not
  // just that they were recorded.
  EXPECT_NE(screen->find(u"caseSearchDetailDialog"_s), nullptr);
  EXPECT_NE(screen->find(u"legalProvisionContentDialog"_s), nullptr);
}

// Covers two ways of having no page stack: an item whose window offers no push function, and a
// null context. Both must answer false without a crash.
TEST(CardDialogsTest, AWindowWithoutPagesOpensNothing) {
  auto screen = RenderedScreen::loadQml("import QtQuick\nItem {}");
  ASSERT_TRUE(screen->isReady());
  CardDialogs dialogs;
  EXPECT_FALSE(dialogs.showCaseDetail(screen->root(), nullptr, u"c-1"_s, u"甲诉乙"_s));
  EXPECT_FALSE(dialogs.showLegalContent(nullptr, nullptr, u"f"_s, u""_s, u""_s));
}

// A host page for the shell with a fixed 260 px trailing view and a plain body. It counts the
// shell's closed signals, and its title comes in as a property so that a test can choose the
// length.
constexpr char kDialogShellPage[] = R"(
import QtQuick
import Dorvane
Item {
    id: page
    property int closes: 0
    property string shellTitle: ""
    ResultCardDetailDialogShell {
        anchors.fill: parent
        title: page.shellTitle
        icon: 59058
        accent: "#3F59FF"
        trailing: Rectangle { objectName: "trailingBar"; width: 260; height: 32; radius: 6; border.color: "#DCDFE6" }
        body: Component { Rectangle { objectName: "shellBody"; color: "#F7F8FA" } }
        onClosed: page.closes += 1
    }
}
)";

TEST(CardDialogsTest, ShellCutsALongTitleAtTwoLinesAndKeepsTheCloseButtonBesideTheTrailingView) {
  QString title;
  // Twelve copies of a 21-character phrase give 252 characters, far more than two lines can hold
  // beside the trailing view.
  for (int i = 0; i < 12; ++i) title += u"中华人民共和国民事诉讼法关于适用的若干解释"_s;
  auto screen = RenderedScreen::loadQml(kDialogShellPage, {.size = {900, 600}, .properties = {{u"shellTitle"_s, title}}});
  ASSERT_TRUE(screen->isReady());
  QQuickItem* titleItem = screen->item(u"detailDialogTitle"_s);
  ASSERT_NE(titleItem, nullptr);
  EXPECT_EQ(titleItem->property("lineCount").toInt(), 2);
  // The line count alone would also fit a title that happens to need two lines; `truncated` proves
  // that text was cut.
  EXPECT_TRUE(titleItem->property("truncated").toBool());
  QQuickItem* close = screen->item(u"detailDialogClose"_s);
  QQuickItem* trailing = screen->item(u"trailingBar"_s);
  ASSERT_TRUE(close && trailing);
  // The items may have different parents, so their rectangles are compared in scene coordinates.
  // From left to right the order must be title, trailing view, close button, all within the 900 px
  // width.
  const QRectF closeRect = close->mapRectToScene(close->boundingRect());
  const QRectF trailingRect = trailing->mapRectToScene(trailing->boundingRect());
  EXPECT_TRUE(close->isVisible());
  EXPECT_LE(closeRect.right(), 900);
  EXPECT_GE(closeRect.left(), trailingRect.right());
  EXPECT_LE(titleItem->mapRectToScene(titleItem->boundingRect()).right(), trailingRect.left());
  QQuickItem* body = screen->item(u"shellBody"_s);
  ASSERT_NE(body, nullptr);
  // The body must reach the bottom of the 600 px window: if its holder started at y = 60, it would
  // have to be 540 high.
  EXPECT_EQ(body->height(), 600 - screen->item(u"detailDialogBody"_s)->y());
  EXPECT_EQ(screen->property(u"detailDialogShell"_s, "color").value<QColor>(), QColor(u"#FFFFFF"_s));
  screen->save(u"cards"_s, u"detail_dialog_shell_long_title"_s);

  screen->click(u"detailDialogClose"_s);
  // One click must give exactly one closed signal.
  EXPECT_EQ(screen->root()->property("closes").toInt(), 1);
}

}  // namespace
}  // namespace dorvane
