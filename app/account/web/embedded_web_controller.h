#pragma once

// The state and rules of one embedded web page (EmbeddedWebScreen.qml shows it): the scripts its web view gets
// at creation (the local-storage seeding for the screen's own site among them), the loading veil with its
// 20 s watchdog, blob links, the expired-login message, the context menu's actions, downloads saved through the
// save dialog, and pausing while the window is hidden. The web view itself lives in QML; the controller reaches
// it through its properties ("url", "lifecycleState") and its runJavaScript method, so the rules are tested
// without a browser. Main thread only.
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/web/embedded_web_services.h"
#include "account/web/embedded_web_storage.h"
#include "account/web/embedded_web_view_registry.h"

namespace dorvane {

class AppTimer;
class EmbeddedWebBridge;

// How a page's request for a new window is served.
namespace EmbeddedWebPopupPolicy {
Q_NAMESPACE
QML_ELEMENT
enum Value {
  SameWindow,  // no further windows: the address loads in the same view
};
Q_ENUM_NS(Value)
}  // namespace EmbeddedWebPopupPolicy

class EmbeddedWebController : public QObject, public PausableWebView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(dorvane::EmbeddedWebServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(QVariantMap extraLocalStorageItems READ extraLocalStorageItems WRITE setExtraLocalStorageItems
                 NOTIFY extraLocalStorageItemsChanged)
  Q_PROPERTY(int popupPolicy READ popupPolicy WRITE setPopupPolicy NOTIFY popupPolicyChanged)
  Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(bool isContextMenuOpen READ isContextMenuOpen NOTIFY isContextMenuOpenChanged)
  Q_PROPERTY(bool paused READ isPaused NOTIFY pausedChanged)
  // Set when prepared: the address the view opens and its scripts, [{name, sourceCode}], in order.
  Q_PROPERTY(QUrl startUrl READ startUrl NOTIFY isPreparingChanged)
  Q_PROPERTY(QVariantList userScripts READ userScripts NOTIFY isPreparingChanged)
  // The web channel's one object, registered as "vellomirBridge".
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)
  // The web view once QML has made it; null before.
  Q_PROPERTY(QObject* view READ view WRITE setView NOTIFY viewChanged)

 public:
  static constexpr std::chrono::milliseconds kLoadingWatchdog{20000};
  static constexpr char kBridgeName[] = "vellomirBridge";

  explicit EmbeddedWebController(QObject* parent = nullptr);
  ~EmbeddedWebController() override;

  EmbeddedWebServices* services() const { return services_; }
  void setServices(EmbeddedWebServices* services);
  QString url() const { return url_; }
  void setUrl(const QString& url);
  QVariantMap extraLocalStorageItems() const { return extraItems_; }
  void setExtraLocalStorageItems(const QVariantMap& items);
  int popupPolicy() const { return popupPolicy_; }
  void setPopupPolicy(int policy);
  bool isPreparing() const { return isPreparing_; }
  bool isLoading() const { return isLoading_; }
  bool isContextMenuOpen() const { return isContextMenuOpen_; }
  bool isPaused() const { return paused_; }
  QUrl startUrl() const { return startUrl_; }
  QVariantList userScripts() const;
  QObject* bridge() const;
  QObject* view() const { return view_; }
  // Registers the page with the web-view registry while a view is set.
  void setView(QObject* view);

  // The local-storage values the page was prepared with (empty before).
  const LocalStorageItems& localStorageItems() const { return items_; }

  // Builds the scripts from the current login and device values; then the view may be made and the watchdog
  // runs. Once: the page keeps the address and values it was prepared with.
  Q_INVOKABLE void prepare();
  QCoro::Task<void> prepareTask();

  // The view's main-frame loading: a start shows the veil again; progress above 99, a stop, a failure or a
  // page restored from the back/forward cache end it.
  Q_INVOKABLE void loadStarted();
  Q_INVOKABLE void loadProgress(int percent);
  Q_INVOKABLE void loadStopped();
  Q_INVOKABLE void loadFailed();
  void endLoading();

  // Whether the view may follow a navigation; a blob address is cancelled and saved as a download instead.
  Q_INVOKABLE bool acceptNavigation(const QUrl& target);
  // The screen's own site (scheme, host and port of its address): permissions are granted only there.
  Q_INVOKABLE bool isOwnSite(const QUrl& address) const;
  // The view shows a page of the screen's own site now.
  bool viewShowsOwnSite() const;

  // ---- the page's messages (through the bridge)
  void handleAuthExpired();
  void showContextMenu(const QVariantList& args);
  void saveDownload(const QVariantList& args);
  QCoro::Task<void> saveDownloadTask(QVariantList args);

  // ---- the context menu's actions
  Q_INVOKABLE void contextMenuClosed();
  Q_INVOKABLE void copySelection();
  Q_INVOKABLE void pasteClipboard();
  Q_INVOKABLE void selectAllText();

  // ---- PausableWebView: the view's lifecycle state follows `paused` where the browser allows it
  void pause() override;
  void resume() override;

 signals:
  void servicesChanged();
  void urlChanged();
  void extraLocalStorageItemsChanged();
  void popupPolicyChanged();
  void isPreparingChanged();
  void isLoadingChanged();
  void isContextMenuOpenChanged();
  void pausedChanged();
  void viewChanged();
  // Open the menu at (x, y) of the view; "复制" enabled when `canCopy`, "粘贴" when `canPaste`.
  void contextMenuRequested(qreal x, qreal y, bool canCopy, bool canPaste);

 private:
  const EmbeddedWebServices::Ports* ports() const { return services_ ? &services_->ports() : nullptr; }
  void setLoading(bool loading);
  void setContextMenuOpen(bool open);
  void restartWatchdog();
  void runScript(const QString& script);
  void registerView(bool registered);

  QPointer<EmbeddedWebServices> services_;
  QString url_;
  QVariantMap extraItems_;
  int popupPolicy_ = EmbeddedWebPopupPolicy::SameWindow;
  bool prepareStarted_ = false;
  bool isPreparing_ = true;
  bool isLoading_ = true;
  bool isContextMenuOpen_ = false;
  bool paused_ = false;
  QUrl startUrl_;
  LocalStorageItems items_;
  QList<std::pair<QString, QString>> scripts_;
  std::unique_ptr<EmbeddedWebBridge> bridge_;
  QPointer<QObject> view_;
  EmbeddedWebViewRegistry* registeredWith_ = nullptr;
  std::unique_ptr<AppTimer> watchdog_;
  QString menuSelectedText_;
};

}  // namespace dorvane
