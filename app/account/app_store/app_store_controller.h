#pragma once

// The app store page ("应用商店"): the store's applications in two sections, installed (their folder exists on
// this machine) and not installed, and the cards' install, open and uninstall actions with their tracking. The
// page follows the destination the main window shows: switching to it records the page view and synchronises the
// list with the store and the disk. The view binds to the values below and forwards taps; every rule lives here.
//
// Card maps (installedCards, notInstalledCards): "appId", "name", "description" ("暂无描述" when empty),
// "letter" (the icon's letter), "installed", "installing", "uninstalling" (bools), "lighter", "base", "darker"
// (colours).
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "account/app_store/store_app_item.h"
#include "common/completion.h"
#include "navigation/navigation_item.h"

namespace dorvane {

class AppLog;
class AppPackageInstaller;
class AppStoreApi;
class Clock;
class EventTracker;
class FrameScheduler;
class MessageBarService;
class NavigationState;

class AppStoreController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  // Replaces the sections when not empty.
  Q_PROPERTY(QString message READ messageText NOTIFY changed)
  Q_PROPERTY(int installedCount READ installedCount NOTIFY changed)
  Q_PROPERTY(int notInstalledCount READ notInstalledCount NOTIFY changed)
  Q_PROPERTY(QVariantList installedCards READ installedCards NOTIFY changed)
  Q_PROPERTY(QVariantList notInstalledCards READ notInstalledCards NOTIFY changed)
  // The uninstall confirmation being asked ({title, message}); empty while none is asked.
  Q_PROPERTY(QVariantMap uninstallPrompt READ uninstallPrompt NOTIFY uninstallPromptChanged)

 public:
  static constexpr char kPageName[] = "vellomir_app_store_entry";
  static constexpr char kEmptyMessage[] = "应用商店当前仅支持 Windows 平台";

  struct Services {
    AppStoreApi& api;
    AppPackageInstaller& installer;
    EventTracker& tracker;
    AppLog& log;
    MessageBarService& messages;
    FrameScheduler& frames;
    NavigationState& navigation;
    Clock& clock;
  };

  // After the next frame, records the page view and synchronises when the app store is the destination shown.
  explicit AppStoreController(Services services, QObject* parent = nullptr);
  ~AppStoreController() override;

  bool loading() const { return loading_; }
  const std::optional<QString>& message() const { return message_; }
  QString messageText() const { return message_.value_or(QString()); }
  const QList<StoreAppItem>& allApps() const { return allApps_; }
  const QList<StoreAppItem>& installedApps() const { return installedApps_; }
  const QList<StoreAppItem>& notInstalledApps() const { return notInstalledApps_; }
  const QSet<QString>& installingIds() const { return installingIds_; }
  const QSet<QString>& uninstallingIds() const { return uninstallingIds_; }
  int installedCount() const { return static_cast<int>(installedApps_.size()); }
  int notInstalledCount() const { return static_cast<int>(notInstalledApps_.size()); }
  QVariantList installedCards() const;
  QVariantList notInstalledCards() const;
  QVariantMap uninstallPrompt() const { return uninstallPrompt_; }

  // ---- the flows (each completes when done)
  QCoro::Task<void> loadApps();
  QCoro::Task<void> syncAppsWithRemoteAndDisk();
  QCoro::Task<void> installApp(StoreAppItem app);
  QCoro::Task<void> openApp(StoreAppItem app);
  QCoro::Task<void> confirmAndUninstallApp(StoreAppItem app);
  QCoro::Task<void> uninstallApp(StoreAppItem app);
  void repartitionAppsByDisk();

  // ---- what the page's controls call (an unknown id does nothing)
  Q_INVOKABLE void install(const QString& appId);
  Q_INVOKABLE void open(const QString& appId);
  Q_INVOKABLE void uninstall(const QString& appId);
  Q_INVOKABLE void answerUninstallPrompt(bool confirmed);
  // {columns, cardWidth, cardHeight} of a section's grid in `width`.
  Q_INVOKABLE QVariantMap grid(double width) const;

 signals:
  void changed();
  void uninstallPromptChanged();

 private:
  void followNavigation(NavigationItem previous, NavigationItem current);
  void trackPageView();
  std::optional<StoreAppItem> appById(const QString& appId) const;
  QVariantList cardsOf(const QList<StoreAppItem>& apps, bool installed) const;
  void showMessage(const QString& text);
  void redraw() { emit changed(); }
  // What an install or uninstall says when it fails, and the result event it records.
  struct ActionTexts {
    const char* resultEvent;
    QString exceptionType;  // "应用安装失败"
    QString failure;        // "安装应用失败": the log line's and the message's lead
  };
  // Runs `action` with the app marked busy in `marks`: the failure logged and shown, the attempt recorded, the
  // lists repartitioned by what is on disk after a success.
  QCoro::Task<void> runMarkedAction(StoreAppItem app, QSet<QString> AppStoreController::*marks,
                                    std::function<QCoro::Task<void>(StoreAppItem)> action, ActionTexts texts);

  Services services_;
  QList<StoreAppItem> allApps_;
  QList<StoreAppItem> installedApps_;
  QList<StoreAppItem> notInstalledApps_;
  bool loading_ = true;
  std::optional<QString> message_;
  QSet<QString> installingIds_;
  QSet<QString> uninstallingIds_;
  QVariantMap uninstallPrompt_;
  std::optional<Completion<bool>> pendingPrompt_;
};

}  // namespace dorvane
