/*
 * Looks up the sidebar destinations' labels, categories and icons in one constant table indexed by
 * the item's number.
 */
#include "navigation/navigation_item.h"

#include <algorithm>

namespace dorvane {
namespace {

using enum NavigationCategory;

// Rows must follow the order of `Navigation::Item`: `legalSearch` is 4 and reads the fifth row. A
// missing row would still compile, leaving a null label at the end. Equal icon codes mean the
// glyph stays the same when selected.
constexpr std::array<NavigationItemInfo, Navigation::kItemCount> kItems{{
    {"案件任务", chat, 59059, 59055},
    {"新对话", chat, 59053, 59053},
    {"法律咨询", control, 59052, 59050},
    {"类案检索", control, 59049, 59047},
    {"法条检索", control, 59058, 59057},
    {"合同智审", control, 59046, 59054},
    {"智能文书", control, 59048, 59045},
    {"专家", control, 59065, 59065},
    {"技能", control, 59056, 59051},
    {"插件", control, 59108, 59108},
    {"应用商店", control, 59067, 59067},
    {"工作流", control, 59065, 59065},
    {"定时任务", control, 59066, 59066},
}};

}  // namespace

// `at` throws `std::out_of_range` for a number outside the table.
const NavigationItemInfo& navigationItemInfo(NavigationItem item) { return kItems.at(static_cast<size_t>(item)); }

QString navigationItemLabel(NavigationItem item) { return QString::fromUtf8(navigationItemInfo(item).label); }

QString navigationCategoryLabel(NavigationCategory category) {
  return category == NavigationCategory::chat ? QStringLiteral("聊天") : QStringLiteral("控制");
}

bool isWebDestination(NavigationItem item) {
  return std::find(kWebDestinations.begin(), kWebDestinations.end(), item) != kWebDestinations.end();
}

}  // namespace dorvane
