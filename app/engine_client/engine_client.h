#pragma once

// What the rest of the application uses of the engine: every engine operation as a coroutine task, and the
// engine's events as signals. BorvikClient talks to the real engine; testing::FakeEngineClient stands in for
// it in controller tests. Every operation is called and completes on the GUI thread and never blocks it.
//
// Failures: operations that answer a flag or the empty text on failure say so; the others throw
// BorvikSdkException with the worker's error text, and BorvikStateError while the client is not initialised.
#include <functional>
#include <optional>
#include <stdexcept>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include "engine_client/client_records.h"
#include "engine_client/configuration_records.h"
#include "engine_client/content_block.h"
#include "engine_client/history_items.h"
#include "engine_client/listing_records.h"
#include "engine_client/session_stream_router.h"
#include "engine_client/stream_events.h"

namespace dorvane {

// A call the client's state does not allow, as "Borvik not initialized. Call BorvikClient.initialize() first".
class BorvikStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class EngineClient : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Whether the engine has been started; before that every operation fails (or answers its fallback).
  virtual bool isInitialized() const = 0;

  // ---- sessions and messages --------------------------------------------------------------------------------

  // The new session's id; the empty text when the engine could not create it or did not answer within 5 s.
  virtual QCoro::Task<QString> sessionCreate(QString displayName, QString workspaceDir) = 0;
  virtual QCoro::Task<void> sessionDestroy(QString sessionId) = 0;
  virtual QCoro::Task<void> sessionRename(QString sessionId, QString displayName) = 0;
  virtual QCoro::Task<QList<BorvikSessionInfo>> sessionList() = 0;
  // True only when the engine confirmed the stop; false before initialisation (nothing sent), on failure and
  // when no answer came within 5 s.
  virtual QCoro::Task<bool> sessionStop(QString sessionId) = 0;
  virtual QCoro::Task<bool> sessionStopAll() = 0;
  // False when no answer came within 5 s; throws when the engine refused.
  QCoro::Task<bool> sessionSetApproval(QString sessionId, QString toolCallId, BorvikApprovalDecisionValue decision);
  virtual QCoro::Task<bool> _sessionSetApproval(int decision, QString sessionId, QString toolCallId) = 0;
  virtual QCoro::Task<bool> sessionSetToolUserResponse(QString responseText, QString sessionId,
                                                       QString toolCallId) = 0;
  // One turn, without a time limit (end it early with sessionStop). std::invalid_argument for empty content.
  virtual QCoro::Task<BorvikAgentResponse> sessionProcessMessage(QList<BorvikContentBlock> content, QString model,
                                                                 QString sessionId, QString expertId = QString(),
                                                                 QString roleOverride = QString()) = 0;
  // The session's transcript lines, each through _historyPublicPayload. A string of a tool call's input longer
  // than kHistoryInputPreviewBytes comes cut to its start, its block then naming it under "inputCut" with the
  // whole value's "bytes" and "lines"; sessionGetToolInputs gives the whole.
  static constexpr int kHistoryInputPreviewBytes = 64 * 1024;
  virtual QCoro::Task<QList<QVariantMap>> _sessionGetHistoryPayload(QString sessionId) = 0;
  // The whole inputs of the history's tool calls with this id, oldest first (one unless the model service gave two
  // calls the same id). Throws what the engine reports (an unknown session or call).
  virtual QCoro::Task<QVariantList> sessionGetToolInputs(QString sessionId, QString toolCallId) = 0;
  // The lines normalised (on a pool thread: a long conversation takes a while).
  QCoro::Task<QList<BorvikHistoryItemPtr>> sessionGetNormalizedHistory(QString sessionId);

  // ---- configuration (false on failure or after 5 s) ------------------------------------------------------

  virtual QCoro::Task<bool> setModelConfig(BorvikModelProvider provider) = 0;
  // `type`: 0 a runtime the application manages, 1 one found on the system.
  virtual QCoro::Task<bool> setNodeBinary(int type, QString version, QString path, QString workspaceDir) = 0;
  virtual QCoro::Task<bool> setPythonBinary(int type, QString version, QString path) = 0;
  virtual QCoro::Task<bool> registerMcpService(BorvikMcpHttpService service) = 0;

  // ---- automation ---------------------------------------------------------------------------------------------

  virtual QCoro::Task<void> automationStart() = 0;
  virtual QCoro::Task<void> automationStop() = 0;
  // A null name or model leaves it to the engine (the name then comes from the prompt).
  virtual QCoro::Task<QString> automationAdd(QString name, QString schedule, QString message, QString model,
                                             QString workspaceDir) = 0;
  // Each absent text keeps the job's value; an absent `enabled` enables the job.
  virtual QCoro::Task<bool> automationUpdate(QString jobId, std::optional<QString> name,
                                             std::optional<QString> schedule, std::optional<QString> prompt,
                                             std::optional<QString> model, std::optional<QString> workspaceDir,
                                             std::optional<bool> enabled) = 0;
  virtual QCoro::Task<bool> automationRemove(QString jobId) = 0;
  virtual QCoro::Task<QList<BorvikAutomationJob>> automationList() = 0;
  virtual QCoro::Task<QList<BorvikSessionInfo>> automationSessionList() = 0;

  // ---- skills and plugins (changes: false on failure or after 10 s; a plugin's parts after 30 s) -------------

  virtual QCoro::Task<QVariantMap> _skillsListPayload() = 0;
  QCoro::Task<QList<BorvikSkillInfo>> skillList();
  QCoro::Task<QStringList> skillDirectoryList();
  QCoro::Task<bool> skillAdd(QString directory);
  QCoro::Task<bool> skillRemove(QString directory);
  // `identifier`: a skill's name, key, folder or SKILL.md path.
  virtual QCoro::Task<bool> skillSetEnabled(QString identifier, bool enabled) = 0;
  virtual QCoro::Task<bool> pluginAddJson(QString basePath, QString manifestJson) = 0;
  QCoro::Task<bool> pluginAdd(QString basePath, QVariantMap manifest);
  virtual QCoro::Task<bool> pluginRemove(QString name) = 0;
  virtual QCoro::Task<bool> pluginSetEnabled(QString name, bool enabled) = 0;
  QCoro::Task<bool> pluginSetSkillEnabled(QString pluginName, QString skillName, bool enabled);
  QCoro::Task<bool> pluginSetMcpServerEnabled(QString pluginName, QString serverName, bool enabled);
  virtual QCoro::Task<QList<BorvikPluginInfo>> pluginList() = 0;

  // ---- events -------------------------------------------------------------------------------------------------

  // Listens to the typed events of one session (a blank id: of every session) while the returned subscription
  // lasts. All listeners share one connection to streamEvent and are found by the event's session id. Deltas of
  // streamed text may come joined: a listener takes a delta of any length.
  [[nodiscard]] SessionStreamSubscription subscribeSessionStream(const QString& sessionId,
                                                                 SessionStreamRouter::Handler handler);
  const SessionStreamRouter& sessionStreams() const { return sessionStreams_; }

 signals:
  // isInitialized() changed: the engine became ready, or it was shut down.
  void initializedChanged();
  // Every engine event, in arrival order ("agent.stream_event", "agent.tool.text_delta", the automation
  // events, "agent.error" for an event text that could not be read).
  void rawEvent(const dorvane::BorvikAgentEvent& event);
  // The typed form of each "agent.stream_event", right after its raw event.
  void streamEvent(const dorvane::BorvikStreamEventPtr& event);

 protected:
  // Hands a typed event to the listeners of its session: at once here. A client that takes the engine's events in
  // bursts holds deltas of streamed text back and hands them on joined (StreamDeltaJoiner), with handToSessions.
  virtual void routeToSessions(const BorvikStreamEventPtr& event) { handToSessions(event); }
  void handToSessions(const BorvikStreamEventPtr& event) const { sessionStreams_.route(event); }

  // The request types behind the forwarding operations above.
  enum class SkillDirectoryChange { add, remove };
  virtual QCoro::Task<bool> _skillDirectoryMutation(SkillDirectoryChange change, QString directory) = 0;
  enum class PluginComponent { skill, mcpServer };
  virtual QCoro::Task<bool> _pluginSetComponentEnabled(PluginComponent component, QString pluginName,
                                                       QString componentName, bool enabled) = 0;

 private:
  SessionStreamRouter sessionStreams_;
  QMetaObject::Connection routing_;
};

}  // namespace dorvane
