#pragma once

// The plugin centre page ("插件市场"): the installed plugins with their switches beside the store's plugins, the
// detail view of one selected plugin with its skills, MCP servers, settings and information, and the flows behind
// them: the page's loading, the detail fetch, the plugin, skill and MCP-server switches, install and update (with
// the roll-back of a half-done change), the uninstall with its confirmation, opening the plugin's folder and a
// plugin skill's detail. The view binds to the derived values below and forwards taps; every flow checks after
// each wait that the page is still there. Errors the flows pass on reach the application's uncaught-error handler.
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "common/completion.h"
#include "navigation/navigation_item.h"
#include "skills/plugin_store/plugin_store_services.h"
#include "skills/plugin_store/plugin_store_state.h"

namespace dorvane {

class FrameScheduler;
class MessageBarService;
class NavigationState;

class PluginStoreController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(bool installedLoading READ installedLoading NOTIFY changed)
  Q_PROPERTY(bool storeLoading READ storeLoading NOTIFY changed)
  Q_PROPERTY(QString storeError READ storeErrorText NOTIFY changed)
  Q_PROPERTY(bool hasStoreError READ hasStoreError NOTIFY changed)
  Q_PROPERTY(int installedCount READ installedCount NOTIFY changed)
  Q_PROPERTY(int uninstalledCount READ uninstalledCount NOTIFY changed)
  // One map a card: see plugin_store_view_data.h.
  Q_PROPERTY(QVariantList installedCards READ installedCards NOTIFY changed)
  Q_PROPERTY(QVariantList storeCards READ storeCards NOTIFY changed)
  // The selected plugin resolves: the detail view replaces the lists.
  Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY changed)
  Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)
  // The uninstall confirmation being asked ({title, message}); empty while none is asked.
  Q_PROPERTY(QVariantMap uninstallPrompt READ uninstallPrompt NOTIFY uninstallPromptChanged)
  // What the skill detail dialog shows ({key, name, description, markdown, source, version}); empty while it is
  // closed.
  Q_PROPERTY(QVariantMap skillDialog READ skillDialog NOTIFY skillDialogChanged)

 public:
  enum MenuAction { OpenFolder = 0, Uninstall = 1 };
  Q_ENUM(MenuAction)

  struct Ports {
    MessageBarService& messages;
    FrameScheduler& frames;
    NavigationState& navigation;
  };

  // Schedules the page's first load when the plugin centre is already the destination shown.
  PluginStoreController(PluginStoreServices services, Ports ports, QObject* parent = nullptr);
  ~PluginStoreController() override;

  const PluginStoreState& state() const { return state_; }

  bool installedLoading() const { return state_.installedLoading; }
  bool storeLoading() const { return state_.storeLoading; }
  QString storeErrorText() const { return state_.storeError.value_or(QString()); }
  bool hasStoreError() const { return state_.storeError.has_value(); }
  int installedCount() const { return static_cast<int>(state_.installed.size()); }
  int uninstalledCount() const;
  QVariantList installedCards() const;
  QVariantList storeCards() const;
  bool detailOpen() const { return resolveSelectedPlugin(state_).has_value(); }
  QVariantMap detail() const;
  QVariantMap uninstallPrompt() const { return uninstallPrompt_; }
  QVariantMap skillDialog() const { return skillDialog_; }

  // ---- what the view forwards ----
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void openPlugin(const QString& key);
  Q_INVOKABLE void closeDetail();
  // The installed card's switch; `pluginFolder` is the card's "pluginId", the plugin's folder.
  Q_INVOKABLE void switchInstalledPlugin(const QString& pluginFolder, bool enabled);
  // The store card's install button (a first install).
  Q_INVOKABLE void installStoreCard(const QString& key);
  // The detail view: its install or update button, header switch, skill and MCP-server switches, skill rows.
  Q_INVOKABLE void installSelected();
  Q_INVOKABLE void toggleSelectedPlugin();
  Q_INVOKABLE void toggleSelectedSkill(const QString& skillKey);
  Q_INVOKABLE void toggleSelectedMcpServer(const QString& serverId);
  Q_INVOKABLE void openSelectedSkill(const QString& skillKey);
  // A choice of the detail view's menu; it runs after the frame in which the menu closed.
  Q_INVOKABLE void chooseMenuAction(int action);
  Q_INVOKABLE void answerUninstallPrompt(bool confirmed);
  Q_INVOKABLE void closeSkillDialog();
  Q_INVOKABLE int cardColumns(double availableWidth) const { return pluginCardColumns(availableWidth); }
  Q_INVOKABLE double cardWidth(double availableWidth) const { return pluginCardWidth(availableWidth); }

  // ---- the flows (each completes when done; a failure it passes on ends the task) ----
  QCoro::Task<void> sync(bool skipInstalledLoading = false);
  QCoro::Task<void> loadPluginDetail(QString key);
  QCoro::Task<void> setPluginEnabled(InstalledPluginInfo info, bool enabled);
  QCoro::Task<void> setSkillEnabled(InstalledPluginInfo info, PluginSkillItem skill, bool enabled);
  QCoro::Task<void> setMcpServerEnabled(InstalledPluginInfo info, PluginMcpServerItem server, bool enabled);
  QCoro::Task<void> installPlugin(StorePluginItem item, bool isUpdate = false);
  QCoro::Task<void> openInstalledPluginFolder(InstalledPluginInfo info);
  QCoro::Task<void> confirmAndUninstallPlugin(InstalledPluginInfo info);
  QCoro::Task<void> uninstallPlugin(InstalledPluginInfo info);
  QCoro::Task<void> openSkillDetail(StorePluginItem item, PluginSkillItem skill);

 signals:
  void changed();
  void uninstallPromptChanged();
  void skillDialogChanged();
  // The detail view starts at its top.
  void scrollToTopRequested();

 private:
  void scheduleInitialSyncIfNeeded(std::optional<NavigationItem> previous);
  void followNavigation(NavigationItem previous, NavigationItem current);
  QCoro::Task<void> setComponentEnabled(bool skill, InstalledPluginInfo info, QString componentKey, bool enabled);
  void publish() { emit changed(); }
  void showMessage(const QString& text);
  std::optional<InstalledPluginInfo> selectedInstalled() const;

  PluginStoreServices services_;
  Ports ports_;
  PluginStoreState state_;
  QVariantMap uninstallPrompt_;
  std::optional<Completion<bool>> pendingPrompt_;
  QVariantMap skillDialog_;
};

}  // namespace dorvane
