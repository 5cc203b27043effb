#pragma once

// Which case folder the knowledge index works on, and its per-folder clients. The least form keeps the active
// folder (applied once the runtime is ready) and has no clients to stop.
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class PellanRuntime;
class Preferences;

class PellanWorkspaceManager : public QObject {
  Q_OBJECT

 public:
  explicit PellanWorkspaceManager(PellanRuntime& runtime, QObject* parent = nullptr)
      : QObject(parent), runtime_(runtime) {}

  // The folder the index works on (trimmed; empty or none: no active folder).
  QCoro::Task<void> switchTo(std::optional<QString> folder);
  const QString& activeFolder() const { return activeFolder_; }
  // Stops every open knowledge-index client.
  QCoro::Task<void> stopAll();
  // Stops the client of one folder (a deleted case's); the folder stays on disk.
  QCoro::Task<void> stop(QString folder);

 private:
  PellanRuntime& runtime_;
  QString activeFolder_;
};

// With no model-access token: stops the clients and the runtime and answers false. Otherwise (re)starts the
// runtime with the token when it runs with another or not at all; true when it is ready.
QCoro::Task<bool> refreshPellanRuntimeIfNeeded(const Preferences& preferences, PellanRuntime& runtime,
                                               PellanWorkspaceManager& workspaces);

}  // namespace dorvane
