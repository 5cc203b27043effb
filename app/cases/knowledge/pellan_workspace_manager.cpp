/*
 * Keeps one index client per case folder and shows the user the state of a single active one.
 * Switches and stops pass through chained(), which queues them on chain_, while status and search
 * go straight to getOrOpenClient, where clients_ and openings_ keep a folder from being opened
 * twice. States come from the library's events and from snapshots, are kept in knownStates_ and
 * are published for the active folder. A switch asked for before the runtime is ready is stored
 * and replayed after initialisation. On a token change clients are stopped before the runtime is
 * disposed, and the folder is switched back last.
 */
#include "cases/knowledge/pellan_workspace_manager.h"

#include "backend/app_logger.h"
#include "backend/event_tracker.h"
#include "backend/preferences.h"
#include "backend/sorvell_service.h"
#include "cases/knowledge/pellan_provider_configs.h"
#include "cases/knowledge/pellan_runtime.h"
#include "common/error_text.h"
#include "common/uncaught_errors.h"

namespace dorvane {
namespace {

const QString kPellanLevelError = QString::fromUtf16(kLevelError);
const QString kPellanLevelWarning = QString::fromUtf16(kLevelWarning);

// The configurations are built as ordered_json but the runtime takes plain json, so they are
// converted through text. Key order is lost on the way: plain json sorts its keys.
nlohmann::json pellanPlainJson(const nlohmann::ordered_json& ordered) { return nlohmann::json::parse(ordered.dump()); }

// Settles `outcome` with whether the client's stop finished (true) or its failure.
QCoro::Task<void> pellanRunStop(std::shared_ptr<PellanClient> client, Completion<bool> outcome) {
  // This runs detached, so a failure has to travel through `outcome`; nobody awaits the task
  // itself. Its own shared_ptr keeps the client alive until the stop returns, even when
  // releaseClient has stopped waiting.
  try {
    co_await client->stop();
    outcome.resolve(true);
  } catch (...) {
    outcome.fail(std::current_exception());
  }
}

}  // namespace

PellanWorkspaceManager::PellanWorkspaceManager(Services services, QObject* parent)
    : QObject(parent),
      runtime_(services.runtime),
      clock_(services.clock),
      apiBaseUrl_(std::move(services.apiBaseUrl)),
      reportFault_(std::move(services.reportFault)) {
  // The chain starts settled; otherwise the first switch or stop would wait forever for a step
  // that does not exist.
  chain_.resolve();
}

PellanWorkspaceManager::~PellanWorkspaceManager() = default;

std::optional<PellanKnowledgeUiState> PellanWorkspaceManager::knownState(const QString& folder) const {
  const auto found = knownStates_.find(folder);
  if (found == knownStates_.end()) return std::nullopt;
  return found->second;
}

// Both flags are needed: initialized_ is this manager's own and is cleared by stopAllInternal,
// while the runtime can be disposed independently of it.
bool PellanWorkspaceManager::isReady() const { return initialized_ && runtime_.isInitialized(); }

void PellanWorkspaceManager::markInitialized(const QString& token) {
  token_ = token;
  initialized_ = true;
}

// Each call takes the current tail of the chain to wait for and leaves its own completion as the
// new tail. With A, B and C called in a row, B waits for A's completion and C for B's. A step must
// not await switchTo, stop or stopAll itself: that call would queue behind the running step and
// both would wait forever. This is why steps use the Internal methods.
QCoro::Task<void> PellanWorkspaceManager::chained(Step step) {
  Completion<void> previous = chain_;
  Completion<void> mine;
  // Must happen before the first suspension; otherwise two calls could wait for the same
  // predecessor and run at the same time.
  chain_ = mine;
  co_await previous;  // the chain's steps never fail: each settles its completion whatever happens
  std::exception_ptr failure;
  try {
    co_await step();
  } catch (...) {
    failure = std::current_exception();
  }
  // Settled before the rethrow and without the failure, so a failing step reaches its own caller
  // but does not block or fail the steps queued behind it.
  mine.resolve();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> PellanWorkspaceManager::switchTo(std::optional<QString> folder) {
  QString trimmed = folder.value_or(QString()).trimmed();
  std::optional<QString> target = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
  Step step = [this, target] { return switchToInternal(target); };
  co_await chained(std::move(step));
}

QCoro::Task<void> PellanWorkspaceManager::stop(QString folder) {
  const QString trimmed = folder.trimmed();
  if (trimmed.isEmpty()) co_return;
  Step step = [this, trimmed] { return stopInternal(trimmed); };
  co_await chained(std::move(step));
}

QCoro::Task<void> PellanWorkspaceManager::stopAll() {
  Step step = [this] { return stopAllInternal(); };
  co_await chained(std::move(step));
}

// Failing to open the folder does not fail the switch: it is logged and reported, the active
// folder is cleared and the task ends normally. Callers see the outcome through the published
// state.
QCoro::Task<void> PellanWorkspaceManager::switchToInternal(std::optional<QString> folder) {
  if (!isReady()) {
    // A separate flag is needed because a switch to no folder is a valid deferred switch too. A
    // later call overwrites the stored folder, so the last one wins.
    deferred_ = true;
    deferredFolder_ = folder;
    AppLogger::info(QStringLiteral("[Pellan] Runtime 未就绪，已延后 switchTo: ") +
                    folder.value_or(QStringLiteral("(null)")));
    co_return;
  }
  // A switch that runs now replaces an older deferred one, which must not be replayed over it
  // later.
  deferred_ = false;
  deferredFolder_.reset();
  if (folder == activeFolder_) co_return;
  if (!folder) {
    activeFolder_.reset();
    publish(std::nullopt);
    AppLogger::info(QStringLiteral("[Pellan] UI 已切至无激活案件工作目录（后台 client 不受影响）"));
    co_return;
  }
  const QString target = *folder;
  // Set before the client is opened, because getOrOpenClient and the status handlers publish a
  // folder's state only while it is the active one.
  activeFolder_ = target;
  publish(knownState(target).value_or(PellanKnowledgeUiState::switching(target)));
  std::shared_ptr<PellanClient> client;
  std::exception_ptr failure;
  try {
    client = co_await getOrOpenClient(target);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (activeFolder_ == target) {
      activeFolder_.reset();
      publish(std::nullopt);
    }
    const QString text = errorText(failure);
    AppLogger::error(QStringLiteral("[Pellan] 启动工作空间失败: ") + text, failure);
    reportFailure(kPellanLevelError, text, QStringLiteral("Pellan工作空间切换失败"));
    co_return;
  }
  if (activeFolder_ != target) co_return;
  // Detached, so the operation chain does not wait for the library's answer to the snapshot.
  startDetached(refreshStatusSnapshot(client, target));
}

// Looks for an open client, then for an opening in progress, and only then opens one. Callers that
// share an opening also share its failure. Opening a folder does not make it active, so status and
// search can use a folder in the background.
QCoro::Task<std::shared_ptr<PellanClient>> PellanWorkspaceManager::getOrOpenClient(QString folder) {
  if (const auto open = clients_.find(folder); open != clients_.end()) {
    // A copy first: g++ 12 moves from the map's element when it is the operand of co_return.
    std::shared_ptr<PellanClient> found = open->second;
    co_return found;
  }
  if (const auto inFlight = openings_.find(folder); inFlight != openings_.end()) {
    // Copied before the suspension, since the opener erases the map entry when it is done.
    Completion<std::shared_ptr<PellanClient>> shared = inFlight->second;
    std::shared_ptr<PellanClient> client = co_await shared;
    co_return client;
  }
  Completion<std::shared_ptr<PellanClient>> opening;
  // Registered before the first suspension, so that a caller arriving during the opening finds it.
  openings_.emplace(folder, opening);
  std::shared_ptr<PellanClient> client;
  std::exception_ptr failure;
  try {
    // A std::function, not the lambda's own type, lives in the coroutine's frame.
    std::function<void(const PellanKnowledgeStatus&)> listener = [this, folder](const PellanKnowledgeStatus& status) {
      onKnowledgeStatus(folder, status);
    };
    client = co_await runtime_.openClient(std::move(listener), folder);
    co_await client->start();
    // Filed only after start has succeeded, so no caller is handed a client that is not started.
    // Until then onKnowledgeStatus drops the folder's events.
    clients_[folder] = client;
    AppLogger::info(QStringLiteral("[Pellan] 已启动工作空间索引: ") + folder);
    if (activeFolder_ == folder) publish(knownState(folder).value_or(PellanKnowledgeUiState::starting(folder)));
  } catch (...) {
    failure = std::current_exception();
  }
  // A client that was made but did not start is ended in the library too, before a retry makes another.
  if (failure && client) {
    // Done here because co_await is not allowed inside a catch handler. The folder stays in
    // openings_ meanwhile, so a caller arriving during the release gets this failure instead of
    // opening a second client beside the first.
    co_await releaseClient(client);
    client.reset();
  }
  // Erased before the completion is settled, so a waiter that retries on failure starts a new
  // opening and does not find the finished one.
  openings_.erase(folder);
  if (failure) {
    opening.fail(failure);
    std::rethrow_exception(failure);
  }
  opening.resolve(client);
  co_return client;
}

// Runs detached, so the manager may be destroyed while the library answers. `alive` is checked
// right after the wait, before any member is touched.
QCoro::Task<void> PellanWorkspaceManager::refreshStatusSnapshot(std::shared_ptr<PellanClient> client,
                                                                QString folder) {
  QPointer<PellanWorkspaceManager> alive(this);
  std::exception_ptr failure;
  PellanIndexStatus status;
  try {
    status = co_await client->status();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    const QString text = errorText(failure);
    AppLogger::warning(QStringLiteral("[Pellan] status 快照失败: ") + text, failure);
    reportFailure(kPellanLevelWarning, text, QStringLiteral("Pellan知识库状态失败"));
    co_return;
  }
  const auto open = clients_.find(folder);
  // The folder may have been stopped, or stopped and opened again, during the wait. Comparing the
  // client itself keeps an old client's snapshot from overwriting the new one's state.
  if (open == clients_.end() || open->second != client) co_return;
  const PellanKnowledgeUiState state = PellanKnowledgeUiState::fromIndexStatus(status, folder);
  knownStates_.insert_or_assign(folder, state);
  if (activeFolder_ == folder) publish(state);
}

// A status that names no folder counts as the client's own; one that names a different folder is
// dropped. For a client of /cases/a, " /cases/a " passes after trimming and /cases/b does not.
void PellanWorkspaceManager::onKnowledgeStatus(const QString& folder, const PellanKnowledgeStatus& status) {
  if (clients_.count(folder) == 0) return;
  const QString named = status.workspaceDir.value_or(QString()).trimmed();
  if (!named.isEmpty() && named != folder) return;
  const PellanKnowledgeUiState state = PellanKnowledgeUiState::fromStatus(status);
  knownStates_.insert_or_assign(folder, state);
  if (activeFolder_ == folder) publish(state);
}

QCoro::Task<void> PellanWorkspaceManager::stopClient(QString folder) {
  const auto open = clients_.find(folder);
  if (open == clients_.end()) co_return;
  std::shared_ptr<PellanClient> client = open->second;
  // Removed before the release is awaited, so that meanwhile no caller is given a client that is
  // ending and its late statuses are ignored.
  clients_.erase(open);
  co_await releaseClient(std::move(client));
}

// The stop and a 5 s timer race to settle one completion: true when the stop finished, false when
// the time ran out, or the stop's failure. In all three cases the client is then disposed, which
// ends its subscription; a failed or late stop is just logged, so the caller can go on.
QCoro::Task<void> PellanWorkspaceManager::releaseClient(std::shared_ptr<PellanClient> client) {
  Completion<bool> stopped;
  std::unique_ptr<AppTimer> timer = clock_.createTimer();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &AppTimer::timeout, [stopped]() mutable { stopped.resolve(false); });
  timer->start(kStopLimit);
  startDetached(pellanRunStop(client, stopped));
  std::exception_ptr failure;
  bool finished = false;
  try {
    finished = co_await stopped;
  } catch (...) {
    failure = std::current_exception();
  }
  timer->stop();
  if (failure) {
    AppLogger::warning(QStringLiteral("[Pellan] stop 失败: ") + errorText(failure), failure);
  } else if (!finished) {
    AppLogger::warning(QStringLiteral("[Pellan] stop 超时（5s），继续释放"));
  }
  try {
    client->dispose();
  } catch (...) {
    AppLogger::warning(QStringLiteral("[Pellan] dispose 失败: ") + errorText(std::current_exception()));
  }
}

// status and search open clients outside the chain, so a stop can arrive in the middle of an
// opening. Without this wait the client would be filed after the stop had looked for it, and would
// stay open.
QCoro::Task<void> PellanWorkspaceManager::awaitOpening(QString folder) {
  const auto inFlight = openings_.find(folder);
  if (inFlight == openings_.end()) co_return;
  Completion<std::shared_ptr<PellanClient>> opening = inFlight->second;
  try {
    co_await opening;
  } catch (...) {
    // Its failure was the opener's to report.
  }
}

QCoro::Task<void> PellanWorkspaceManager::stopInternal(QString folder) {
  // Otherwise the deferred switch would open the stopped folder again once the runtime is ready.
  if (deferred_ && deferredFolder_ == folder) {
    deferred_ = false;
    deferredFolder_.reset();
  }
  co_await awaitOpening(folder);
  co_await stopClient(folder);
  knownStates_.erase(folder);
  if (activeFolder_ == folder) {
    activeFolder_.reset();
    publish(std::nullopt);
  }
  AppLogger::info(QStringLiteral("[Pellan] 已释放案件工作空间: ") + folder);
}

QCoro::Task<void> PellanWorkspaceManager::stopAllInternal() {
  deferred_ = false;
  deferredFolder_.reset();
  // Cleared first, so statuses that arrive while the clients are being stopped are no longer
  // published.
  activeFolder_.reset();
  // The names are copied because clients_ and openings_ change during the waits below, which would
  // invalidate iterators into them.
  std::vector<QString> folders;
  for (const auto& [folder, client] : clients_) folders.push_back(folder);
  for (const auto& [folder, opening] : openings_) {
    if (clients_.count(folder) == 0) folders.push_back(folder);
  }
  for (const QString& folder : folders) {
    co_await awaitOpening(folder);
    co_await stopClient(folder);
  }
  knownStates_.clear();
  publish(std::nullopt);
  // From here on switches are deferred until the next initialisation, and the emptied token no
  // longer matches a real one in refreshPellanRuntimeIfNeeded.
  initialized_ = false;
  token_.clear();
}

QCoro::Task<PellanIndexStatus> PellanWorkspaceManager::status(QString folder) {
  const QString trimmed = folder.trimmed();
  if (trimmed.isEmpty()) throw PellanSdkException("Pellan 工作空间未启动，请先打开案件");
  std::shared_ptr<PellanClient> client = co_await getOrOpenClient(trimmed);
  PellanIndexStatus result = co_await client->status();
  co_return result;
}

QCoro::Task<PellanSearchResponse> PellanWorkspaceManager::search(QString query, PellanSearchOptions options,
                                                                 QString folder) {
  const QString trimmed = folder.trimmed();
  if (trimmed.isEmpty()) throw PellanSdkException("Pellan 工作空间未启动，请先打开案件");
  std::shared_ptr<PellanClient> client = co_await getOrOpenClient(trimmed);
  PellanSearchResponse result = co_await client->search(std::move(query), std::move(options));
  co_return result;
}

QCoro::Task<void> PellanWorkspaceManager::applyDeferredSwitchIfAny() {
  if (!deferred_) co_return;
  // Copied and cleared before switching. If the runtime is still not ready, switchToInternal
  // simply stores the switch again.
  const std::optional<QString> folder = deferredFolder_;
  deferred_ = false;
  deferredFolder_.reset();
  co_await switchTo(folder);
}

QCoro::Task<bool> PellanWorkspaceManager::initializePellanRuntime(QString token) {
  const QString trimmed = token.trimmed();
  bool started = false;
  std::exception_ptr failure;
  try {
    // Built inside the try, so an exception from building or converting the configurations is
    // reported like a failed start.
    const nlohmann::ordered_json configs = buildPellanProviderConfigs(apiBaseUrl_, trimmed);
    started = co_await runtime_.initialize(pellanPlainJson(configs["fileParser"]),
                                           pellanPlainJson(configs["embedding"]),
                                           pellanPlainJson(configs["reranker"]));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const QString text = errorText(failure);
    AppLogger::error(QStringLiteral("[Pellan] Runtime 初始化异常: ") + text, failure);
    reportFailure(kPellanLevelError, text, QStringLiteral("Pellan初始化失败"));
    co_return false;
  }
  if (!started) {
    AppLogger::error(QStringLiteral("[Pellan] Runtime 初始化失败（initialize 返回 false）"));
    reportFailure(kPellanLevelError, QStringLiteral("PellanRuntime.initialize 返回 false"), QStringLiteral("Pellan初始化失败"));
    co_return false;
  }
  // Only a successful start records the token, so after a failed one the next refresh tries again.
  markInitialized(trimmed);
  AppLogger::info(QStringLiteral("[Pellan] Runtime 初始化成功"));
  co_return true;
}

void PellanWorkspaceManager::publish(std::optional<PellanKnowledgeUiState> state) {
  // Stored before the signal, so a slot that reads state() sees the value it is being told about.
  state_ = std::move(state);
  emit statePublished(state_);
}

void PellanWorkspaceManager::reportFailure(const QString& level, const QString& message, const QString& title) {
  if (reportFault_) reportFault_(level, message, title);
}

QCoro::Task<bool> refreshPellanRuntimeIfNeeded(const Preferences& preferences, PellanWorkspaceManager& workspaces) {
  PellanRuntime& runtime = workspaces.runtime();
  std::exception_ptr failure;
  bool result = false;
  try {
    const QString token =
        preferences.getString(QString::fromLatin1(kSorvellAuthTokenKey)).value_or(QString()).trimmed();
    if (token.isEmpty()) {
      AppLogger::info(QStringLiteral("[Pellan] sorvell_auth_token 为空，跳过 Runtime 启动"));
      if (runtime.isInitialized()) {
        co_await workspaces.stopAll();
        co_await runtime.dispose();
      }
      co_return false;
    }
    if (workspaces.initialized() && runtime.isInitialized() && workspaces.token() == token) co_return true;
    // Read before stopAll, which clears the active folder.
    const std::optional<QString> previous = workspaces.activeFolder();
    if (workspaces.isReady() || runtime.isInitialized()) {
      // Clients first: their stop requests need the worker that dispose ends.
      co_await workspaces.stopAll();
      co_await runtime.dispose();
    }
    // The failure has been logged and reported in there already, so it is not reported twice.
    if (!co_await workspaces.initializePellanRuntime(token)) co_return false;
    if (previous && !previous->isEmpty()) {
      co_await workspaces.switchTo(previous);
    } else {
      co_await workspaces.applyDeferredSwitchIfAny();
    }
    result = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const QString text = errorText(failure);
    AppLogger::error(QStringLiteral("[Pellan] Runtime 初始化/重建失败: ") + text, failure);
    workspaces.reportFailure(kPellanLevelError, text, QStringLiteral("Pellan初始化失败"));
    co_return false;
  }
  co_return result;
}

}  // namespace dorvane
