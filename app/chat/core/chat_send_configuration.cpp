/*
 * Holds what a chat screen sends with and carries it to the send target. Selections update the
 * members, push a config to the target and emit changed; send and retry instead build a fuller
 * config that adds the role text and a resolved folder. The chosen folder and the default folder
 * are kept apart, the chosen one taking precedence. Several methods are coroutines that may
 * outlive this object, so they hold a QPointer and test it after awaiting before touching members.
 */
#include "chat/core/chat_send_configuration.h"

#include <QPointer>

#include "common/uncaught_errors.h"
#include "conversation/chat_texts.h"

namespace dorvane {
namespace {

// Returns the trimmed text, and treats blank text like none, so callers need a single test for
// both.
std::optional<QString> nonBlank(const std::optional<QString>& text) {
  if (!text || text->trimmed().isEmpty()) return std::nullopt;
  return text->trimmed();
}

std::string configUtf8(const QString& text) { return text.toStdString(); }

}  // namespace

ChatSendConfiguration::ChatSendConfiguration(ChatModelCache& cache, Ports ports, bool isDraftScreen, QObject* parent)
    : QObject(parent), cache_(cache), ports_(std::move(ports)), isDraftScreen_(isDraftScreen),
      models_(cache.options), modelId_(cache.startModelId) {}

QList<ChatModelOption> ChatSendConfiguration::liveModels() const {
  return liveChatModels(models_, ports_.thinkingLevels ? ports_.thinkingLevels() : QMap<QString, QString>());
}

// Carries the chosen folder only, without the default folder or role text; buildSendConfig fills
// those in.
ChatSessionConfig ChatSendConfiguration::currentConfig() const {
  ChatSessionConfig config;
  config.modelId = modelId_;
  if (expert_) config.expertId = expert_->id;
  config.workspaceDir = folder_;
  return config;
}

ChatModelOption ChatSendConfiguration::selectedModelOption() const {
  for (const ChatModelOption& option : liveModels()) {
    if (option.id == modelId_) return option;
  }
  // A model id missing from the list still yields an option, so the label and image checks have
  // something to read.
  return ChatModelOption::substitute(modelId_);
}

// Only reads: unlike resolveWorkingDirectoryForSend it ignores the selected case and never creates
// a folder.
std::optional<QString> ChatSendConfiguration::effectiveWorkingDirectory() const {
  if (const auto folder = nonBlank(folder_)) return folder;
  return nonBlank(defaultFolder_);
}

QCoro::Task<void> ChatSendConfiguration::loadConfig() {
  QPointer<ChatSendConfiguration> self(this);
  const QList<ChatModelOption> options = parseChatModelOptions(ports_.storedModelList ? ports_.storedModelList() : QString());
  const QString initial = resolveInitialModelId(options, ports_.runtimeModelRef ? ports_.runtimeModelRef() : std::nullopt);
  // Once the target is no longer shown, nothing is written, not even the cache shared with other
  // screens.
  if (!self || (ports_.target && !ports_.target->isShown())) co_return;
  cache_.options = options;
  cache_.startModelId = initial;
  models_ = options;
  modelId_ = initial;
  syncControllerConfig();
  emit changed();
}

QCoro::Task<void> ChatSendConfiguration::selectModel(QString modelId) {
  const QString id = modelId.trimmed();
  if (id.isEmpty() || id == modelId_) co_return;
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  // The previous model is read here, so the event has to be built before modelId_ is replaced
  // below.
  if (!modelId_.trimmed().isEmpty()) properties["vellomir_from_model"] = configUtf8(modelId_.trimmed());
  properties["vellomir_to_model"] = configUtf8(id);
  const QString level = ports_.thinkingLevels ? ports_.thinkingLevels().value(id).trimmed() : QString();
  if (!level.isEmpty()) properties["vellomir_thinking_level"] = configUtf8(level);
  trackEvent("vellomir_session_model_switch", properties);
  modelId_ = id;
  // Screens constructed from this cache later start with the model just picked.
  cache_.startModelId = id;
  emit changed();
  QPointer<ChatSendConfiguration> self(this);
  if (ports_.storeSelectedModelId) co_await ports_.storeSelectedModelId(id);
  // The target gets the new model after storing has finished; a send in between sets its own
  // config, which already uses the new id.
  if (self) syncControllerConfig();
}

QCoro::Task<void> ChatSendConfiguration::selectThinkingLevel(QString modelId, QString level) {
  const QString id = modelId.trimmed();
  const QString chosen = level.trimmed();
  if (id.isEmpty() || chosen.isEmpty()) co_return;
  const auto it = std::find_if(models_.begin(), models_.end(), [&](const ChatModelOption& o) { return o.id == id; });
  if (it == models_.end() || !it->supportsThinking()) co_return;
  // Off is accepted in any letter case and even when the model does not list it: " OFF " is stored
  // as "off". Other levels must equal a listed one exactly after trimming, so "High" is refused
  // where only "high" is listed.
  const bool off = chosen.toLower() == QLatin1String("off");
  QStringList allowed;
  for (const QString& l : it->supportedThinkingLevels) {
    if (!l.trimmed().isEmpty()) allowed.append(l.trimmed());
  }
  if (!off && !allowed.contains(chosen)) co_return;
  const QString current = ports_.thinkingLevels ? ports_.thinkingLevels().value(id) : QString();
  // Choosing the level already in force neither reports an event nor stores again.
  if (current == chosen || (off && current.trimmed().toLower() == QLatin1String("off"))) co_return;
  const QString stored = off ? QStringLiteral("off") : chosen;
  trackEvent("vellomir_session_thinking_level_change",
             {{"vellomir_model_id", configUtf8(id)}, {"vellomir_thinking_level", configUtf8(stored)}});
  if (ports_.setThinkingLevel) co_await ports_.setThinkingLevel(id, stored);
}

void ChatSendConfiguration::selectExpert(std::optional<Expert> expert) {
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  // Compares with the expert held so far, so it must precede the assignment: none given is 清除, a
  // first one 召唤, and one replacing another 切换.
  properties["vellomir_expert_action"] = !expert ? "清除" : (!expert_ ? "召唤" : "切换");
  if (expert && !expert->id.trimmed().isEmpty()) properties["vellomir_expert_id"] = configUtf8(expert->id.trimmed());
  trackEvent("vellomir_session_expert_select", properties);
  expert_ = expert;
  syncControllerConfig();
  emit changed();
  if (!expert) return;
  if (ports_.experts) startDetached(ports_.experts->addRecent(expert->id));
  if (expert->hasRoleFile() && ports_.roles) ports_.roles->startEnsureRoleMarkdown(*expert);
}

void ChatSendConfiguration::selectWorkingDirectory(std::optional<QString> folder) {
  const std::optional<QString> chosen = nonBlank(folder);
  const std::optional<QString> caseId = nonBlank(ports_.cases ? ports_.cases->selectedCaseId() : std::nullopt);
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  // A selected case outranks the folder: even with a folder chosen the action is 案件任务.
  properties["vellomir_workspace_action"] = caseId ? "案件任务" : (!chosen ? "新建" : "打开本地");
  if (chosen) properties["vellomir_workspace_path"] = configUtf8(*chosen);
  if (caseId) properties["vellomir_case_id"] = configUtf8(*caseId);
  trackEvent("vellomir_session_workspace_select", properties);
  folder_ = chosen;
  // Dropping the default as well means that after clearing the folder, a send without a case
  // folder asks for a new one instead of reusing the old.
  defaultFolder_.reset();
  syncControllerConfig();
  emit changed();
}

void ChatSendConfiguration::applySelectedCaseWorkspace(const QString& sessionRef) {
  std::optional<CaseInfo> caseInfo = ports_.cases ? ports_.cases->currentSessionCase() : std::nullopt;
  // The case of the current session goes before the one merely selected.
  if (!caseInfo && ports_.cases) caseInfo = ports_.cases->selectedCase();
  if (caseInfo) {
    const QString folder = caseInfo->workspaceDir.trimmed();
    // A case without a folder ends the method here; the folder recorded for the session is not
    // tried.
    if (folder.isEmpty() || folder == folder_) return;
    folder_ = folder;
    defaultFolder_.reset();
    syncControllerConfig();
    emit changed();
    return;
  }
  // The recorded folder only fills a gap: draft screens and screens that already have a folder
  // keep what they have.
  if (isDraftScreen_ || nonBlank(folder_) || !ports_.cases) return;
  const std::optional<QString> recorded = nonBlank(ports_.cases->caseSessionFolder(sessionRef.trimmed()));
  if (!recorded) return;
  folder_ = recorded;
  defaultFolder_.reset();
  syncControllerConfig();
  emit changed();
}

void ChatSendConfiguration::resetDraftWorkspaceToDefault() {
  if (!folder_ && !defaultFolder_) return;
  folder_.reset();
  defaultFolder_.reset();
  syncControllerConfig();
  emit changed();
}

void ChatSendConfiguration::consumePendingDraftIfNeeded() {
  if (!ports_.experts) return;
  const std::optional<Expert> expert = ports_.experts->pendingDraftExpert();
  if (!expert) return;
  const std::optional<QString> prompt = ports_.experts->pendingDraftPrompt();
  // Both pending values are cleared once read, so a later call finds no expert and does not
  // overwrite the user's choices. Without a pending expert, a pending prompt is left in place.
  ports_.experts->setPendingDraftExpert(std::nullopt);
  ports_.experts->setPendingDraftPrompt(std::nullopt);
  expert_ = expert;
  prefill_ = nonBlank(prompt);
  syncControllerConfig();
  emit changed();
  emit prefillChanged();
}

void ChatSendConfiguration::setPrefill(std::optional<QString> text) {
  prefill_ = std::move(text);
  emit prefillChanged();
}

// An expert with a role file uses that file alone, while no expert, or one without a file, gets
// the default prompt. Failures become no role text, so they do not block a message. After the
// await only locals are touched, since this object may be gone.
QCoro::Task<std::optional<QString>> ChatSendConfiguration::resolveRoleText() {
  std::optional<QString> role;
  if (expert_ && expert_->hasRoleFile()) {
    // Only the expert's file: empty or failing, the message goes without role text.
    if (ports_.roles) {
      try {
        auto call = ports_.roles->readRoleMarkdown(*expert_);
        const QString text = co_await call;
        role = nonBlank(text);
      } catch (...) {
        role.reset();
      }
    }
    co_return role;
  }
  try {
    if (ports_.defaultPromptText) role = nonBlank(ports_.defaultPromptText());
  } catch (...) {
    role.reset();
  }
  co_return role;
}

QString ChatSendConfiguration::resolveWorkingDirectoryForSend() {
  const std::optional<CaseInfo> caseInfo = ports_.cases ? ports_.cases->selectedCase() : std::nullopt;
  if (caseInfo && !caseInfo->workspaceDir.trimmed().isEmpty()) return caseInfo->workspaceDir.trimmed();
  if (const auto folder = nonBlank(folder_)) return *folder;
  if (const auto folder = nonBlank(defaultFolder_)) return *folder;
  const QString made = ports_.newDefaultFolder ? ports_.newDefaultFolder() : QString();
  // Keeping the new folder lets the next send or retry reuse it. If the port is absent the stored
  // text is empty, which nonBlank treats as none, so the next call asks again.
  defaultFolder_ = made;
  return made;
}

QCoro::Task<ChatSessionConfig> ChatSendConfiguration::buildSendConfig() {
  QPointer<ChatSendConfiguration> self(this);
  const std::optional<QString> role = co_await resolveRoleText();
  // The empty config is only a placeholder; send and retry check their own pointer before using
  // the result.
  if (!self) co_return ChatSessionConfig{};
  ChatSessionConfig config = currentConfig();
  config.workspaceDir = resolveWorkingDirectoryForSend();
  config.roleOverride = role;
  co_return config;
}

QCoro::Task<bool> ChatSendConfiguration::send(ChatInputPayload payload) {
  QPointer<ChatSendConfiguration> self(this);
  if (prefill_) setPrefill(std::nullopt);
  const ChatSessionConfig config = co_await buildSendConfig();
  // The screen may have closed or been hidden while the role text loaded; nothing is sent or
  // tracked then.
  if (!self || (ports_.target && !ports_.target->isShown())) co_return false;
  const QString folder = config.workspaceDir.value_or(QString()).trimmed();
  if (!folder.isEmpty()) {
    // The folder used becomes the chosen one, so later messages stay there unless a case with its
    // own folder is selected. A default folder made for the first message thus becomes the
    // selected folder too.
    folder_ = folder;
    defaultFolder_ = folder;
    emit changed();
  }
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  properties["vellomir_model_name"] = configUtf8(modelId_.trimmed().isEmpty() ? QStringLiteral("unknown") : modelId_.trimmed());
  const QString level = ports_.thinkingLevels ? ports_.thinkingLevels().value(modelId_).trimmed() : QString();
  if (!level.isEmpty()) properties["vellomir_thinking_level"] = configUtf8(level);
  if (expert_ && !expert_->id.trimmed().isEmpty()) properties["vellomir_expert_id"] = configUtf8(expert_->id.trimmed());
  const std::optional<CaseInfo> caseInfo = ports_.cases ? ports_.cases->selectedCase() : std::nullopt;
  if (caseInfo && !caseInfo->id.trimmed().isEmpty()) properties["vellomir_case_id"] = configUtf8(caseInfo->id.trimmed());
  const QString sessionId = ports_.target ? ports_.target->sessionIdForTracking().trimmed() : QString();
  if (!sessionId.isEmpty()) properties["vellomir_session_id"] = configUtf8(sessionId);
  trackEvent("vellomir_session_message_send", properties);
  // Set right before sending because earlier syncs carried neither the role text nor a folder
  // resolved for this send.
  if (ports_.target) ports_.target->setControllerConfig(config);
  bool sent = false;
  if (ports_.target) {
    auto call = ports_.target->sendMessage(std::move(payload));
    sent = co_await call;
  }
  // The send's result is still returned when this object is gone, but the session list can no
  // longer be marked through its ports.
  if (!self) co_return sent;
  if (sent && ports_.cases) ports_.cases->markSessionListStale();
  co_return sent;
}

// Builds the config afresh, so a model or expert changed since the failed run applies. Unlike
// send, it leaves the prefill and chosen folder alone, tracks no event and does not mark the
// session list stale.
QCoro::Task<bool> ChatSendConfiguration::retry() {
  QPointer<ChatSendConfiguration> self(this);
  const ChatSessionConfig config = co_await buildSendConfig();
  if (!self || (ports_.target && !ports_.target->isShown())) co_return false;
  if (ports_.target) ports_.target->setControllerConfig(config);
  bool retried = false;
  if (ports_.target) {
    auto call = ports_.target->retryLastRun(config);
    retried = co_await call;
  }
  co_return retried;
}

void ChatSendConfiguration::syncControllerConfig() {
  if (ports_.target) ports_.target->setControllerConfig(currentConfig());
}

void ChatSendConfiguration::trackEvent(const char* event, nlohmann::ordered_json properties) {
  if (ports_.track) ports_.track(QString::fromLatin1(event), std::move(properties));
}

}  // namespace dorvane
