/*
 * Implements client calls on top of lower-level request coroutines: typed arguments are converted
 * on the way in, and payload maps become typed lists on the way out. Payloads are read leniently,
 * so a field of the wrong kind yields an empty list rather than an error. Session stream
 * subscriptions share one signal connection, which is made on first use.
 */
#include "engine_client/engine_client.h"

#include "common/off_thread.h"
#include "engine_client/history_normalizer.h"
#include "engine_client/lenient_json.h"

namespace dorvane {

// Parameters are taken by value because a coroutine can outlive the caller's arguments once it
// suspends; references could dangle.
QCoro::Task<bool> EngineClient::sessionSetApproval(QString sessionId, QString toolCallId,
                                                   BorvikApprovalDecisionValue decision) {
  auto task = _sessionSetApproval(decisionValue(decision), std::move(sessionId), std::move(toolCallId));
  co_return co_await task;
}

QCoro::Task<QList<BorvikHistoryItemPtr>> EngineClient::sessionGetNormalizedHistory(QString sessionId) {
  auto task = _sessionGetHistoryPayload(std::move(sessionId));
  QList<QVariantMap> lines = co_await task;
  // The lines are moved into the closure, so the normalizing work owns its input and shares
  // nothing with this coroutine.
  auto normalizing = runOffThread([lines = std::move(lines)] { return BorvikHistoryNormalizer::normalize(lines); });
  co_return co_await normalizing;
}

QCoro::Task<QList<BorvikSkillInfo>> EngineClient::skillList() {
  auto task = _skillsListPayload();
  const QVariantMap payload = co_await task;
  QList<BorvikSkillInfo> skills;
  const QVariant list = payload.value(QStringLiteral("skills"));
  if (jsonKind(list) != JsonKind::list) co_return skills;
  for (const QVariant& entry : list.toList()) {
    // Entries that are not maps are skipped, so the result can be shorter than the payload's list.
    if (jsonKind(entry) == JsonKind::map) skills.append(BorvikSkillInfo::fromMap(_asMap(entry)));
  }
  co_return skills;
}

QCoro::Task<QStringList> EngineClient::skillDirectoryList() {
  auto task = _skillsListPayload();
  const QVariantMap payload = co_await task;
  QStringList directories;
  const QVariant list = payload.value(QStringLiteral("directories"));
  if (jsonKind(list) != JsonKind::list) co_return directories;
  // Unlike in skillList(), entries are not filtered by kind; each one is passed through
  // _stringValue.
  for (const QVariant& entry : list.toList()) directories.append(_stringValue(entry));
  co_return directories;
}

QCoro::Task<bool> EngineClient::skillAdd(QString directory) {
  auto task = _skillDirectoryMutation(SkillDirectoryChange::add, std::move(directory));
  co_return co_await task;
}

QCoro::Task<bool> EngineClient::skillRemove(QString directory) {
  auto task = _skillDirectoryMutation(SkillDirectoryChange::remove, std::move(directory));
  co_return co_await task;
}

QCoro::Task<bool> EngineClient::pluginAdd(QString basePath, QVariantMap manifest) {
  // The manifest is serialized here, so this call and pluginAddJson share one path from the JSON
  // text onwards.
  const QString manifestJson = compactJson(manifest);
  auto task = pluginAddJson(std::move(basePath), manifestJson);
  co_return co_await task;
}

QCoro::Task<bool> EngineClient::pluginSetSkillEnabled(QString pluginName, QString skillName, bool enabled) {
  // Skills and MCP servers take the same request path; only the PluginComponent value tells them
  // apart.
  auto task = _pluginSetComponentEnabled(PluginComponent::skill, std::move(pluginName), std::move(skillName),
                                                enabled);
  co_return co_await task;
}

QCoro::Task<bool> EngineClient::pluginSetMcpServerEnabled(QString pluginName, QString serverName, bool enabled) {
  auto task = _pluginSetComponentEnabled(PluginComponent::mcpServer, std::move(pluginName),
                                                std::move(serverName), enabled);
  co_return co_await task;
}

SessionStreamSubscription EngineClient::subscribeSessionStream(const QString& sessionId,
                                                              SessionStreamRouter::Handler handler) {
  // Connects only once: a second connection would route each stream event to the sessions twice.
  if (!routing_) {
    // Passing `this` as the context object makes Qt drop the connection when the client is
    // destroyed, so the captured pointer is not used after that.
    routing_ = connect(this, &EngineClient::streamEvent, this,
                       [this](const BorvikStreamEventPtr& event) { routeToSessions(event); });
  }
  return sessionStreams_.subscribe(sessionId, std::move(handler));
}

}  // namespace dorvane
