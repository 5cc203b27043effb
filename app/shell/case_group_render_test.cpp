// The sidebar's case section drawn offscreen, each state saved as a PNG under screens/shell: case rows plain,
// hovered and selected, the "更多" menu opening downwards and upwards, conversation rows with their badges and
// times, an expanded case without conversations, and the header while a case is being created.
#include <algorithm>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "chat/core/chat_session_summary.h"
#include "testing/main_screen_harness.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::MainScreenHarness;
using testing::RenderedScreen;
using testing::summaryOf;

// qobject_cast gives null for a null pointer as well as for an object that is no QQuickItem, so a
// missing child counts as not shown. isVisible is the effective visibility: an item under a hidden
// parent is not shown either.
bool caseItemShown(QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  return item && item->isVisible();
}

// Objects of one name repeat from row to row, so a single visible one is enough; no match at all
// gives false.
bool anyShown(RenderedScreen& screen, const QString& name) {
  const QList<QObject*> found = screen.findAll(name);
  return std::any_of(found.begin(), found.end(), caseItemShown);
}

// Searches the descendants of one row at any depth, which tells its button from the equally named
// ones of the other rows. A null parent gives null, which caseItemShown takes as not shown.
QObject* namedChild(QObject* parent, const QString& name) {
  return parent ? parent->findChild<QObject*>(name) : nullptr;
}

// SetUp only fills the harness's data; the sidebar and its QML come with show(). A test that needs
// another navigation, selection or session key sets it before that call.
class CaseGroupRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The history's times are offsets from the harness's clock rather than the system's, so they
    // keep their distance from what the harness takes for now.
    const qint64 now = h.clock.now().toMSecsSinceEpoch();
    // Three kinds of case: case_a has four conversations that the history knows, case_b has one
    // that it does not know (s-9), and case_c has none.
    h.cases.setCases({
        CaseInfo{.id = u"case_a"_s, .name = u"张某诉某科技公司劳动争议案"_s, .workspaceDir = u"/cases/a"_s,
                 .sessionIds = {u"s-1"_s, u"s-2"_s, u"s-3"_s, u"s-4"_s}},
        CaseInfo{.id = u"case_b"_s, .name = u"买卖合同纠纷"_s, .sessionIds = {u"s-9"_s}},
        CaseInfo{.id = u"case_c"_s, .name = u"房屋租赁"_s},
    });
    // Given out of order on purpose of the sorting check: with ages of 5 minutes, 0, 3 hours and 2
    // days, newest first is s-2, s-1, s-3, s-4. The blank title of s-4 brings out the fallback
    // label.
    h.setHistory({{u"s-1"_s, u"起诉状初稿"_s, now - 5 * 60 * 1000},
                  {u"s-2"_s, u"证据目录整理"_s, now},
                  {u"s-3"_s, u"仲裁时效分析"_s, now - 3 * 3600 * 1000},
                  {u"s-4"_s, u""_s, now - 2 * 86400 * 1000}});
    // One status for each badge the first test looks for; s-1 gets no summary and stays a row
    // without one.
    h.summaries.upsert(summaryOf(u"s-2"_s, ChatSidebarStatus::streaming, 0));
    h.summaries.upsert(summaryOf(u"s-3"_s, ChatSidebarStatus::completed, 1));
    h.summaries.upsert(summaryOf(u"s-4"_s, ChatSidebarStatus::failed, 1));
  }
  // The section as the sidebar's scrolling column holds it (8 in from each side), its top `top` down.
  std::unique_ptr<RenderedScreen> show(QSize size = {208, 560}, int top = 8) {
    // Comes first, as the controller handed to the QML below is taken from h.sidebar().
    h.make();
    const QByteArray qml = R"(
import QtQuick
import Dorvane
Rectangle {
    id: root
    required property CaseGroupController group
    required property int sectionTop
    color: "#FFFFFF"
    CaseSidebarGroup {
        x: 8
        y: root.sectionTop
        width: root.width - 16
        controller: root.group
    }
}
)";
    // Both properties are declared required in the QML, so the root object cannot be created
    // without them. At the default width of 208 the section is 208 - 16 = 192 wide.
    auto screen = RenderedScreen::loadQml(qml, {.size = size,
                                                .properties = {{u"group"_s, QVariant::fromValue(h.sidebar().caseGroup())},
                                                               {u"sectionTop"_s, top}}});
    h.frames.presentFrame();  // the default expansion
    screen->waitForFrame();
    return screen;
  }
  void save(RenderedScreen& screen, const char* name) {
    QQuickWindow* window = screen.window();
    // Parks the pointer in the margin, so that a click made earlier leaves no row hovered in the
    // picture: at width 208 it goes to x = 207, while the section ends at 200.
    QTest::mouseMove(window, QPoint(window->width() - 1, window->height() - 1));
    screen.waitForFrame();
    screen.waitForFrame();
    EXPECT_FALSE(screen.save(u"shell"_s, QString::fromUtf8(name)).isEmpty());
  }
  // An index past the end gives null instead of an assertion. The tests take row 0 for case_a and
  // row 1 for case_b, the order given to setCases.
  QObject* caseRow(RenderedScreen& screen, int index) { return screen.findAll(u"caseRow"_s).value(index); }

  // The screens are locals of the tests and so are destroyed before this member, whose controller
  // they are bound to.
  MainScreenHarness h;
};

TEST_F(CaseGroupRenderTest, RowsPlainHoveredAndSelectedWithConversations) {
  h.navigation.setCurrentNavigation(NavigationItem::caseChat);
  h.cases.setSelectedCaseId(u"case_b"_s);
  h.chat.setSessionKey(u"__draft__"_s);
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->text(u"caseGroupTitle"_s), u"案件");
  ASSERT_EQ(screen->findAll(u"caseRow"_s).size(), 3);
  // All four rows belong to case_a, although case_b is the selected case.
  EXPECT_EQ(screen->findAll(u"caseSessionRow"_s).size(), 4);
  // Newest first; a blank title reads "未命名对话".
  QStringList labels;
  for (QObject* row : screen->findAll(u"caseSessionRow"_s)) labels << row->property("label").toString();
  EXPECT_EQ(labels, (QStringList{u"证据目录整理"_s, u"起诉状初稿"_s, u"仲裁时效分析"_s, u"未命名对话"_s}));
  EXPECT_TRUE(anyShown(*screen, u"badgeLoading"_s));
  EXPECT_TRUE(anyShown(*screen, u"badgeUnread"_s));
  EXPECT_TRUE(anyShown(*screen, u"badgeError"_s));
  EXPECT_EQ(screen->findAll(u"caseEmptyNote"_s).size(), 2) << "case_b's conversation is unknown, case_c has none";
  EXPECT_TRUE(caseRow(*screen, 1)->property("selected").toBool());
  // A plain row shows only its icon and name.
  EXPECT_FALSE(caseItemShown(namedChild(caseRow(*screen, 0), u"caseArrow"_s)));
  EXPECT_FALSE(caseItemShown(namedChild(caseRow(*screen, 0), u"caseMoreButton"_s)));
  save(*screen, "case_group_rows");

  // The property takes the pointer's place: a case row and a conversation row can be hovered in
  // one picture, and the state stays when save() moves the mouse away.
  caseRow(*screen, 0)->setProperty("forceHover", true);
  screen->findAll(u"caseSessionRow"_s).value(1)->setProperty("forceHover", true);
  screen->waitForFrame();
  EXPECT_TRUE(caseItemShown(namedChild(caseRow(*screen, 0), u"caseArrow"_s)));
  EXPECT_TRUE(caseItemShown(namedChild(caseRow(*screen, 0), u"caseMoreButton"_s)));
  EXPECT_TRUE(caseItemShown(namedChild(caseRow(*screen, 0), u"caseNewConversationButton"_s)));
  save(*screen, "case_group_rows_hovered");
}

TEST_F(CaseGroupRenderTest, MenuOpensDownwardsAndUpwards) {
  struct Case {
    QSize size;
    bool upwards;
    const char* png;
  };
  // Both windows are 300 high and only the section's top differs: from 8 down there is room for
  // the menu below the button, from 200 down there is not, so it has to open upwards.
  for (const Case& c : {Case{{208, 300}, false, "case_group_menu_down"}, Case{{208, 300}, true, "case_group_menu_up"}}) {
    SCOPED_TRACE(c.png);
    auto screen = show(c.size, c.upwards ? 200 : 8);
    ASSERT_TRUE(screen->isReady());
    QObject* row = caseRow(*screen, 0);
    row->setProperty("forceHover", true);
    screen->waitForFrame();
    QObject* more = namedChild(row, u"caseMoreButton"_s);
    ASSERT_NE(more, nullptr);
    QMetaObject::invokeMethod(more, "openMenu");
    screen->waitForFrame();
    EXPECT_EQ(more->property("opensUpwards").toBool(), c.upwards);
    QQuickItem* panel = screen->item(u"caseMenuPanel"_s);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 171);
    auto* button = qobject_cast<QQuickItem*>(more);
    // Scene coordinates make the two positions comparable whatever items the button and the panel
    // are children of.
    const QPointF buttonTop = button->mapToScene({0, 0});
    const QPointF panelTop = panel->mapToScene({0, 0});
    // The panel's right edge lies 28 beyond the button's, and a gap of 4 separates the two
    // vertically. With the button's top at y = 210, an upward panel ends at 206; with its bottom
    // at 40, a downward one starts at 44.
    EXPECT_EQ(panelTop.x() + panel->width(), buttonTop.x() + button->width() + 28);
    if (c.upwards) EXPECT_EQ(panelTop.y() + panel->height(), buttonTop.y() - 4);
    else EXPECT_EQ(panelTop.y(), buttonTop.y() + button->height() + 4);
    // With the hover gone, only the open menu can still keep the buttons visible; once it is
    // closed below, they disappear.
    row->setProperty("forceHover", false);
    screen->waitForFrame();
    EXPECT_TRUE(caseItemShown(namedChild(row, u"caseArrow"_s))) << "the open menu keeps the row's buttons";
    EXPECT_FALSE(screen->save(u"shell"_s, QString::fromUtf8(c.png)).isEmpty());
    // A tap outside closes it without an action.
    QTest::mouseClick(screen->window(), Qt::LeftButton, {}, QPoint(4, c.size.height() - 4));
    screen->waitForFrame();
    EXPECT_FALSE(more->property("menuOpen").toBool());
    EXPECT_FALSE(caseItemShown(namedChild(row, u"caseArrow"_s)));
    EXPECT_TRUE(h.casePorts.dialogInitials.empty());
    EXPECT_TRUE(h.casePorts.calls.isEmpty());
    // The screen goes before the harness drops the sidebar it is bound to, and the next round's
    // show() then makes a new one.
    screen.reset();
    h.removeScreen();
  }
}

TEST_F(CaseGroupRenderTest, AMenuChoiceClosesTheMenuThenActs) {
  auto screen = show({208, 300});
  ASSERT_TRUE(screen->isReady());
  QObject* row = caseRow(*screen, 1);
  row->setProperty("forceHover", true);
  screen->waitForFrame();
  QObject* more = namedChild(row, u"caseMoreButton"_s);
  ASSERT_NE(more, nullptr);
  QMetaObject::invokeMethod(more, "openMenu");
  screen->waitForFrame();
  // A closed gate holds the dialog open, which leaves time to see the case marked as busy; opening
  // the gate further down lets the dialog end.
  h.casePorts.dialogGate.close();
  screen->click(u"caseMenuEdit"_s);
  screen->waitForFrame();
  EXPECT_FALSE(more->property("menuOpen").toBool());
  // Asserted rather than expected, since the next lines read the first entry and its value.
  ASSERT_EQ(h.casePorts.dialogInitials.size(), 1u);
  ASSERT_TRUE(h.casePorts.dialogInitials[0].has_value());
  EXPECT_EQ(h.casePorts.dialogInitials[0]->name, u"买卖合同纠纷") << "the whole case goes to the editor";
  EXPECT_TRUE(h.sidebar().caseGroup()->isCaseBusy(u"case_b"_s));
  h.casePorts.dialogGate.open();
  testing::waitUntil([&] { return !h.sidebar().caseGroup()->isCaseBusy(u"case_b"_s); });
  EXPECT_TRUE(h.casePorts.calls.isEmpty()) << "the dialog was cancelled";
}

TEST_F(CaseGroupRenderTest, HeaderWhileCreating) {
  auto screen = show({208, 200});
  ASSERT_TRUE(screen->isReady());
  QObject* group = screen->find(u"caseGroup"_s);
  group->setProperty("forceHeaderHover", true);
  screen->waitForFrame();
  EXPECT_TRUE(caseItemShown(screen->find(u"caseGroupCreateButton"_s)));
  EXPECT_TRUE(caseItemShown(screen->find(u"caseGroupArrow"_s)));
  save(*screen, "case_group_header_hovered");
  // The dialog is held at the gate, so the header stays in its creating state for the checks and
  // the picture.
  h.casePorts.dialogGate.close();
  screen->click(u"caseGroupCreateButton"_s);
  screen->waitForFrame();
  // While a case is being created, the progress item takes the place of the create button.
  EXPECT_TRUE(caseItemShown(screen->find(u"caseGroupCreating"_s)));
  EXPECT_FALSE(caseItemShown(screen->find(u"caseGroupCreateButton"_s)));
  save(*screen, "case_group_header_creating");
  h.casePorts.dialogGate.open();
  testing::waitUntil([&] { return !h.sidebar().caseGroup()->creating(); });
  // Collapsed: only the header.
  QMetaObject::invokeMethod(h.sidebar().caseGroup(), "toggleCollapsed");
  screen->waitForFrame();
  // Collapsing removes the row objects themselves, so the check is for none found rather than none
  // visible.
  EXPECT_TRUE(screen->findAll(u"caseRow"_s).isEmpty());
}

}  // namespace
}  // namespace dorvane
