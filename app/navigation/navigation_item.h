#pragma once

// The main window's destinations and their display data. An item's number is its position in the sidebar and
// the index screens switch on, so the order of the enumerations is fixed.
#include <array>

#include <QObject>
#include <QString>

namespace dorvane {

class Navigation {
  Q_GADGET

 public:
  enum class Category { chat, control };
  Q_ENUM(Category)

  enum class Item {
    caseChat,
    chat,
    legalConsultation,
    similarCaseSearch,
    legalSearch,
    contractReview,
    intelligentDocument,
    expert,
    skillStore,
    pluginStore,
    appStore,
    workflow,
    tasks,
  };
  Q_ENUM(Item)

  static constexpr int kItemCount = 13;
};

using NavigationItem = Navigation::Item;
using NavigationCategory = Navigation::Category;

struct NavigationItemInfo {
  const char* label;  // UTF-8
  NavigationCategory category;
  char16_t icon;          // glyph of the application's icon font
  char16_t selectedIcon;  // drawn while the item is the current destination
};

const NavigationItemInfo& navigationItemInfo(NavigationItem item);
QString navigationItemLabel(NavigationItem item);
QString navigationCategoryLabel(NavigationCategory category);

// Fixed groupings, in display order.
inline constexpr std::array<NavigationItem, 2> kChatDestinations{NavigationItem::caseChat, NavigationItem::chat};
inline constexpr std::array<NavigationItem, 5> kWebDestinations{
    NavigationItem::legalConsultation, NavigationItem::similarCaseSearch, NavigationItem::legalSearch,
    NavigationItem::contractReview, NavigationItem::intelligentDocument};
inline constexpr std::array<NavigationItem, 6> kKeptFeatureScreens{NavigationItem::expert,     NavigationItem::skillStore,
                                                                   NavigationItem::pluginStore, NavigationItem::appStore,
                                                                   NavigationItem::workflow,   NavigationItem::tasks};
// The sidebar's "专家·技能" submenu.
inline constexpr std::array<NavigationItem, 4> kExpertSkillSubmenu{NavigationItem::expert, NavigationItem::skillStore,
                                                                   NavigationItem::pluginStore, NavigationItem::tasks};

bool isWebDestination(NavigationItem item);

}  // namespace dorvane
