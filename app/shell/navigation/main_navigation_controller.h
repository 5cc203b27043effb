#pragma once

// The main screen while the user is logged in: which destination the destination area shows, the width rule
// that hides and restores the sidebar, the recycling of conversations opened from automation runs, the
// knowledge index following the selected case, the start-up update flow, the update views and the onboarding
// guide. It lives exactly as long as the screen shows; work still waiting when it goes stops.
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "backend/env_config.h"
#include "backend/update_views_host.h"
#include "navigation/navigation_item.h"
#include "shell/shell_dialogs.h"
#include "shell/sidebar/sidebar_controller.h"
#include "shell/lifecycle/startup_update_flow.h"
#include "shell/sidebar/user_menu_controller.h"

namespace dorvane {

class CaseHolders;
class ChatHistoryLists;
class ChatHolders;
class FrameScheduler;
class MemberPageHost;
class NavigationState;
class NewbieGuideService;

class MainNavigationController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application root")
  Q_PROPERTY(int currentItem READ currentIndex NOTIFY currentItemChanged)
  Q_PROPERTY(int keptIndex READ keptIndex NOTIFY currentItemChanged)
  Q_PROPERTY(bool webDestination READ webDestination NOTIFY currentItemChanged)
  Q_PROPERTY(QString webUrl READ webUrl NOTIFY currentItemChanged)
  // The QML page of the current web destination; empty for any other destination.
  Q_PROPERTY(QString webScreen READ webScreen NOTIFY currentItemChanged)
  Q_PROPERTY(bool sidebarVisible READ sidebarVisible NOTIFY sidebarVisibleChanged)
  Q_PROPERTY(bool newbieGuideShown READ newbieGuideShown NOTIFY newbieGuideShownChanged)
  Q_PROPERTY(dorvane::SidebarController* sidebar READ sidebar CONSTANT)
  Q_PROPERTY(dorvane::UserMenuController* userMenu READ userMenu CONSTANT)
  Q_PROPERTY(dorvane::UpdateViewsHost* updateViews READ updateViews CONSTANT)
  Q_PROPERTY(dorvane::ShellDialogs* dialogs READ dialogs CONSTANT)
  // The chat destination (host and screens) the chat workspace shows; null until the application sets it.
  Q_PROPERTY(QObject* chatDestination READ chatDestination CONSTANT)
  // The skill centre page's controller; null until the application sets it.
  Q_PROPERTY(QObject* skillCentre READ skillCentre CONSTANT)
  // The plugin centre page's controller; null when the application made none.
  Q_PROPERTY(QObject* pluginStore READ pluginStore CONSTANT)
  Q_PROPERTY(QObject* expertStore READ expertStore CONSTANT)
  // The workflow editor page's controller; null when the application made none.
  Q_PROPERTY(QObject* workflowScreen READ workflowScreen CONSTANT)
  // The scheduled tasks page's controller; null when the application made none.
  Q_PROPERTY(QObject* automationTasks READ automationTasks CONSTANT)
  // The app store page's controller; null when the application made none.
  Q_PROPERTY(QObject* appStore READ appStore CONSTANT)
  // Where the onboarding guide's video is fetched; empty: no video (the guide shows its fallback).
  Q_PROPERTY(QUrl newbieGuideVideoUrl READ newbieGuideVideoUrl CONSTANT)
  // Opens the member centre pages (the screen shows one for each pageRequested); null when the application made
  // none.
  Q_PROPERTY(QObject* memberPages READ memberPages CONSTANT)

 public:
  // Below this window width (logical pixels) the sidebar gives way to the destinations.
  static constexpr double kWideWidth = 920;

  struct Services {
    NavigationState& navigation;
    ChatHolders& chat;
    ChatHistoryLists& history;
    CaseHolders& cases;
    // Switches the knowledge index to a case's folder (none: no folder); null when there is no index.
    std::function<QCoro::Task<void>(std::optional<QString>)> switchWorkspace;
    FrameScheduler& frames;
    NewbieGuideService& guide;
    StartupUpdateFlow::Services flow;
  };

  // `env`: where the web destinations' addresses come from (its web host). `sidebar` and `userMenu` become
  // children of this controller.
  MainNavigationController(Services services, QString runningVersion, EnvConfig env,
                           UpdateViewsHost::ExitForUpdate onExitForUpdate, SidebarController* sidebar,
                           UserMenuController* userMenu, ShellDialogs* dialogs, QObject* parent = nullptr);
  ~MainNavigationController() override;

  NavigationItem currentItem() const;
  int currentIndex() const { return static_cast<int>(currentItem()); }
  // The kept screen shown: 0 the chat workspace (also under a web page), 1 + the position among the kept
  // feature screens otherwise.
  int keptIndex() const;
  bool webDestination() const;
  QString webUrl() const;
  QString webScreen() const;
  bool sidebarVisible() const;
  bool newbieGuideShown() const { return guideShown_; }
  SidebarController* sidebar() const { return sidebar_; }
  UserMenuController* userMenu() const { return userMenu_; }
  UpdateViewsHost* updateViews() const { return updateViews_.get(); }
  ShellDialogs* dialogs() const { return dialogs_; }
  QObject* chatDestination() const { return chatDestination_; }
  // Set once, right after construction (before the screen binds to it).
  void setChatDestination(QObject* destination) { chatDestination_ = destination; }
  QObject* skillCentre() const { return skillCentre_; }
  // Set once, right after construction (before the screen binds to it).
  void setSkillCentre(QObject* skillCentre) { skillCentre_ = skillCentre; }
  QObject* pluginStore() const { return pluginStore_; }
  // Set once, right after construction; the page becomes a child of this controller.
  void setPluginStore(QObject* page) {
    pluginStore_ = page;
    if (page) page->setParent(this);
  }

  QObject* expertStore() const { return expertStore_; }
  // Set once, right after construction; the page's controller becomes a child of this controller.
  void setExpertStore(QObject* page) {
    expertStore_ = page;
    if (page) page->setParent(this);
  }

  QObject* workflowScreen() const { return workflowScreen_; }
  // Set once, right after construction (before the screen binds to it).
  void setWorkflowScreen(QObject* page) { workflowScreen_ = page; }

  QObject* automationTasks() const { return automationTasks_; }
  // Set once, right after construction; the page's controller becomes a child of this controller.
  void setAutomationTasks(QObject* page) {
    automationTasks_ = page;
    if (page) page->setParent(this);
  }

  QObject* appStore() const { return appStore_; }
  // Set once, right after construction; the page's controller becomes a child of this controller.
  void setAppStore(QObject* page) {
    appStore_ = page;
    if (page) page->setParent(this);
  }

  QUrl newbieGuideVideoUrl() const { return newbieGuideVideoUrl_; }
  // Set once, right after construction (before the screen binds to it).
  void setNewbieGuideVideoUrl(QUrl url) { newbieGuideVideoUrl_ = std::move(url); }
  QObject* memberPages() const;
  // Set once, right after construction; the host becomes a child of this controller. The user menu's "会员中心"
  // opens a page that reloads the menu's values after a payment; the chat's points notice one without that.
  void setMemberPages(MemberPageHost* host);

  static int keptIndexOf(NavigationItem item);

  // The screen is on show (once): start-up flow, user values, sign state, and after the first frame the
  // knowledge index and the guide.
  Q_INVOKABLE void shown();
  // The window's width, at the first layout and at every change.
  Q_INVOKABLE void applyWindowWidth(double width);
  // The sidebar's "收起菜单": hidden by the user, so widening the window leaves it hidden.
  Q_INVOKABLE void collapseSidebarByUser();
  // The user menu's "检查更新".
  Q_INVOKABLE void checkForUpdates();
  // The guide's "稍后再说" and "立即体验".
  Q_INVOKABLE void dismissNewbieGuide();
  Q_INVOKABLE void experienceNewbieGuide();

 signals:
  void currentItemChanged();
  void sidebarVisibleChanged();
  void newbieGuideShownChanged();

 private:
  QCoro::Task<void> runStartup();
  void tryShowNewbieGuide();
  void setGuideShown(bool shown);
  void followNavigation(NavigationItem current);
  void recycleActiveTaskSession();
  QCoro::Task<void> syncPellanWorkspace(std::optional<QString> caseId);
  void followUpdateState();

  Services services_;
  EnvConfig env_;
  std::unique_ptr<UpdateViewsHost> updateViews_;
  std::unique_ptr<StartupUpdateFlow> flow_;
  SidebarController* sidebar_;
  UserMenuController* userMenu_;
  ShellDialogs* dialogs_;
  QObject* chatDestination_ = nullptr;
  QObject* skillCentre_ = nullptr;
  QObject* pluginStore_ = nullptr;
  QObject* workflowScreen_ = nullptr;
  QObject* expertStore_ = nullptr;
  QObject* automationTasks_ = nullptr;
  QObject* appStore_ = nullptr;
  QUrl newbieGuideVideoUrl_;
  MemberPageHost* memberPages_ = nullptr;
  NavigationItem lastItem_;
  std::optional<bool> wide_;
  bool started_ = false;
  bool guideShown_ = false;
  std::optional<bool> guideAnswer_;
  bool lastShowReminder_ = false;
};

}  // namespace dorvane
