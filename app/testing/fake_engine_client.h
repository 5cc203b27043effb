#pragma once

// A scripted EngineClient for controller tests. It records every call with its arguments, answers what the
// test scripted for the operation (or a plain success), can hold calls until the test releases them, and
// delivers events the way BorvikClient does: the raw event, then its typed form for "agent.stream_event".
//
//   testing::FakeEngineClient engine;
//   engine.respond("sessionCreate", QStringLiteral("s-42"));
//   engine.fail("sessionRename", QStringLiteral("Rename session failed: ..."));
//   engine.hold("sessionProcessMessage");         // the turn waits ...
//   engine.deliverStreamEvent({{"type", "text_delta"}, {"sessionId", "s-42"}, {"delta", QVariantMap{{"text", "Hi"}}}});
//   engine.release("sessionProcessMessage");      // ... until here
//   engine.callsOf("sessionProcessMessage")[0].arguments;
//
// Operation names are the method names of EngineClient ("skillAdd" and "skillRemove" are recorded as
// themselves, so are "pluginSetSkillEnabled" and "pluginSetMcpServerEnabled"). Answers are scripted before
// the call they are for; each call takes the oldest answer scripted for its operation.
#include <deque>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "engine_client/engine_client.h"

namespace dorvane {
class PendingReply;
}

namespace dorvane::testing {

class FakeEngineClient final : public EngineClient {
  Q_OBJECT

 public:
  struct Call {
    QString operation;
    QVariantList arguments;
  };

  explicit FakeEngineClient(QObject* parent = nullptr);
  ~FakeEngineClient() override;

  // The next call of `operation` answers `value` (converted to the operation's result type: QString, bool,
  // BorvikAgentResponse, QList<BorvikSessionInfo>, ... as QVariant::fromValue holds them).
  void respond(const QString& operation, QVariant value);
  // The next call of `operation` throws BorvikSdkException with `error`.
  void fail(const QString& operation, QString error);
  // Calls of `operation` from now on wait until release(); release() lets every waiting call go on.
  void hold(const QString& operation);
  void release(const QString& operation);
  int waiting(const QString& operation) const;

  const QList<Call>& calls() const { return calls_; }
  QList<Call> callsOf(const QString& operation) const;

  // Whether the fake counts as started (true unless the test says otherwise); the operations answer regardless.
  bool isInitialized() const override { return initialized_; }
  void setInitialized(bool initialized) {
    if (initialized == initialized_) return;
    initialized_ = initialized;
    emit initializedChanged();
  }

  // Emits the event as the real client does.
  void deliver(const BorvikAgentEvent& event);
  // An "agent.stream_event" with this payload.
  void deliverStreamEvent(const QVariantMap& payload);

  QCoro::Task<QString> sessionCreate(QString displayName, QString workspaceDir) override;
  QCoro::Task<void> sessionDestroy(QString sessionId) override;
  QCoro::Task<void> sessionRename(QString sessionId, QString displayName) override;
  QCoro::Task<QList<BorvikSessionInfo>> sessionList() override;
  QCoro::Task<bool> sessionStop(QString sessionId) override;
  QCoro::Task<bool> sessionStopAll() override;
  QCoro::Task<bool> _sessionSetApproval(int decision, QString sessionId, QString toolCallId) override;
  QCoro::Task<bool> sessionSetToolUserResponse(QString responseText, QString sessionId, QString toolCallId) override;
  QCoro::Task<BorvikAgentResponse> sessionProcessMessage(QList<BorvikContentBlock> content, QString model,
                                                         QString sessionId, QString expertId = QString(),
                                                         QString roleOverride = QString()) override;
  QCoro::Task<QList<QVariantMap>> _sessionGetHistoryPayload(QString sessionId) override;
  QCoro::Task<QVariantList> sessionGetToolInputs(QString sessionId, QString toolCallId) override;
  QCoro::Task<bool> setModelConfig(BorvikModelProvider provider) override;
  QCoro::Task<bool> setNodeBinary(int type, QString version, QString path, QString workspaceDir) override;
  QCoro::Task<bool> setPythonBinary(int type, QString version, QString path) override;
  QCoro::Task<bool> registerMcpService(BorvikMcpHttpService service) override;
  QCoro::Task<void> automationStart() override;
  QCoro::Task<void> automationStop() override;
  QCoro::Task<QString> automationAdd(QString name, QString schedule, QString message, QString model,
                                     QString workspaceDir) override;
  QCoro::Task<bool> automationUpdate(QString jobId, std::optional<QString> name, std::optional<QString> schedule,
                                     std::optional<QString> prompt, std::optional<QString> model,
                                     std::optional<QString> workspaceDir, std::optional<bool> enabled) override;
  QCoro::Task<bool> automationRemove(QString jobId) override;
  QCoro::Task<QList<BorvikAutomationJob>> automationList() override;
  QCoro::Task<QList<BorvikSessionInfo>> automationSessionList() override;
  QCoro::Task<QVariantMap> _skillsListPayload() override;
  QCoro::Task<bool> skillSetEnabled(QString identifier, bool enabled) override;
  QCoro::Task<bool> pluginAddJson(QString basePath, QString manifestJson) override;
  QCoro::Task<bool> pluginRemove(QString name) override;
  QCoro::Task<bool> pluginSetEnabled(QString name, bool enabled) override;
  QCoro::Task<QList<BorvikPluginInfo>> pluginList() override;

 protected:
  QCoro::Task<bool> _skillDirectoryMutation(SkillDirectoryChange change, QString directory) override;
  QCoro::Task<bool> _pluginSetComponentEnabled(PluginComponent component, QString pluginName, QString componentName,
                                               bool enabled) override;

 private:
  struct Answer {
    bool scripted = false;
    QVariant value;
  };
  using Scripted = std::variant<QVariant, QString>;  // a value, or an error text

  // Records the call, takes its scripted answer, waits while the operation is held, then answers or throws.
  QCoro::Task<Answer> answer(QString operation, QVariantList arguments);
  template <typename T>
  QCoro::Task<T> answerAs(QString operation, QVariantList arguments, T fallback);

  QList<Call> calls_;
  std::map<QString, std::deque<Scripted>> scripted_;
  std::map<QString, bool> held_;
  std::map<QString, std::vector<std::shared_ptr<PendingReply>>> waiting_;
  bool initialized_ = true;
  int sessions_created_ = 0;
  int jobs_added_ = 0;
};

}  // namespace dorvane::testing

