#pragma once

// Which case folder the knowledge index works on, and one index client per folder. Switches and stops run one at
// a time in the order called (the operation chain); a folder's client is opened once however many callers ask
// for it at the same time. The state of the active folder is published as a signal. Everything runs on the GUI
// thread.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "cases/knowledge/pellan_knowledge_ui_state.h"
#include "cases/knowledge/pellan_records.h"
#include "common/clock.h"
#include "common/completion.h"

namespace dorvane {

class PellanClient;
class PellanRuntime;
class Preferences;
struct PellanKnowledgeStatus;

class PellanWorkspaceManager : public QObject {
  Q_OBJECT

 public:
  // Tracks a fault as a system exception: level, message, title.
  using ReportFault = std::function<void(const QString& level, const QString& message, const QString& title)>;

  struct Services {
    PellanRuntime& runtime;
    Clock& clock;
    // The backend base address the knowledge services live under.
    QString apiBaseUrl;
    ReportFault reportFault;
  };

  static constexpr std::chrono::milliseconds kStopLimit{5000};

  explicit PellanWorkspaceManager(Services services, QObject* parent = nullptr);
  ~PellanWorkspaceManager() override;

  // The folder the index works on (trimmed; empty or none: no active folder). Returns when the switch has run.
  QCoro::Task<void> switchTo(std::optional<QString> folder);
  // Stops and releases one folder's client (nothing for an empty folder).
  QCoro::Task<void> stop(QString folder);
  // Stops and releases every client and forgets the token.
  QCoro::Task<void> stopAll();
  // A snapshot and a search of a folder's index, opening and starting its client when it has none. Outside the
  // operation chain. An empty folder fails with "Pellan 工作空间未启动，请先打开案件".
  QCoro::Task<PellanIndexStatus> status(QString folder);
  QCoro::Task<PellanSearchResponse> search(QString query, PellanSearchOptions options, QString folder);

  void markInitialized(const QString& token);
  bool isReady() const;
  QCoro::Task<void> applyDeferredSwitchIfAny();
  // Starts the runtime with the backend's knowledge services and `token`; false (logged and tracked) when it fails.
  QCoro::Task<bool> initializePellanRuntime(QString token);

  PellanRuntime& runtime() { return runtime_; }
  const std::optional<QString>& activeFolder() const { return activeFolder_; }
  const QString& token() const { return token_; }
  bool initialized() const { return initialized_; }
  // The state last published: the active folder's, none without one.
  const std::optional<PellanKnowledgeUiState>& state() const { return state_; }
  std::optional<PellanKnowledgeUiState> knownState(const QString& folder) const;
  bool hasClient(const QString& folder) const { return clients_.count(folder) > 0; }
  const std::optional<QString>& deferredSwitch() const { return deferredFolder_; }
  bool hasDeferredSwitch() const { return deferred_; }
  // Tracks a fault through the services' reporter.
  void reportFailure(const QString& level, const QString& message, const QString& title);

 signals:
  // The active folder's state, none when there is no active folder.
  void statePublished(const std::optional<dorvane::PellanKnowledgeUiState>& state);

 private:
  using Step = std::function<QCoro::Task<void>()>;
  QCoro::Task<void> chained(Step step);
  QCoro::Task<void> switchToInternal(std::optional<QString> folder);
  QCoro::Task<void> stopInternal(QString folder);
  QCoro::Task<void> stopAllInternal();
  QCoro::Task<std::shared_ptr<PellanClient>> getOrOpenClient(QString folder);
  QCoro::Task<void> refreshStatusSnapshot(std::shared_ptr<PellanClient> client, QString folder);
  QCoro::Task<void> stopClient(QString folder);
  // Stops the client, waiting at most kStopLimit, and disposes of it.
  QCoro::Task<void> releaseClient(std::shared_ptr<PellanClient> client);
  QCoro::Task<void> awaitOpening(QString folder);
  void onKnowledgeStatus(const QString& folder, const PellanKnowledgeStatus& status);
  void publish(std::optional<PellanKnowledgeUiState> state);

  PellanRuntime& runtime_;
  Clock& clock_;
  QString apiBaseUrl_;
  ReportFault reportFault_;
  std::map<QString, std::shared_ptr<PellanClient>> clients_;
  std::map<QString, Completion<std::shared_ptr<PellanClient>>> openings_;
  std::map<QString, PellanKnowledgeUiState> knownStates_;
  std::optional<QString> activeFolder_;
  QString token_;
  bool initialized_ = false;
  Completion<void> chain_;
  bool deferred_ = false;
  std::optional<QString> deferredFolder_;
  std::optional<PellanKnowledgeUiState> state_;
};

// After a token refresh: with no model-access token ("sorvell_auth_token") stops everything and answers false;
// with the token the runtime already runs with answers true; otherwise (re)starts the runtime with it and
// switches back to the folder that was active (else applies a deferred switch).
QCoro::Task<bool> refreshPellanRuntimeIfNeeded(const Preferences& preferences, PellanWorkspaceManager& workspaces);

}  // namespace dorvane
