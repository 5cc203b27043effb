/*
 * Runs the app store page as coroutines over the services passed in. A list fetch fills allApps_,
 * which repartitionAppsByDisk splits into the two section lists the cards are built from, and
 * changed() then makes the view read them again. Install and uninstall share runMarkedAction,
 * which keeps the app's id in a busy set during the attempt; uninstall first waits for a prompt to
 * be answered. A flow can outlive the controller, so code after a suspension checks a QPointer
 * before touching members and reaches the services through its own copy of the references.
 */
#include "account/app_store/app_store_controller.h"

#include <QPointer>

#include "account/app_store/app_package_installer.h"
#include "account/app_store/app_store_api.h"
#include "account/app_store/app_store_grid.h"
#include "account/app_store/app_store_palette.h"
#include "account/app_store/app_store_texts.h"
#include "backend/app_log.h"
#include "backend/event_tracker.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "common/uncaught_errors.h"
#include "navigation/navigation_state.h"
#include "skills/centre/skill_badge_colors.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

const QString kPage = QString::fromLatin1(AppStoreController::kPageName);

qint64 elapsedMs(const Clock& clock, std::chrono::milliseconds start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steadyTime() - start).count();
}

// The result event of an install or uninstall attempt and, for a failure, its system exception.
void recordAttempt(EventTracker& tracker, const char* eventId, const QString& exceptionType, const QString& appId,
                   qint64 durationMs, std::exception_ptr error) {
  // The reason is set exactly when error is, which lets the exception call below dereference it
  // unchecked.
  const std::optional<QString> reason =
      error ? std::optional<QString>(appInstallFailReason(errorText(error))) : std::nullopt;
  // ordered_json keeps the keys in the order written, so the id comes first and a fail reason,
  // added only after a failure, comes last.
  nlohmann::ordered_json properties{{"vellomir_app_id", appId.toStdString()},
                                    {"vellomir_is_success", error == nullptr},
                                    {"vellomir_duration_ms", durationMs}};
  if (reason) properties["vellomir_fail_reason"] = reason->toStdString();
  tracker.trackOnPage(QString::fromLatin1(eventId), kPage, std::move(properties));
  if (error) tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), *reason, exceptionType, kPage, error);
}

}  // namespace

AppStoreController::AppStoreController(Services services, QObject* parent) : QObject(parent), services_(services) {
  connect(&services_.navigation, &NavigationState::currentNavigationChanged, this,
          &AppStoreController::followNavigation);
  QPointer<AppStoreController> self(this);
  services_.frames.afterFrame(this, [self] {
    // Both conditions are tested when the callback runs, because the page may have gone or the
    // destination changed since construction.
    if (!self || self->services_.navigation.currentNavigation() != NavigationItem::appStore) return;
    self->trackPageView();
    startDetached(self->syncAppsWithRemoteAndDisk());
  });
}

AppStoreController::~AppStoreController() {
  // Ends a flow still waiting in confirmAndUninstallApp without an uninstall; unanswered, it would
  // stay suspended for good.
  if (pendingPrompt_) pendingPrompt_->resolve(false);
}

void AppStoreController::followNavigation(NavigationItem previous, NavigationItem current) {
  // Only a switch from another destination to this page counts; leaving it or a repeated appStore
  // records and fetches nothing.
  if (current != NavigationItem::appStore || previous == NavigationItem::appStore) return;
  trackPageView();
  startDetached(syncAppsWithRemoteAndDisk());
}

void AppStoreController::trackPageView() { services_.tracker.trackPage(kPage); }

// Asks the disk about each app and keeps the store's order within both sections: caseNotes,
// docScanner and feeCalc with only docScanner's folder present give [docScanner] and [caseNotes,
// feeCalc]. It emits nothing, so callers follow it with redraw().
void AppStoreController::repartitionAppsByDisk() {
  QList<StoreAppItem> installed;
  QList<StoreAppItem> notInstalled;
  for (const StoreAppItem& app : allApps_) {
    (services_.installer.hasInstallFolder(app) ? installed : notInstalled).append(app);
  }
  installedApps_ = std::move(installed);
  notInstalledApps_ = std::move(notInstalled);
}

QCoro::Task<void> AppStoreController::loadApps() {
  QPointer<AppStoreController> self(this);
  const Services services = services_;
  loading_ = true;
  message_.reset();
  redraw();
  std::exception_ptr failure;
  try {
    QList<StoreAppItem> apps = co_await services.api.fetchStoreApps();
    // The page went while the store was answering: the answer is dropped, since the members are
    // gone too.
    if (!self) co_return;
    allApps_ = std::move(apps);
    loading_ = false;
    if (allApps_.isEmpty()) {
      message_ = QString::fromUtf8(kEmptyMessage);
    } else {
      repartitionAppsByDisk();
    }
    redraw();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // A load that fails after the page went is neither shown nor tracked.
  if (!self) co_return;
  const QString text = errorText(failure);
  loading_ = false;
  message_ = u"加载应用列表失败："_s + text;
  redraw();
  services.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelWarning), text, u"应用列表加载失败"_s, kPage,
                                              failure);
}

QCoro::Task<void> AppStoreController::syncAppsWithRemoteAndDisk() {
  // Without a list there is nothing to sort by disk, so this takes the full load, with its loading
  // state and its error message. With one, the page stays visible and is refreshed in place.
  if (allApps_.isEmpty()) {
    co_await loadApps();
    co_return;
  }
  QPointer<AppStoreController> self(this);
  const Services services = services_;
  repartitionAppsByDisk();
  // This first redraw shows the folders as they are now, without waiting for the store; a second
  // one follows the answer.
  redraw();
  std::exception_ptr failure;
  try {
    QList<StoreAppItem> apps = co_await services.api.fetchStoreApps();
    if (!self) co_return;
    allApps_ = std::move(apps);
    if (allApps_.isEmpty()) {
      message_ = QString::fromUtf8(kEmptyMessage);
    } else {
      message_.reset();
    }
    repartitionAppsByDisk();
    redraw();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // Uses only the copied services, so it runs even when the page has gone. The list sorted before
  // the request stays as it is, and no message replaces the sections.
  services.log.warning(u"刷新应用列表失败，沿用本地磁盘比对结果: "_s + errorText(failure), failure);
}

QCoro::Task<void> AppStoreController::installApp(StoreAppItem app) {
  // Both guards come before the click is tracked, so a second tap during an install, or an app
  // whose folder appeared since the last sort, leaves no event.
  if (installingIds_.contains(app.appId)) co_return;
  if (services_.installer.hasInstallFolder(app)) co_return;
  services_.tracker.trackOnPage(u"vellomir_app_store_click"_s, kPage, {{"vellomir_app_id", app.appId.toStdString()}});
  AppPackageInstaller& installer = services_.installer;
  auto running = runMarkedAction(
      std::move(app), &AppStoreController::installingIds_,
      [&installer](StoreAppItem item) { return installer.installStoreApp(std::move(item)); },
      {.resultEvent = "vellomir_app_store_install_result", .exceptionType = u"应用安装失败"_s,
       .failure = u"安装应用失败"_s});
  // A QCoro task starts running at the call, so the app is already marked busy here and another
  // installApp for the same id stops at the guard above.
  co_await running;
}

QCoro::Task<void> AppStoreController::runMarkedAction(StoreAppItem app, QSet<QString> AppStoreController::*marks,
                                                      std::function<QCoro::Task<void>(StoreAppItem)> action,
                                                      ActionTexts texts) {
  QPointer<AppStoreController> self(this);
  // The copied references must stay valid until the action ends, which can be after this
  // controller is destroyed.
  const Services services = services_;
  (this->*marks).insert(app.appId);
  redraw();
  const std::chrono::milliseconds start = services.clock.steadyTime();
  std::exception_ptr failure;
  try {
    // The action gets a copy, because app.appId is still needed for the event and for removing the
    // mark.
    co_await action(app);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const QString text = errorText(failure);
    services.log.error(texts.failure + u": "_s + text, failure);
    // The log line and the events are written in any case; the message appears only while the page
    // exists.
    if (self) self->showMessage(texts.failure + u"："_s + text);
  }
  recordAttempt(services.tracker, texts.resultEvent, texts.exceptionType, app.appId, elapsedMs(services.clock, start),
                failure);
  if (!self) co_return;
  // Sorting before the mark is removed lets one redraw show the app in its new section and no
  // longer busy. The mark goes after a failure too, so the action can be tried again.
  if (!failure) repartitionAppsByDisk();
  (this->*marks).remove(app.appId);
  redraw();
}

// Marks nothing and records no result event: a success ends silently, a failure is logged, tracked
// as a system exception and shown if the page still exists.
QCoro::Task<void> AppStoreController::openApp(StoreAppItem app) {
  QPointer<AppStoreController> self(this);
  const Services services = services_;
  std::exception_ptr failure;
  try {
    co_await services.installer.launchInstalledApp(app);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  const QString text = errorText(failure);
  services.log.error(u"启动应用失败: "_s + text, failure);
  services.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), text, u"应用启动失败"_s, kPage, failure);
  if (self) self->showMessage(u"启动应用失败："_s + text);
}

QCoro::Task<void> AppStoreController::confirmAndUninstallApp(StoreAppItem app) {
  // One prompt at a time: a request made while another is open is dropped, not queued.
  if (pendingPrompt_) co_return;
  QPointer<AppStoreController> self(this);
  Completion<bool> prompt;
  // The stored copy and the local one share one completion, so an answer given through
  // pendingPrompt_ resumes the wait below.
  pendingPrompt_ = prompt;
  uninstallPrompt_ =
      QVariantMap{{u"title"_s, u"卸载应用"_s}, {u"message"_s, u"确定卸载「"_s + app.displayName + u"」吗？"_s}};
  emit uninstallPromptChanged();
  const bool confirmed = co_await prompt;
  if (!confirmed || !self) co_return;
  co_await self->uninstallApp(std::move(app));
}

void AppStoreController::answerUninstallPrompt(bool confirmed) {
  if (!pendingPrompt_) return;
  Completion<bool> prompt = *pendingPrompt_;
  // Cleared before resolving, since resolving may resume the waiting flow. A second answer then
  // finds no prompt and returns, and a new prompt can already be asked.
  pendingPrompt_.reset();
  uninstallPrompt_.clear();
  emit uninstallPromptChanged();
  prompt.resolve(confirmed);
}

QCoro::Task<void> AppStoreController::uninstallApp(StoreAppItem app) {
  // The prompt is closed before the uninstall runs, so the same app can be confirmed again
  // meanwhile; this guard stops that second run.
  if (uninstallingIds_.contains(app.appId)) co_return;
  AppPackageInstaller& installer = services_.installer;
  auto running = runMarkedAction(
      std::move(app), &AppStoreController::uninstallingIds_,
      [&installer](StoreAppItem item) { return installer.uninstallStoreApp(std::move(item)); },
      {.resultEvent = "vellomir_app_store_uninstall_result", .exceptionType = u"应用卸载失败"_s,
       .failure = u"卸载应用失败"_s});
  co_await running;
}

void AppStoreController::showMessage(const QString& text) { services_.messages.show(text); }

// Searches the sorted sections, not allApps_. It returns a copy, because a refresh may replace
// both lists while a flow still works with the app.
std::optional<StoreAppItem> AppStoreController::appById(const QString& appId) const {
  for (const QList<StoreAppItem>* list : {&installedApps_, &notInstalledApps_}) {
    for (const StoreAppItem& app : *list) {
      if (app.appId == appId) return app;
    }
  }
  return std::nullopt;
}

void AppStoreController::install(const QString& appId) {
  if (std::optional<StoreAppItem> app = appById(appId)) startDetached(installApp(std::move(*app)));
}

void AppStoreController::open(const QString& appId) {
  if (std::optional<StoreAppItem> app = appById(appId)) startDetached(openApp(std::move(*app)));
}

void AppStoreController::uninstall(const QString& appId) {
  if (std::optional<StoreAppItem> app = appById(appId)) startDetached(confirmAndUninstallApp(std::move(*app)));
}

QVariantMap AppStoreController::grid(double width) const {
  const AppStoreGrid grid = AppStoreGrid::forWidth(width);
  return {{u"columns"_s, grid.columns}, {u"cardWidth"_s, grid.cardWidth}, {u"cardHeight"_s, grid.cardHeight}};
}

// The busy flags are looked up by id on each read, so changing a mark and calling redraw() is
// enough to update a card.
QVariantList AppStoreController::cardsOf(const QList<StoreAppItem>& apps, bool installed) const {
  QVariantList cards;
  cards.reserve(apps.size());
  for (const StoreAppItem& app : apps) {
    // The seed is the id, so a changed display name does not change what the colours are derived
    // from.
    const AppStorePalette palette = AppStorePalette::fromSeed(app.appId);
    cards.append(QVariantMap{{u"appId"_s, app.appId},
                             {u"name"_s, app.displayName},
                             {u"description"_s, appStoreCardDescription(app.description)},
                             {u"letter"_s, skillBadgeText(app.displayName, u"A"_s)},
                             {u"installed"_s, installed},
                             {u"installing"_s, installingIds_.contains(app.appId)},
                             {u"uninstalling"_s, uninstallingIds_.contains(app.appId)},
                             {u"lighter"_s, palette.lighter},
                             {u"base"_s, palette.base},
                             {u"darker"_s, palette.darker}});
  }
  return cards;
}

QVariantList AppStoreController::installedCards() const { return cardsOf(installedApps_, true); }
QVariantList AppStoreController::notInstalledCards() const { return cardsOf(notInstalledApps_, false); }

}  // namespace dorvane
