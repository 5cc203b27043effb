/*
 * Derives what the main screen shows from the current destination, and runs the work that hangs on
 * it: start-up, the sidebar's reaction to the window width, the newbie guide and the tidying of
 * task conversations. The view starts it with shown() and reports widths to applyWindowWidth();
 * signals from the navigation state, the update notifier and the selected case bring in the rest.
 * Changes that follow from those events are put off with afterFrame, and a QPointer checks that
 * the controller still exists when they run. The guide gives way to the update reminder, so
 * several places try to show it again.
 */
#include "shell/navigation/main_navigation_controller.h"

#include <algorithm>

#include <QPointer>

#include "account/membership/member_page_host.h"
#include "account/web/web_feature_pages.h"
#include "backend/update_notifier.h"
#include "cases/case_holders.h"
#include "chat/core/chat_history_lists.h"
#include "chat/core/chat_holders.h"
#include "conversation/chat_texts.h"
#include "common/frame_scheduler.h"
#include "navigation/navigation_state.h"
#include "account/onboarding/newbie_guide_service.h"
#include "shell/shell_dialogs.h"
#include "shell/sidebar/sidebar_controller.h"
#include "shell/sidebar/user_menu_controller.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

// Both chat destinations count as one place, so moving between them does not recycle a task
// conversation.
bool isChatDestination(NavigationItem item) {
  return item == NavigationItem::chat || item == NavigationItem::caseChat;
}

}  // namespace

// The last destination and the last reminder state start from the live values, so the first signal
// is compared with what really went before it.
MainNavigationController::MainNavigationController(Services services, QString runningVersion, EnvConfig env,
                                                   UpdateViewsHost::ExitForUpdate onExitForUpdate,
                                                   SidebarController* sidebar, UserMenuController* userMenu,
                                                   ShellDialogs* dialogs, QObject* parent)
    : QObject(parent),
      services_(services),
      env_(std::move(env)),
      updateViews_(std::make_unique<UpdateViewsHost>(services.flow.notifier, services.flow.service,
                                                     services.flow.tracker, services.flow.clock, services.frames,
                                                     std::move(onExitForUpdate))),
      flow_(std::make_unique<StartupUpdateFlow>(services.flow, std::move(runningVersion))),
      sidebar_(sidebar),
      userMenu_(userMenu),
      dialogs_(dialogs),
      lastItem_(services.navigation.currentNavigation()),
      lastShowReminder_(services.flow.notifier.showReminder()) {
  // The controller takes ownership of the three parts; a null one is skipped.
  for (QObject* child : {static_cast<QObject*>(sidebar_), static_cast<QObject*>(userMenu_),
                         static_cast<QObject*>(dialogs_)}) {
    if (child) child->setParent(this);
  }
  connect(&services_.navigation, &NavigationState::currentNavigationChanged, this,
          [this](NavigationItem, NavigationItem current) {
            // The destination is followed up before the view hears of the change.
            followNavigation(current);
            emit currentItemChanged();
          });
  connect(&services_.navigation, &NavigationState::sidebarVisibleChanged, this,
          &MainNavigationController::sidebarVisibleChanged);
  connect(&services_.flow.notifier, &UpdateNotifier::stateChanged, this, &MainNavigationController::followUpdateState);
  connect(&services_.cases, &CaseHolders::selectedCaseIdChanged, this,
          [this](const std::optional<QString>&, const std::optional<QString>& current) {
            QPointer<MainNavigationController> self(this);
            services_.frames.afterFrame(this, [self, current] {
              if (self) self->syncPellanWorkspace(current);
            });
          });
  if (userMenu_) {
    connect(userMenu_, &UserMenuController::checkForUpdatesRequested, this, &MainNavigationController::checkForUpdates);
  }
}

MainNavigationController::~MainNavigationController() {
  // Child objects are deleted later, by the QObject destructor, so the menu can still be closed
  // here.
  if (userMenu_) userMenu_->closeMenu();
}

NavigationItem MainNavigationController::currentItem() const { return services_.navigation.currentNavigation(); }

namespace {

// What the user menu's member page runs after a payment that made the user a member: the menu reads the stored
// values again.
QCoro::Task<void> reloadMenu(QPointer<UserMenuController> menu) {
  // The page may outlive the menu, so the pointer is checked when the payment is done and not when
  // the page opens.
  if (menu) menu->loadUserInfo();
  co_return;
}

}  // namespace

QObject* MainNavigationController::memberPages() const { return memberPages_; }

void MainNavigationController::setMemberPages(MemberPageHost* host) {
  memberPages_ = host;
  if (!host) return;
  host->setParent(this);
  QPointer<UserMenuController> menu(userMenu_);
  // Both connections use the host as their context and end with it. A page opened from the menu
  // reloads the menu after a payment; one opened from a dialog has nothing to reload.
  connect(userMenu_, &UserMenuController::memberCenterRequested, host, [host, menu] {
    host->open([menu] { return reloadMenu(menu); });
  });
  connect(dialogs_, &ShellDialogs::memberPurchasePageRequested, host, [host] { host->open(); });
}

int MainNavigationController::keptIndexOf(NavigationItem item) {
  const auto found = std::find(kKeptFeatureScreens.begin(), kKeptFeatureScreens.end(), item);
  // 0 stands for a destination that is not in the list, so list positions are moved up by one: the
  // first entry gives 1, the third 3.
  if (found == kKeptFeatureScreens.end()) return 0;
  return 1 + static_cast<int>(found - kKeptFeatureScreens.begin());
}

int MainNavigationController::keptIndex() const { return keptIndexOf(currentItem()); }

bool MainNavigationController::webDestination() const { return isWebDestination(currentItem()); }

// A destination without a web address gives an empty string.
QString MainNavigationController::webUrl() const { return webFeatureAddress(env_, currentItem()).value_or(QString()); }

QString MainNavigationController::webScreen() const { return webFeatureScreenUrl(currentItem()); }

bool MainNavigationController::sidebarVisible() const { return services_.navigation.sidebarVisible(); }

void MainNavigationController::shown() {
  // The view may report itself shown more than once; the start-up runs the first time.
  if (started_) return;
  started_ = true;
  lastItem_ = currentItem();
  if (userMenu_) {
    userMenu_->loadUserInfo();
    userMenu_->refreshSignState();
  }
  // Not awaited: the guide is tried after the first frame as well as after the update flow,
  // whichever finds no reminder in its way.
  runStartup();
  QPointer<MainNavigationController> self(this);
  services_.frames.afterFrame(this, [self] {
    if (!self) return;
    self->syncPellanWorkspace(self->services_.cases.selectedCaseId());
    self->tryShowNewbieGuide();
  });
}

QCoro::Task<void> MainNavigationController::runStartup() {
  QPointer<MainNavigationController> self(this);
  auto flow = flow_->run();
  co_await std::move(flow);
  // The controller may have been destroyed while the flow was suspended, so nothing of it is
  // touched before this check.
  if (self) self->tryShowNewbieGuide();
}

void MainNavigationController::applyWindowWidth(double width) {
  const bool wide = width >= kWideWidth;
  // Acts on a crossing of the limit, not on each width. A narrow first width counts as a crossing,
  // a wide first width does not; kWideWidth itself is wide.
  const std::optional<bool> previous = std::exchange(wide_, wide);
  QPointer<MainNavigationController> self(this);
  if (!wide && (!previous || *previous)) {
    services_.frames.afterFrame(this, [self] {
      // Checked when the frame has passed: a sidebar the user has already hidden is left alone and
      // not marked as collapsed by the system, so widening the window will not bring it back.
      if (!self || !self->services_.navigation.sidebarVisible()) return;
      self->services_.navigation.setSidebar(true, false);
    });
  } else if (wide && previous && !*previous) {
    services_.frames.afterFrame(this, [self] {
      if (!self || !self->services_.navigation.sidebarCollapsedBySystem()) return;
      self->services_.navigation.setSidebar(false, true);
    });
  }
}

// The false first argument marks this as the user's choice, which a later wide window respects.
void MainNavigationController::collapseSidebarByUser() { services_.navigation.setSidebar(false, false); }

void MainNavigationController::checkForUpdates() {
  if (userMenu_) userMenu_->closeMenu();
  updateViews_->openCheckOverlay();
}

void MainNavigationController::dismissNewbieGuide() {
  services_.guide.markSeen();
  // Besides the stored mark, the remembered answer is cleared, so later tries in this run do not
  // show the guide again.
  guideAnswer_ = false;
  setGuideShown(false);
}

void MainNavigationController::experienceNewbieGuide() {
  dismissNewbieGuide();
  services_.navigation.setCurrentNavigation(NavigationItem::caseChat);
}

void MainNavigationController::tryShowNewbieGuide() {
  // The reminder is checked before the service is asked. The service's answer is then kept, so it
  // is asked once.
  if (guideShown_ || services_.flow.notifier.showReminder()) return;
  if (!guideAnswer_) guideAnswer_ = services_.guide.shouldShow();
  if (*guideAnswer_) setGuideShown(true);
}

void MainNavigationController::setGuideShown(bool shown) {
  if (guideShown_ == shown) return;
  guideShown_ = shown;
  emit newbieGuideShownChanged();
}

void MainNavigationController::followNavigation(NavigationItem current) {
  if (current == lastItem_) return;
  const NavigationItem previous = std::exchange(lastItem_, current);
  // Continues when the chat destinations are left: caseChat to tasks does, chat to caseChat does
  // not.
  if (!isChatDestination(previous) || isChatDestination(current)) return;
  QPointer<MainNavigationController> self(this);
  services_.frames.afterFrame(this, [self] {
    if (self) self->recycleActiveTaskSession();
  });
}

void MainNavigationController::recycleActiveTaskSession() {
  const QString key = services_.chat.sessionKey().trimmed();
  if (isDraftChatSessionKey(key)) return;
  QSet<QString> ephemeral = services_.chat.ephemeralTaskSessions();
  // remove() returns false for a conversation that is not a temporary task one, which then stays
  // open.
  if (!ephemeral.remove(key)) return;
  services_.chat.setEphemeralTaskSessions(ephemeral);
  services_.chat.setSessionKey(QString::fromLatin1(kDraftSessionKey));
  // Announced after the set and the session key have changed, so listeners find the finished
  // state.
  services_.chat.announceTaskSessionsRecycled();
  services_.history.invalidate();
}

QCoro::Task<void> MainNavigationController::syncPellanWorkspace(std::optional<QString> caseId) {
  if (!services_.switchWorkspace) co_return;
  std::optional<QString> folder;
  // No case, an empty id or an unknown case leaves the folder unset, and the switch is still made
  // with that.
  if (caseId && !caseId->isEmpty()) {
    if (const std::optional<CaseInfo> found = services_.cases.caseById(*caseId)) folder = found->workspaceDir;
  }
  auto switched = services_.switchWorkspace(folder);
  co_await std::move(switched);
}

void MainNavigationController::followUpdateState() {
  const bool showReminder = services_.flow.notifier.showReminder();
  const bool wasShowing = std::exchange(lastShowReminder_, showReminder);
  // Reacts to the reminder going away, from true to false; other state changes pass without
  // effect.
  if (wasShowing && !showReminder) tryShowNewbieGuide();
}

}  // namespace dorvane
