#pragma once

// The three application-wide holders through which every screen switches the main window's destination and
// shows or hides the sidebar. They live as long as the process, in memory only, and survive logging out. A
// write of the value already held notifies nobody.
#include <QObject>

#include "navigation/navigation_item.h"

namespace dorvane {

class NavigationState : public QObject {
  Q_OBJECT
  Q_PROPERTY(dorvane::Navigation::Item currentNavigation READ currentNavigation WRITE setCurrentNavigation NOTIFY
                 currentNavigationChanged)
  Q_PROPERTY(bool sidebarVisible READ sidebarVisible WRITE setSidebarVisible NOTIFY sidebarVisibleChanged)
  Q_PROPERTY(bool sidebarCollapsedBySystem READ sidebarCollapsedBySystem WRITE setSidebarCollapsedBySystem NOTIFY
                 sidebarCollapsedBySystemChanged)
  Q_PROPERTY(bool chatHistoryCollapsed READ chatHistoryCollapsed WRITE setChatHistoryCollapsed NOTIFY
                 chatHistoryCollapsedChanged)

 public:
  using QObject::QObject;

  NavigationItem currentNavigation() const { return current_; }
  bool sidebarVisible() const { return sidebarVisible_; }
  // The sidebar was hidden because the window became narrow, not by the user.
  bool sidebarCollapsedBySystem() const { return collapsedBySystem_; }
  // The sidebar's history section is folded (survives hiding the sidebar and logging out, not a restart).
  bool chatHistoryCollapsed() const { return historyCollapsed_; }

  void setCurrentNavigation(NavigationItem item);
  void setSidebarVisible(bool visible);
  void setSidebarCollapsedBySystem(bool collapsed);
  void setChatHistoryCollapsed(bool collapsed);
  // Both sidebar holders, in the order every writer uses: collapsed-by-system first.
  void setSidebar(bool collapsedBySystem, bool visible);

 signals:
  void currentNavigationChanged(dorvane::Navigation::Item previous, dorvane::Navigation::Item current);
  void sidebarVisibleChanged(bool visible);
  void sidebarCollapsedBySystemChanged(bool collapsed);
  void chatHistoryCollapsedChanged(bool collapsed);

 private:
  NavigationItem current_ = NavigationItem::chat;
  bool sidebarVisible_ = true;
  bool collapsedBySystem_ = false;
  bool historyCollapsed_ = false;
};

}  // namespace dorvane
