/*
 * Two tests pin what other code relies on: the numbers, labels and glyph codes of the navigation
 * items, and the change notifications of NavigationState. The first walks a table with one row per
 * item; the second drives a single state object and records the signals it emits.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "testing/qt_printers.h"

#include "navigation/navigation_item.h"
#include "navigation/navigation_state.h"

namespace dorvane {
namespace {

TEST(NavigationItemTest, PositionsLabelsAndGlyphsAreFixed) {
  struct Row {
    NavigationItem item;
    int index;
    const char* label;
    NavigationCategory category;
    int icon;
    int selected;
  };
  using enum NavigationItem;
  // The index column is the enumerator's integer value, so reordering the enumerators fails here:
  // chat has to stay 1 even though it is the starting item. Where both glyph columns agree, as
  // 59053 twice for chat, selecting the item leaves its glyph unchanged.
  const Row rows[] = {
      {caseChat, 0, "案件任务", NavigationCategory::chat, 59059, 59055},
      {chat, 1, "新对话", NavigationCategory::chat, 59053, 59053},
      {legalConsultation, 2, "法律咨询", NavigationCategory::control, 59052, 59050},
      {similarCaseSearch, 3, "类案检索", NavigationCategory::control, 59049, 59047},
      {legalSearch, 4, "法条检索", NavigationCategory::control, 59058, 59057},
      {contractReview, 5, "合同智审", NavigationCategory::control, 59046, 59054},
      {intelligentDocument, 6, "智能文书", NavigationCategory::control, 59048, 59045},
      {expert, 7, "专家", NavigationCategory::control, 59065, 59065},
      {skillStore, 8, "技能", NavigationCategory::control, 59056, 59051},
      {pluginStore, 9, "插件", NavigationCategory::control, 59108, 59108},
      {appStore, 10, "应用商店", NavigationCategory::control, 59067, 59067},
      {workflow, 11, "工作流", NavigationCategory::control, 59065, 59065},
      {tasks, 12, "定时任务", NavigationCategory::control, 59066, 59066},
  };
  for (const Row& row : rows) {
    // Adds the row's label to a failure message; the checks below share the same source lines for
    // all rows.
    SCOPED_TRACE(row.label);
    EXPECT_EQ(static_cast<int>(row.item), row.index);
    EXPECT_EQ(navigationItemLabel(row.item), QString::fromUtf8(row.label));
    EXPECT_EQ(navigationItemInfo(row.item).category, row.category);
    EXPECT_EQ(navigationItemInfo(row.item).icon, row.icon);
    EXPECT_EQ(navigationItemInfo(row.item).selectedIcon, row.selected);
  }
  EXPECT_EQ(navigationCategoryLabel(NavigationCategory::chat), QStringLiteral("聊天"));
  EXPECT_EQ(navigationCategoryLabel(NavigationCategory::control), QStringLiteral("控制"));
}

TEST(NavigationStateTest, StartsOnChatWithTheSidebarShownAndNotifiesOnlyChanges) {
  NavigationState state;
  EXPECT_EQ(state.currentNavigation(), NavigationItem::chat);
  EXPECT_TRUE(state.sidebarVisible());
  EXPECT_FALSE(state.sidebarCollapsedBySystem());

  QSignalSpy navigation(&state, &NavigationState::currentNavigationChanged);
  state.setCurrentNavigation(NavigationItem::caseChat);
  state.setCurrentNavigation(NavigationItem::caseChat);
  // Ends the test on a wrong count, because the lines below index entry 0 of the spy.
  ASSERT_EQ(navigation.size(), 1);
  EXPECT_EQ(navigation[0][0].value<NavigationItem>(), NavigationItem::chat);
  EXPECT_EQ(navigation[0][1].value<NavigationItem>(), NavigationItem::caseChat);

  // The width rule hides the sidebar: collapsed-by-system is written before visibility.
  QStringList order;
  QObject::connect(&state, &NavigationState::sidebarCollapsedBySystemChanged, [&] { order << "collapsed"; });
  QObject::connect(&state, &NavigationState::sidebarVisibleChanged, [&] { order << "visible"; });
  state.setSidebar(true, false);
  // Repeats the values already held, so the recorded order must stay at two entries, not grow to
  // four.
  state.setSidebar(true, false);
  EXPECT_EQ(order, QStringList({"collapsed", "visible"}));
  EXPECT_FALSE(state.sidebarVisible());
  EXPECT_TRUE(state.sidebarCollapsedBySystem());
}

}  // namespace
}  // namespace dorvane
