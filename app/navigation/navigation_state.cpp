/*
 * Setters that return early on a held value and otherwise store before emitting, so a directly
 * connected slot reads the new value back.
 */
#include "navigation/navigation_state.h"

namespace dorvane {

void NavigationState::setCurrentNavigation(NavigationItem item) {
  if (item == current_) return;
  const NavigationItem previous = current_;
  current_ = item;
  emit currentNavigationChanged(previous, item);
}

void NavigationState::setSidebarVisible(bool visible) {
  if (visible == sidebarVisible_) return;
  sidebarVisible_ = visible;
  emit sidebarVisibleChanged(visible);
}

void NavigationState::setSidebarCollapsedBySystem(bool collapsed) {
  if (collapsed == collapsedBySystem_) return;
  collapsedBySystem_ = collapsed;
  emit sidebarCollapsedBySystemChanged(collapsed);
}

void NavigationState::setChatHistoryCollapsed(bool collapsed) {
  if (collapsed == historyCollapsed_) return;
  historyCollapsed_ = collapsed;
  emit chatHistoryCollapsedChanged(collapsed);
}

// Each setter filters alone: from the defaults, (true, false) emits twice, and a slot on the first
// signal still reads sidebarVisible() as true.
void NavigationState::setSidebar(bool collapsedBySystem, bool visible) {
  setSidebarCollapsedBySystem(collapsedBySystem);
  setSidebarVisible(visible);
}

}  // namespace dorvane
