/*
 * Drives the plugin store page: the view's calls check the current state, then start detached
 * coroutines that use the service functions, change state_ and call publish(). Sets of keys in
 * state_ mark running work; a flow adds its key before it first waits and removes it at the end,
 * so a repeated request is dropped. sync() is the central read, run on the first showing, on
 * refresh and after an install or uninstall. This object can be destroyed while a flow waits, so
 * flows that use members afterwards hold a QPointer, test it after waiting, and call services
 * through their own copy.
 */
#include "skills/plugin_store/plugin_store_controller.h"

#include <stdexcept>

#include "backend/app_logger.h"
#include "backend/service_lifetime.h"
#include "common/error_text.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "common/uncaught_errors.h"
#include "navigation/navigation_state.h"
#include "skills/centre/skill_detail_dialog_data.h"
#include "skills/library/skill_version.h"
#include "skills/plugin_store/plugin_store_view_data.h"

namespace dorvane {
namespace {

// The result points into item.skills, so the item must outlive it. Callers keep the item in a
// local and hand the skill to the coroutine by value.
const PluginSkillItem* findSkill(const StorePluginItem& item, const QString& key) {
  for (const PluginSkillItem& skill : item.skills) {
    if (skill.key == key) return &skill;
  }
  return nullptr;
}

const PluginMcpServerItem* findServer(const StorePluginItem& item, const QString& id) {
  for (const PluginMcpServerItem& server : item.mcpServers) {
    if (server.id == id) return &server;
  }
  return nullptr;
}

// An empty field in a fetched answer must not blank a known one: pick("", "Notes") gives "Notes".
QString pick(const QString& answer, const QString& given) { return answer.isEmpty() ? given : answer; }

}  // namespace

PluginStoreController::PluginStoreController(PluginStoreServices services, Ports ports, QObject* parent)
    : QObject(parent), services_(std::move(services)), ports_(ports) {
  connect(&ports_.navigation, &NavigationState::currentNavigationChanged, this,
          &PluginStoreController::followNavigation);
  // The store may already be the current page when the controller is built, and then no change
  // signal would follow. The nullopt stands for no previous page and counts as a fresh activation.
  scheduleInitialSyncIfNeeded(std::nullopt);
}

// Should the answer resume the waiting flow inside this call, its QPointer is still set, but the
// false answer ends the flow before it touches a member.
PluginStoreController::~PluginStoreController() {
  // A confirmation still being asked answers no, so its flow ends.
  if (pendingPrompt_) pendingPrompt_->resolve(false);
}

int PluginStoreController::uninstalledCount() const { return static_cast<int>(uninstalledItems(state_).size()); }
QVariantList PluginStoreController::installedCards() const { return installedPluginCards(state_); }
QVariantList PluginStoreController::storeCards() const { return storePluginCards(state_); }
QVariantMap PluginStoreController::detail() const { return pluginDetailView(state_); }

// ---- the first load ----

void PluginStoreController::followNavigation(NavigationItem previous, NavigationItem /*current*/) {
  scheduleInitialSyncIfNeeded(previous);
}

// Runs the first sync once per controller, when the store page first becomes current. Later visits
// keep the loaded state, and refresh() is the way to read again.
void PluginStoreController::scheduleInitialSyncIfNeeded(std::optional<NavigationItem> previous) {
  const bool active = ports_.navigation.currentNavigation() == NavigationItem::pluginStore;
  const bool becameActive = active && (!previous || *previous != NavigationItem::pluginStore);
  if (state_.initialSyncScheduled || !becameActive) return;
  // Set now and not in the callback, so that leaving and re-entering the page before the frame has
  // passed cannot queue a second sync.
  state_.initialSyncScheduled = true;
  ports_.frames.afterFrame(this, [this] { startDetached(sync()); });
}

// ---- what the view forwards ----

void PluginStoreController::refresh() {
  // storeLoading is true for the whole of sync(), including the installed part, so it also guards
  // against overlapping refreshes.
  if (state_.storeLoading) return;
  startDetached(sync());
}

void PluginStoreController::openPlugin(const QString& key) {
  state_.selectedKey = key;
  // Published before the detail is asked for, so the view learns of the selection without waiting
  // for the service.
  publish();
  emit scrollToTopRequested();
  startDetached(loadPluginDetail(key));
}

void PluginStoreController::closeDetail() {
  // A detail load still running is not cancelled; its answer goes into the cache for the next
  // opening.
  state_.selectedKey.reset();
  publish();
}

void PluginStoreController::switchInstalledPlugin(const QString& pluginFolder, bool enabled) {
  // An unknown folder is ignored. The coroutine takes its own copy of the info, so it does not
  // depend on the installed list staying unchanged while it waits.
  if (const InstalledPluginInfo* info = findInstalledPluginFolder(state_, pluginFolder)) {
    startDetached(setPluginEnabled(*info, enabled));
  }
}

void PluginStoreController::installStoreCard(const QString& key) {
  // Only plugins that are still uninstalled are searched, so a late click on a card whose plugin
  // has just been installed does nothing.
  for (const StorePluginItem& item : uninstalledItems(state_)) {
    if (item.key == key) {
      startDetached(installPlugin(item, false));
      return;
    }
  }
}

// Gives a copy and not a pointer, because sync() replaces the installed list as a whole while
// flows may be waiting.
std::optional<InstalledPluginInfo> PluginStoreController::selectedInstalled() const {
  if (!state_.selectedKey) return std::nullopt;
  const InstalledPluginInfo* info = findInstalledPlugin(state_, *state_.selectedKey);
  return info ? std::optional<InstalledPluginInfo>(*info) : std::nullopt;
}

// One action with two meanings: install when the selected plugin is not there yet, update when it
// is. If neither is possible it does nothing, without a message.
void PluginStoreController::installSelected() {
  const std::optional<StorePluginItem> item = resolveSelectedPlugin(state_);
  if (!item) return;
  const std::optional<InstalledPluginInfo> installed = selectedInstalled();
  if (!installed) {
    if (isPluginInstallable(state_, *item, item->key)) startDetached(installPlugin(*item, false));
    return;
  }
  const std::optional<StorePluginItem> remote = findRemotePlugin(state_, item->key);
  // The order of the tests matters: *remote may be read only once isPluginUpdateAvailable has said
  // yes, which it must not do for an empty remote. The remote item is passed on because its
  // version and package are the ones to install.
  if (isPluginUpdateAvailable(*item, remote) && isPluginInstallable(state_, *remote, item->key)) {
    startDetached(installPlugin(*remote, true));
  }
}

void PluginStoreController::toggleSelectedPlugin() {
  const std::optional<InstalledPluginInfo> installed = selectedInstalled();
  if (!installed) return;
  const QString engineName = pluginEngineName(*installed);
  // While a switch is pending the stored state is still the old one, so a second click would ask
  // for the same target again.
  if (state_.pendingSwitchKeys.contains(pluginSwitchKey(engineName))) return;
  startDetached(setPluginEnabled(*installed, !isPluginEnabled(state_, engineName)));
}

void PluginStoreController::toggleSelectedSkill(const QString& skillKey) {
  const std::optional<InstalledPluginInfo> installed = selectedInstalled();
  const std::optional<StorePluginItem> item = resolveSelectedPlugin(state_);
  if (!installed || !item) return;
  const PluginSkillItem* skill = findSkill(*item, skillKey);
  const QString engineName = pluginEngineName(*installed);
  // A switched-off plugin's switches keep their positions but do not react.
  if (!skill || !isPluginEnabled(state_, engineName)) return;
  const bool current = componentEnabled(state_.componentStates.value(engineName).skillStates, skillKey);
  // The target is fixed here as an absolute value, so the coroutine sets a state and does not
  // toggle whatever it finds later.
  startDetached(setSkillEnabled(*installed, *skill, !current));
}

void PluginStoreController::toggleSelectedMcpServer(const QString& serverId) {
  const std::optional<InstalledPluginInfo> installed = selectedInstalled();
  const std::optional<StorePluginItem> item = resolveSelectedPlugin(state_);
  if (!installed || !item) return;
  const PluginMcpServerItem* server = findServer(*item, serverId);
  const QString engineName = pluginEngineName(*installed);
  if (!server || !isPluginEnabled(state_, engineName)) return;
  const bool current = componentEnabled(state_.componentStates.value(engineName).mcpServerStates, serverId);
  startDetached(setMcpServerEnabled(*installed, *server, !current));
}

void PluginStoreController::openSelectedSkill(const QString& skillKey) {
  // Unlike the switches, this needs no installed plugin, so skills can be read before installing.
  const std::optional<StorePluginItem> item = resolveSelectedPlugin(state_);
  if (!item) return;
  if (const PluginSkillItem* skill = findSkill(*item, skillKey)) startDetached(openSkillDetail(*item, *skill));
}

void PluginStoreController::chooseMenuAction(int action) {
  const std::optional<InstalledPluginInfo> installed = selectedInstalled();
  if (!installed) return;
  // Drops a repeat before the frame wait. uninstallPlugin tests the same id again, since another
  // uninstall may start in between.
  if (action == Uninstall && state_.uninstallingIds.contains(installed->registration.pluginId)) return;
  // The info is captured by value: selection and list may change before the callback runs, and the
  // action must still apply to the plugin it was chosen for.
  ports_.frames.afterFrame(this, [this, action, info = *installed] {
    if (action == OpenFolder) {
      startDetached(openInstalledPluginFolder(info));
    } else if (action == Uninstall) {
      startDetached(confirmAndUninstallPlugin(info));
    }
  });
}

void PluginStoreController::answerUninstallPrompt(bool confirmed) {
  if (!pendingPrompt_) return;
  // The members are cleared before resolving, because resolve may resume the waiting flow at once,
  // and a new question can be asked only while pendingPrompt_ is empty.
  Completion<bool> prompt = *pendingPrompt_;
  pendingPrompt_.reset();
  uninstallPrompt_.clear();
  emit uninstallPromptChanged();
  prompt.resolve(confirmed);
}

void PluginStoreController::closeSkillDialog() {
  if (skillDialog_.isEmpty()) return;
  skillDialog_.clear();
  emit skillDialogChanged();
}

void PluginStoreController::showMessage(const QString& text) { ports_.messages.show(text); }

// ---- loading ----

QCoro::Task<void> PluginStoreController::sync(bool skipInstalledLoading) {
  QPointer<PluginStoreController> self(this);
  const PluginStoreServices services = services_;
  state_.storeLoading = true;
  state_.storeError.reset();
  if (!skipInstalledLoading) state_.installedLoading = true;
  publish();

  // Both reads run together. The engine is given the plugins it lacks (a folder put into the library while the
  // program runs), but not while an install or uninstall runs: those take a plugin out of the engine and put one
  // in between their steps, and a plugin added meanwhile would make their own step fail.
  const bool addUnlisted = state_.installingKeys.isEmpty() && state_.uninstallingIds.isEmpty();
  // QCoro tasks start when they are called, so creating both before the first co_await is what
  // makes them overlap.
  QCoro::Task<QList<InstalledPluginInfo>> installedTask = services.loadInstalled();
  QCoro::Task<PluginComponentStatesMap> statesTask = services.loadComponentStates(addUnlisted);
  QList<InstalledPluginInfo> installed;
  PluginComponentStatesMap states;
  std::exception_ptr failure;
  try {
    installed = co_await std::move(installedTask);
  } catch (...) {
    failure = std::current_exception();
  }
  // Awaited even when the first read has failed, so neither task is left running unobserved; the
  // first error is the one kept.
  try {
    states = co_await std::move(statesTask);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    // The previous list stays; the store part does not run.
    if (!skipInstalledLoading) state_.installedLoading = false;
    // Without this reset before the throw, refresh() would stay blocked.
    state_.storeLoading = false;
    publish();
    std::rethrow_exception(failure);
  }
  state_.installed = installed;
  // Rebuilt from the same list, so an uninstalled plugin's id does not linger. openSkillDetail
  // relies on this set.
  state_.installedIds.clear();
  for (const InstalledPluginInfo& info : installed) state_.installedIds.insert(info.pluginId);
  state_.componentStates = states;
  if (!skipInstalledLoading) state_.installedLoading = false;
  // Installed plugins are published before the store is asked, so they do not wait for it and stay
  // when it fails.
  publish();

  try {
    QList<StorePluginItem> store = co_await services.fetchStorePlugins();
    if (!self) co_return;
    state_.store = std::move(store);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    AppLogger::warning(QStringLiteral("[PLUGIN] 加载插件列表失败: ") + errorText(error), error);
    if (!self) co_return;
    // Old store entries are dropped along with the error, while the installed list just read is
    // kept.
    state_.store.clear();
    state_.storeError = errorText(error);
  }
  state_.storeLoading = false;
  // A selection that can no longer be resolved is cleared, or the detail page would stay open on a
  // key with nothing behind it.
  if (state_.selectedKey && !resolveSelectedPlugin(state_)) state_.selectedKey.reset();
  publish();
}

QCoro::Task<void> PluginStoreController::loadPluginDetail(QString key) {
  QPointer<PluginStoreController> self(this);
  const PluginStoreServices services = services_;
  // Trimmed before its first use, so " a " and "a" share one cache entry and one loading mark.
  key = key.trimmed();
  if (key.isEmpty() || state_.detailCache.contains(key) || state_.detailLoadingKeys.contains(key)) co_return;
  state_.detailLoadingKeys.insert(key);
  publish();
  try {
    const std::optional<StorePluginItem> detail = co_await services.fetchPluginDetail(key);
    if (!self) co_return;
    // Only a real answer is cached. After an empty answer or a failure, the next opening asks
    // again.
    if (detail) state_.detailCache.insert(key, *detail);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    AppLogger::warning(QStringLiteral("[PLUGIN] 加载插件详情失败: ") + errorText(error), error);
    if (!self) co_return;
  }
  state_.detailLoadingKeys.remove(key);
  publish();
}

// ---- switches ----

QCoro::Task<void> PluginStoreController::setPluginEnabled(InstalledPluginInfo info, bool enabled) {
  QPointer<PluginStoreController> self(this);
  const PluginStoreServices services = services_;
  const QString engineName = pluginEngineName(info);
  const QString pending = pluginSwitchKey(engineName);
  if (state_.pendingSwitchKeys.contains(pending)) co_return;
  // Nothing waits between the test and this insert, so two calls for one plugin cannot both get
  // past it.
  state_.pendingSwitchKeys.insert(pending);
  publish();
  // The error is held back so that the pending mark is removed before it is thrown; otherwise the
  // switch would stay blocked.
  std::exception_ptr failure;
  try {
    const bool ok = co_await services.setPluginEnabled(info.registration.pluginId, enabled);
    if (!self) co_return;
    if (ok) {
      // The skill and server maps stay as they were.
      PluginComponentStates states = state_.componentStates.value(engineName);
      states.enabled = enabled;
      state_.componentStates.insert(engineName, states);
    } else {
      // The stored state is left alone, so the published switch keeps its old position.
      showMessage(QStringLiteral("插件状态更新失败，请稍后重试"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  state_.pendingSwitchKeys.remove(pending);
  publish();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> PluginStoreController::setSkillEnabled(InstalledPluginInfo info, PluginSkillItem skill,
                                                         bool enabled) {
  // A plain function that hands on the inner task. The coroutine takes its parameters by value, so
  // nothing refers to this call's arguments once it has returned.
  return setComponentEnabled(true, std::move(info), skill.key, enabled);
}

QCoro::Task<void> PluginStoreController::setMcpServerEnabled(InstalledPluginInfo info, PluginMcpServerItem server,
                                                             bool enabled) {
  return setComponentEnabled(false, std::move(info), server.id, enabled);
}

// The shared path of skill and server switches: the skill argument selects the pending key, the
// service call, the map to change and the message. The steps are those of setPluginEnabled.
QCoro::Task<void> PluginStoreController::setComponentEnabled(bool skill, InstalledPluginInfo info,
                                                             QString componentKey, bool enabled) {
  QPointer<PluginStoreController> self(this);
  const PluginStoreServices services = services_;
  const QString engineName = pluginEngineName(info);
  const QString pending =
      skill ? pluginSkillSwitchKey(engineName, componentKey) : pluginMcpSwitchKey(engineName, componentKey);
  if (state_.pendingSwitchKeys.contains(pending)) co_return;
  state_.pendingSwitchKeys.insert(pending);
  publish();
  std::exception_ptr failure;
  try {
    const QString id = info.registration.pluginId;
    const bool ok = skill ? co_await services.setPluginSkillEnabled(id, componentKey, enabled)
                          : co_await services.setPluginMcpServerEnabled(id, componentKey, enabled);
    if (!self) co_return;
    // The states are looked up after the wait and not before it: another switch of this plugin may
    // have finished meanwhile, and writing back an older copy would lose its change.
    if (ok) {
      // A plugin without states was enabled with empty maps.
      PluginComponentStates states = state_.componentStates.value(engineName, PluginComponentStates{});
      if (!state_.componentStates.contains(engineName)) states.enabled = true;
      (skill ? states.skillStates : states.mcpServerStates).insert(componentKey, enabled);
      state_.componentStates.insert(engineName, states);
    } else {
      showMessage(skill ? QStringLiteral("技能状态更新失败，请稍后重试") : QStringLiteral("MCP 状态更新失败，请稍后重试"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  state_.pendingSwitchKeys.remove(pending);
  publish();
  if (failure) std::rethrow_exception(failure);
}

// ---- install and update ----

QCoro::Task<void> PluginStoreController::installPlugin(StorePluginItem item, bool isUpdate) {
  QPointer<PluginStoreController> self(this);
  // The clean-up below runs even when the page has gone meanwhile.
  const PluginStoreServices services = services_;
  // Copied first, because item is moved from below while the key is needed to the end.
  const QString key = item.key;
  if (state_.installingKeys.contains(key)) co_return;
  const InstalledPluginInfo* found = findInstalledPlugin(state_, key);
  const std::optional<InstalledPluginInfo> previous =
      found ? std::optional<InstalledPluginInfo>(*found) : std::nullopt;
  // A plain install stops when the plugin is already there. An update whose installed version has
  // vanished goes on without a previous version to replace.
  if (previous && !isUpdate) co_return;
  state_.installingKeys.insert(key);
  publish();

  std::optional<PluginInstallation> installation;
  bool registerStarted = false;
  bool previousUnregistered = false;
  bool complete = false;
  std::exception_ptr failure;
  try {
    StorePluginItem target = std::move(item);
    // An item without a package location is looked up in detail, and the answer then replaces the
    // target as a whole, including the version compared below.
    if (target.packageUrl.trimmed().isEmpty()) {
      std::optional<StorePluginItem> detail = co_await services.fetchPluginDetail(key);
      if (detail) {
        if (self) state_.detailCache.insert(key, *detail);
        target = std::move(*detail);
      }
    }
    if (target.packageUrl.trimmed().isEmpty()) {
      if (self) showMessage(QStringLiteral("该插件暂时没有可用安装包"));
    } else if (previous && !isNewerSkillVersion(target.version, previous->item.version)) {
      // Nothing newer: finish quietly.
    } else {
      DownloadedFile package = co_await services.downloadPluginPackage(target.packageUrl);
      installation = co_await services.installStorePlugin(target, std::move(package));
      // The old version leaves the engine only after the new package is installed, so a failed
      // download leaves it running.
      if (previous) {
        if (!co_await services.unregisterPlugin(previous->registration.pluginId)) {
          throw std::runtime_error("旧版本插件运行时注销失败");
        }
        previousUnregistered = true;
      }
      // Set before the call, because a registration that throws may still have reached the engine
      // and then has to be taken back.
      registerStarted = true;
      if (!co_await services.registerPlugin(installation->pluginId)) throw std::runtime_error("插件运行时注册失败");
      // From here on a failure, such as one in the sync below, is still reported but no longer
      // rolls anything back.
      complete = true;
      if (self) {
        // The key is still in installingKeys here, so this sync does not ask the engine to add
        // unlisted plugins.
        co_await sync(true);
        if (self) showMessage(!previous && !isUpdate ? QStringLiteral("插件安装成功") : QStringLiteral("插件已更新"));
      }
    }
  } catch (const ServicesGoingError&) {
    // The logged-in screen went (a logout) and its downloads with it: nothing was installed, nothing is said.
    if (self) {
      state_.installingKeys.remove(key);
      publish();
    }
    co_return;
  } catch (...) {
    // C++ forbids co_await inside a handler, so the error is stored and the clean-up runs after
    // the try block.
    failure = std::current_exception();
  }

  std::exception_ptr cleanupFailure;
  if (failure) {
    try {
      if (!complete) {
        if (installation) {
          // The answer is ignored, since the plugin may never have got into the engine.
          if (registerStarted) co_await services.unregisterPlugin(installation->pluginId);
          // An error text is only logged, so that registering the previous version below is still
          // tried.
          if (const std::optional<QString> rollbackError = co_await services.rollbackInstallation(*installation)) {
            AppLogger::warning(QStringLiteral("[PLUGIN] ") + *rollbackError);
          }
        }
        // The previous version comes back into the engine.
        if (previousUnregistered) co_await services.registerPlugin(previous->registration.pluginId);
      }
    } catch (...) {
      cleanupFailure = std::current_exception();
    }
    // The original failure is reported before any clean-up failure is thrown, so the second cannot
    // hide the first.
    AppLogger::error(QStringLiteral("[PLUGIN] 安装插件失败: ") + errorText(failure), failure);
    if (self) showMessage(QStringLiteral("安装插件失败: ") + errorText(failure));
  }
  if (self) {
    state_.installingKeys.remove(key);
    publish();
  }
  // Thrown last, after the key has been released, so the plugin can be tried again.
  if (cleanupFailure) std::rethrow_exception(cleanupFailure);
}

// ---- folder and uninstall ----

QCoro::Task<void> PluginStoreController::openInstalledPluginFolder(InstalledPluginInfo info) {
  // After this copy the flow uses no member, so it needs no QPointer. A plugin without a folder
  // ends it silently.
  const PluginStoreServices services = services_;
  const std::optional<QString> folder = services.resolvePluginDirectory(info.registration.pluginId);
  if (!folder) co_return;
  co_await services.openFolder(*folder);
}

QCoro::Task<void> PluginStoreController::confirmAndUninstallPlugin(InstalledPluginInfo info) {
  QPointer<PluginStoreController> self(this);
  // One question at a time: a second request is dropped while the first prompt is open.
  if (pendingPrompt_) co_return;
  Completion<bool> prompt;
  // Member and local share one outcome. answerUninstallPrompt or the destructor resolves it
  // through the member, which wakes the wait below.
  pendingPrompt_ = prompt;
  uninstallPrompt_ = QVariantMap{
      {QStringLiteral("title"), QStringLiteral("卸载插件")},
      {QStringLiteral("message"),
       QStringLiteral("确定卸载“") + info.pluginName + QStringLiteral("”吗？此操作将删除本地插件目录。")}};
  emit uninstallPromptChanged();
  const bool confirmed = co_await prompt;
  if (!self || !confirmed) co_return;
  co_await uninstallPlugin(std::move(info));
}

// Takes the plugin out of the engine first and deletes its files second. If the first step is
// refused, the files are not touched.
QCoro::Task<void> PluginStoreController::uninstallPlugin(InstalledPluginInfo info) {
  QPointer<PluginStoreController> self(this);
  const PluginStoreServices services = services_;
  const QString pluginId = info.registration.pluginId;  // the plugin's folder
  if (state_.uninstallingIds.contains(pluginId)) co_return;
  state_.uninstallingIds.insert(pluginId);
  publish();
  std::exception_ptr failure;
  try {
    if (!co_await services.unregisterPlugin(pluginId)) {
      if (self) showMessage(QStringLiteral("插件运行时注销失败，请稍后重试"));
    } else {
      const std::optional<QString> error = co_await services.uninstallInstalledPlugin(pluginId);
      if (self) {
        if (!error) {
          // Removed by engine name, not by folder id, and only once the files are gone, so a
          // failed uninstall keeps this state.
          co_await services.removePluginState(pluginEngineName(info));
          if (self) co_await sync(true);
        } else {
          // The folder could not be removed, so the plugin goes back into the engine before the
          // error is shown.
          co_await services.registerPlugin(pluginId);
          if (self) showMessage(*error);
        }
      }
    }
  } catch (...) {
    // Kept until the id has left uninstallingIds, or the plugin could not be uninstalled again
    // after an error.
    failure = std::current_exception();
  }
  if (self) {
    state_.uninstallingIds.remove(pluginId);
    publish();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- a plugin skill's detail ----

QCoro::Task<void> PluginStoreController::openSkillDetail(StorePluginItem item, PluginSkillItem skill) {
  QPointer<PluginStoreController> self(this);
  const PluginStoreServices services = services_;
  // The store is asked only about plugins that are not installed, and only when there is no body
  // yet.
  if (!state_.installedIds.contains(item.key) && skill.markdownBody.trimmed().isEmpty()) {
    try {
      const std::optional<PluginSkillItem> answer = co_await services.fetchPluginSkillDetail(item.key, skill.key);
      if (answer) {
        skill.key = pick(answer->key, skill.key);
        skill.name = pick(answer->name, skill.name);
        skill.summary = pick(answer->summary, skill.summary);
        skill.contentUrl = pick(answer->contentUrl, skill.contentUrl);
        skill.source = pick(answer->source, skill.source);
        skill.version = pick(answer->version, skill.version);
        skill.iconUrl = pick(answer->iconUrl, skill.iconUrl);
        // Needs no pick: this branch runs only when the body at hand is blank, so nothing can be
        // lost.
        skill.markdownBody = answer->markdownBody;
      }
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      // Not the end of the flow: contentUrl or the summary may still give a text.
      AppLogger::warning(QStringLiteral("[PLUGIN] 拉取技能详情失败: ") + errorText(error), error);
    }
  }
  QString text = skill.markdownBody.trimmed();
  if (text.isEmpty() && !skill.contentUrl.trimmed().isEmpty()) {
    try {
      text = co_await services.downloadSkillMarkdown(skill.contentUrl);
    } catch (const ServicesGoingError&) {
      // As in installPlugin, services that are going away end the flow without a message.
      co_return;
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      AppLogger::warning(QStringLiteral("[PLUGIN] 下载技能正文失败: ") + errorText(error), error);
      if (self) showMessage(QStringLiteral("技能详情加载失败"));
      co_return;
    }
  }
  if (!self) co_return;
  // A summary alone is enough to open the dialog, where it then serves as both description and
  // body.
  if (text.isEmpty() && skill.summary.trimmed().isEmpty()) {
    showMessage(QStringLiteral("暂无技能详情内容"));
    co_return;
  }
  skillDialog_ = SkillDetailDialogData{.key = skill.key,
                                       .name = skill.name,
                                       .description = skill.summary,
                                       .markdown = text.isEmpty() ? skill.summary : text,
                                       .source = skill.source,
                                       .version = skill.version}
                     .toVariant();
  emit skillDialogChanged();
}

}  // namespace dorvane
